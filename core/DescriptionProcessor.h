#pragma once

#include "ProcessorHostAnswers.h"

/** The processor a plug-in format's description is written from, in place of
    the instrument.

    The LV2 plug-in's description (its ports, its parameters with their
    kinds, ranges, defaults, units and value texts, its editor's resize
    feature) is written from a processor made in the build's helper program
    (plugin/LV2Description.cpp, which JUCE's helper reaches through the
    wrapper's description call).
    That processor makes no sound and meets no host, so it is this one: the
    instrument's buses, host answers and parameters (with the defaults a
    fresh preferences file gives), and an empty editor that resizes as the
    instrument's does not. It reads and writes no file, starts no thread and
    touches no shared instance: no data folder, preferences, pack scan,
    recording recovery or interface picture. Each answer matches the
    instrument's (a test compares them).

    createPluginFilter makes one while a WritingScope is alive on the calling
    thread, which only the description's writer opens (plugin/LV2Descriptor.cpp);
    every host's instance is the instrument.

    Thread contract: a WritingScope lives on one thread and marks only it; the
    processor itself is made, asked and destroyed on that thread.
*/
class DescriptionProcessor : public ProcessorHostAnswers
{
public:
    DescriptionProcessor();

    /** Marks the calling thread as writing a description while alive. */
    class WritingScope
    {
    public:
        WritingScope() noexcept;
        ~WritingScope();

        WritingScope (const WritingScope&) = delete;
        WritingScope& operator= (const WritingScope&) = delete;

    private:
        bool previous;
    };

    /** True on a thread inside a WritingScope. */
    static bool isWritingDescription() noexcept;

    const juce::String getProgramName (int) override;
    juce::AudioProcessorEditor* createEditor() override;

    void prepareToPlay (double, int) override {}
    void releaseResources() override {}
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&) override { buffer.clear(); }
    using juce::AudioProcessor::processBlock;

    void getStateInformation (juce::MemoryBlock&) override {}
    void setStateInformation (const void*, int) override {}

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DescriptionProcessor)
};
