// The startup recovery on folders of the test's own: what a process left
// behind in the temporary folder is brought back as a take whole, what is not
// a capture of ours is left exactly as it was, and a file a live process
// holds (another process, through the same hold a recording takes) is never
// touched.

#include "engine/recovery/RecordingRecovery.h"
#include "common/DataFolders.h"
#include "engine/recording/CaptureWavHeader.h"
#include "engine/recording/RecordingOwnership.h"
#include "engine/recording/RecordingTakeFileAllocator.h"
#include "engine/recording/TapeRecorderRenderer.h"
#include "engine/recovery/OpenFileScan.h"
#include "engine/recovery/RecoveredRecordings.h"
#include "support/LeftCaptures.h"
#include "support/OpenFilesChild.h"
#include "support/TestFolder.h"
#include "support/UntoldRecordings.h"

#include <gtest/gtest.h>
#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_cryptography/juce_cryptography.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <map>
#include <optional>
#include <utility>

namespace
{
    /** The data folders with the music folder in base: its recordings
        root is where the program numbers its takes. */
    DataFolders::Roots recoveryMusicIn (const juce::File& base)
    {
        auto roots = DataFolders::getRoots();
        roots.userMusic = base.getChildFile ("music");
        return roots;
    }

    /** A temporary folder and a recordings root of the test's own (kept
        when it fails). The root is the one the program numbers its takes in
        (RecordingTakeFileAllocator::getRecordingsRoot()), as in a start of
        the plug-in: the numbers a run gives depend on what lies there, never
        on what tests before put elsewhere. */
    struct RecoveryFolders
    {
        testing_support::TestFolder base;
        DataFolders::ScopedOverride music{recoveryMusicIn (base.getFile())};
        juce::File temporary = base.getFile().getChildFile ("tmp");
        juce::File root = RecordingTakeFileAllocator::getRecordingsRoot();

        RecoveryFolders()
        {
            temporary.createDirectory();
            root.createDirectory();
        }

        RecordingRecovery::Folders folders() const { return {temporary, root}; }

        juce::File capture (const juce::String& tag) const { return temporary.getChildFile ("Dravolune recording " + tag + ".wav"); }
    };

    juce::File recoveryPut (const juce::File& file, const juce::MemoryBlock& bytes)
    {
        file.getParentDirectory().createDirectory();

        // (The framework removes a file it is asked to fill with nothing.)
        if (bytes.isEmpty())
            EXPECT_TRUE (file.create().wasOk());
        else
            EXPECT_TRUE (file.replaceWithData (bytes.getData(), bytes.getSize()));

        return file;
    }

    /** What a path is, not followed: a link's target, or a file's bytes and owner. */
    std::string recoveryLooksOf (const juce::File& file)
    {
        struct stat info
        {
        };

        if (::lstat (file.getFullPathName().toRawUTF8(), &info) != 0)
            return "absent";

        if (S_ISLNK (info.st_mode))
            return "link to " + file.getLinkedTarget().getFullPathName().toStdString();

        return "file of uid " + std::to_string (info.st_uid) + ", " + std::to_string (info.st_size) + " bytes, md5 " + juce::MD5 (file).toHexString().toStdString();
    }

    /** Every path below folder (links not followed), with what it is. */
    std::map<std::string, std::string> recoveryTree (const juce::File& folder)
    {
        std::map<std::string, std::string> tree;

        for (const auto& entry : juce::RangedDirectoryIterator (folder, true, "*", juce::File::findFilesAndDirectories, juce::File::FollowSymlinks::no))
            tree[entry.getFile().getFullPathName().toStdString()] = entry.isDirectory() ? "folder" : recoveryLooksOf (entry.getFile());

        return tree;
    }

    std::vector<juce::File> recoveryFilesBelow (const juce::File& folder, const juce::String& wildcard = "*")
    {
        auto found = folder.findChildFiles (juce::File::findFiles, true, wildcard, juce::File::FollowSymlinks::no);
        found.sort();
        return {found.begin(), found.end()};
    }

    /** A capture at 48 kHz its process left behind, the header stating no data. */
    juce::MemoryBlock recoveryCrash (juce::int64 frames = 4800, int channels = 2)
    {
        return testing_support::leftCapture (channels, 48000.0, frames);
    }

    juce::Time recoveryDay (int year, int month, int day)
    {
        return juce::Time (year, month - 1, day, 12, 0);
    }

    /** The left capture's audio through one of the framework's writers: the
        bytes on the disk after framesWritten frames, and after the writer
        completed the file when complete (its header then states them all). */
    juce::MemoryBlock recoveryWritten (juce::AudioFormat& format, int channels, double sampleRate, int framesWritten, bool complete)
    {
        juce::MemoryBlock block;
        auto out = std::make_unique<juce::MemoryOutputStream> (block, false);
        auto* const stream = out.get();
        std::unique_ptr<juce::AudioFormatWriter> writer (format.createWriterFor (stream, sampleRate, (unsigned int) channels, 16, {}, 0));

        if (writer == nullptr)
            return {};

        out.release();
        juce::AudioBuffer<float> audio (channels, framesWritten);

        for (int f = 0; f < framesWritten; ++f)
            for (int c = 0; c < channels; ++c)
                audio.setSample (c, f, (float) testing_support::leftCaptureSample (f, c) / 32768.0f);

        writer->writeFromAudioSampleBuffer (audio, 0, framesWritten);

        if (complete)
        {
            writer.reset();
            return block;
        }

        return {stream->getData(), stream->getDataSize()};
    }

