// The startup recovery ended at each of its file operations in turn: a child
// process runs it over an input and hidden partial files, and ends (as a
// crash ends it) right before one step; the next start brings everything
// back, every recording's frames in exactly one take, each told exactly once
// and never before its take has its name, nothing left in the temporary
// folder. The same with the recordings folder on a share whose locks fail:
// the input's own lock covers the copy made for it. And two processes that
// make the same folder at the same moment (the kept folder, a day folder)
// both go on.

#include "engine/recovery/RecordingRecovery.h"

#include "common/DataFolders.h"
#include "common/FolderMaking.h"
#include "engine/recording/CaptureWavHeader.h"
#include "engine/recording/RecordingOwnership.h"
#include "engine/recording/RecordingTakeFileAllocator.h"
#include "engine/recording/WholeFileCopy.h"
#include "engine/recovery/OpenFileScan.h"
#include "engine/recovery/RecoveredRecordings.h"
#include "engine/recovery/RecoverySteps.h"
#include "support/ChildStartFolders.h"
#include "support/LeftCaptures.h"
#include "support/UntoldRecordings.h"

#include <gtest/gtest.h>
#include <juce_audio_formats/juce_audio_formats.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <functional>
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

    /** The folders this test shares with its child process. */
    struct RecoveryCrashFolders : testing_support::ChildStartFolders
    {
        RecoveryCrashFolders()
            : ChildStartFolders (crashFolderVariable)
        {
        }

        void shareWithChild() const { shareWithChildren(); }
    };

    /** Where the recordings folder lies. */
    enum class CrashPlace
    {
        localDisk,       ///< locks work
        lockFailingShare ///< a share whose locks fail: none of its files is ever provably abandoned on its own
    };

    /** The recordings folder where place says, for this process (and a child, which makes them again). */
    struct CrashPlaceSeams
    {
        std::optional<RecordingOwnership::ScopedFailingLocks> noLocks;
        std::optional<OpenFileScan::ScopedShareForTests> share;

        CrashPlaceSeams (CrashPlace place, const juce::File& root)
        {
            if (place == CrashPlace::lockFailingShare)
            {
                noLocks.emplace (root, ENOLCK);
                share.emplace (root);
            }
        }
    };

    //==============================================================================
    /** The scenario: an input in the temporary folder; a copy cut short of an
        input that is gone; a take file cut short beside the copy of its own
        input, shorter still, both of one take whose input is gone. On a
        share the input alone: a hidden part a share holds is never taken
        (`Proofs/RecordingRecoveryLocklessProof.*`). */
    struct CrashScenario
    {
        static constexpr juce::int64 inputFrames = 40000;    // three chunks of a copy
        static constexpr juce::int64 copyFrames = 12000;     // ".Take 3.wav.part", recording 1
        static constexpr int takeFileBlocks = 5;             // ".Take 4.flac.part", recording 2
        static constexpr juce::int64 siblingFrames = 8000;   // ".Take 4.wav.part", recording 2's start
        static constexpr juce::int64 takeFileFrames = 20480; // the blocks the take file holds

        static std::map<int, juce::int64> framesOf (CrashPlace place)
        {
            if (place == CrashPlace::lockFailingShare)
                return {{0, inputFrames}};

            return {{0, inputFrames}, {1, copyFrames}, {2, takeFileFrames}};
        }

        static void plant (const RecoveryCrashFolders& f, CrashPlace place)
        {
            const auto input = crashPut (f.temporary.getChildFile ("Dravolune recording 0c0ffee0.wav"), crashCapture (0, inputFrames));
            ASSERT_TRUE (input.setLastModificationTime (juce::Time (2024, 4, 2, 12, 0)));

            if (place == CrashPlace::lockFailingShare)
                return;

            const auto day = f.root.getChildFile ("2024-05-01");
            crashPut (day.getChildFile (".Take 3.wav.part"), crashCapture (1, copyFrames));
            crashPut (day.getChildFile (".Take 4.flac.part"), crashTakeFile (2, takeFileBlocks));
            crashPut (day.getChildFile (".Take 4.wav.part"), crashCapture (2, siblingFrames));
        }

        /** Everything came back, and was told once. */
        static void expectAllBack (const RecoveryCrashFolders& f, CrashPlace place, const std::vector<RecoveredRecordings::Recording>& told)
        {
            // Nothing left in the temporary folder, nothing hidden beside the
            // takes (on a share, a copy cut short that no entry names stays:
            // nothing proves its maker ended).
            EXPECT_TRUE (f.temporary.findChildFiles (juce::File::findFilesAndDirectories, true, "*", juce::File::FollowSymlinks::no).isEmpty());

            auto files = f.root.findChildFiles (juce::File::findFiles, true, "*", juce::File::FollowSymlinks::no);
            std::map<int, int> takesOf;

            if (place == CrashPlace::lockFailingShare)
                files.removeIf ([] (const juce::File& file)
                                { return file.getFileName().matchesWildcard (".Take *.wav.part", false); });

            for (const auto& file : files)
            {
                EXPECT_TRUE (file.getFileName().matchesWildcard ("Take *.wav", false)) << file.getFullPathName();
                const auto recording = crashRecordingIn (file, framesOf (place));
                EXPECT_GE (recording, 0) << file.getFullPathName() << " holds none of the recordings whole";
                ++takesOf[recording];
            }

            // Every recording's frames in exactly one take.
            for (const auto& [recording, frames] : framesOf (place))
                EXPECT_EQ (takesOf[recording], 1) << "recording " << recording << " (" << frames << " frames)";

            // Each told once, with its take and length.
            std::multiset<juce::String> toldFiles;

            for (const auto& r : told)
            {
                toldFiles.insert (r.file.getFullPathName());
                EXPECT_TRUE (r.file.existsAsFile()) << r.file.getFullPathName();
                const auto recording = crashRecordingIn (r.file, framesOf (place));

                if (recording >= 0)
                {
                    EXPECT_DOUBLE_EQ (r.seconds, (double) framesOf (place)[recording] / crashRate);
                }
            }

            EXPECT_EQ (told.size(), framesOf (place).size());

            for (const auto& file : files)
                EXPECT_EQ (toldFiles.count (file.getFullPathName()), 1u) << file.getFullPathName();
        }
    };

    struct CrashRow
    {
        const char* name;
        RecoverySteps::Step step;
        int occurrence; // the process ends the occurrence-th time it reaches step
        CrashPlace place = CrashPlace::localDisk;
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
        {"ShareInputDayFolder", Step::dayFolder, 1, CrashPlace::lockFailingShare},
        {"ShareInputCopy", Step::copy, 1, CrashPlace::lockFailingShare},
        {"ShareInputHeader", Step::copyHeader, 1, CrashPlace::lockFailingShare},
        {"ShareInputMark", Step::entryMark, 1, CrashPlace::lockFailingShare},
        {"ShareInputEntry", Step::entryWrite, 1, CrashPlace::lockFailingShare},
        {"ShareInputEntryName", Step::entryName, 1, CrashPlace::lockFailingShare},
        {"ShareInputTakeName", Step::takeName, 1, CrashPlace::lockFailingShare},
        {"ShareInputRemoval", Step::inputRemove, 1, CrashPlace::lockFailingShare},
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
    for (const auto place : {CrashPlace::localDisk, CrashPlace::lockFailingShare})
    {
        SCOPED_TRACE (place == CrashPlace::localDisk ? "on a local disk" : "on a share whose locks fail");
        RecoveryCrashFolders f;
        const CrashPlaceSeams seams (place, f.root);
        ASSERT_NO_FATAL_FAILURE (CrashScenario::plant (f, place));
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
            if (row.place == place)
                table.emplace_back (row.step, row.occurrence);

        juce::StringArray names;

        for (const auto& [step, occurrence] : reached)
            names.add (juce::String (RecoverySteps::nameOf (step)) + " " + juce::String (occurrence));

        EXPECT_EQ (reached, table) << "reached: " << names.joinIntoString (", ");

        // Without an end on the way, everything is back at once.
        RecoveredRecordings::loadKept();
        CrashScenario::expectAllBack (f, place, testing_support::takeAllUntold());
    }
}

