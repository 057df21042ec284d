// The hidden partial files a process left beside the takes go only on proof
// that their samples are whole in a file that exists: a take file cut short
// and a copy cut short, each with its input gone, come back as takes with
// their own frames whatever else comes back in the same start; the two
// survivors of one take come back as one take holding all either held; and
// a take file's samples are known in its input whatever the take writer made
// of them.

#include "engine/recovery/RecordingRecovery.h"

#include "engine/FlacStreamDecoder.h"
#include "engine/recording/RecordingFileWriter.h"
#include "engine/recording/RecordingTakeFileAllocator.h"
#include "engine/recovery/RecoveredRecordings.h"
#include "support/LeftCaptures.h"
#include "support/UntoldRecordings.h"

#include <gtest/gtest.h>
#include <juce_audio_formats/juce_audio_formats.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <ostream>
#include <set>
#include <vector>

namespace
{
    constexpr double partsRate = 48000.0;

    /** A recording's samples: (frame, channel) to a 16-bit sample. */
    using PartsAudio = std::function<int (juce::int64, int)>;

    /** A ramp of its own per recording, over most of the 16-bit range (so
        that half of it lies above half scale). */
    PartsAudio partsRamp (int recording)
    {
        return [recording] (juce::int64 frame, int channel)
        { return (int) (((frame * (31 + 6 * recording) + channel * 2503 + recording * 6007) % 64000) - 32000); };
    }

    /** A capture of a recording's first frames as the capture writer leaves
        it when its process ended (its header stating no data), or with its
        header made true (a take kept from it). */
    juce::MemoryBlock partsCapture (int channels, juce::int64 frames, const PartsAudio& audio, bool headerTrue = false)
    {
        auto block = testing_support::emptyCaptureHeader (channels, partsRate);
        const auto headerBytes = block.getSize();

        {
            juce::MemoryOutputStream out (block, true);

            for (juce::int64 f = 0; f < frames; ++f)
                for (int c = 0; c < channels; ++c)
                    out.writeShort ((short) audio (f, c));
        }

        if (headerTrue)
        {
            // The RIFF size and the data chunk's size (the header's last field).
            const auto dataBytes = (juce::uint32) (frames * channels * 2);
            testing_support::putCaptureSize (static_cast<char*> (block.getData()) + 4, (juce::uint32) (headerBytes + dataBytes - 8));
            testing_support::putCaptureSize (static_cast<char*> (block.getData()) + headerBytes - 4, dataBytes);
        }

        return block;
    }

    /** The recording's first frames as floats, as the render reads an input. */
    std::shared_ptr<juce::AudioBuffer<float>> partsAsRead (int channels, juce::int64 frames, const PartsAudio& audio)
    {
        auto buffer = std::make_shared<juce::AudioBuffer<float>> (channels, (int) frames);

        for (int f = 0; f < (int) frames; ++f)
            for (int c = 0; c < channels; ++c)
                buffer->setSample (c, f, (float) audio (f, c) / 32768.0f);

        return buffer;
    }

    /** A take file written as the take writer writes it (16-bit FLAC from
        floats), cut short: written frames given, it holds the whole blocks
        of 4096 before the last (libFLAC encodes a block once the frame
        after it arrives). exact: written from the samples as integers. */
    juce::MemoryBlock partsTakeFile (int channels, int writtenFrames, const PartsAudio& audio, bool exact = false)
    {
        juce::MemoryBlock block;
        auto out = std::make_unique<juce::MemoryOutputStream> (block, false);
        auto* const stream = out.get();
        juce::FlacAudioFormat flac;
        std::unique_ptr<juce::AudioFormatWriter> writer (flac.createWriterFor (stream, partsRate, (unsigned int) channels, 16, {}, 0));

        if (writer == nullptr)
            return {};

        out.release();

        if (exact)
        {
            std::vector<std::vector<int>> samples ((size_t) channels, std::vector<int> ((size_t) writtenFrames));
            std::vector<const int*> pointers;

            for (int c = 0; c < channels; ++c)
            {
                for (int f = 0; f < writtenFrames; ++f)
                    samples[(size_t) c][(size_t) f] = (int) ((juce::uint32) (juce::int32) audio (f, c) << 16);

                pointers.push_back (samples[(size_t) c].data());
            }

            pointers.push_back (nullptr);
            writer->write (pointers.data(), writtenFrames);
        }
        else
        {
            const auto read = partsAsRead (channels, writtenFrames, audio);
            writer->writeFromAudioSampleBuffer (*read, 0, writtenFrames);
        }

        return {stream->getData(), stream->getDataSize()};
    }