    /** A take file of the left capture's audio (stereo, 48 kHz) cut short
        as it was written: libFLAC encodes a block of 4096 frames once the
        frame after it arrives, so it holds the capture's first 4096 frames. */
    juce::MemoryBlock recoveryTakeFileOfCapture()
    {
        juce::FlacAudioFormat flac;
        return recoveryWritten (flac, 2, 48000.0, 4097, false);
    }

    /** Bytes cut to their first length. */
    juce::MemoryBlock recoveryCut (const juce::MemoryBlock& bytes, size_t length)
    {
        return {bytes.getData(), juce::jmin (length, bytes.getSize())};
    }

    /** A WAV file's frames, as every program reads it, compared with the left capture's. */
    void recoveryExpectLeftCaptureFrames (const juce::File& file, int channels, double sampleRate, juce::int64 frames)
    {
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (new juce::FileInputStream (file), true));
        ASSERT_NE (reader, nullptr) << file.getFullPathName();
        EXPECT_EQ ((int) reader->numChannels, channels);
        EXPECT_EQ (reader->sampleRate, sampleRate);
        EXPECT_EQ (reader->bitsPerSample, 16u);
        ASSERT_EQ (reader->lengthInSamples, frames);

        juce::AudioBuffer<float> audio (channels, (int) frames);
        ASSERT_TRUE (reader->read (&audio, 0, (int) frames, 0, true, true));
        int wrong = 0;

        for (int f = 0; f < (int) frames; ++f)
            for (int c = 0; c < channels; ++c)
                if ((int) std::lround (audio.getSample (c, f) * 32768.0f) != (int) testing_support::leftCaptureSample (f, c))
                    ++wrong;

        EXPECT_EQ (wrong, 0);
    }

    //==============================================================================
    /** A leftover in the temporary folder that the recovery must leave as it is. */
    struct HostileRow
    {
        const char* name;
        std::function<void (const RecoveryFolders&)> plant;
        bool needsRoot = false; // the file of another user: only root makes one
    };

    const HostileRow hostileRows[] = {
        {"LinkToACaptureOutside", [] (const RecoveryFolders& f)
         {
             const auto outside = recoveryPut (f.base.getFile().getChildFile ("outside.wav"), recoveryCrash());
             outside.createSymbolicLink (f.capture ("0000000a"), true);
         }},
        {"LinkToATake", [] (const RecoveryFolders& f)
         {
             const auto take = recoveryPut (f.root.getChildFile ("2024-05-01").getChildFile ("Take 3.wav"), recoveryCrash());
             take.createSymbolicLink (f.capture ("0000000b"), true);
         }},
        {"AnotherUsersFile", [] (const RecoveryFolders& f)
         {
             const auto file = recoveryPut (f.capture ("0000000c"), recoveryCrash());
             ASSERT_EQ (::chown (file.getFullPathName().toRawUTF8(), 54321, 54321), 0);
         },
         true},
        {"TruncatedHeader", [] (const RecoveryFolders& f)
         {
             const auto whole = recoveryCrash();
             recoveryPut (f.capture ("0000000d"), juce::MemoryBlock (whole.getData(), 30));
         }},
        {"GarbageHeader", [] (const RecoveryFolders& f)
         {
             juce::MemoryBlock garbage (4096);
             juce::Random random (17);
             random.fillBitsRandomly (garbage.getData(), garbage.getSize());
             recoveryPut (f.capture ("0000000e"), garbage);
         }},
        {"ZeroLength", [] (const RecoveryFolders& f)
         { recoveryPut (f.capture ("0000000f"), {}); }},
        {"FloatSamples", [] (const RecoveryFolders& f)
         {
             juce::MemoryBlock block;
             auto out = std::make_unique<juce::MemoryOutputStream> (block, false);
             juce::WavAudioFormat wav;
             std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (out.get(), 48000.0, 2, 32, {}, 0));
             ASSERT_NE (writer, nullptr);
             out.release();
             juce::AudioBuffer<float> audio (2, 4800);
             audio.clear();
             writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples());
             writer.reset();
             recoveryPut (f.capture ("00000010"), block);
         }},
        {"DataSizeBeyondTheFileThatTheRiffSizeDisagreesWith", [] (const RecoveryFolders& f)
         {
             // The writer states both sizes together; here only the data's grew.
             auto bytes = testing_support::leftCapture (2, 48000.0, 4800, true);
             const auto header = testing_support::emptyCaptureHeader (2, 48000.0).getSize();
             testing_support::putCaptureSize (static_cast<char*> (bytes.getData()) + header - 4, 4800 * 4 + 4);
             recoveryPut (f.capture ("00000011"), bytes);
         }},
        {"DataSizeBeyondTheFileInAHeaderOfOtherChunks", [] (const RecoveryFolders& f)
         {
             // Sizes that agree, but the plain 44-byte header the writer never writes.
             juce::MemoryOutputStream out;
             const auto dataBytes = 4800 * 4;
             out.write ("RIFF", 4);
             out.writeInt (36 + dataBytes + 400);
             out.write ("WAVEfmt ", 8);
             out.writeInt (16);
             out.writeShort (1);
             out.writeShort (2);
             out.writeInt (48000);
             out.writeInt (48000 * 4);
             out.writeShort (4);
             out.writeShort (16);
             out.write ("data", 4);
             out.writeInt (dataBytes + 400);
             out.writeRepeatedByte (0x21, (size_t) dataBytes);
             recoveryPut (f.capture ("00000013"), out.getMemoryBlock());
         }},
        {"HardLinkToATake", [] (const RecoveryFolders& f)
         {
             // A second name of one of the user's takes, named like a capture:
             // the take is the user's, never an input to bring back or remove.
             const auto take = recoveryPut (f.root.getChildFile ("2024-05-01").getChildFile ("Take 9.wav"), recoveryCrash());
             ASSERT_EQ (::link (take.getFullPathName().toRawUTF8(), f.capture ("00000014").getFullPathName().toRawUTF8()), 0);
         }},
        {"LongerThanTheLongestTake", [] (const RecoveryFolders& f)
         {
             // A sparse file: 8 kHz mono, one frame more than a take may hold.
             const auto file = recoveryPut (f.capture ("00000012"), testing_support::emptyCaptureHeader (1, 8000.0));
             const auto frames = (juce::int64) std::ceil (TapeRecorderRenderer::maximumTakeSeconds * 8000.0) + 1;
             ASSERT_EQ (::truncate (file.getFullPathName().toRawUTF8(), (off_t) (file.getSize() + frames * 2)), 0);
         }},
    };

    class RecordingRecoveryHostile : public ::testing::TestWithParam<HostileRow>
    {
    };
} // namespace

