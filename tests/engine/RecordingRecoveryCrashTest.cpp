// The startup recovery ended at each of its file operations in turn: a child
// process runs it over an input and hidden partial files, and ends (as a
// crash ends it) right before one step; the next start brings everything
// back, every recording's frames in exactly one take, each told exactly once,
// nothing left in the temporary folder. And two processes that make the
// same folder at the same moment (the kept folder, a day folder) both go on.

#include "engine/RecordingRecovery.h"

#include "common/DataFolders.h"
#include "common/FolderMaking.h"
#include "engine/RecoveredRecordings.h"
#include "engine/RecoverySteps.h"
#include "support/LeftCaptures.h"
#include "support/UntoldRecordings.h"

#include <gtest/gtest.h>
#include <juce_audio_formats/juce_audio_formats.h>

#include <atomic>
#include <cstdlib>
#include <map>
#include <optional>
#include <ostream>
#include <set>
#include <thread>
#include <unistd.h>
#include <utility>

namespace
{
    /** The environment variable through which a child process finds the folder its test made. */
    constexpr const char* crashFolderVariable = "DRAVOLUNE_TEST_RECOVERY_CRASH_FOLDER";
    constexpr int crashEndedCode = 7;
    constexpr double crashRate = 48000.0;
    constexpr int crashWaitMilliseconds = 60000;

    /** A sample of one of the scenario's recordings: a ramp of its own over
        most of the 16-bit range. */
    juce::int16 crashSample (int recording, juce::int64 frame, int channel)
    {
        return (juce::int16) (((frame * (29 + 4 * recording) + channel * 3001 + recording * 7919) % 60000) - 30000);
    }

    /** A capture of a recording's first frames, as its writer leaves it (its header stating no data). */
    juce::MemoryBlock crashCapture (int recording, juce::int64 frames)
    {
        auto block = testing_support::emptyCaptureHeader (2, crashRate);
        juce::MemoryOutputStream out (block, true);

        for (juce::int64 f = 0; f < frames; ++f)
            for (int c = 0; c < 2; ++c)
                out.writeShort (crashSample (recording, f, c));

        out.flush();
        return block;
    }

    /** A take file of a recording cut short as it was written: blockCount
        whole blocks of 4096 frames (libFLAC encodes a block once the frame
        after it arrives), each sample exactly the recording's. */
    juce::MemoryBlock crashTakeFile (int recording, int blockCount)
    {
        juce::MemoryBlock block;
        auto out = std::make_unique<juce::MemoryOutputStream> (block, false);
        auto* const stream = out.get();
        juce::FlacAudioFormat flac;
        std::unique_ptr<juce::AudioFormatWriter> writer (flac.createWriterFor (stream, crashRate, 2, 16, {}, 0));

        if (writer == nullptr)
            return {};

        out.release();
        const auto frames = blockCount * 4096 + 1;
        std::vector<int> left ((size_t) frames), right ((size_t) frames);

        for (int f = 0; f < frames; ++f)
        {
            left[(size_t) f] = (int) ((juce::uint32) (juce::int32) crashSample (recording, f, 0) << 16);
            right[(size_t) f] = (int) ((juce::uint32) (juce::int32) crashSample (recording, f, 1) << 16);
        }

        const int* channels[] = {left.data(), right.data(), nullptr};
        writer->write (channels, frames);
        return {stream->getData(), stream->getDataSize()};
    }

    juce::File crashPut (const juce::File& file, const juce::MemoryBlock& bytes)
    {
        file.getParentDirectory().createDirectory();
        EXPECT_TRUE (file.replaceWithData (bytes.getData(), bytes.getSize())) << file.getFullPathName();
        return file;
    }

    /** Which of the scenario's recordings a WAV file holds, exactly and
        whole, as any program reads it (-1: none). */
    int crashRecordingIn (const juce::File& file, const std::map<int, juce::int64>& framesOf)
    {
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (new juce::FileInputStream (file), true));

        if (reader == nullptr || reader->numChannels != 2 || reader->sampleRate != crashRate || reader->bitsPerSample != 16)
            return -1;

