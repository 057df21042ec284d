#pragma once

#include "support/AudioFixtures.h"

#include "common/DataFolders.h"
#include "engine/recording/TapeRecordingSession.h"
#include "support/MessageLoop.h"
#include "support/ProcessorFixture.h"
#include "support/TestFolder.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <array>
#include <cmath>
#include <optional>
#include <vector>

namespace recordingTests
{
    /** The known input of a track: a rising chirp, different per track, the right channel at half level. */
    inline float inputSample (int track, juce::int64 index, int channel, double sampleRate)
    {
        const auto t = static_cast<double> (index) / sampleRate;
        const auto f0 = 200.0 + 150.0 * track;
        const auto phase = juce::MathConstants<double>::twoPi * (f0 * t + 60.0 * t * t);
        return static_cast<float> ((channel == 0 ? 0.4 : 0.2) * std::sin (phase));
    }

    /** Counts what a track announces about its takes. */
    struct TakeEvents : TapeTrack::Listener
    {
        int started = 0, finished = 0, renderStarted = 0, renderFinished = 0, loadFailed = 0;

        void recordingStarted (TapeTrack&) override { ++started; }
        void recordingFinished (TapeTrack&) override { ++finished; }
        void recordingRenderStarted (TapeTrack&) override { ++renderStarted; }
        void recordingRenderFinished (TapeTrack&) override { ++renderFinished; }
        void sampleLoadingFailed (TapeTrack&, const juce::String&) override { ++loadFailed; }
    };

    inline std::unique_ptr<juce::AudioFormatReader> openFlac (const juce::File& file)
    {
        juce::FlacAudioFormat flac;
        return std::unique_ptr<juce::AudioFormatReader> (flac.createReaderFor (new juce::FileInputStream (file), true));
    }

    inline juce::AudioBuffer<float> readAll (const juce::File& file, double* sampleRate = nullptr, int* bits = nullptr)
    {
        auto reader = openFlac (file);

        if (reader == nullptr)
            return {};

        juce::AudioBuffer<float> audio ((int) reader->numChannels, (int) reader->lengthInSamples);
        reader->read (&audio, 0, audio.getNumSamples(), 0, true, true);

        if (sampleRate != nullptr)
            *sampleRate = reader->sampleRate;

        if (bits != nullptr)
            *bits = (int) reader->bitsPerSample;

        return audio;
    }

    using testing_support::measureFrequency;

    /** A stretch of recorded input: from input index `input` on, laid from tape position `position` on. */
    struct RecordedStretch
    {
        juce::int64 input = 0, length = 0;
        double position = 0.0;
    };

    /**
        A prepared processor whose tracks 1 and 2 record from input buses 1 and
        2, dry (no tape modulation or noise), with its recordings in a folder of
        its own (kept when the test fails, TestFolder).
    */
    struct RecordingFixture : ProcessorFixture
    {
        testing_support::TestFolder folders;
        std::optional<DataFolders::ScopedOverride> folderOverride;
        juce::int64 inputIndex = 0;
        int fedBuses = 2;             // input buses fed with their track's known input
        int blockFrames = hostBlock;  // the frames of each block renderBlock() renders (a test may make them fewer)
        juce::int64 punchedInAt = -1; // the input index a rolling startRecording() punched in at
        TakeEvents events[4];

        void SetUp() override
        {
            folderOverride.emplace (folders.getFile());

            auto layout = processor.getBusesLayout();
            layout.inputBuses.getReference (0) = juce::AudioChannelSet::stereo();
            layout.inputBuses.getReference (1) = juce::AudioChannelSet::stereo();
            ASSERT_TRUE (processor.setBusesLayout (layout));

            ProcessorFixture::SetUp();
            processor.setNonRealtime (true); // the tests render as fast as the machine goes

            for (const char* id : {"wobble", "wow", "flutter", "drift", "noise_level", "dropouts"})
                setParameter (id, 0.0f);

            setParameter ("tape_lag", 0.0f);

            // A 10 s tape loop unless a test says otherwise.
            processor.setTapeLengthMode (0, false);
            setParameter ("tape_length", 10.0f);

            setParameter ("rec_input_1", 1.0f);
            setParameter ("rec_input_2", 2.0f);
            setParameter ("rec_input_mode_1", 0.0f);
            setParameter ("rec_input_mode_2", 0.0f);

            for (int t = 1; t <= 4; ++t)
                processor.getTrack (t).addListener (&events[t - 1]);
        }

        void TearDown() override
        {
            for (int t = 1; t <= 4; ++t)
                processor.getTrack (t).removeListener (&events[t - 1]);

            folderOverride.reset();
            folders.putAway();
        }

