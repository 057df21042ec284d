#pragma once

#include <juce_data_structures/juce_data_structures.h>

/*  The nodes a fresh plug-in state starts with.

    A fresh state is: createRoot(), made the parameter tree's state (which adds
    one "PARAM" entry per tree parameter), then addTracksTree() and
    addArtworkNode(). Nothing is recorded for undo.

    Thread contract: builds new trees only; call on the thread that constructs
    the processor.
*/
namespace StateTreeSkeleton
{
    inline constexpr int currentStateFormatVersion = 2;

    /** "Vornakite" with "Name" "", "PatchLocationType" 0, "PatchLocationBase" "",
        "PatchLocationPath" "", "stateFormatVersion" 2 and "tapeLengthMode" 1 (a
        linear tape), set in this order. */
    juce::ValueTree createRoot();

    /** A track's "Sample" node with the clip defaults: "location" "", "start",
        "end", "offset", "fadeIn", "fadeOut" 0, both curves 0.5, "reversed" false,
        "pitch" 1.0. */
    juce::ValueTree createSampleNode();

    /** Appends "Tracks" holding "Track" nodes numbered 1 to 4, each with a default
        "Sample" node, and returns the "Tracks" node. */
    juce::ValueTree addTracksTree (juce::ValueTree root);

    /** Appends "Artwork" with "location" "preset://1" and returns it. */
    juce::ValueTree addArtworkNode (juce::ValueTree root);
} // namespace StateTreeSkeleton
