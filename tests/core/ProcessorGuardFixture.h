#pragma once

// The processor on a guarded audio thread of its own, as a host runs it, for
// the audio-thread guard tests.

#include "support/AudioFixtures.h"

#include "common/DataFolders.h"
#include "support/GuardedAudioThread.h"
#include "support/HostPlayHead.h"
#include "support/ProcessorFixture.h"
#include "support/TestFolder.h"

#include <array>
#include <atomic>
#include <cmath>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <thread>

namespace guardTests
{
    using testing_support::AudioThreadCounts;
    using testing_support::GuardedAudioThread;

    inline std::string describeGuardCounts (const AudioThreadCounts& c)
    {
        return "heap " + std::to_string (c.heap) + ", locks " + std::to_string (c.locks) + ", try-locks " + std::to_string (c.tryLocks) + ", waits " + std::to_string (c.waits) + ", wakes " + std::to_string (c.wakes);
    }

    /**
        The processor prepared for 512-sample blocks with its four input buses
        on, rendered on a guarded audio thread. What the host does between
        blocks (its MIDI, automation, its play head) is the `host` step,
        outside the guard; the guard holds around processBlock alone. `host`
        is set before the audio thread starts and only read there.
    */
    struct ProcessorAudioThreadGuard : ProcessorFixture
    {
        testing_support::HostPlayHead playHead; // the host's part of the audio thread moves it
        juce::MidiBuffer blockMidi;
        juce::AudioBuffer<float> hostBuffer;
        std::function<void (int block, juce::MidiBuffer&)> host;

        void SetUp() override
        {
            auto layout = processor.getBusesLayout();

            for (auto& input : layout.inputBuses)
                input = juce::AudioChannelSet::stereo();

            ASSERT_TRUE (processor.setBusesLayout (layout));
            ProcessorFixture::SetUp();
            processor.setPlayHead (&playHead);
            blockMidi.ensureSize (64 * 1024);
            hostBuffer.makeCopyOf (buffer);
        }

        void TearDown() override
        {
            audio.reset();
            processor.setPlayHead (nullptr);
            sampleFolder.getFile().deleteRecursively();
        }

        GuardedAudioThread& startAudio()
        {
            audio = std::make_unique<GuardedAudioThread> ([this] (int block)
                                                          {
                                                              blockMidi.clear();

                                                              if (host)
                                                                  host (block, blockMidi); },
                                                          [this] (int block)
                                                          {
                                                              hostBuffer.clear();

                                                              if (feedInputs)
                                                                  writeInputs (block);

                                                              processor.processBlock (hostBuffer, blockMidi);
                                                          });
            audio->start();
            return *audio;
        }

        /** Stops the audio thread and expects nothing counted in any block. */
        void expectNothingCounted()
        {
            audio->stop();
            const auto counts = audio->getCounts();
            EXPECT_EQ (counts.total(), 0u) << describeGuardCounts (counts) << " in " << audio->getBlocksRendered() << " blocks";
        }

        void loadSineIntoEveryTrack (const juce::File& folder)
        {
            for (int t = 1; t <= 4; ++t)
            {
                const auto sine = testing_support::writeSineWav (folder.getChildFile ("sine" + juce::String (t) + ".wav"), 220.0 * t, 2.0);
                processor.getClipData (t).setLocation ({SampleLocation::file, {}, sine.getFullPathName()}, ClipData::Undo::no);
            }

            ASSERT_TRUE (audio->waitFor ([this]
                                         {
                                             for (int t = 1; t <= 4; ++t)
                                                 if (processor.getTrack (t).isLoading() || processor.getTrack (t).getSampleLengthInSeconds() <= 0.0f)
                                                     return false;
                                             return true; }));
        }

        /** Starts the audio thread, loads a sine into every track and starts the tape. */
        GuardedAudioThread& startFourTracksPlaying()
        {
            sampleFolder.getFile().createDirectory();
            auto& a = startAudio();
            loadSineIntoEveryTrack (sampleFolder.getFile());
            processor.getTransport().requestPlay (true);
            processor.getTransport().requestPlay (false);
            return a;
        }

        /** A sine on every input channel, continuing from block to block. */
        void writeInputs (int block)
        {
            for (int ch = 0; ch < processor.getTotalNumInputChannels(); ++ch)
                for (int i = 0; i < hostBuffer.getNumSamples(); ++i)
                    hostBuffer.setSample (ch, i, 0.3f * std::sin (0.01f * (float) (ch + 1) * (float) (block * hostBuffer.getNumSamples() + i)));
        }

        juce::TemporaryFile sampleFolder;
        std::unique_ptr<GuardedAudioThread> audio;
        bool feedInputs = false; // set before the audio thread starts

        /** A host paced by its device: lets the audio thread render `n` blocks
            more than it has, and no more until let on again. */
        void allowBlocks (int n) { audio->allowBlocks (n); }
    };

    /** Counts the takes a track begins and lands (message thread). */
    struct GuardTakeEvents : TapeTrack::Listener
    {
        std::atomic<int> started{0}, finished{0};
        juce::String failures; // message thread

        void recordingStarted (TapeTrack&) override { ++started; }
        void recordingFinished (TapeTrack&) override { ++finished; }
        void recordingFailed (TapeTrack&, const TakeFailure& f) override { failures << f.reason << " (kept " << f.keptSeconds << " s); "; }
    };

    /** Arms the four tracks on their own inputs and listens to their takes. */
    struct GuardRecordingSetUp
    {
        explicit GuardRecordingSetUp (ProcessorFixture& f)
            : fixture (f)
        {
            folderOverride.emplace (folders.getFile());

            for (int t = 1; t <= 4; ++t)
            {
                f.setParameter ("rec_input_" + juce::String (t), (float) t);
                f.setParameter ("rec_input_mode_" + juce::String (t), 0.0f);
                f.setParameter ("rec_enabled_" + juce::String (t), 1.0f);
                f.processor.getTrack (t).addListener (&events[(size_t) t - 1]);
            }

            f.setParameter ("tape_lag", 0.0f);
        }

        ~GuardRecordingSetUp()
        {
            for (int t = 1; t <= 4; ++t)
                fixture.processor.getTrack (t).removeListener (&events[(size_t) t - 1]);

            folderOverride.reset();
            folders.putAway();
        }

        bool every (const std::function<bool (int track)>& condition) const
        {
            for (int t = 1; t <= 4; ++t)
                if (!condition (t))
                    return false;

            return true;
        }

        ProcessorFixture& fixture;
        testing_support::TestFolder folders;
        std::optional<DataFolders::ScopedOverride> folderOverride;
        std::array<GuardTakeEvents, 4> events;
    };
} // namespace guardTests