TEST_P (RecordingRecoveryHostile, TheLeftoverIsLeftAsItWasAndNothingIsRecoveredFromIt)
{
    const auto& row = GetParam();

    if (row.needsRoot && ::geteuid() != 0)
        GTEST_SKIP() << "only root can make a file of another user";

    RecoveryFolders f;
    ASSERT_NO_FATAL_FAILURE (row.plant (f));
    testing_support::takeAllUntold();

    const auto before = recoveryTree (f.base.getFile());
    const auto outcome = RecordingRecovery::run (f.folders());

    EXPECT_EQ (recoveryTree (f.base.getFile()), before);
    EXPECT_TRUE (outcome.recovered.empty());
    EXPECT_EQ (outcome.failed, 0);
    EXPECT_EQ (outcome.removedEmpty, 0);
    EXPECT_FALSE (RecoveredRecordings::hasUntold());
}

INSTANTIATE_TEST_SUITE_P (Leftovers, RecordingRecoveryHostile, ::testing::ValuesIn (hostileRows),
                          [] (const ::testing::TestParamInfo<HostileRow>& row)
                          { return std::string (row.param.name); });

TEST (RecordingRecovery, ALeftCaptureBecomesAWholeTakeInItsDayFolderAndAnEmptyOneGoes)
{
    struct Row
    {
        const char* name;
        int channels;
        double sampleRate;
        juce::int64 frames;
        bool headerCompleted;
        int cutBytes;
        int framesWritten = 0; // more than frames: the writer completed a file the disk held less of
    };

    // A crash's header states no data; a full disk's last frame is cut short;
    // a disk that filled as the writer completed the file leaves a header
    // that states every frame the writer was given.
    for (const auto& row : {Row{"crash, stereo, a frame cut short", 2, 48000.0, 48013, false, 3},
                            Row{"crash, mono", 1, 44100.0, 22050, false, 0},
                            Row{"completed, stereo", 2, 96000.0, 9600, true, 0},
                            Row{"completed on a full disk, stereo", 2, 48000.0, 8724, true, 2, 9600},
                            Row{"completed on a full disk, mono", 1, 44100.0, 4410, true, 0, 44100}})
    {
        SCOPED_TRACE (row.name);
        RecoveryFolders f;
        testing_support::takeAllUntold();

        const auto recordedAt = recoveryDay (2024, 3, 2);
        const auto headerBytes = testing_support::emptyCaptureHeader (row.channels, row.sampleRate).getSize();
        const auto frameBytes = (size_t) row.channels * 2;
        juce::WavAudioFormat wav;
        const auto capture = recoveryPut (f.capture ("1234abcd"), row.framesWritten > row.frames
                                                                      ? recoveryCut (recoveryWritten (wav, row.channels, row.sampleRate, row.framesWritten, true),
                                                                                     headerBytes + (size_t) row.frames * frameBytes + (size_t) row.cutBytes)
                                                                      : testing_support::leftCapture (row.channels, row.sampleRate, row.frames, row.headerCompleted, row.cutBytes));
        ASSERT_TRUE (capture.setLastModificationTime (recordedAt));
        const auto captureBytes = capture.getSize();

        // An empty capture (a header, half a frame), and the hidden partial
        // files an ended process left beside the takes: a take file being
        // written and a copy of the capture cut short, both of whose audio
        // the capture holds.
        const auto empty = recoveryPut (f.capture ("00000000"), testing_support::leftCapture (2, 48000.0, 0, false, 2));
        const auto parts = {recoveryPut (f.root.getChildFile ("2024-03-01/.Take 4.flac.part"), {}),
                            recoveryPut (f.root.getChildFile ("2024-03-02/.Take 5.wav.part"), testing_support::leftCapture (row.channels, row.sampleRate, row.frames / 2))};

        const auto outcome = RecordingRecovery::run (f.folders());

        ASSERT_EQ (outcome.recovered.size(), 1u);
        EXPECT_EQ (outcome.removedEmpty, 1);
        EXPECT_EQ (outcome.failed, 0);
        const auto take = outcome.recovered.front();
        EXPECT_EQ (take.getParentDirectory(), f.root.getChildFile ("2024-03-02"));
        EXPECT_TRUE (take.getFileName().matchesWildcard ("Take *.wav", false)) << take.getFileName();
        // Not the number of a hidden take file beside it.
        EXPECT_NE (RecordingTakeFileAllocator::parseTakeNumber (take), 4);
        EXPECT_NE (RecordingTakeFileAllocator::parseTakeNumber (take), 5);

        // Every frame on the disk, as any program reads it.
        std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (new juce::FileInputStream (take), true));
        ASSERT_NE (reader, nullptr);
        EXPECT_EQ ((int) reader->numChannels, row.channels);
        EXPECT_EQ (reader->sampleRate, row.sampleRate);
        ASSERT_EQ (reader->lengthInSamples, row.frames);
        EXPECT_EQ (take.getSize(), captureBytes - row.cutBytes);

        juce::AudioBuffer<float> audio (row.channels, (int) row.frames);
        ASSERT_TRUE (reader->read (&audio, 0, (int) row.frames, 0, true, true));

        for (const auto frame : {(juce::int64) 0, row.frames / 2, row.frames - 1})
            for (int c = 0; c < row.channels; ++c)
                EXPECT_EQ ((int) std::lround (audio.getSample (c, (int) frame) * 32768.0f), (int) testing_support::leftCaptureSample (frame, c));

        // The input and the empty capture are gone, and so are the partial
        // files; no hidden file is left beside the take.
        EXPECT_FALSE (capture.exists());
        EXPECT_FALSE (empty.exists());

        for (const auto& part : parts)
            EXPECT_FALSE (part.exists()) << part.getFullPathName();

        EXPECT_EQ (recoveryFilesBelow (f.root), std::vector<juce::File>{take});

        const auto told = testing_support::takeAllUntold();
        ASSERT_EQ (told.size(), 1u);
        EXPECT_EQ (told.front().file, take);
        EXPECT_EQ (told.front().recordedAt.toMilliseconds() / 1000, recordedAt.toMilliseconds() / 1000);
        EXPECT_DOUBLE_EQ (told.front().seconds, (double) row.frames / row.sampleRate);
    }
}

