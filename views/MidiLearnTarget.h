#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** One control that MIDI learn can bind: the identifier to learn for, the
    widget to frame (not owned) and the trim of the frame (pixels off the
    width and height; negative values enlarge it). */
struct MidiLearnTarget
{
    juce::String targetID;
    juce::Component* component = nullptr;
    int widthReduction = 0;
    int heightReduction = 0;
};