        juce::File getRecordingsFolder() const { return DataFolders::getRecordingsFolder(); }

        /** Tracks 3 and 4 record from input buses 3 and 4 as well. */
        void useFourInputs()
        {
            auto layout = processor.getBusesLayout();
            layout.inputBuses.getReference (2) = juce::AudioChannelSet::stereo();
            layout.inputBuses.getReference (3) = juce::AudioChannelSet::stereo();
            ASSERT_TRUE (processor.setBusesLayout (layout));
            processor.prepareToPlay (sampleRate, hostBlock);
            buffer.setSize (juce::jmax (processor.getTotalNumInputChannels(), processor.getTotalNumOutputChannels()), hostBlock);
            fedBuses = 4;

            for (int t = 3; t <= 4; ++t)
            {
                setParameter ("rec_input_" + juce::String (t), (float) t);
                setParameter ("rec_input_mode_" + juce::String (t), 0.0f);
            }
        }

        /** One host block of blockFrames with the known inputs on buses 1 and 2 (silent when feed is false). */
        void renderBlock (bool feed = true)
        {
            buffer.clear();
            juce::AudioBuffer<float> block (buffer.getArrayOfWritePointers(), buffer.getNumChannels(), blockFrames);

            if (feed)
            {
                for (int bus = 0; bus < fedBuses; ++bus)
                {
                    for (int ch = 0; ch < 2; ++ch)
                    {
                        const auto index = processor.getChannelIndexInProcessBlockBuffer (true, bus, ch);

                        for (int i = 0; i < blockFrames; ++i)
                            block.setSample (index, i, inputSample (bus + 1, inputIndex + i, ch, sampleRate));
                    }
                }
            }

            processor.processBlock (block, midi);
            inputIndex += blockFrames;
        }

        void renderSeconds (double seconds, bool feed = true)
        {
            // Far faster than real time: the processor renders offline, so the
            // capture waits for the take writers rather than dropping blocks.
            for (int b = 0; b < (int) (seconds * sampleRate / blockFrames); ++b)
                renderBlock (feed);
        }

        /** Arms the tracks, starts the tape and renders until the transport
            records. Rolling: the tape runs at full speed first and Record
            punches in; recording then starts with the next block, at
            inputIndex as this returns minus what it rendered since (punchedInAt). */
        void startRecording (std::initializer_list<int> armed, bool rolling = false)
        {
            for (auto t : armed)
                setParameter ("rec_enabled_" + juce::String (t), 1.0f);

            auto& transport = processor.getTransport();

            if (rolling)
            {
                transport.requestPlay (true);

                for (int b = 0; b < 40; ++b)
                    renderBlock();

                punchedInAt = inputIndex;
                transport.toggleRecord (true);
            }
            else
            {
                transport.toggleRecord (true);
                transport.requestPlay (true);
            }

            for (int b = 0; b < 200 && !transport.isRecording(); ++b)
                renderBlock();

            ASSERT_TRUE (transport.isRecording());

            // recordingStateChanged (true) reaches the tracks on the message thread.
            const auto started = [&]
            {
                for (auto t : armed)
                    if (events[t - 1].started < 1)
                        return false;

                return true;
            };

            ASSERT_TRUE (testing_support::pumpUntil (started, testing_support::workBoundMilliseconds));
        }

        /** Stops recording and waits (rendering silence) until every armed track has its take in. */
        void stopRecordingAndWait (std::initializer_list<int> armed)
        {
            processor.getTransport().toggleRecord (true);

            const auto done = [&]
            {
                for (auto t : armed)
                    if (events[t - 1].finished < 1 || processor.isTrackRecording (t))
                        return false;

                return true;
            };

            const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) testing_support::workBoundMilliseconds;

            while (!done() && juce::Time::getMillisecondCounter() < end)
            {
                testing_support::runMessageLoop (10);
                renderBlock (false);
            }

            ASSERT_TRUE (done());

            // The new samples reach the audio thread at the start of its next block.
            for (int i = 0; i < 5; ++i)
            {
                testing_support::runMessageLoop (10);
                renderBlock (false);
            }
        }