TEST (RecordingRecovery, AHiddenPartialFileGoesOnlyOnceItsAudioIsWholeElsewhereAndBecomesATakeWhenItIsNowhereElse)
{
    // The capture's audio: stereo at 48 kHz, and the frames a copy of it or
    // a take file of it cut short hold. libFLAC encodes a block of 4096
    // frames (its default setting, which the take writer asks for) once the
    // frame after it arrives, so a take file being written holds the blocks
    // before the last frame written; one cut in its 6th block holds 5 whole.
    constexpr int channels = 2;
    constexpr double rate = 48000.0;
    constexpr int captureFrames = 48000;
    constexpr int copiedFrames = 20000;
    constexpr int flacBlock = 4096;
    const auto headerBytes = testing_support::emptyCaptureHeader (channels, rate).getSize();

    // A copy of the capture (its header made true before the copy began),
    // cut short in a frame.
    const auto copyCutShort = [&]
    { return recoveryCut (testing_support::leftCapture (channels, rate, captureFrames, true), headerBytes + copiedFrames * 4 + 3); };

    // A take file cut short as it was written: its stream information states no length yet.
    const auto flacCutShort = [&]
    {
        juce::FlacAudioFormat flac;
        const auto five = recoveryWritten (flac, channels, rate, 5 * flacBlock + 1, false);
        const auto more = recoveryWritten (flac, channels, rate, 7 * flacBlock + 1, false);
        return recoveryCut (more, five.getSize() + 10);
    };

    struct Row
    {
        const char* name;
        const char* partName;
        std::function<juce::MemoryBlock()> part;
        bool inputLeft;       // the capture is still in the temporary folder
        juce::int64 partTake; // the frames of the take made of the part (0: none is)
        bool partStays = false;
        bool linkedElsewhere = false; // another name holds the part's file too
    };

    const Row rows[] = {
        {"a copy whose input is gone", ".Take 5.wav.part", copyCutShort, false, copiedFrames},
        {"a copy whose input comes back", ".Take 5.wav.part", copyCutShort, true, 0},
        {"a take file whose input is gone", ".Take 5.flac.part", flacCutShort, false, 5 * flacBlock},
        {"a take file whose input comes back", ".Take 5.flac.part", flacCutShort, true, 0},
        {"a copy cut short in its header", ".Take 5.wav.part", [&]
         { return recoveryCut (testing_support::leftCapture (channels, rate, 10), 50); },
         false, 0},
        {"a copy of no whole frame", ".Take 5.wav.part", [&]
         { return testing_support::leftCapture (channels, rate, 0, false, 3); },
         false, 0},
        {"a take file cut short in its stream information", ".Take 5.flac.part", [&]
         { return recoveryCut (flacCutShort(), 20); },
         false, 0},
        {"a file that is no copy of ours", ".Take 5.wav.part", []
         { return juce::MemoryBlock ("RIFX not a capture of ours, nor its start", 42); },
         false, 0, true},
        {"a copy another name holds too", ".Take 5.wav.part", copyCutShort, false, 0, true, true},
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        RecoveryFolders f;
        testing_support::takeAllUntold();

        const auto day = f.root.getChildFile ("2024-03-02");
        const auto capture = f.capture ("5a5a5a5a");

        if (row.inputLeft)
        {
            recoveryPut (capture, testing_support::leftCapture (channels, rate, captureFrames));
            ASSERT_TRUE (capture.setLastModificationTime (recoveryDay (2024, 3, 2)));
        }

        const auto part = recoveryPut (day.getChildFile (row.partName), row.part());
        const auto partBytes = part.getSize();
        const auto otherName = day.getChildFile ("Another name.wav");

        if (row.linkedElsewhere)
        {
            ASSERT_EQ (::link (part.getFullPathName().toRawUTF8(), otherName.getFullPathName().toRawUTF8()), 0);
        }

        const auto outcome = RecordingRecovery::run (f.folders());

        EXPECT_EQ (outcome.failed, 0);
        EXPECT_EQ (part.exists(), row.partStays);
        EXPECT_FALSE (capture.exists());

        if (row.partStays)
        {
            EXPECT_EQ (part.getSize(), partBytes);
        }

        // What came back: the input's take with every frame, the part's with
        // the whole frames it held; each told with its length.
        const auto told = testing_support::takeAllUntold();
        const auto takes = (size_t) ((row.inputLeft ? 1 : 0) + (row.partTake > 0 ? 1 : 0));
        ASSERT_EQ (outcome.recovered.size(), takes);
        ASSERT_EQ (told.size(), takes);

        auto expected = outcome.recovered;

        if (row.partStays)
            expected.push_back (part);

        if (row.linkedElsewhere)
            expected.push_back (otherName);

        std::sort (expected.begin(), expected.end());
        EXPECT_EQ (recoveryFilesBelow (f.root), expected);

        for (size_t i = 0; i < takes; ++i)
        {
            const auto fromTheInput = row.inputLeft && i == 0;
            const auto frames = fromTheInput ? (juce::int64) captureFrames : row.partTake;
            const auto& take = outcome.recovered[i];

            EXPECT_EQ (take.getParentDirectory(), day);
            EXPECT_TRUE (take.getFileName().matchesWildcard ("Take *.wav", false)) << take.getFileName();
            EXPECT_NE (RecordingTakeFileAllocator::parseTakeNumber (take), 5);
            ASSERT_NO_FATAL_FAILURE (recoveryExpectLeftCaptureFrames (take, channels, rate, frames));

            EXPECT_EQ (told[i].file, take);
            EXPECT_DOUBLE_EQ (told[i].seconds, (double) frames / rate);
            EXPECT_EQ (told[i].formerFile, fromTheInput ? capture : part);
        }
    }
}

