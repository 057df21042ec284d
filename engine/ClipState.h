#pragma once

#include "engine/SampleLocation.h"

#include <juce_data_structures/juce_data_structures.h>

/**
    A complete value snapshot of one track's clip, mirrored in the track's
    "Sample" node of the state tree.

    Times: start, end, offset, fadeIn and fadeOut in seconds of tape;
    sourceLoopStart and sourceLoopEnd in seconds of the sample. Curves run
    0 to 1 (0.5 is linear). pitch is a playback-rate factor.

    Thread contract: plain value type; message thread use (it reads and writes
    value trees).
*/
struct ClipState
{
    SampleLocation location;
    float start = 0.0f;
    float end = 0.0f;
    float offset = 0.0f;
    float sourceLoopStart = 0.0f;
    float sourceLoopEnd = 0.0f;
    float fadeIn = 0.0f;
    float fadeOut = 0.0f;
    float fadeInCurve = 0.5f;
    float fadeOutCurve = 0.5f;
    bool reversed = false;
    float pitch = 1.0f;
    juce::String displayNameOverride;

    /** Reads a "Sample" node, with defaults for missing properties; an invalid node gives the defaults. */
    static ClipState fromValueTree (const juce::ValueTree& sampleNode);

    /** Writes all thirteen properties into the node, through undoManager when given;
        the node's track takes them at once (see ClipData::EditBatch). */
    void writeTo (juce::ValueTree& sampleNode, juce::UndoManager* undoManager) const;

    /** Exact comparison of every field, the location's modification time included. */
    bool operator== (const ClipState& other) const;
    bool operator!= (const ClipState& other) const { return !operator== (other); }
};