        for (const auto& [recording, frames] : framesOf)
        {
            if (reader->lengthInSamples != frames)
                continue;

            juce::AudioBuffer<float> audio (2, (int) frames);

            if (!reader->read (&audio, 0, (int) frames, 0, true, true))
                return -1;

            bool same = true;

            for (int f = 0; f < (int) frames && same; ++f)
                for (int c = 0; c < 2 && same; ++c)
                    same = (int) std::lround (audio.getSample (c, f) * 32768.0f) == (int) crashSample (recording, f, c);

            if (same)
                return recording;
        }

        return -1;
    }

    /** Waits, bounded, until a file another process makes is there. */
    bool crashAwait (const juce::File& file)
    {
        const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) crashWaitMilliseconds;

        while (!file.exists())
        {
            if (juce::Time::getMillisecondCounter() > end)
                return false;

            juce::Thread::sleep (2);
        }

        return true;
    }

    /** Folders of the test's own, shared with its child process: the
        temporary folder, the recordings folder and the user data folder
        (where the kept entries are). */
    struct RecoveryCrashFolders
    {
        static juce::File makeBase()
        {
            if (const char* inherited = std::getenv (crashFolderVariable))
                return juce::File (inherited);

            const juce::TemporaryFile name;
            name.getFile().createDirectory();
            return name.getFile();
        }

        const bool inChild = std::getenv (crashFolderVariable) != nullptr;
        const juce::File base = makeBase();

        // What this process's start made for it (a child's own, which it removes as it ends).
        const juce::File startFolder = DataFolders::getRoots().userMusic.getParentDirectory();
        const DataFolders::ScopedOverride dataFolders{base.getChildFile ("data")};

        const juce::File temporary = base.getChildFile ("tmp");
        const juce::File root = base.getChildFile ("Recordings");

        RecoveryCrashFolders() { temporary.createDirectory(); }

        ~RecoveryCrashFolders()
        {
            if (inChild)
                return;

            ::unsetenv (crashFolderVariable);
            base.deleteRecursively();
        }

        void shareWithChild() const { ::setenv (crashFolderVariable, base.getFullPathName().toRawUTF8(), 1); }

        /** Ends the child process at once, as a crash ends it: no object is
            destroyed, the system drops its holds. */
        [[noreturn]] void endChild (int code) const
        {
            startFolder.deleteRecursively();
            ::_exit (code);
        }
    };

    //==============================================================================
    /** The scenario: an input in the temporary folder; a copy cut short of an
        input that is gone; a take file cut short beside the copy of its own
        input, shorter still, both of one take whose input is gone. */
    struct CrashScenario
    {
        static constexpr juce::int64 inputFrames = 40000;    // three chunks of a copy
        static constexpr juce::int64 copyFrames = 12000;     // ".Take 3.wav.part", recording 1
        static constexpr int takeFileBlocks = 5;             // ".Take 4.flac.part", recording 2
        static constexpr juce::int64 siblingFrames = 8000;   // ".Take 4.wav.part", recording 2's start
        static constexpr juce::int64 takeFileFrames = 20480; // the blocks the take file holds

        static std::map<int, juce::int64> framesOf() { return {{0, inputFrames}, {1, copyFrames}, {2, takeFileFrames}}; }

        static void plant (const RecoveryCrashFolders& f)
        {
            const auto input = crashPut (f.temporary.getChildFile ("Dravolune recording 0c0ffee0.wav"), crashCapture (0, inputFrames));
            ASSERT_TRUE (input.setLastModificationTime (juce::Time (2024, 4, 2, 12, 0)));

            const auto day = f.root.getChildFile ("2024-05-01");
            crashPut (day.getChildFile (".Take 3.wav.part"), crashCapture (1, copyFrames));
            crashPut (day.getChildFile (".Take 4.flac.part"), crashTakeFile (2, takeFileBlocks));
            crashPut (day.getChildFile (".Take 4.wav.part"), crashCapture (2, siblingFrames));
        }

        /** Everything came back, and was told once. */
        static void expectAllBack (const RecoveryCrashFolders& f, const std::vector<RecoveredRecordings::Recording>& told)
        {
            // Nothing left in the temporary folder, nothing hidden beside the takes.
            EXPECT_TRUE (f.temporary.findChildFiles (juce::File::findFilesAndDirectories, true, "*", juce::File::FollowSymlinks::no).isEmpty());

            const auto files = f.root.findChildFiles (juce::File::findFiles, true, "*", juce::File::FollowSymlinks::no);
            std::map<int, int> takesOf;

            for (const auto& file : files)
            {
                EXPECT_TRUE (file.getFileName().matchesWildcard ("Take *.wav", false)) << file.getFullPathName();
                const auto recording = crashRecordingIn (file, framesOf());
                EXPECT_GE (recording, 0) << file.getFullPathName() << " holds none of the recordings whole";
                ++takesOf[recording];
            }

            // Every recording's frames in exactly one take.
            for (const auto& [recording, frames] : framesOf())
                EXPECT_EQ (takesOf[recording], 1) << "recording " << recording << " (" << frames << " frames)";

            // Each told once, with its take and length.
            std::multiset<juce::String> toldFiles;

            for (const auto& r : told)
            {
                toldFiles.insert (r.file.getFullPathName());
                EXPECT_TRUE (r.file.existsAsFile()) << r.file.getFullPathName();
                const auto recording = crashRecordingIn (r.file, framesOf());

                if (recording >= 0)
                {
                    EXPECT_DOUBLE_EQ (r.seconds, (double) framesOf()[recording] / crashRate);
                }
            }

            EXPECT_EQ (told.size(), framesOf().size());

            for (const auto& file : files)
                EXPECT_EQ (toldFiles.count (file.getFullPathName()), 1u) << file.getFullPathName();
        }
    };

    struct CrashRow
    {
        const char* name;
        RecoverySteps::Step step;
        int occurrence; // the process ends the occurrence-th time it reaches step
    };

    /** A row prints as its name (no bytes that change from run to run). */
    [[maybe_unused]] void PrintTo (const CrashRow& row, std::ostream* os)
    {
        *os << row.name;
    }

    using Step = RecoverySteps::Step;

    /** Every step the scenario's recovery reaches, in its order. */
    const CrashRow crashRows[] = {
        {"InputDayFolder", Step::dayFolder, 1},
        {"InputCopy", Step::copy, 1},
        {"InputHeader", Step::copyHeader, 1},
        {"InputMark", Step::entryMark, 1},
        {"InputEntry", Step::entryWrite, 1},
        {"InputEntryName", Step::entryName, 1},
        {"InputTakeName", Step::takeName, 1},
        {"InputRemoval", Step::inputRemove, 1},
        {"CopyHeader", Step::partHeader, 1},
        {"CopyMark", Step::entryMark, 2},
        {"CopyEntry", Step::entryWrite, 2},
        {"CopyEntryName", Step::entryName, 2},
        {"CopyName", Step::partName, 1},
        {"TakeFileMark", Step::entryMark, 3},
        {"TakeFileEntry", Step::entryWrite, 3},
        {"TakeFileEntryName", Step::entryName, 3},
        {"TakeFileCopy", Step::copy, 2},
        {"TakeFileTakeName", Step::takeName, 2},
        {"SiblingRemoval", Step::partRemove, 1},
        {"TakeFileRemoval", Step::partRemove, 2},
    };

    class RecoveryCrash : public ::testing::TestWithParam<CrashRow>
    {
    };

    /** Runs in the child: the recovery, ended right before the row's step. */
    [[noreturn]] void crashRunEndingAt (const RecoveryCrashFolders& f, const CrashRow& row)
    {
        int reached = 0;
        const RecoverySteps::ScopedHook hook ([&f, &row, &reached] (Step step)
                                              {
                                                  if (step == row.step && ++reached == row.occurrence)
                                                      f.endChild (crashEndedCode); });

        RecordingRecovery::run ({f.temporary, f.root});
        f.endChild (0); // the step was never reached
    }
} // namespace