TEST (RecordingRecovery, AnInputThatCannotBeBroughtBackStaysAndSoDoTheHiddenPartialFiles)
{
    RecoveryFolders f;
    testing_support::takeAllUntold();

    const auto capture = recoveryPut (f.capture ("0badf00d"), recoveryCrash());
    ASSERT_TRUE (capture.setLastModificationTime (recoveryDay (2024, 3, 2)));
    const auto part = recoveryPut (f.root.getChildFile ("2024-03-01/.Take 4.flac.part"), recoveryCrash());

    // The day's folder cannot be made: a file holds its name.
    recoveryPut (f.root.getChildFile ("2024-03-02"), juce::MemoryBlock ("not a folder", 12));
    const auto before = recoveryTree (f.base.getFile());

    const auto outcome = RecordingRecovery::run (f.folders());

    EXPECT_EQ (outcome.failed, 1);
    EXPECT_TRUE (outcome.recovered.empty());
    EXPECT_EQ (recoveryTree (f.base.getFile()), before);
    EXPECT_TRUE (part.existsAsFile());

    // Told where it waits, with the recordings folder and why.
    std::vector<RecoveredRecordings::Waiting> waiting;
    EXPECT_TRUE (testing_support::takeAllUntold (20000, &waiting).empty());
    ASSERT_EQ (waiting.size(), 1u);
    EXPECT_EQ (waiting[0].file, capture);
    EXPECT_EQ (waiting[0].where, RecoveredRecordings::Waiting::Where::recordingsFolder);
    EXPECT_EQ (waiting[0].folder, f.root);
    EXPECT_TRUE (waiting[0].reason.contains ("Not a directory")) << waiting[0].reason;
}