        /** A tone of the track's own (or of `frequency` Hz), `seconds` long,
            becomes its clip (no undo step) and is loaded when this returns. */
        juce::File loadTone (int t, double seconds, double frequency = 0.0)
        {
            auto& track = processor.getTrack (t);
            const auto tone = testing_support::writeSineWav (folders.getFile().getChildFile ("tone " + juce::String (t) + ".wav"),
                                                             frequency > 0.0 ? frequency : 300.0 + 110.0 * t, seconds, sampleRate);
            track.setResetClipOnLoad (true);
            processor.getClipData (t).setLocation ({SampleLocation::file, {}, tone.getFullPathName()}, ClipData::Undo::no);

            // The new clip reaches the audio thread at the start of its next block.
            EXPECT_TRUE (testing_support::pumpUntil ([&]
                                                     {
                                                         renderBlock (false);
                                                         return !track.isLoading() && track.getSampleLengthInSeconds() >= (float) seconds - 0.01f; },
                                                     testing_support::workBoundMilliseconds));
            return tone;
        }

        /** Each track's own output (its tape after the playback gain, and the
            input it monitors) over a few blocks of silent input, as RMS. */
        std::array<float, 4> renderTrackLevels()
        {
            constexpr int blocks = 8;
            std::array<double, 4> squares{};

            for (int b = 0; b < blocks; ++b)
            {
                renderBlock (false);

                for (int t = 1; t <= 4; ++t)
                {
                    const auto* out = buffer.getReadPointer (processor.getChannelIndexInProcessBlockBuffer (false, t, 0));

                    for (int i = 0; i < blockFrames; ++i)
                        squares[(size_t) t - 1] += (double) out[i] * out[i];
                }
            }

            std::array<float, 4> levels{};

            for (size_t i = 0; i < levels.size(); ++i)
                levels[i] = (float) std::sqrt (squares[i] / (blocks * blockFrames));

            return levels;
        }

        /** Every take begun has ended, no track records or waits on a pass, and every pass is gone. */
        bool rendersSettled()
        {
            for (int t = 1; t <= 4; ++t)
                if (events[t - 1].finished < events[t - 1].started || processor.isTrackRecording (t) || processor.getTrack (t).getWaitingPassCount() > 0)
                    return false;

            return TapeRecordingSession::getLiveCount() == 0;
        }

        /** Every stretch's input lies in the track's clip where the tape ran
            (no two stretches share tape; on a loop the clip may run on over
            the loop's end to its start). */
        void expectStretchesInClip (int t, const std::vector<RecordedStretch>& stretches)
        {
            auto& track = processor.getTrack (t);
            const auto take = readAll (takeFileOf (t));
            ASSERT_GT (take.getNumSamples(), 0);
            const auto& transport = processor.getTransport();
            const auto loopFrames = transport.isLinearMode() ? 0.0 : transport.getTapeLength() * sampleRate;

            for (const auto& stretch : stretches)
            {
                const auto middle = stretch.input + stretch.length / 2;
                auto tapeFrames = (stretch.position - track.getStart()) * sampleRate;

                if (tapeFrames < 0.0)
                    tapeFrames += loopFrames;

                const auto frame = (int) std::llround (tapeFrames + (double) (middle - stretch.input));
                constexpr int compared = 256;
                ASSERT_GE (frame, 0);
                ASSERT_LE (frame + compared, take.getNumSamples());

                // The tape position is known to the block: look for the input
                // within a block or two of where it should be.
                bool found = false;

                for (int shift = -2 * hostBlock; shift <= 2 * hostBlock && !found; ++shift)
                {
                    found = true;

                    for (int k = 0; k < compared && found; ++k)
                        found = std::abs (take.getSample (0, frame + k) - inputSample (t, middle + shift + k, 0, sampleRate)) < 2.0e-4f;
                }

                EXPECT_TRUE (found) << "stretch at input " << stretch.input;
            }
        }

        juce::File takeFileOf (int track)
        {
            return juce::File (processor.getTrack (track).getLocation().path);
        }

        /**
            Finds where a stretch of a take matches track's input: the input
            index of the take's frame `from`, or -1 when no stretch of the
            input matches within tolerance.
        */
        juce::int64 findInInput (const juce::AudioBuffer<float>& take, int track, int from, int length, bool reversedContent = false)
        {
            const auto at = [&] (int k)
            { return take.getSample (0, reversedContent ? from + length - 1 - k : from + k); };
            juce::int64 best = -1;
            double bestError = 1.0e9;

            for (juce::int64 index = 0; index + length < inputIndex; ++index)
            {
                double error = 0.0;

                for (int k = 0; k < 8 && error < bestError; ++k)
                    error += std::abs (at (k) - inputSample (track, index + k, 0, sampleRate));

                if (error < bestError)
                {
                    bestError = error;
                    best = index;
                }
            }

            if (best < 0)
                return -1;

            for (int k = 0; k < length; ++k)
                if (std::abs (at (k) - inputSample (track, best + k, 0, sampleRate)) > 2.0e-4f)
                    return -1;

            return best;
        }
    };
} // namespace recordingTests
