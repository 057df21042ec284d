#pragma once

#include "engine/SampleMemory.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <memory>

/**
    One decoded sample as handed from a loader to the audio thread: every
    channel of the file as 32-bit float, with the file's sample rate.

    A track holds it once: the clip the message thread edits, the clip the
    audio thread plays, the offline renders and the lane overview all share
    this one value (std::shared_ptr<const SampleData>) and never copy its
    audio. Its buffer refers to the memory the decoder filled (SampleMemory),
    which goes back to the system when the last holder lets go.

    Thread contract: built and freed off the audio thread (the audio thread's
    clips are freed by the message thread, AudioHandOver); immutable once
    handed over, so any thread may read it.
*/
struct SampleData
{
    juce::AudioBuffer<float> buffer;            // refers to memory when that is set
    std::shared_ptr<const SampleMemory> memory; // what buffer's channels lie in
    double sampleRate = 44100.0;
    int loadGeneration = 0; // the track's load request this sample answers (0: none)
};