TEST (RecoveryCrashSteps, TheTableHoldsEveryStepTheRecoveryReachesInItsOrder)
{
    RecoveryCrashFolders f;
    ASSERT_NO_FATAL_FAILURE (CrashScenario::plant (f));
    testing_support::takeAllUntold();

    std::vector<std::pair<Step, int>> reached;
    std::map<Step, int> counts;

    {
        const RecoverySteps::ScopedHook hook ([&] (Step step)
                                              { reached.emplace_back (step, ++counts[step]); });
        const auto outcome = RecordingRecovery::run ({f.temporary, f.root});
        EXPECT_EQ (outcome.failed, 0);
    }

    std::vector<std::pair<Step, int>> table;

    for (const auto& row : crashRows)
        table.emplace_back (row.step, row.occurrence);

    juce::StringArray names;

    for (const auto& [step, occurrence] : reached)
        names.add (juce::String (RecoverySteps::nameOf (step)) + " " + juce::String (occurrence));

    EXPECT_EQ (reached, table) << "reached: " << names.joinIntoString (", ");

    // Without an end on the way, everything is back at once.
    RecoveredRecordings::loadKept();
    CrashScenario::expectAllBack (f, testing_support::takeAllUntold());
}

TEST_P (RecoveryCrash, TheNextStartBringsEveryRecordingBackInOneTakeAndTellsItOnce)
{
    GTEST_FLAG_SET (death_test_style, "threadsafe");
    const auto& row = GetParam();
    RecoveryCrashFolders f;

    // (The child runs this body again up to its statement: it plants nothing.)
    if (!f.inChild)
    {
        ASSERT_NO_FATAL_FAILURE (CrashScenario::plant (f));
        testing_support::takeAllUntold();
        f.shareWithChild();
    }

    EXPECT_EXIT (crashRunEndingAt (f, row), ::testing::ExitedWithCode (crashEndedCode), "");

    // The child ended before it told anything. The next start, as its
    // worker runs: what earlier processes kept, then the run.
    RecoveredRecordings::loadKept();
    const auto outcome = RecordingRecovery::run ({f.temporary, f.root});
    EXPECT_EQ (outcome.failed, 0);
    EXPECT_FALSE (outcome.stopped);

    CrashScenario::expectAllBack (f, testing_support::takeAllUntold());
}