TEST (RecordingRecovery, ARunStoppedInACopyLeavesEverythingForTheNextStart)
{
    // A host destroys the instance that started the run while it copies:
    // the copy gives up, nothing is removed, and the run says it stopped
    // (not failed), so that the next instance runs it again.
    RecoveryFolders f;
    testing_support::takeAllUntold();

    const auto capture = recoveryPut (f.capture ("5709c0de"), recoveryCrash());
    const auto part = recoveryPut (f.root.getChildFile ("2024-03-01/.Take 4.flac.part"), recoveryTakeFileOfCapture());
    const auto before = recoveryTree (f.temporary);

    // Asked once for the file it lists, once before the recordings folder,
    // once before the copy: the fourth time is inside the copy.
    int asked = 0;
    const auto stopped = RecordingRecovery::run (f.folders(), [&asked]
                                                 { return ++asked > 3; });

    EXPECT_TRUE (stopped.stopped);
    EXPECT_EQ (stopped.failed, 0);
    EXPECT_TRUE (stopped.recovered.empty());
    EXPECT_EQ (recoveryTree (f.temporary), before);
    EXPECT_TRUE (part.existsAsFile());
    EXPECT_TRUE (f.root.findChildFiles (juce::File::findFiles, true, "*.wav;*.wav.part").isEmpty());
    EXPECT_FALSE (RecoveredRecordings::hasUntold());

    const auto again = RecordingRecovery::run (f.folders());
    EXPECT_EQ (again.recovered.size(), 1u);
    EXPECT_FALSE (capture.exists());
    EXPECT_FALSE (part.exists());
}

TEST (RecordingRecovery, AFileAnotherLiveProcessHoldsIsNeverTouchedAndIsRecoveredOnceThatProcessEnded)
{
    RecoveryFolders f;
    testing_support::takeAllUntold();

    const auto capture = recoveryPut (f.capture ("c0ffee00"), recoveryCrash());
    const auto part = recoveryPut (f.root.getChildFile ("2024-03-01/.Take 4.flac.part"), recoveryTakeFileOfCapture());

    // A copy of the held capture cut short, which that process may still be making.
    const auto copy = recoveryPut (f.root.getChildFile ("2024-03-01/.Take 6.wav.part"), recoveryCrash (2400));
    const std::string capturePath = capture.getFullPathName().toStdString();
    const std::string partPath = part.getFullPathName().toStdString();

    // A child process holds both as a live recording holds its files (an
    // exclusive flock on an open descriptor) until the test lets it end.
    int toChild[2] = {-1, -1}, fromChild[2] = {-1, -1};
    ASSERT_EQ (::pipe2 (toChild, O_CLOEXEC), 0);
    ASSERT_EQ (::pipe2 (fromChild, O_CLOEXEC), 0);

    const auto child = ::fork();
    ASSERT_GE (child, 0);

    if (child == 0)
    {
        // Only calls a forked child of a threaded process may make.
        ::close (toChild[1]);
        ::close (fromChild[0]);
        const auto a = ::open (capturePath.c_str(), O_RDWR | O_NOFOLLOW);
        const auto b = ::open (partPath.c_str(), O_RDWR | O_NOFOLLOW);

        if (a < 0 || b < 0 || ::flock (a, LOCK_EX) != 0 || ::flock (b, LOCK_EX) != 0)
            ::_exit (1);

        char held = 1;

        if (::write (fromChild[1], &held, 1) != 1)
            ::_exit (1);

        while (::read (toChild[0], &held, 1) > 0)
        {
        }

        ::_exit (0);
    }

    ::close (toChild[0]);
    ::close (fromChild[1]);

    char held = 0;
    const auto heldByTheChild = ::read (fromChild[0], &held, 1) == 1;
    const auto before = recoveryTree (f.base.getFile());

    const auto whileHeld = heldByTheChild ? RecordingRecovery::run (f.folders()) : RecordingRecovery::Outcome{};
    const auto afterRun = recoveryTree (f.base.getFile());

    // The child ends; its holds end with it.
    ::close (toChild[1]);
    ::close (fromChild[0]);
    int status = -1;
    ASSERT_EQ (::waitpid (child, &status, 0), child);

    ASSERT_TRUE (heldByTheChild);
    ASSERT_TRUE (WIFEXITED (status) && WEXITSTATUS (status) == 0);

    EXPECT_EQ (afterRun, before);
    EXPECT_TRUE (whileHeld.recovered.empty());
    EXPECT_EQ (whileHeld.heldElsewhere, 1);
    EXPECT_EQ (whileHeld.removedParts, 0);
    EXPECT_FALSE (RecoveredRecordings::hasUntold());

    // Left behind now: the next start brings it back and the partial files go.
    const auto later = RecordingRecovery::run (f.folders());
    EXPECT_EQ (later.recovered.size(), 1u);
    EXPECT_FALSE (capture.exists());
    EXPECT_FALSE (part.exists());
    EXPECT_FALSE (copy.exists());
    EXPECT_EQ (testing_support::takeAllUntold().size(), 1u);
}

TEST (RecordingRecovery, ARecoveredTakeInAnEarlierDaysFolderTakesANumberNoTakeHoldsAndTheNextTakeComesAfterIt)
{
    juce::TemporaryFile base;
    base.getFile().createDirectory();
    const DataFolders::ScopedOverride dataFolders (base.getFile());
    testing_support::takeAllUntold();

    const auto root = RecordingTakeFileAllocator::getRecordingsRoot();
    const auto temporary = base.getFile().getChildFile ("tmp");
    temporary.createDirectory();

    // Take 7 in one day, a hidden take file of 8 that a process left in another.
    recoveryPut (root.getChildFile ("2020-01-01/Take 7.flac"), juce::MemoryBlock ("flac", 4));
    recoveryPut (root.getChildFile ("2020-01-03/.Take 8.flac.part"), {});

    const auto capture = recoveryPut (temporary.getChildFile ("Dravolune recording 0000beef.wav"), recoveryCrash());
    ASSERT_TRUE (capture.setLastModificationTime (recoveryDay (2020, 1, 2)));

    {
        const auto allocator = RecordingTakeFileAllocator::getInstance();
        const auto outcome = RecordingRecovery::run ({temporary, root});

        ASSERT_EQ (outcome.recovered.size(), 1u);
        const auto recovered = outcome.recovered.front();
        EXPECT_EQ (recovered.getParentDirectory().getFileName(), "2020-01-02");
        const auto number = RecordingTakeFileAllocator::parseTakeNumber (recovered);
        EXPECT_GT (number, 8);

        // The next take, today, whatever day the recovered one lies in.
        const auto next = allocator->allocateTakeFile();
        EXPECT_GT (next.takeNumber, number);
    }

    base.getFile().deleteRecursively();
    testing_support::takeAllUntold();
}

