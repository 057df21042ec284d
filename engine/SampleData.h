#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

/**
    One decoded sample as handed from a loader to the audio thread: every
    channel of the file as 32-bit float, with the file's sample rate.

    Thread contract: built and freed off the audio thread; the audio thread
    only reads it through the SampleReader of a published clip.
*/
struct SampleData
{
    juce::AudioBuffer<float> buffer;
    double sampleRate = 44100.0;
    int loadGeneration = 0; // the track's load request this sample answers (0: none)
};
