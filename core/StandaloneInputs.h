#pragma once

#include <juce_data_structures/juce_data_structures.h>

class VornakiteAudioProcessor;

/** What the standalone application decides about the device's inputs
    beyond playing them (core/StandalonePlayer.h plays them).

    Thread contract: message thread.
*/
namespace StandaloneInputs
{
    /** The device channels the application asks for at each start: eight
        inputs (the four stereo input buses) and the two main outputs. */
    constexpr int inputChannelsAsked = 8;
    constexpr int outputChannelsAsked = 2;

    /** Makes the saved audio settings ask for the full layout again: the
        channels a device gave at an earlier start (one, when only one was
        there) are forgotten, so the next start opens the first
        `inputChannelsAsked` inputs and `outputChannelsAsked` outputs the
        device has. The device, its type, rate and buffer stay. True when it
        changed the settings. */
    bool askForEveryChannel (juce::PropertySet& settings);

    /** Gives every track of a fresh instrument an input the device gives,
        when the tracks' defaults name one it does not: with two input buses
        or more on (four to eight channels), the tracks take the channels of
        the first two in turn, each one alone (track 1 "IN 1L", track 2
        "IN 1R", track 3 "IN 2L", track 4 "IN 2R"); with one (a stereo or
        one-channel device), tracks 1 and 3 its left channel, tracks 2 and 4
        its right. Tracks
        whose inputs are all given, or a device that gives no input, change
        nothing. Outside the undo history; the plug-in's defaults stay. True
        when it changed a track. */
    bool giveEveryTrackAnInput (VornakiteAudioProcessor& processor);
} // namespace StandaloneInputs