    /** The frames a FLAC file holds, decoded as 16-bit samples up to where it ends or breaks. */
    std::vector<std::vector<int>> partsDecoded (const juce::MemoryBlock& flacBytes)
    {
        std::unique_ptr<juce::InputStream> stream = std::make_unique<juce::MemoryInputStream> (flacBytes, true);
        auto decoder = FlacStreamDecoder::open (stream);

        if (decoder == nullptr)
            return {};

        SampleStreamDecoder::DecodedFrames frames (decoder->channels, 1 << 24);

        while (decoder->decodeNext (frames) == SampleStreamDecoder::Step::more)
        {
        }

        const auto count = frames.getNumFrames();
        const auto channels = decoder->channels;
        const auto audio = frames.take();
        std::vector<std::vector<int>> samples ((size_t) channels);

        for (int c = 0; c < channels; ++c)
            for (int f = 0; f < count; ++f)
                samples[(size_t) c].push_back ((int) std::lround (audio.buffer.getSample (c, f) * 32768.0f));

        return samples;
    }

    /** A WAV file's frames as any program reads them, 16-bit samples per channel. */
    std::vector<std::vector<int>> partsRead (const juce::File& file)
    {
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (new juce::FileInputStream (file), true));

        if (reader == nullptr || reader->bitsPerSample != 16 || reader->sampleRate != partsRate)
            return {};

        juce::AudioBuffer<float> audio ((int) reader->numChannels, (int) reader->lengthInSamples);

        if (!reader->read (&audio, 0, audio.getNumSamples(), 0, true, true))
            return {};

        std::vector<std::vector<int>> samples ((size_t) audio.getNumChannels());

        for (int c = 0; c < audio.getNumChannels(); ++c)
            for (int f = 0; f < audio.getNumSamples(); ++f)
                samples[(size_t) c].push_back ((int) std::lround (audio.getSample (c, f) * 32768.0f));

        return samples;
    }

    /** A recording's first frames per channel. */
    std::vector<std::vector<int>> partsFrames (int channels, juce::int64 frames, const PartsAudio& audio)
    {
        std::vector<std::vector<int>> samples ((size_t) channels);

        for (int c = 0; c < channels; ++c)
            for (juce::int64 f = 0; f < frames; ++f)
                samples[(size_t) c].push_back (audio (f, c));

        return samples;
    }

    /** Frames of one, then from its end on another's. */
    std::vector<std::vector<int>> partsThen (std::vector<std::vector<int>> first, const std::vector<std::vector<int>>& then)
    {
        for (size_t c = 0; c < first.size(); ++c)
        {
            const auto from = first[c].size();

            for (size_t f = from; f < then[c].size(); ++f)
                first[c].push_back (then[c][f]);
        }

        return first;
    }

    juce::File partsPut (const juce::File& file, const juce::MemoryBlock& bytes)
    {
        file.getParentDirectory().createDirectory();
        EXPECT_TRUE (file.replaceWithData (bytes.getData(), bytes.getSize())) << file.getFullPathName();
        return file;
    }

    /** A temporary folder and a recordings folder of the test's own. */
    struct PartsFolders
    {
        juce::TemporaryFile base;
        juce::File temporary = base.getFile().getChildFile ("tmp");
        juce::File root = base.getFile().getChildFile ("Recordings");
        juce::File day = root.getChildFile ("2024-06-11");

        PartsFolders()
        {
            temporary.createDirectory();
            day.createDirectory();
        }

        ~PartsFolders() { base.getFile().deleteRecursively(); }

        std::vector<juce::File> filesBelowRoot() const
        {
            auto found = root.findChildFiles (juce::File::findFiles, true, "*", juce::File::FollowSymlinks::no);
            found.sort();
            return {found.begin(), found.end()};
        }
    };

    /** The takes a run brought back, as frames, and each told once with its length. */
    std::vector<std::vector<std::vector<int>>> partsTakesTold (const RecordingRecovery::Outcome& outcome)
    {
        const auto told = testing_support::takeAllUntold();
        EXPECT_EQ (told.size(), outcome.recovered.size());
        std::vector<std::vector<std::vector<int>>> takes;

        for (const auto& take : outcome.recovered)
        {
            takes.push_back (partsRead (take));
            const auto toldOnce = std::count_if (told.begin(), told.end(), [&take] (const RecoveredRecordings::Recording& r)
                                                 { return r.file == take; });
            EXPECT_EQ (toldOnce, 1) << take.getFullPathName();

            for (const auto& r : told)
            {
                if (r.file == take && !takes.back().empty())
                {
                    EXPECT_DOUBLE_EQ (r.seconds, (double) takes.back()[0].size() / partsRate);
                }
            }
        }

        return takes;
    }
} // namespace

