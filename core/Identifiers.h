#pragma once

#include <juce_core/juce_core.h>

/** Value-tree types and property names, each named once for the whole program. */
namespace IDs
{
#define DRAVOLUNE_DECLARE_ID(name) inline const juce::Identifier name (#name);

    // Tracks subtree of the plug-in state.
    DRAVOLUNE_DECLARE_ID (Tracks)
    DRAVOLUNE_DECLARE_ID (Track)
    DRAVOLUNE_DECLARE_ID (number)

    // A track's "Sample" node (its clip).
    DRAVOLUNE_DECLARE_ID (Sample)
    DRAVOLUNE_DECLARE_ID (location)
    DRAVOLUNE_DECLARE_ID (start)
    DRAVOLUNE_DECLARE_ID (end)
    DRAVOLUNE_DECLARE_ID (offset)
    DRAVOLUNE_DECLARE_ID (sourceLoopStart)
    DRAVOLUNE_DECLARE_ID (sourceLoopEnd)
    DRAVOLUNE_DECLARE_ID (fadeIn)
    DRAVOLUNE_DECLARE_ID (fadeOut)
    DRAVOLUNE_DECLARE_ID (fadeInCurve)
    DRAVOLUNE_DECLARE_ID (fadeOutCurve)
    DRAVOLUNE_DECLARE_ID (reversed)
    DRAVOLUNE_DECLARE_ID (pitch)
    DRAVOLUNE_DECLARE_ID (displayNameOverride)

#undef DRAVOLUNE_DECLARE_ID
}
