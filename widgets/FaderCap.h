#pragma once

#include <juce_graphics/juce_graphics.h>

/** The cap a fader slides: its image (twice the drawn size) and the zone of
    the cap that grabs without jumping, in drawn pixels below the cap's top. */
struct FaderCap
{
    juce::Image image;
    int grabTop = 0;
    int grabHeight = 0; // 0 or less: the cap's height
};