INSTANTIATE_TEST_SUITE_P (EndedBefore, RecoveryCrash, ::testing::ValuesIn (crashRows),
                          [] (const ::testing::TestParamInfo<CrashRow>& row)
                          { return std::string (row.param.name); });

//==============================================================================
namespace
{
    /** Holds every mkdir of folder until the other process reached its own:
        both made the folder at once, whichever of them the system lets win. */
    struct CrashBothAtMkdir
    {
        CrashBothAtMkdir (const RecoveryCrashFolders& f, juce::File folderToMake, const juce::String& me, const juce::String& other)
            : folder (std::move (folderToMake))
            , here (f.base.getChildFile ("at mkdir " + me))
            , there (f.base.getChildFile ("at mkdir " + other))
            , hold ([this] (const juce::File& made)
                    {
                        if (made != folder || here.exists())
                            return;

                        here.create();
                        met = crashAwait (there); })
        {
        }

        const juce::File folder, here, there;
        std::atomic<bool> met{false};
        FolderMaking::ScopedMkdirHold hold;
    };
} // namespace

TEST (RecoveryFoldersAtOnce, TwoProcessesKeepingTheirFirstEntriesAtOnceKeepBoth)
{
    GTEST_FLAG_SET (death_test_style, "threadsafe");
    RecoveryCrashFolders f;
    const auto kept = RecoveredRecordings::getKeptFolder();
    const auto recording = [&f] (int n) -> RecoveredRecordings::Recording
    {
        return {f.root.getChildFile ("2024-05-01/Take " + juce::String (n) + ".wav"), juce::Time (2024, 4, 1, 12, n), 1.5,
                f.temporary.getChildFile ("Dravolune recording 0000000" + juce::String (n) + ".wav")};
    };

    ASSERT_FALSE (kept.exists());

    // This process keeps its own while the child keeps its: both reach the
    // kept folder's mkdir before either makes it.
    std::optional<CrashBothAtMkdir> atOnce;
    std::thread here;
    RecoveredRecordings::Kept keptHere;

    if (!f.inChild)
    {
        f.shareWithChild();
        atOnce.emplace (f, kept, "parent", "child");
        here = std::thread ([&]
                            { keptHere = RecoveredRecordings::keep (recording (1)); });
    }

    EXPECT_EXIT (
        {
            CrashBothAtMkdir childAtOnce (f, kept, "child", "parent");
            const auto keptThere = RecoveredRecordings::keep (recording (2));
            f.endChild (childAtOnce.met.load() && keptThere.mark.existsAsFile() ? 0 : 1);
        },
        ::testing::ExitedWithCode (0), "");

    here.join();
    EXPECT_TRUE (atOnce->met.load());
    EXPECT_TRUE (keptHere.mark.existsAsFile());

    // Both kept, each with its mark, for every later process.
    const auto entries = RecoveredRecordings::readKept();
    ASSERT_EQ (entries.size(), 2u);
    std::set<juce::String> files;

    for (const auto& entry : entries)
    {
        files.insert (entry.recording.file.getFullPathName());
        EXPECT_TRUE (entry.mark.existsAsFile());
    }

    EXPECT_EQ (files, (std::set<juce::String>{recording (1).file.getFullPathName(), recording (2).file.getFullPathName()}));

    // (The recording kept here is told here: taken so that no later test sees it.)
    RecoveredRecordings::learn (keptHere);
    testing_support::takeAllUntold();
}

