/*
 * Tests the processor shell and its small processing parts: the soft limiter's settled gain and
 * shaping, the level meter's mean-square and rms tracking, which bus layouts are accepted, and
 * that an unprepared processor leaves the host buffer untouched. Further tests cover UI listener
 * bookkeeping, allocation-free processBlock across host block sizes, the lifetime of shared
 * objects, and editor size scaling. Each test builds its own processor, and hostBuffer gives it a
 * cleared buffer as a host would pass one.
 */
#include "core/VornakiteAudioProcessor.h"
#include "support/AllocationCounter.h"
#include "widgets/GUIAssets.h"

#include <gtest/gtest.h>

namespace
{
    // The buffer takes the larger of the input and output channel counts, because processBlock
    // works in place on one buffer. It is cleared so only samples a test sets are nonzero.
    juce::AudioBuffer<float> hostBuffer (const juce::AudioProcessor& p, int samples)
    {
        juce::AudioBuffer<float> b (juce::jmax (p.getTotalNumInputChannels(), p.getTotalNumOutputChannels()), samples);
        b.clear();
        return b;
    }
} // namespace

TEST (SoftLimiter, HeldPeakSettlesAtHalfGainAndStaysBelowOne)
{
    SoftLimiter limiter;
    std::vector<float> left (48000, 2.0f), right (48000, 2.0f);
    limiter.process (left.data(), right.data(), (int) left.size());

    // After a second of constant 2.0 input, the envelope has settled on the held peak.
    EXPECT_NEAR (limiter.envelope, 2.0f, 1.0e-3f);
    // Gain 0.5, then 0.8 and the shaper: 2 * 0.5 * 0.8 = 0.8 -> 0.8 (0.64 + 27) / (5.76 + 27)
    const float expected = 0.8f * (0.64f + 27.0f) / (9.0f * 0.64f + 27.0f);
    EXPECT_NEAR (left.back(), expected, 1.0e-3f);
    // Every sample must stay below one, including those in the attack before the envelope caught
    // up.
    for (auto v : left)
        ASSERT_LT (v, 1.0f);
}

TEST (LevelMeter, FollowsTheRmsOfASine)
{
    struct Case
    {
        float amplitude;
    };
    for (const auto c : {Case{1.0f}, Case{0.25f}})
    {
        LevelMeter meter;
        std::vector<float> left (48000), right (48000, 0.0f);
        for (size_t i = 0; i < left.size(); ++i)
            left[i] = c.amplitude * std::sin (2.0f * juce::MathConstants<float>::pi * 440.0f * (float) i / 48000.0f);
        // Over one second of 440 Hz, amplitude 1 gives a mean square of 0.5 and an rms near 0.707,
        // while 0.25 gives 0.03125 and about 0.177. The silent right channel must read exactly
        // zero.
        meter.process (left.data(), right.data(), (int) left.size());

        // The sum follows 1024 times the mean square, the rms the root mean square.
        EXPECT_NEAR (meter.sumLeft / 1024.0f, c.amplitude * c.amplitude / 2.0f, 0.05f * c.amplitude * c.amplitude);
        EXPECT_NEAR (meter.rmsLeft, c.amplitude / std::sqrt (2.0f), 0.03f * c.amplitude);
        EXPECT_EQ (meter.rmsRight, 0.0f);
    }
}

TEST (ProcessorShell, BusLayoutsAcceptedAndRefused)
{
    VornakiteAudioProcessor processor;
    using Set = juce::AudioChannelSet;

    const auto layout = [] (std::vector<Set> ins, std::vector<Set> outs)
    {
        juce::AudioProcessor::BusesLayout l;
        for (auto& s : ins)
            l.inputBuses.add (s);
        for (auto& s : outs)
            l.outputBuses.add (s);
        return l;
    };

    // In the accepted cases there are up to four inputs, each stereo or disabled, and up to seven
    // stereo or disabled outputs with a stereo main. The refused cases cover a fifth input, an
    // eighth output, mono on any bus, and a missing or disabled main output.
    const auto stereo = Set::stereo(), mono = Set::mono(), off = Set::disabled();

    struct Case
    {
        const char* name;
        juce::AudioProcessor::BusesLayout l;
        bool accepted;
    };
    const Case cases[] = {
        {"default", layout ({off, off, off, off}, {stereo, stereo, stereo, stereo, stereo, stereo, stereo}), true},
        {"side buses disabled", layout ({off, off, off, off}, {stereo, off, off, off, off, off, off}), true},
        {"inputs on", layout ({stereo, stereo, off, stereo}, {stereo}), true},
        {"mono main", layout ({}, {mono}), false},
        {"no outputs", layout ({}, {}), false},
        {"disabled main", layout ({}, {off, stereo}), false},
        {"fifth input", layout ({off, off, off, off, off}, {stereo}), false},
        {"eighth output", layout ({}, {stereo, stereo, stereo, stereo, stereo, stereo, stereo, stereo}), false},
        {"mono side output", layout ({}, {stereo, mono}), false},
        {"mono input", layout ({mono}, {stereo}), false},
    };

    for (const auto& c : cases)
        EXPECT_EQ (processor.isBusesLayoutSupported (c.l), c.accepted) << c.name;
}