TEST (CaptureWavHeader, ReadsTheWritersHeaderAndMakesItTrueToTheWholeFramesOnTheDisk)
{
    const juce::TemporaryFile temporary (".wav");
    const auto file = temporary.getFile();
    const auto header = testing_support::emptyCaptureHeader (2, 48000.0).getSize();
    recoveryPut (file, testing_support::leftCapture (2, 48000.0, 1000, false, 3));

    const auto layout = CaptureWavHeader::read (file);
    ASSERT_TRUE (layout.has_value());
    EXPECT_EQ (layout->channels, 2);
    EXPECT_EQ (layout->dataStart, (juce::int64) header);
    EXPECT_EQ (layout->dataSizeField, (juce::int64) header - 4);
    EXPECT_EQ (layout->declaredBytes, 0);
    EXPECT_EQ (layout->framesOnDisk, 1000);
    EXPECT_TRUE (CaptureWavHeader::couldBeCapture (*layout, TapeRecorderRenderer::maximumTakeSeconds));

    juce::String failure;
    EXPECT_EQ (CaptureWavHeader::makeTrue (file, failure), 1000) << failure;
    EXPECT_EQ (file.getSize(), (juce::int64) header + 4000);

    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (new juce::FileInputStream (file), true));
    ASSERT_NE (reader, nullptr);
    EXPECT_EQ (reader->lengthInSamples, 1000);
}

namespace
{
    struct RecoveryLocklessRow
    {
        const char* name;
        int error; // what every lock on the folders fails with
        bool share;
    };

    class RecordingRecoveryLockless : public ::testing::TestWithParam<RecoveryLocklessRow>
    {
    };
} // namespace

TEST_P (RecordingRecoveryLockless, ALiveProcesssFilesAreNeverTakenAndAnEndedOnesAreTakenOnlyOnALocalDisk)
{
    const auto& row = GetParam();
    RecoveryFolders f;
    testing_support::takeAllUntold();

    const RecordingOwnership::ScopedFailingLocks noLocks (f.base.getFile(), row.error);
    std::optional<OpenFileScan::ScopedShareForTests> share;

    if (row.share)
        share.emplace (f.base.getFile());

    const auto capture = recoveryPut (f.capture ("10c4be55"), recoveryCrash());
    const auto part = recoveryPut (f.root.getChildFile ("2024-03-01/.Take 4.flac.part"), recoveryTakeFileOfCapture());
    const auto before = recoveryTree (f.base.getFile());

    testing_support::OpenFilesChild maker ({capture, part});
    ASSERT_TRUE (maker.holds());

    const auto whileOpen = RecordingRecovery::run (f.folders());
    const auto afterRun = recoveryTree (f.base.getFile());
    ASSERT_TRUE (maker.end());

    // No lock says whether its maker lives, and nothing proves it ended
    // (its descriptors are seen, or the scan cannot see every process).
    EXPECT_EQ (afterRun, before);
    EXPECT_TRUE (whileOpen.recovered.empty());
    EXPECT_EQ (whileOpen.heldElsewhere, 1);
    EXPECT_EQ (whileOpen.removedParts, 0);
    EXPECT_FALSE (RecoveredRecordings::hasUntold());

    // The maker ended, and the machine restarted since (the proof that
    // nothing running writes them, the seam's boot). On a share another
    // computer may be writing the files: they are left exactly as they
    // are. On this machine's own disk the next start takes them as it
    // takes any left behind.
    const OpenFileScan::ScopedBootTimeForTests booted (juce::Time::getCurrentTime() + juce::RelativeTime::minutes (1));
    const auto ended = RecordingRecovery::run (f.folders());

    if (row.share)
    {
        EXPECT_EQ (recoveryTree (f.base.getFile()), before);
        EXPECT_TRUE (ended.recovered.empty());
        EXPECT_EQ (ended.heldElsewhere, 1);
        EXPECT_EQ (ended.removedParts, 0);

        // No descriptor of it is seen any more: the musician is told where it waits.
        std::vector<RecoveredRecordings::Waiting> waiting;
        EXPECT_TRUE (testing_support::takeAllUntold (20000, &waiting).empty());
        ASSERT_EQ (waiting.size(), 1u);
        EXPECT_EQ (waiting.front().file, capture);
        EXPECT_EQ (waiting.front().where, RecoveredRecordings::Waiting::Where::share);
        return;
    }

    ASSERT_EQ (ended.recovered.size(), 1u);
    EXPECT_EQ (ended.removedParts, 1);
    EXPECT_FALSE (capture.exists());
    EXPECT_FALSE (part.exists());
    EXPECT_EQ (recoveryFilesBelow (f.root), std::vector<juce::File>{ended.recovered.front()});

    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (new juce::FileInputStream (ended.recovered.front()), true));
    ASSERT_NE (reader, nullptr);
    EXPECT_EQ (reader->lengthInSamples, 4800);
    EXPECT_EQ (testing_support::takeAllUntold().size(), 1u);
}

