#include "TrackTestSupport.h"

#include "support/GuardedAudioThread.h"

#include <gtest/gtest.h>

#include <memory>

using namespace trackTests;

namespace
{
    constexpr double sharingRate = 44100.0;

    /** A track with a folder of stereo WAV files to load through its loader. */
    class TapeTrackSampleSharing : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                         .getChildFile ("TapeTrackSampleSharing_" + juce::String::toHexString (juce::Random::getSystemRandom().nextInt64()));
            ASSERT_TRUE (folder.createDirectory());
            track.prepare (sharingRate);
            track.addListener (&events);
        }

        void TearDown() override
        {
            track.removeListener (&events);
            folder.deleteRecursively();
        }

        juce::File writeSharingSample (const juce::String& name, double frequency)
        {
            const auto file = folder.getChildFile (name);
            juce::WavAudioFormat wav;
            std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (new juce::FileOutputStream (file), sharingRate, 2, 24, {}, 0));
            EXPECT_NE (writer, nullptr);

            if (writer != nullptr)
                writer->writeFromAudioSampleBuffer (makeSine (2, 22050, sharingRate, frequency, 0.5f), 0, 22050);

            return file;
        }

        void loadSharingSample (const juce::File& file)
        {
            std::unique_ptr<juce::InputStream> stream (file.createInputStream());
            track.setResetClipOnLoad (true);
            track.loadSample (stream, {SampleLocation::file, {}, file.getFullPathName(), file.getLastModificationTime()});
        }

        juce::File folder;
        TapeTrack track{1};
        LoadEvents events;
    };
} // namespace

// The clip the message thread edits, the clip the audio thread plays and the
// copy of the clip that offline renders and the lane overview read (the
// played clip, the message thread's reader) all hold one decoded
// sample, and its audio lies in the memory the decoder filled: no layer keeps
// a copy of its own.
TEST_F (TapeTrackSampleSharing, ClipReaderAndRendersShareOneBuffer)
{
    loadSharingSample (writeSharingSample ("a.wav", 441.0));
    ASSERT_TRUE (pumpUntil (track, [&]
                            { return events.loaded > 0 && !track.isLoading(); }));

    // pumpUntil renders blocks: the audio thread has taken the clip.
    const auto& sample = track.getSampleReader().getSample();
    ASSERT_NE (sample, nullptr);
    ASSERT_EQ (sample->buffer.getNumChannels(), 2);
    EXPECT_EQ (sample->buffer.getNumSamples(), 22050);

    EXPECT_EQ (track.getPlayingSampleReader().getSample(), sample);
    const auto played = track.getPlayedClip();
    EXPECT_EQ (played.reader.getSample(), sample);

    ASSERT_NE (sample->memory, nullptr);

    for (int c = 0; c < 2; ++c)
        EXPECT_EQ (sample->buffer.getReadPointer (c), sample->memory->getChannel (c)) << c;
}

// Run under ThreadSanitizer by CI (label "tsan"). A sample replaced while an
// audio thread plays is freed, memory and all, once the message thread has
// collected the clip the audio thread let go of; the audio thread itself never
// frees it (nor anything else).
TEST_F (TapeTrackSampleSharing, ReplacedSampleIsFreedOffTheAudioThread)
{
    loadSharingSample (writeSharingSample ("a.wav", 441.0));
    ASSERT_TRUE (pumpUntil (track, [&]
                            { return events.loaded > 0 && !track.isLoading(); }));

    std::weak_ptr<const SampleData> first = track.getSampleReader().getSample();
    std::weak_ptr<const SampleMemory> firstMemory = first.lock()->memory;
    ASSERT_FALSE (firstMemory.expired());

    TapeDriver driver (sharingRate, 10.0f, 1.0);
    juce::AudioBuffer<float> block (4, TapeTrack::blockSize), reverb (2, TapeTrack::blockSize), delay (2, TapeTrack::blockSize);

    testing_support::GuardedAudioThread audio ([&] (int)
                                               {
                                                   block.clear();
                                                   reverb.clear();
                                                   delay.clear(); },
                                               [&] (int)
                                               { track.process (block, reverb, delay, TapeTrack::OwnOutput::off, driver.next()); });
    audio.start();
    ASSERT_TRUE (audio.renderAtLeast (10));

    const auto loadsBefore = events.loaded;
    loadSharingSample (writeSharingSample ("b.wav", 882.0));
    ASSERT_TRUE (audio.waitFor ([&]
                                { return events.loaded > loadsBefore && !track.isLoading(); }));

    const auto second = track.getSampleReader().getSample();
    ASSERT_NE (second, nullptr);
    EXPECT_NE (second, first.lock());

    EXPECT_TRUE (audio.waitFor ([&]
                                { return first.expired() && firstMemory.expired(); }))
        << "the replaced sample is still held";

    ASSERT_TRUE (audio.renderAtLeast (10));
    audio.stop();

    EXPECT_EQ (track.getPlayingSampleReader().getSample(), second);
    EXPECT_EQ (audio.getCounts().heap, 0u);
}
