/*
 * Converts a clip's properties between a value-tree node and a ClipState value. fromValueTree
 * reads each property with a fallback. writeTo writes all of them inside one ClipData::EditBatch.
 * operator== compares the fields exactly.
 */
#include "engine/ClipState.h"

#include "common/Identifiers.h"
#include "engine/ClipData.h"

namespace
{
    // A missing property gives the fallback. A present one is converted through double and then
    // narrowed to float.
    float readFloat (const juce::ValueTree& node, const juce::Identifier& property, float fallback)
    {
        const auto* value = node.getPropertyPointer (property);
        return value != nullptr ? static_cast<float> (static_cast<double> (*value)) : fallback;
    }
} // namespace

ClipState ClipState::fromValueTree (const juce::ValueTree& node)
{
    ClipState state;

    // An invalid node yields a default-constructed state: zero times, curves 0.5, pitch 1, not
    // reversed.
    if (!node.isValid())
        return state;

    state.location = SampleLocation::fromString (node.getProperty (IDs::location).toString());
    state.start = readFloat (node, IDs::start, 0.0f);
    state.end = readFloat (node, IDs::end, 0.0f);
    state.offset = readFloat (node, IDs::offset, 0.0f);
    state.sourceLoopStart = readFloat (node, IDs::sourceLoopStart, 0.0f);
    state.sourceLoopEnd = readFloat (node, IDs::sourceLoopEnd, 0.0f);
    state.fadeIn = readFloat (node, IDs::fadeIn, 0.0f);
    state.fadeOut = readFloat (node, IDs::fadeOut, 0.0f);
    // The fallbacks equal the member defaults, so a node without these properties reads the same
    // as a default state.
    state.fadeInCurve = readFloat (node, IDs::fadeInCurve, 0.5f);
    state.fadeOutCurve = readFloat (node, IDs::fadeOutCurve, 0.5f);
    state.reversed = static_cast<bool> (node.getProperty (IDs::reversed, false));
    state.pitch = readFloat (node, IDs::pitch, 1.0f);
    state.displayNameOverride = node.getProperty (IDs::displayNameOverride).toString();
    return state;
}

void ClipState::writeTo (juce::ValueTree& node, juce::UndoManager* undoManager) const
{
    // The track takes the clip once, whole, after every property is written.
    const ClipData::EditBatch batch;
    node.setProperty (IDs::location, location.toString(), undoManager);
    // Floats are stored widened to double. Since float to double to float is exact, writeTo
    // followed by fromValueTree gives back equal fields.
    node.setProperty (IDs::start, static_cast<double> (start), undoManager);
    node.setProperty (IDs::end, static_cast<double> (end), undoManager);
    node.setProperty (IDs::offset, static_cast<double> (offset), undoManager);
    node.setProperty (IDs::sourceLoopStart, static_cast<double> (sourceLoopStart), undoManager);
    node.setProperty (IDs::sourceLoopEnd, static_cast<double> (sourceLoopEnd), undoManager);
    node.setProperty (IDs::fadeIn, static_cast<double> (fadeIn), undoManager);
    node.setProperty (IDs::fadeOut, static_cast<double> (fadeOut), undoManager);
    node.setProperty (IDs::fadeInCurve, static_cast<double> (fadeInCurve), undoManager);
    node.setProperty (IDs::fadeOutCurve, static_cast<double> (fadeOutCurve), undoManager);
    node.setProperty (IDs::reversed, reversed, undoManager);
    node.setProperty (IDs::pitch, static_cast<double> (pitch), undoManager);
    // The override is always written, even when it is empty.
    node.setProperty (IDs::displayNameOverride, displayNameOverride, undoManager);
}

bool ClipState::operator== (const ClipState& other) const
{
    // Plain == on floats, so values that differ by any rounding count as different states.
    return location == other.location && start == other.start && end == other.end && offset == other.offset && sourceLoopStart == other.sourceLoopStart && sourceLoopEnd == other.sourceLoopEnd && fadeIn == other.fadeIn && fadeOut == other.fadeOut && fadeInCurve == other.fadeInCurve && fadeOutCurve == other.fadeOutCurve && reversed == other.reversed && pitch == other.pitch && displayNameOverride == other.displayNameOverride;
}