TEST (RecoveredParts, PartsWhoseInputIsGoneComeBackWithTheirOwnFramesBesideAnUnrelatedOlderInput)
{
    // The day before, a 0.1 s capture no process holds; today a take file cut
    // short (20,481 frames written: five blocks whole) and a copy of another
    // input cut short, their inputs gone. The capture coming back says
    // nothing of the parts: each comes back with its own frames, exactly.
    PartsFolders f;
    testing_support::takeAllUntold();

    const auto older = partsRamp (0), takeFileAudio = partsRamp (1), copyAudio = partsRamp (2);
    const auto input = partsPut (f.temporary.getChildFile ("Dravolune recording 0dd0dd00.wav"), partsCapture (2, 4800, older));
    ASSERT_TRUE (input.setLastModificationTime (juce::Time (2024, 5, 10, 9, 0)));

    const auto takeFileBytes = partsTakeFile (2, 20481, takeFileAudio, true);
    const auto takeFile = partsPut (f.day.getChildFile (".Take 8.flac.part"), takeFileBytes);
    const auto copy = partsPut (f.day.getChildFile (".Take 9.wav.part"), partsCapture (2, 9000, copyAudio));
    const auto expectedTakeFile = partsDecoded (takeFileBytes);
    ASSERT_EQ (expectedTakeFile.size(), 2u);
    ASSERT_EQ (expectedTakeFile[0].size(), 5u * 4096u);
    ASSERT_EQ (expectedTakeFile, partsFrames (2, 5 * 4096, takeFileAudio)) << "the take file holds other samples than written";

    const auto outcome = RecordingRecovery::run ({f.temporary, f.root});
    EXPECT_EQ (outcome.failed, 0);

    EXPECT_FALSE (input.exists());
    EXPECT_FALSE (takeFile.exists());
    EXPECT_FALSE (copy.exists());

    // Three takes, each with exactly the frames of its own, each told once.
    const auto takes = partsTakesTold (outcome);
    ASSERT_EQ (takes.size(), 3u);
    EXPECT_EQ (takes[0], partsFrames (2, 4800, older));
    EXPECT_EQ (takes[1], expectedTakeFile);
    EXPECT_EQ (takes[2], partsFrames (2, 9000, copyAudio));

    auto expected = outcome.recovered;
    std::sort (expected.begin(), expected.end());
    EXPECT_EQ (f.filesBelowRoot(), expected);
}

namespace
{
    /** Two survivors of one take with its input gone: the take file cut
        short (written as the take writer writes it) and the copy of its
        input cut short, the same number. */
    struct SurvivorsRow
    {
        const char* name;
        int takeFileWritten;          // frames written to the take file (its whole blocks of 4096 are what it holds)
        juce::int64 copyFrames;       // frames of the input its copy holds
        bool takeFileOverAnotherClip; // the take file holds another clip's audio under the take
        bool inputKeptAsItsTake;      // the input was named "Take N.wav" before the process ended
        bool inputComesBack;          // the input is still in the temporary folder
    };

    /** A row prints as its name (no bytes that change from run to run). */
    [[maybe_unused]] void PrintTo (const SurvivorsRow& row, std::ostream* os)
    {
        *os << row.name;
    }

    class RecoveredPartsSurvivors : public ::testing::TestWithParam<SurvivorsRow>
    {
    };

    const SurvivorsRow survivorsRows[] = {
        {"TheCopyHoldsMore", 4 * 4096 + 1, 30000, false, false, false},
        {"TheTakeFileHoldsMore", 5 * 4096 + 1, 8000, false, false, false},
        {"BothHoldTheSame", 2 * 4096 + 1, 2 * 4096, false, false, false},
        {"TheTakeFileHoldsAnotherClipToo", 5 * 4096 + 1, 8000, true, false, false},
        {"TheInputWasKeptAsTheTake", 5 * 4096 + 1, 8000, false, true, false},
        {"TheTakeFileOverAnotherClipBesideTheKeptInput", 5 * 4096 + 1, 8000, true, true, false},
        {"TheInputComesBack", 5 * 4096 + 1, 8000, false, false, true},
    };
} // namespace