TEST (RecoveryFoldersAtOnce, TwoRecoveriesMakingOneDayFolderAtOnceBothBringTheirInputsBack)
{
    GTEST_FLAG_SET (death_test_style, "threadsafe");
    RecoveryCrashFolders f;
    const auto day = f.root.getChildFile ("2024-05-02");

    // Each process its own temporary folder and input, one recordings
    // folder, one day: both reach the day folder's mkdir before either makes it.
    const auto temporaryOf = [&f] (const juce::String& who)
    { return f.base.getChildFile ("tmp " + who); };

    std::optional<CrashBothAtMkdir> atOnce;
    std::thread here;
    RecordingRecovery::Outcome outcomeHere;

    if (!f.inChild)
    {
        testing_support::takeAllUntold();

        for (const auto* who : {"parent", "child"})
        {
            const auto input = crashPut (temporaryOf (who).getChildFile ("Dravolune recording 0000da7e.wav"), crashCapture (juce::String (who) == "parent" ? 0 : 1, 4800));
            ASSERT_TRUE (input.setLastModificationTime (juce::Time (2024, 4, 2, 12, 0)));
        }

        ASSERT_TRUE (f.root.createDirectory().wasOk());
        f.shareWithChild();
        atOnce.emplace (f, day, "parent", "child");
        here = std::thread ([&]
                            { outcomeHere = RecordingRecovery::run ({temporaryOf ("parent"), f.root}); });
    }

    EXPECT_EXIT (
        {
            CrashBothAtMkdir childAtOnce (f, day, "child", "parent");
            const auto outcome = RecordingRecovery::run ({temporaryOf ("child"), f.root});
            f.endChild (childAtOnce.met.load() && outcome.failed == 0 && outcome.recovered.size() == 1 && !outcome.stopped ? 0 : 1);
        },
        ::testing::ExitedWithCode (0), "");

    here.join();
    EXPECT_TRUE (atOnce->met.load());
    EXPECT_EQ (outcomeHere.failed, 0);
    ASSERT_EQ (outcomeHere.recovered.size(), 1u);

    // Both inputs whole in the one day folder, and gone from their folders.
    const auto takes = day.findChildFiles (juce::File::findFiles, false, "*", juce::File::FollowSymlinks::no);
    EXPECT_EQ (takes.size(), 2);
    std::set<int> recordings;

    for (const auto& take : takes)
        recordings.insert (crashRecordingIn (take, {{0, 4800}, {1, 4800}}));

    EXPECT_EQ (recordings, (std::set<int>{0, 1}));
    EXPECT_FALSE (temporaryOf ("parent").getChildFile ("Dravolune recording 0000da7e.wav").exists());
    EXPECT_FALSE (temporaryOf ("child").getChildFile ("Dravolune recording 0000da7e.wav").exists());
    testing_support::takeAllUntold();
}
