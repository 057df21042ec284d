#pragma once

#include "core/VornakiteAudioProcessor.h"

#include <gtest/gtest.h>

/** A prepared processor with a host buffer of all its channels, and helpers
    that drive it as a host does. */
struct ProcessorFixture : ::testing::Test
{
    static constexpr double sampleRate = 48000.0;
    static constexpr int hostBlock = 512;

    VornakiteAudioProcessor processor;
    juce::AudioBuffer<float> buffer;
    juce::MidiBuffer midi;

    void SetUp() override
    {
        processor.prepareToPlay (sampleRate, hostBlock);
        buffer.setSize (juce::jmax (processor.getTotalNumInputChannels(), processor.getTotalNumOutputChannels()), hostBlock);
    }

    /** Renders `numSamples` (any size up to the prepared block) with the MIDI queued so far. */
    void render (int numSamples = hostBlock)
    {
        juce::AudioBuffer<float> view (buffer.getArrayOfWritePointers(), buffer.getNumChannels(), numSamples);
        view.clear();
        processor.processBlock (view, midi);
        midi.clear();
    }

    /** Sets a parameter (tree or raw) to a real value as the host does. */
    void setParameter (const juce::String& id, float realValue)
    {
        auto* p = processor.findParameter (id);
        ASSERT_NE (p, nullptr) << id;
        p->setValueNotifyingHost (p->convertTo0to1 (realValue));
    }
};