TEST_P (RecoveredPartsSurvivors, TwoSurvivorsOfOneTakeComeBackAsOneTakeHoldingAllEitherHeld)
{
    const auto& row = GetParam();
    PartsFolders f;
    testing_support::takeAllUntold();

    constexpr juce::int64 inputFrames = 40000;
    const auto audio = partsRamp (3);
    const auto underClip = partsRamp (4);

    // The take file: the input laid over the clip as the take writer writes
    // it; over another clip, that clip's audio before the take.
    const auto takeFileAudio = row.takeFileOverAnotherClip ? PartsAudio ([&] (juce::int64 frame, int channel)
                                                                         { return frame < 3000 ? underClip (frame, channel) : audio (frame, channel); })
                                                           : audio;
    const auto takeFileBytes = partsTakeFile (2, row.takeFileWritten, takeFileAudio);
    const auto takeFileFrames = partsDecoded (takeFileBytes);
    ASSERT_EQ (takeFileFrames.size(), 2u);

    const auto takeFile = partsPut (f.day.getChildFile (".Take 6.flac.part"), takeFileBytes);
    const auto copy = partsPut (f.day.getChildFile (".Take 6.wav.part"), partsCapture (2, row.copyFrames, audio));
    const auto kept = f.day.getChildFile ("Take 6.wav");
    const auto input = f.temporary.getChildFile ("Dravolune recording 00000666.wav");

    if (row.inputKeptAsItsTake)
        partsPut (kept, partsCapture (2, inputFrames, audio, true));

    if (row.inputComesBack)
    {
        partsPut (input, partsCapture (2, inputFrames, audio));
        ASSERT_TRUE (input.setLastModificationTime (juce::Time (2024, 5, 11, 9, 0)));
    }

    const auto outcome = RecordingRecovery::run ({f.temporary, f.root});
    EXPECT_EQ (outcome.failed, 0);
    const auto takes = partsTakesTold (outcome);

    // Neither survivor is left.
    EXPECT_FALSE (takeFile.exists());
    EXPECT_FALSE (copy.exists());
    EXPECT_FALSE (input.exists());

    const auto copied = partsFrames (2, row.copyFrames, audio);
    std::vector<std::vector<std::vector<int>>> expected;

    if (row.inputComesBack)
    {
        // Both are starts of the input, whole in its take.
        expected.push_back (partsFrames (2, inputFrames, audio));
    }
    else if (row.takeFileOverAnotherClip)
    {
        // The take file holds audio the copy lacks: each comes back, its own.
        expected.push_back (takeFileFrames);

        if (!row.inputKeptAsItsTake)
            expected.push_back (copied);
    }
    else if (!row.inputKeptAsItsTake)
    {
        // One take: the copy's exact samples, then the take file's beyond them.
        expected.push_back (partsThen (copied, takeFileFrames));
    }

    if (row.inputKeptAsItsTake)
    {
        // The copy and the take file's input part are whole in the kept input.
        EXPECT_EQ (partsRead (kept), partsFrames (2, inputFrames, audio));
    }

    EXPECT_EQ (takes, expected);
    EXPECT_EQ (f.filesBelowRoot().size(), expected.size() + (row.inputKeptAsItsTake ? 1 : 0));
}

INSTANTIATE_TEST_SUITE_P (Survivors, RecoveredPartsSurvivors, ::testing::ValuesIn (survivorsRows),
                          [] (const ::testing::TestParamInfo<SurvivorsRow>& row)
                          { return std::string (row.param.name); });

TEST (RecoveredParts, EverySampleOfATakeFileIsKnownInTheInputTheTakeWriterMadeItOf)
{
    // Every 16-bit value, in an input and in the take file the take writer
    // makes of it as the render reads it: with the input back, the take
    // file goes (its samples are the input's, as that writer makes them);
    // with the input gone, it becomes a take of exactly its own samples.
    const PartsAudio everyValue = [] (juce::int64 frame, int)
    { return (int) (frame % 65536) - 32768; };
    constexpr int frames = 65536;

    for (const bool inputBack : {true, false})
    {
        SCOPED_TRACE (inputBack ? "the input comes back" : "the input is gone");
        PartsFolders f;
        testing_support::takeAllUntold();

        const auto written = f.base.getFile().getChildFile ("take.flac");
        ASSERT_TRUE (writeTakeFile (partsAsRead (1, frames, everyValue), written, partsRate));
        juce::MemoryBlock takeFileBytes;
        ASSERT_TRUE (written.loadFileAsData (takeFileBytes));
        ASSERT_TRUE (written.deleteFile());

        const auto takeFileFrames = partsDecoded (takeFileBytes);
        ASSERT_EQ (takeFileFrames.size(), 1u);
        ASSERT_EQ (takeFileFrames[0].size(), (size_t) frames);

        const auto takeFile = partsPut (f.day.getChildFile (".Take 2.flac.part"), takeFileBytes);
        const auto input = f.temporary.getChildFile ("Dravolune recording 000e0e0e.wav");

        if (inputBack)
            partsPut (input, partsCapture (1, frames, everyValue));

        const auto outcome = RecordingRecovery::run ({f.temporary, f.root});
        EXPECT_EQ (outcome.failed, 0);
        EXPECT_FALSE (takeFile.exists());

        const auto takes = partsTakesTold (outcome);
        ASSERT_EQ (takes.size(), 1u);
        EXPECT_EQ (takes[0], inputBack ? partsFrames (1, frames, everyValue) : takeFileFrames);
    }
}
