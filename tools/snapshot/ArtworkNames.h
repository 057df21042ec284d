#pragma once

#include <juce_core/juce_core.h>

#include <vector>

/** Every image the interface asks the resource archive for, with the number
    of frames stacked in it. */
struct ArtworkEntry
{
    juce::String name;
    int frames = 1;
};

std::vector<ArtworkEntry> getArtworkEntries();