TEST_P (RecoveryCrash, TheNextStartBringsEveryRecordingBackInOneTakeAndTellsItOnce)
{
    GTEST_FLAG_SET (death_test_style, "threadsafe");
    const auto& row = GetParam();
    RecoveryCrashFolders f;
    const CrashPlaceSeams seams (row.place, f.root);

    // (The child runs this body again up to its statement: it plants nothing.)
    if (!f.inChild)
    {
        ASSERT_NO_FATAL_FAILURE (CrashScenario::plant (f, row.place));
        testing_support::takeAllUntold();
        f.shareWithChild();
    }

    EXPECT_EXIT (crashRunEndingAt (f, row), ::testing::ExitedWithCode (crashEndedCode), "");

    // The child ended before it told anything. The next start, as its
    // worker runs: what earlier processes kept (an editor may tell it at
    // once: only a recording whose take has its name), then the run, which
    // finishes every entry the child began.
    RecoveredRecordings::loadKept();
    auto told = testing_support::takeAllUntold();

    for (const auto& r : told)
        EXPECT_TRUE (r.file.existsAsFile()) << r.file.getFullPathName() << " told before its take has its name";

    const auto outcome = RecordingRecovery::run ({f.temporary, f.root});
    EXPECT_EQ (outcome.failed, 0);
    EXPECT_FALSE (outcome.stopped);

    for (auto& r : testing_support::takeAllUntold())
        told.push_back (std::move (r));

    CrashScenario::expectAllBack (f, row.place, told);

    // Every entry finished: each names a take that has its name, and none is left untold.
    for (const auto& entry : RecoveredRecordings::readKept())
    {
        EXPECT_TRUE (entry.recording.file.existsAsFile()) << entry.recording.file.getFullPathName();
        EXPECT_FALSE (entry.mark.exists()) << entry.mark.getFullPathName();
    }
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

//==============================================================================
namespace
{
    /** An input of a recording left in the temporary folder, last changed at recordedAt. */
    juce::File crashInput (const RecoveryCrashFolders& f, const juce::String& tag, int recording, juce::int64 frames, juce::Time recordedAt)
    {
        const auto input = crashPut (f.temporary.getChildFile ("Dravolune recording " + tag + ".wav"), crashCapture (recording, frames));
        EXPECT_TRUE (input.setLastModificationTime (recordedAt));
        return input;
    }

    /** The day folder an input recorded at that time comes back to. */
    juce::File crashDayOf (const RecoveryCrashFolders& f, juce::Time recordedAt)
    {
        return f.root.getChildFile (RecordingTakeFileAllocator::dayFolderFor (recordedAt).getFileName());
    }

    /** Every take below the recordings folder, by the recording it holds whole. */
    std::map<int, int> crashTakesOf (const RecoveryCrashFolders& f, const std::map<int, juce::int64>& framesOf)
    {
        std::map<int, int> takes;

        for (const auto& file : f.root.findChildFiles (juce::File::findFiles, true, "Take *.wav", juce::File::FollowSymlinks::no))
            ++takes[crashRecordingIn (file, framesOf)];

        return takes;
    }
} // namespace

TEST (RecoveryAfterAFailedInput, AnInputAnEntryNamesIsFinishedAndThePartsStepRunsForAllButWhatMayBeTheFailedInputs)
{
    RecoveryCrashFolders f;
    testing_support::takeAllUntold();

    // The first input fails: a file holds its day folder's name.
    const auto failedAt = juce::Time (2024, 4, 2, 12, 0);
    const auto failed = crashInput (f, "0000000a", 0, 8000, failedAt);
    crashPut (crashDayOf (f, failedAt), juce::MemoryBlock ("not a folder", 12));

    // The second is one an earlier start ended on: its entry kept, its
    // whole copy not named yet.
    const auto finishedAt = juce::Time (2024, 4, 3, 12, 0);
    const auto finished = crashInput (f, "0000000b", 1, 8000, finishedAt);
    const auto day = crashDayOf (f, finishedAt);
    const auto take = day.getChildFile ("Take 1.wav");
    const auto copy = crashPut (day.getChildFile (".Take 1.wav.part"), crashCapture (1, 8000));
    juce::String why;
    ASSERT_EQ (CaptureWavHeader::makeTrue (copy, why), 8000) << why;
    RecoveredRecordings::keep ({take, finishedAt, 8000 / crashRate, finished});

    // What may be the failed input's (a copy of its start, a take file of
    // its audio), and a part of audio nowhere else.
    const auto failedCopy = crashPut (day.getChildFile (".Take 5.wav.part"), crashCapture (0, 3000));
    const auto failedTakeFile = crashPut (day.getChildFile (".Take 6.flac.part"), crashTakeFile (0, 1));
    const auto other = crashPut (day.getChildFile (".Take 7.wav.part"), crashCapture (2, 6000));
    const auto failedBytes = failed.loadFileAsString(), failedCopyBytes = failedCopy.loadFileAsString(), failedTakeFileBytes = failedTakeFile.loadFileAsString();

    // The start tells nothing whose take has no name yet.
    RecoveredRecordings::loadKept();
    EXPECT_TRUE (testing_support::takeAllUntold().empty());

    const auto outcome = RecordingRecovery::run ({f.temporary, f.root});
    EXPECT_EQ (outcome.failed, 1);
    EXPECT_FALSE (outcome.stopped);

    // The entry finished, the part nowhere else a take, what may be the
    // failed input's left exactly as it was.
    const std::map<int, juce::int64> framesOf{{0, 8000}, {1, 8000}, {2, 6000}};
    EXPECT_FALSE (finished.exists());
    EXPECT_EQ (crashRecordingIn (take, framesOf), 1);
    EXPECT_FALSE (other.exists());
    EXPECT_EQ (failed.loadFileAsString(), failedBytes);
    EXPECT_EQ (failedCopy.loadFileAsString(), failedCopyBytes);
    EXPECT_EQ (failedTakeFile.loadFileAsString(), failedTakeFileBytes);
    EXPECT_EQ (crashTakesOf (f, framesOf), (std::map<int, int>{{1, 1}, {2, 1}}));

    auto told = testing_support::takeAllUntold();
    EXPECT_EQ (told.size(), 2u);

    // Once the failed input comes back, what was its goes: every
    // recording in exactly one take, told once.
    ASSERT_TRUE (crashDayOf (f, failedAt).deleteFile());
    const auto again = RecordingRecovery::run ({f.temporary, f.root});
    EXPECT_EQ (again.failed, 0);
    EXPECT_FALSE (failed.exists());
    EXPECT_FALSE (failedCopy.exists());
    EXPECT_FALSE (failedTakeFile.exists());
    EXPECT_EQ (crashTakesOf (f, framesOf), (std::map<int, int>{{0, 1}, {1, 1}, {2, 1}}));

    for (auto& r : testing_support::takeAllUntold())
        told.push_back (std::move (r));

    std::set<juce::File> toldFiles;

    for (const auto& r : told)
        EXPECT_TRUE (toldFiles.insert (r.file).second && r.file.existsAsFile()) << r.file.getFullPathName();

    EXPECT_EQ (toldFiles.size(), 3u);
}

TEST (RecoveryReadBack, AHiddenCopyChangedBetweenItsSyncAndItsNameLeavesTheInput)
{
    RecoveryCrashFolders f;
    testing_support::takeAllUntold();

    const auto recordedAt = juce::Time (2024, 4, 2, 12, 0);
    const auto input = crashInput (f, "0000000c", 0, 8000, recordedAt);
    const auto inputBytes = input.loadFileAsString();
    bool changed = false;

    {
        // One sample of the whole, synced copy changed as it is named.
        const RecoverySteps::ScopedHook hook ([&f, &changed] (Step step)
                                              {
                                                  if (step != Step::takeName || changed)
                                                      return;

                                                  for (const auto& copy : f.root.findChildFiles (juce::File::findFiles, true, ".Take *.wav.part", juce::File::FollowSymlinks::no))
                                                  {
                                                      const auto descriptor = ::open (copy.getFullPathName().toRawUTF8(), O_WRONLY | O_CLOEXEC);
                                                      const char sample[2] = {0x55, 0x55};
                                                      changed = descriptor >= 0 && ::pwrite (descriptor, sample, 2, (off_t) copy.getSize() - 2) == 2;
                                                      ::close (descriptor);
                                                  } });

        const auto outcome = RecordingRecovery::run ({f.temporary, f.root});
        EXPECT_EQ (outcome.failed, 1);
    }

    // The take read back is not the input: the input stays as it was.
    ASSERT_TRUE (changed);
    EXPECT_EQ (input.loadFileAsString(), inputBytes);
    testing_support::takeAllUntold();

    // The next start brings it back whole.
    const auto again = RecordingRecovery::run ({f.temporary, f.root});
    EXPECT_EQ (again.failed, 0);
    EXPECT_FALSE (input.exists());
    EXPECT_EQ (crashTakesOf (f, {{0, 8000}})[0], 1);
    testing_support::takeAllUntold();
}

//==============================================================================
namespace
{
    /** The copy an earlier start left under an input's entry, and what
        happens to it (or to the input) as the next start finishes it. */
    struct FinishRow
    {
        const char* name;
        int copyRecording;             // the recording the copy holds a start of
        juce::int64 copyFrames;        // how many of its frames
        bool secondName;               // another name holds the copy too
        std::optional<Step> replaceAt; // at this step, another file takes the removed file's name
        bool inputBack;                // the input comes back (its take holds it, the input is gone)
    };

    [[maybe_unused]] void PrintTo (const FinishRow& row, std::ostream* os)
    {
        *os << row.name;
    }

    const FinishRow finishRows[] = {
        {"AWholeCopyIsNamed", 1, 8000, false, {}, true},
        {"AStartOfItsInputGoesAndIsMadeAgain", 1, 3000, false, {}, true},
        {"ACopyOfOtherAudioStaysAndSoDoesTheInput", 2, 3000, false, {}, false},
        {"ACopyWithASecondNameStaysAndSoDoesTheInput", 1, 8000, true, {}, false},
        {"WhatTakesTheNameOfAStartBeingRemovedStays", 1, 3000, false, Step::partRemove, false},
        {"WhatTakesTheNameOfAnInputBeingRemovedStays", 1, 8000, false, Step::inputRemove, true},
    };

    class RecoveryFinish : public ::testing::TestWithParam<FinishRow>
    {
    };
} // namespace

TEST_P (RecoveryFinish, TheCopyUnderAnEntryIsNamedOrRemovedOnlyOnItsProofs)
{
    const auto& row = GetParam();
    RecoveryCrashFolders f;
    testing_support::takeAllUntold();

    const auto recordedAt = juce::Time (2024, 4, 3, 12, 0);
    const auto input = crashInput (f, "0000000d", 1, 8000, recordedAt);
    const auto take = crashDayOf (f, recordedAt).getChildFile ("Take 1.wav");
    const auto copy = crashPut (take.getSiblingFile (".Take 1.wav.part"), crashCapture (row.copyRecording, row.copyFrames));
    juce::String why;
    ASSERT_EQ (CaptureWavHeader::makeTrue (copy, why), row.copyFrames) << why;
    RecoveredRecordings::keep ({take, recordedAt, 8000 / crashRate, input});

    if (row.secondName)
    {
        ASSERT_EQ (::link (copy.getFullPathName().toRawUTF8(), f.base.getChildFile ("second name.wav").getFullPathName().toRawUTF8()), 0);
    }

    // Another file takes the name of the one about to be removed (its own moved aside).
    const auto replaced = row.replaceAt == Step::partRemove ? copy : input;
    const auto replacement = crashCapture (2, 2000);
    bool replacedOnce = false;
    const RecoverySteps::ScopedHook hook ([&] (Step step)
                                          {
                                              if (step == row.replaceAt && !std::exchange (replacedOnce, true))
                                              {
                                                  EXPECT_TRUE (replaced.moveFileTo (f.base.getChildFile ("moved aside.wav")));
                                                  crashPut (replaced, replacement);
                                              } });

    const auto before = copy.loadFileAsString();
    const auto outcome = RecordingRecovery::run ({f.temporary, f.root});
    EXPECT_EQ (outcome.failed, row.inputBack ? 0 : 1);

    if (row.replaceAt.has_value())
    {
        EXPECT_TRUE (replacedOnce);
        EXPECT_TRUE (replaced.existsAsFile());
        EXPECT_EQ (replaced.getSize(), (juce::int64) replacement.getSize());
    }

    if (row.inputBack)
    {
        EXPECT_EQ (crashRecordingIn (take, {{1, 8000}}), 1);
        EXPECT_FALSE (copy.exists());
        EXPECT_EQ (testing_support::takeAllUntold().size(), 1u);
    }
    else
    {
        EXPECT_TRUE (input.existsAsFile());
        EXPECT_FALSE (take.exists());

        if (!row.replaceAt.has_value())
        {
            EXPECT_EQ (copy.loadFileAsString(), before);
        }

        EXPECT_TRUE (testing_support::takeAllUntold().empty());
    }
}

INSTANTIATE_TEST_SUITE_P (Copies, RecoveryFinish, ::testing::ValuesIn (finishRows),
                          [] (const ::testing::TestParamInfo<FinishRow>& row)
                          { return std::string (row.param.name); });

//==============================================================================
namespace
{
    /** A file at name that another takes the place of: name moved aside, and
        other audio (2000 frames of recording 2) put there. */
    void guardsReplace (const RecoveryCrashFolders& f, const juce::File& name)
    {
        EXPECT_TRUE (name.moveFileTo (f.base.getChildFile ("moved aside.wav")));
        crashPut (name, crashCapture (2, 2000));
    }

    /** Whether name holds what guardsReplace() put there. */
    bool guardsReplaced (const juce::File& name)
    {
        return name.existsAsFile() && name.loadFileAsString() == crashCapture (2, 2000).toString();
    }

    /** A whole take of a recording's first frames, its header true. */
    juce::File guardsTake (const juce::File& file, int recording, juce::int64 frames)
    {
        crashPut (file, crashCapture (recording, frames));
        juce::String why;
        EXPECT_EQ (CaptureWavHeader::makeTrue (file, why), frames) << why;
        return file;
    }

    /** What a destructive step asks before it removes or writes: each row
        takes one proof away (another take's audio, another file under the
        name, a copy changed), and what the proof protects must stay. */
    struct GuardRow
    {
        const char* name;
        std::function<void (const RecoveryCrashFolders&, const juce::File& day)> plant;
        std::optional<Step> at; // where change happens, once
        std::function<void (const RecoveryCrashFolders&, const juce::File& day)> change;
        std::function<void (const RecoveryCrashFolders&, const juce::File& day)> expect;
    };

    [[maybe_unused]] void PrintTo (const GuardRow& row, std::ostream* os)
    {
        *os << row.name;
    }

    const auto guardsRecordedAt = juce::Time (2024, 4, 3, 12, 0);

    juce::File guardsPart (const juce::File& day, const char* name) { return day.getChildFile (name); }

    /** Recording 1's frames whole in exactly one take, and recording 2's when it was planted as one. */
    void guardsExpectTakes (const RecoveryCrashFolders& f, juce::int64 frames, bool otherTake)
    {
        const std::map<int, juce::int64> framesOf{{1, frames}, {2, 6000}};
        const auto takes = crashTakesOf (f, framesOf);
        EXPECT_EQ (takes.count (1) > 0 ? takes.at (1) : 0, 1);
        EXPECT_EQ (takes.count (2) > 0 ? takes.at (2) : 0, otherTake ? 1 : 0);
    }

    const GuardRow guardRows[] = {
        {"APartBesideATakeOfOtherAudioBecomesATake", [] (const RecoveryCrashFolders&, const juce::File& day)
         {
             crashPut (guardsPart (day, ".Take 2.wav.part"), crashCapture (1, 3000));
             guardsTake (day.getChildFile ("Take 2.wav"), 2, 6000); },
         {},
         {},
         [] (const RecoveryCrashFolders& f, const juce::File&)
         { guardsExpectTakes (f, 3000, true); }},
        {"ATakeFileBesideATakeFileOfOtherBytesBecomesATake", [] (const RecoveryCrashFolders&, const juce::File& day)
         {
             auto bytes = crashTakeFile (1, 2);
             crashPut (guardsPart (day, ".Take 2.flac.part"), bytes);
             static_cast<char*> (bytes.getData())[bytes.getSize() - 10] ^= 1;
             crashPut (day.getChildFile ("Take 2.flac"), bytes); },
         {},
         {},
         [] (const RecoveryCrashFolders& f, const juce::File&)
         { guardsExpectTakes (f, 8192, false); }},
        {"APartWhoseEntrysTakeHoldsOtherAudioBecomesATake", [] (const RecoveryCrashFolders&, const juce::File& day)
         {
             const auto part = crashPut (guardsPart (day, ".Take 2.wav.part"), crashCapture (1, 3000));
             RecoveredRecordings::keep ({guardsTake (day.getChildFile ("Take 9.wav"), 2, 6000), guardsRecordedAt, 3000 / crashRate, part}); },
         {},
         {},
         [] (const RecoveryCrashFolders& f, const juce::File&)
         { guardsExpectTakes (f, 3000, true); }},
        {"ATakeFileWhoseEntrysTakeHoldsOtherAudioBecomesATake", [] (const RecoveryCrashFolders&, const juce::File& day)
         {
             const auto part = crashPut (guardsPart (day, ".Take 2.flac.part"), crashTakeFile (1, 2));
             RecoveredRecordings::keep ({guardsTake (day.getChildFile ("Take 9.wav"), 2, 6000), guardsRecordedAt, 8192 / crashRate, part}); },
         {},
         {},
         [] (const RecoveryCrashFolders& f, const juce::File&)
         { guardsExpectTakes (f, 8192, true); }},
        {"AnEarlierCopyOfOtherAudioUnderATakeFilesEntryStays", [] (const RecoveryCrashFolders&, const juce::File& day)
         {
             const auto part = crashPut (guardsPart (day, ".Take 2.flac.part"), crashTakeFile (1, 2));
             RecoveredRecordings::keep ({day.getChildFile ("Take 9.wav"), guardsRecordedAt, 8192 / crashRate, part});
             crashPut (guardsPart (day, ".Take 9.wav.part"), crashCapture (2, 1000)); },
         {},
         {},
         [] (const RecoveryCrashFolders&, const juce::File& day)
         {
             EXPECT_TRUE (guardsPart (day, ".Take 2.flac.part").existsAsFile());
             EXPECT_EQ (guardsPart (day, ".Take 9.wav.part").loadFileAsString(), crashCapture (2, 1000).toString());
         }},
        {"ATakeFileWhoseTakeChangedAsItWasNamedStays", [] (const RecoveryCrashFolders&, const juce::File& day)
         { crashPut (guardsPart (day, ".Take 2.flac.part"), crashTakeFile (1, 2)); },
         Step::takeName, [] (const RecoveryCrashFolders& f, const juce::File&)
         {
             for (const auto& copy : f.root.findChildFiles (juce::File::findFiles, true, ".Take *.wav.part", juce::File::FollowSymlinks::no))
                 crashPut (copy, crashCapture (2, 8192)); },
         [] (const RecoveryCrashFolders&, const juce::File& day)
         { EXPECT_EQ (guardsPart (day, ".Take 2.flac.part").loadFileAsString(), crashTakeFile (1, 2).toString()); }},
        {"WhatTakesAPartsNameAsItsHeaderIsMadeTrueStays", [] (const RecoveryCrashFolders&, const juce::File& day)
         { crashPut (guardsPart (day, ".Take 2.wav.part"), crashCapture (1, 3000)); },
         Step::partHeader, [] (const RecoveryCrashFolders& f, const juce::File& day)
         { guardsReplace (f, guardsPart (day, ".Take 2.wav.part")); },
         [] (const RecoveryCrashFolders&, const juce::File& day)
         { EXPECT_TRUE (guardsReplaced (guardsPart (day, ".Take 2.wav.part"))); }},
        {"WhatTakesAPartsNameAsItIsRemovedStays", [] (const RecoveryCrashFolders& f, const juce::File& day)
         {
             crashInput (f, "0000000e", 1, 8000, guardsRecordedAt);
             crashPut (guardsPart (day, ".Take 2.wav.part"), crashCapture (1, 3000)); },
         Step::partRemove, [] (const RecoveryCrashFolders& f, const juce::File& day)
         { guardsReplace (f, guardsPart (day, ".Take 2.wav.part")); },
         [] (const RecoveryCrashFolders& f, const juce::File& day)
         {
             EXPECT_TRUE (guardsReplaced (guardsPart (day, ".Take 2.wav.part")));
             guardsExpectTakes (f, 8000, false);
         }},
        {"WhatTakesAnEmptyCapturesNameAsItIsRemovedStays", [] (const RecoveryCrashFolders& f, const juce::File&)
         { crashInput (f, "0000000f", 0, 0, guardsRecordedAt); },
         Step::emptyRemove, [] (const RecoveryCrashFolders& f, const juce::File&)
         { guardsReplace (f, f.temporary.getChildFile ("Dravolune recording 0000000f.wav")); },
         [] (const RecoveryCrashFolders& f, const juce::File&)
         { EXPECT_TRUE (guardsReplaced (f.temporary.getChildFile ("Dravolune recording 0000000f.wav"))); }},
        {"WhatTakesTheHiddenNameOfACopyThatCouldNotBeNamedStays", [] (const RecoveryCrashFolders& f, const juce::File&)
         { crashInput (f, "00000010", 1, 8000, guardsRecordedAt); },
         Step::takeName, [] (const RecoveryCrashFolders& f, const juce::File&)
         {
             // Another take holds the copy's name, and other audio (recording 3) its hidden name.
             const auto copies = f.root.findChildFiles (juce::File::findFiles, true, ".Take *.wav.part", juce::File::FollowSymlinks::no);
             ASSERT_EQ (copies.size(), 1);
             guardsTake (copies[0].getSiblingFile (copies[0].getFileName().substring (1).dropLastCharacters (5)), 2, 6000);
             EXPECT_TRUE (copies[0].moveFileTo (f.base.getChildFile ("moved aside.wav")));
             crashPut (copies[0], crashCapture (3, 2000)); },
         [] (const RecoveryCrashFolders& f, const juce::File&)
         {
             // The input in a take of its own, the other take as it was, the
             // other audio whole (a take of its own once nothing held it).
             EXPECT_EQ (crashTakesOf (f, {{1, 8000}, {2, 6000}, {3, 2000}}), (std::map<int, int>{{1, 1}, {2, 1}, {3, 1}}));
         }},
        {"WhatTakesTheHiddenNameOfATakeFilesCopyThatCouldNotBeNamedStays", [] (const RecoveryCrashFolders&, const juce::File& day)
         { crashPut (guardsPart (day, ".Take 2.flac.part"), crashTakeFile (1, 2)); },
         Step::takeName, [] (const RecoveryCrashFolders& f, const juce::File&)
         {
             // Another take holds the copy's name, and other audio (recording 3) its hidden name.
             const auto copies = f.root.findChildFiles (juce::File::findFiles, true, ".Take *.wav.part", juce::File::FollowSymlinks::no);
             ASSERT_EQ (copies.size(), 1);
             guardsTake (copies[0].getSiblingFile (copies[0].getFileName().substring (1).dropLastCharacters (5)), 2, 6000);
             EXPECT_TRUE (copies[0].moveFileTo (f.base.getChildFile ("moved aside.wav")));
             crashPut (copies[0], crashCapture (3, 2000)); },
         [] (const RecoveryCrashFolders&, const juce::File& day)
         {
             // The take file stays for the next start, the other audio where it was put.
             EXPECT_EQ (guardsPart (day, ".Take 2.flac.part").loadFileAsString(), crashTakeFile (1, 2).toString());
             const auto copies = day.findChildFiles (juce::File::findFiles, false, ".Take *.wav.part", juce::File::FollowSymlinks::no);
             ASSERT_EQ (copies.size(), 1);
             EXPECT_EQ (copies[0].loadFileAsString(), crashCapture (3, 2000).toString());
         }},
        {"AnEarlierEntryWhoseTakeCouldNotBeNamedIsKept", [] (const RecoveryCrashFolders& f, const juce::File& day)
         {
             // The whole copy of an input that is gone, under its entry.
             const auto copy = crashPut (guardsPart (day, ".Take 1.wav.part"), crashCapture (1, 8000));
             juce::String why;
             EXPECT_EQ (CaptureWavHeader::makeTrue (copy, why), 8000) << why;
             RecoveredRecordings::keep ({day.getChildFile ("Take 1.wav"), guardsRecordedAt, 8000 / crashRate, f.temporary.getChildFile ("Dravolune recording 00000011.wav")}); },
         Step::partName, [] (const RecoveryCrashFolders&, const juce::File& day)
         { guardsTake (day.getChildFile ("Take 1.wav"), 2, 6000); },
         [] (const RecoveryCrashFolders& f, const juce::File& day)
         {
             const auto input = f.temporary.getChildFile ("Dravolune recording 00000011.wav");
             const auto take = day.getChildFile ("Take 1.wav");
             const auto entries = RecoveredRecordings::readKept();
             EXPECT_TRUE (std::any_of (entries.begin(), entries.end(), [&] (const RecoveredRecordings::Kept& kept)
                                       { return kept.recording.formerFile == input && kept.recording.file == take && kept.mark.existsAsFile(); }));

             // Once the other file went, the next start names the copy under
             // that entry: a project that named the input finds its take.
             ASSERT_TRUE (take.deleteFile());
             EXPECT_EQ (RecordingRecovery::run ({f.temporary, f.root}).failed, 0);
             EXPECT_EQ (crashRecordingIn (take, {{1, 8000}}), 1);
             EXPECT_EQ (RecoveredRecordings::findMoved (input), take);
             EXPECT_EQ (testing_support::takeAllUntold().size(), 1u);
         }},
    };

    class RecoveryGuards : public ::testing::TestWithParam<GuardRow>
    {
    };
} // namespace

TEST_P (RecoveryGuards, WhatAProofProtectsStays)
{
    const auto& row = GetParam();
    RecoveryCrashFolders f;
    testing_support::takeAllUntold();

    const auto day = crashDayOf (f, guardsRecordedAt);
    row.plant (f, day);

    bool changed = false;
    const RecoverySteps::ScopedHook hook ([&] (Step step)
                                          {
                                              if (step == row.at && !std::exchange (changed, true))
                                                  row.change (f, day); });

    RecordingRecovery::run ({f.temporary, f.root});
    EXPECT_EQ (changed, row.at.has_value());
    row.expect (f, day);
    testing_support::takeAllUntold();
}

INSTANTIATE_TEST_SUITE_P (Proofs, RecoveryGuards, ::testing::ValuesIn (guardRows),
                          [] (const ::testing::TestParamInfo<GuardRow>& row)
                          { return std::string (row.param.name); });

//==============================================================================
TEST (RecoveryPlainRenameShare, AStartEndedBetweenMakingTheNameItsOwnAndTheRenameLosesNothingAndTellsOnce)
{
    GTEST_FLAG_SET (death_test_style, "threadsafe");
    RecoveryCrashFolders f;
    const auto recordedAt = juce::Time (2024, 4, 4, 12, 0);
    const auto input = f.temporary.getChildFile ("Dravolune recording 00000012.wav");

    // The recordings folder on a file system with neither a no-replace
    // rename nor hard links; the child ends once the take's name is its own.
    const WholeFileCopy::ScopedPlainRenameShare share (f.root, [&f] (WholeFileCopy::PlainRenameStep step)
                                                       {
                                                           if (step == WholeFileCopy::PlainRenameStep::renaming && f.inChild)
                                                               f.endChild (crashEndedCode); });

    if (!f.inChild)
    {
        crashInput (f, "00000012", 1, 8000, recordedAt);
        testing_support::takeAllUntold();
        f.shareWithChild();
    }

    EXPECT_EXIT (
        {
            RecordingRecovery::run ({f.temporary, f.root});
            f.endChild (0);
        },
        ::testing::ExitedWithCode (crashEndedCode), "");

    // What the child left under the take's name is empty: no take, and not told.
    const auto empty = crashDayOf (f, recordedAt).getChildFile ("Take 1.wav");
    EXPECT_TRUE (empty.existsAsFile());
    EXPECT_EQ (empty.getSize(), 0);
    RecoveredRecordings::loadKept();
    auto told = testing_support::takeAllUntold();
    EXPECT_TRUE (told.empty());

    // The next start brings the input back whole, in one take, told once.
    const auto outcome = RecordingRecovery::run ({f.temporary, f.root});
    EXPECT_EQ (outcome.failed, 0);
    EXPECT_FALSE (input.exists());

    for (auto& r : testing_support::takeAllUntold())
        told.push_back (std::move (r));

    ASSERT_EQ (told.size(), 1u);
    EXPECT_EQ (crashRecordingIn (told[0].file, {{1, 8000}}), 1);
    EXPECT_EQ (crashTakesOf (f, {{1, 8000}}), (std::map<int, int>{{-1, 1}, {1, 1}}));
    EXPECT_TRUE (f.root.findChildFiles (juce::File::findFiles, true, ".*", juce::File::FollowSymlinks::no).isEmpty());
}