INSTANTIATE_TEST_SUITE_P (Folders, RecordingRecoveryLockless,
                          ::testing::Values (RecoveryLocklessRow{"NoLocksAvailableLocal", ENOLCK, false},
                                             RecoveryLocklessRow{"LocksNotSupportedLocal", EOPNOTSUPP, false},
                                             RecoveryLocklessRow{"NoLocksAvailableShare", ENOLCK, true},
                                             RecoveryLocklessRow{"LocksNotSupportedShare", EOPNOTSUPP, true}),
                          [] (const ::testing::TestParamInfo<RecoveryLocklessRow>& row)
                          { return std::string (row.param.name); });

TEST (RecordingOwnership, AFileCreatedWhereLocksFailIsHeldOpenAndNoRecoveryTakesItWhileHeld)
{
    for (const auto error : {ENOLCK, EOPNOTSUPP})
    {
        SCOPED_TRACE (std::strerror (error));
        RecoveryFolders f;
        const RecordingOwnership::ScopedFailingLocks noLocks (f.base.getFile(), error);
        const auto file = f.capture ("0000cafe");

        juce::String failure;
        auto held = RecordingOwnership::createHeld (file, failure);
        ASSERT_NE (held, nullptr) << failure;
        EXPECT_FALSE (held->isLocked());
        EXPECT_TRUE (held->stillNames (file));

        // Its own, held: a recovery (another descriptor) leaves it.
        std::shared_ptr<RecordingOwnership> taken;
        EXPECT_EQ (RecordingOwnership::tryTakeLeftBehind (file, taken), RecordingOwnership::Found::heldElsewhere);
        EXPECT_EQ (taken, nullptr);

        // Held again by the process that made it, then let go of by both.
        auto again = RecordingOwnership::holdOwn (file);
        ASSERT_NE (again, nullptr);
        EXPECT_FALSE (again->isLocked());
        held.reset();
        EXPECT_EQ (RecordingOwnership::tryTakeLeftBehind (file, taken), RecordingOwnership::Found::heldElsewhere);
        again.reset();

        // Nobody holds it now, and it last changed before the boot: on this
        // machine's disk it is left behind.
        const OpenFileScan::ScopedBootTimeForTests booted (juce::Time::getCurrentTime() + juce::RelativeTime::minutes (1));
        EXPECT_EQ (RecordingOwnership::tryTakeLeftBehind (file, taken), RecordingOwnership::Found::leftBehind);
        ASSERT_NE (taken, nullptr);
        EXPECT_FALSE (taken->isLocked());

        // And while that recovery holds it, no other one takes it (its
        // descriptor is seen).
        std::shared_ptr<RecordingOwnership> second;
        EXPECT_EQ (RecordingOwnership::tryTakeLeftBehind (file, second), RecordingOwnership::Found::heldElsewhere);
    }
}

TEST (RecordingOwnership, AHiddenFileARecoveryRemovedBeforeItsLockIsMadeAgainOrItsNameIsRefused)
{
    // The moment between the exclusive creation and the lock: another
    // process's recovery finds the new, empty hidden file, no holder on it,
    // and removes it (and, in the second case, something else then takes
    // the name).
    for (const bool nameTakenMeanwhile : {false, true})
    {
        SCOPED_TRACE (nameTakenMeanwhile ? "the name taken meanwhile" : "the name free again");
        RecoveryFolders f;
        const auto part = f.root.getChildFile ("2024-03-01/.Take 4.flac.part");
        ASSERT_TRUE (part.getParentDirectory().createDirectory().wasOk());
        const juce::MemoryBlock other ("another's", 9);

        int holds = 0;
        RecordingRecovery::Outcome during;
        std::optional<RecordingOwnership::ScopedCreationHold> seam;
        seam.emplace ([&]
                      {
                          if (holds++ > 0)
                              return;

                          during = RecordingRecovery::run (f.folders());

                          if (nameTakenMeanwhile)
                              recoveryPut (part, other); });

        juce::String failure;
        const auto held = RecordingOwnership::createHeld (part, failure);
        seam.reset();

        EXPECT_EQ (during.removedParts, 1) << "the recovery did not find the new file";

        if (nameTakenMeanwhile)
        {
            EXPECT_EQ (held, nullptr);
            EXPECT_EQ (failure, juce::String (std::strerror (EEXIST)));
            juce::MemoryBlock there;
            EXPECT_TRUE (part.loadFileAsData (there));
            EXPECT_EQ (there, other);
            continue;
        }

        // Made again, and held: the name names the held file, and no later
        // recovery removes it.
        ASSERT_NE (held, nullptr) << failure;
        EXPECT_EQ (holds, 2);
        EXPECT_TRUE (held->stillNames (part));
        EXPECT_EQ (RecordingRecovery::run (f.folders()).removedParts, 0);
        EXPECT_TRUE (held->stillNames (part));
    }
}