TEST (ProcessorShell, UntouchedBufferBeforePrepare)
{
    VornakiteAudioProcessor processor;
    auto buffer = hostBuffer (processor, 64);
    // Before prepareToPlay, processBlock must return with the marked sample as it was, neither
    // clearing nor rendering into the buffer.
    buffer.setSample (0, 10, 0.5f);
    juce::MidiBuffer midi;
    processor.processBlock (buffer, midi);
    EXPECT_EQ (buffer.getSample (0, 10), 0.5f);
}

TEST (ProcessorShell, UIListenersStoredOnceAndToldOfLayoutChanges)
{
    struct Counter : VornakiteAudioProcessor::UIListener
    {
        int count = 0;
        void audioIOConfigurationChanged() override { ++count; }
    } listener, never;

    VornakiteAudioProcessor processor;
    processor.addUIListener (&listener);
    // Adding the same listener twice must store it once, so one layout change calls it once.
    // Removing a listener that was never added must change nothing.
    processor.addUIListener (&listener);
    processor.removeUIListener (&never);

    auto layout = processor.getBusesLayout();
    // Enabling the first input bus as stereo is the layout change the listener must hear of.
    layout.inputBuses.getReference (0) = juce::AudioChannelSet::stereo();
    ASSERT_TRUE (processor.setBusesLayout (layout));
    EXPECT_EQ (listener.count, 1);

    processor.removeUIListener (&listener);
}

TEST (ProcessorShell, NoAllocationOnTheAudioThreadAfterPrepare)
{
    VornakiteAudioProcessor processor;

    // The block sizes run from a single sample to 4096, including odd sizes.
    for (const int hostBlock : {1, 17, 50, 512, 4096})
    {
        processor.prepareToPlay (48000.0, hostBlock);
        auto buffer = hostBuffer (processor, hostBlock);
        juce::MidiBuffer midi;
        midi.ensureSize (1024);

        for (int round = 0; round < 20; ++round)
        {
            midi.clear();
            midi.addEvent (juce::MidiMessage::noteOn (1, 60 + round % 12, (juce::uint8) 100), 0);
            midi.addEvent (juce::MidiMessage::noteOff (1, 60 + round % 12), hostBlock - 1);
            const juce::uint8 sysex[] = {0x7e, 0x7f, 0x06, 0x01, 0x10, 0x20, 0x30, 0x40, 0x50, 0x60};
            midi.addEvent (juce::MidiMessage::createSysExMessage (sysex, (int) sizeof (sysex)), 0);
            // The notes, the sysex and the keyboard note are all queued before the counter starts,
            // so only processBlock's own work is counted.
            processor.keyboardNoteOn (50, 1.0f);

            ScopedAllocationCounter counter;
            processor.processBlock (buffer, midi);
            ASSERT_EQ (counter.getCount(), 0u) << "host block " << hostBlock << " round " << round;
        }
    }
}

TEST (ProcessorShell, SharedObjectsLiveWhileAnyInstanceHoldsThem)
{
    std::weak_ptr<Preferences> firstPreferences;
    std::weak_ptr<GUIAssets> firstAssets;

    {
        VornakiteAudioProcessor a;
        auto b = std::make_unique<VornakiteAudioProcessor>();

        // Both shared objects are taken while two instances live, and dropping one instance must
        // leave them alive.
        firstPreferences = Preferences::getInstance();
        firstAssets = GUIAssets::getInstance();
        b.reset();

        EXPECT_FALSE (firstPreferences.expired());
        EXPECT_FALSE (firstAssets.expired());
    }

    // Once the last instance is gone, both objects are released. A new instance then creates a
    // fresh Preferences rather than reviving the old one.
    EXPECT_TRUE (firstPreferences.expired());
    EXPECT_TRUE (firstAssets.expired());

    VornakiteAudioProcessor c;
    EXPECT_FALSE (firstPreferences.lock() == Preferences::getInstance());
    EXPECT_NE (GUIAssets::getInstance(), nullptr);
}

TEST (ProcessorShell, EditorSizeFollowsTheScalePreference)
{
    VornakiteAudioProcessor processor;
    std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditor());
    ASSERT_NE (editor, nullptr);

    // The editor's base size of 950 by 679 is scaled by the stored window scale, so a scale of 2
    // gives 1900 by 1358.
    const float scale = Preferences::getInstance()->getWindowScale();
    EXPECT_EQ (editor->getWidth(), juce::roundToInt (950 * scale));
    EXPECT_EQ (editor->getHeight(), juce::roundToInt (679 * scale));
}
