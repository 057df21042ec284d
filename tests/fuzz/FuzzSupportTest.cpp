// The fuzzing harnesses' decoding cap: a sample that decodes to the most the
// cap allows is decoded whole, and a longer one stops at the cap, so that
// neither the time nor the memory of one input depends on what the file claims.
#include "fuzz/FuzzDecodeCap.h"

#include <gtest/gtest.h>
#include <juce_audio_formats/juce_audio_formats.h>

namespace
{
    /** A silent 16-bit WAV of the given shape, in memory. */
    juce::MemoryBlock fuzzSupportSilentWav (int channels, juce::int64 frames)
    {
        juce::MemoryBlock block;
        auto out = std::make_unique<juce::MemoryOutputStream> (block, false);
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (out.get(), 44100.0, (unsigned int) channels, 16, {}, 0));
        out.release();

        juce::AudioBuffer<float> silence (channels, 1 << 16);
        silence.clear();

        for (juce::int64 written = 0; written < frames;)
        {
            const auto count = (int) juce::jmin ((juce::int64) silence.getNumSamples(), frames - written);
            writer->writeFromAudioSampleBuffer (silence, 0, count);
            written += count;
        }

        writer.reset();
        return block;
    }

    juce::int64 fuzzSupportDecode (const juce::MemoryBlock& file)
    {
        return fuzz_support::decodeSampleWithinCap (std::make_unique<juce::MemoryInputStream> (file, false));
    }
} // namespace

TEST (FuzzSupport, ASampleOfTheCapsLengthDecodesWholeAndALongerOneStopsAtTheCap)
{
    for (const int channels : {1, 2, 6})
    {
        SCOPED_TRACE ("channels " + std::to_string (channels));
        const auto capFrames = fuzz_support::maxDecodedSamples / channels;

        EXPECT_EQ (fuzzSupportDecode (fuzzSupportSilentWav (channels, capFrames)), capFrames);

        // Three times as long: never more than the cap is decoded.
        EXPECT_LE (fuzzSupportDecode (fuzzSupportSilentWav (channels, 3 * capFrames)), capFrames);
    }
}

#ifdef DRAVOLUNE_FUZZ_AUDIO_HARNESS
// The audio harness itself, as scripts/fuzz.sh runs it (the same limit on one
// allocation), on a file of the longest length the cap decodes whole.
TEST (FuzzSupport, TheAudioHarnessDecodesTheLongestSampleWithinTheFuzzingLimits)
{
    const juce::TemporaryFile temporary (".wav");
    const auto file = temporary.getFile();
    const auto wavFile = fuzzSupportSilentWav (2, fuzz_support::maxDecodedSamples / 2);
    ASSERT_TRUE (file.replaceWithData (wavFile.getData(), wavFile.getSize()));

    juce::ChildProcess harness;
    ASSERT_TRUE (harness.start (juce::StringArray{DRAVOLUNE_FUZZ_AUDIO_HARNESS, "-malloc_limit_mb=256", "-rss_limit_mb=2048",
                                                  file.getFullPathName()}));
    // (The exit code is known once the process has ended, not at the end of its output.)
    const auto output = harness.readAllProcessOutput();
    ASSERT_TRUE (harness.waitForProcessToFinish (300000));
    EXPECT_EQ (harness.getExitCode(), 0u) << output;
}
#endif
