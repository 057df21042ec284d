/*
 * Sets the levels of non-held tracks so that the summed gain weight of all tracks stays where it
 * was when the hold began. The constructor walks tracks 1 to 4. It adds every audible track's
 * weight to totalWeight, records the held tracks' parameters and wraps each other track in a
 * ManagedTrack that claims its level. A change to a held parameter runs update() at once on the
 * message thread; from other threads it raises updatePending, which tick() later consumes.
 * update() splits the weight the held tracks leave over among the followers in proportion to their
 * starting weights.
 */
#include "AutoCrossfadeHandler.h"

#include "core/ParameterIDs.h"
#include "widgets/ParameterEdits.h"

#include <cmath>

AutoCrossfadeHandler::ManagedTrack::ManagedTrack (juce::AudioProcessorParameter* levelParameter, int trackNumber,
                                                  float gainWeight, ParameterInteractionController* c)
    : level (levelParameter)
    , track (trackNumber)
    , weight (gainWeight)
    , controller (c)
{
    if (controller != nullptr)
    {
        // owns records whether the weak claim was granted; update() never writes a follower whose
        // claim was refused.
        owns = controller->acquire (this, ParameterInteractionController::weak);
    }
    else
    {
        // The gesture stays open for the follower's whole life and is closed only in the
        // destructor.
        level->beginChangeGesture();
        owns = true;
    }
}

AutoCrossfadeHandler::ManagedTrack::~ManagedTrack()
{
    if (!owns)
        return;

    if (controller != nullptr)
        controller->release (this);
    else
        level->endChangeGesture();
}

// Squares the level relative to unity: 0.707945 gives 1, and 0.5 gives about 0.4988.
float AutoCrossfadeHandler::getGainWeight (float level) noexcept
{
    if (level <= 0.0f)
        return 0.0f;

    const float ratio = level / unityLevel;
    return ratio * ratio;
}

AutoCrossfadeHandler::AutoCrossfadeHandler (juce::AudioProcessorValueTreeState* parameterTree, juce::UndoManager* undo,
                                            bool ignore, std::set<int> held, ControllerFactory controllerFactory)
    : tree (parameterTree)
    , undoManager (undo)
    , heldTracks (std::move (held))
    , ignoreSwitches (ignore)
{
    managedTracks.reserve (3);

    // Unless ignoreSwitches is set, a track is skipped when its automatic-fader switch is at or
    // below 0.5.
    for (int t = 1; t <= 4; ++t)
    {
        if (!ignoreSwitches)
        {
            auto* onOff = tree->getParameter (ParameterIDs::makeNumbered (ParameterIDs::autoFaderPrefix, t));
            if (onOff == nullptr || onOff->getValue() <= 0.5f)
                continue;
        }

        auto* level = tree->getParameter (ParameterIDs::makeNumbered (ParameterIDs::levelPrefix, t));
        if (level == nullptr)
            continue;

        const bool isHeld = heldTracks.count (t) > 0;

        // A held parameter is listened to even at near-silent level, though only levels above
        // 0.001 add weight.
        if (isHeld)
            heldParameters.push_back (level);

        const float v = level->getValue();
        if (v <= 0.001f)
            continue;

        const float weight = getGainWeight (v);
        totalWeight += weight;

        // Held tracks count toward totalWeight but are never written.
        if (isHeld)
            continue;

        managedTracks.push_back (std::make_unique<ManagedTrack> (level, t, weight, controllerFactory ? controllerFactory (t) : nullptr));
        managedWeight += weight;
    }

    for (auto* p : heldParameters)
        p->addListener (this);
}

AutoCrossfadeHandler::~AutoCrossfadeHandler()
{
    // Listeners go before the followers so that no update runs while ownership is being released.
    for (auto* p : heldParameters)
        p->removeListener (this);

    managedTracks.clear();
}

bool AutoCrossfadeHandler::isManagingTrack (int track) const
{
    for (const auto& m : managedTracks)
        if (m->track == track)
            return true;

    return false;
}

float AutoCrossfadeHandler::getLevel (int track) const
{
    if (auto* p = tree->getParameter (ParameterIDs::makeNumbered (ParameterIDs::levelPrefix, track)))
        return p->getValue();

    return 0.0f;
}

void AutoCrossfadeHandler::update()
{
    if (managedTracks.empty() || managedWeight <= 0.0f)
        return;

    float heldWeight = 0.0f;

    for (const int t : heldTracks)
        heldWeight += getGainWeight (getLevel (t));

    // Clamped so that held faders raised past the starting total send every follower to zero.
    const float remaining = juce::jmax (totalWeight - heldWeight, 0.0f);

    for (const auto& m : managedTracks)
    {
        // Skips followers whose claim was refused or has since been taken over by a user's grab.
        if (!m->owns || (m->controller != nullptr && !m->controller->isOwner (m.get())))
            continue;

        // Example: total 2, held 1, two followers of 0.5 each; the held fader rises to weight 1.5,
        // so each share is 0.25 and each level is 0.5 times 0.707945, about 0.354.
        const float share = m->weight / managedWeight * remaining;
        float level = share > 0.0f ? std::sqrt (share) * unityLevel : 0.0f;
        level = juce::jlimit (0.0f, 1.0f, level);

        // Levels below 0.05 snap to silence.
        if (level < 0.05f)
            level = 0.0f;

        // Joins whatever undo step is open: the held fader's.
        writeParameter (*m->level, level, tree, undoManager);
    }
}

void AutoCrossfadeHandler::parameterValueChanged (int, float)
{
    if (juce::MessageManager::existsAndIsCurrentThread())
        update();
    else
        updatePending.store (true); // the timer picks it up
}

bool AutoCrossfadeHandler::tick()
{
    // exchange clears the flag, so each raised flag yields exactly one update.
    if (!updatePending.exchange (false))
        return false;

    update();
    return true;
}
