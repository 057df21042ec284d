// What the startup recovery leaves where it lies is told once, wherever it
// waits: beside the takes on a share whose locks fail (a hidden take file a
// crash left, a hidden whole copy a recovery left once its input went with
// a restart) as in the temporary folder, the hidden ones by the name that
// makes them a take. One whose maker provably ended (a copy under an entry
// this machine wrote before its boot) comes back as a take instead. And a
// recording told where it waits is told once whatever becomes of its file:
// saved in place by another program, seen with a new inode, deleted, or
// brought back as a take; its entry goes once its place is empty.
//
// Each start is a process of its own, as the plug-in's are: a child runs
// the recovery as its worker does, takes what it has to tell as an editor
// does, and writes it down for the test.

#include "engine/recovery/RecordingRecovery.h"

#include "common/DataFolders.h"
#include "core/RecordingFailureReport.h"
#include "engine/recording/RecordingOwnership.h"
#include "engine/recovery/OpenFileScan.h"
#include "engine/recovery/RecoveredRecordings.h"
#include "engine/recovery/RecoverySteps.h"
#include "support/ChildStartFolders.h"
#include "support/LeftCaptures.h"
#include "support/UntoldRecordings.h"

#include <gtest/gtest.h>
#include <juce_audio_formats/juce_audio_formats.h>

#include <cerrno>
#include <cstdlib>
#include <optional>
#include <ostream>
#include <unistd.h>

namespace
{
    /** The environment variable through which a child process finds the folder its test made. */
    constexpr const char* waitingStartsVariable = "DRAVOLUNE_TEST_WAITING_STARTS_FOLDER";
    constexpr int waitingStartsEndedCode = 7;
    constexpr int waitingStartsBoundMs = 60000;

    /** A take file cut short as a crash leaves it: blockCount whole blocks
        of 4096 frames of a ramp (libFLAC encodes a block once the frame
        after it arrives). */
    juce::MemoryBlock waitingTakeFile (int blockCount)
    {
        juce::MemoryBlock block;
        auto out = std::make_unique<juce::MemoryOutputStream> (block, false);
        auto* const stream = out.get();
        juce::FlacAudioFormat flac;
        std::unique_ptr<juce::AudioFormatWriter> writer (flac.createWriterFor (stream, 48000.0, 2, 16, {}, 0));

        if (writer == nullptr)
            return {};

        out.release();
        const auto frames = blockCount * 4096 + 1;
        std::vector<int> left ((size_t) frames), right ((size_t) frames);

        for (int f = 0; f < frames; ++f)
        {
            left[(size_t) f] = (int) ((juce::uint32) (juce::int32) testing_support::leftCaptureSample (f, 0) << 16);
            right[(size_t) f] = (int) ((juce::uint32) (juce::int32) testing_support::leftCaptureSample (f, 1) << 16);
        }

        const int* channels[] = {left.data(), right.data(), nullptr};
        writer->write (channels, frames);
        return {stream->getData(), stream->getDataSize()};
    }

    /** The folders this test shares with its child processes, shared from
        the start, with a day folder of recordings. */
    struct WaitingStartsFolders : testing_support::ChildStartFolders
    {
        const juce::File day = root.getChildFile ("2024-05-01");

        WaitingStartsFolders()
            : ChildStartFolders (waitingStartsVariable)
        {
            if (inChild)
                return;

            day.createDirectory();
            shareWithChildren();
        }

        juce::File toldFile (int start) const { return base.getChildFile ("told " + juce::String (start)); }

        /** What start told, one line each: "back <path>" for a recording
            brought back, the card's words for one that waits. */
        juce::StringArray told (int start) const
        {
            juce::StringArray lines;
            lines.addLines (toldFile (start).loadFileAsString());
            lines.removeEmptyStrings();
            return lines;
        }

        /** Runs in a child: a later start of the plug-in (after a restart of
            the computer, when asked), as its recovery's worker runs (what
            earlier processes kept, then the run), and what an editor then
            tells, written to toldFile (start). */
        [[noreturn]] void startAgain (int start, bool afterARestart) const
        {
            std::optional<OpenFileScan::ScopedBootTimeForTests> restarted;

            if (afterARestart)
                restarted.emplace (juce::Time::getCurrentTime() + juce::RelativeTime::minutes (1));

            RecoveredRecordings::loadKept();
            RecordingRecovery::run ({temporary, root});

            std::vector<RecoveredRecordings::Waiting> waiting;
            juce::StringArray lines;

            for (const auto& r : testing_support::takeAllUntold (waitingStartsBoundMs, &waiting))
                lines.add ("back " + r.file.getFullPathName());

            for (const auto& w : waiting)
                lines.add (RecordingFailureReport::describeWaiting (w));

            const auto written = toldFile (start).replaceWithText (lines.joinIntoString ("\n"));
            endChild (written && !RecoveredRecordings::hasUntold() ? 0 : 1);
        }

        /** Runs in a child: a start whose recovery ends, as a crash ends it,
            right before step. */
        [[noreturn]] void startEndingAt (RecoverySteps::Step step) const
        {
            const RecoverySteps::ScopedHook hook ([this, step] (RecoverySteps::Step reached)
                                                  {
                                                      if (reached == step)
                                                          endChild (waitingStartsEndedCode); });

            RecordingRecovery::run ({temporary, root});
            endChild (0); // the step was never reached
        }

        /** What the user data folder keeps of recordings left where they
            lie: every file there but the entries of recordings brought back
            ("<id>.xml") and their marks, and the boot's mark ("this boot"). */
        juce::StringArray waitingEntries() const
        {
            juce::StringArray names;

            for (const auto& file : RecoveredRecordings::getKeptFolder().findChildFiles (juce::File::findFiles, false, "*", juce::File::FollowSymlinks::no))
                if (!file.hasFileExtension ("xml") && !(file.hasFileExtension ("untold") && file.withFileExtension ("xml").existsAsFile()) && file.getFileName() != "this boot")
                    names.add (file.getFileName());

            names.sort (false);
            return names;
        }
    };

    /** The lines of told that say a recording waits. */
    juce::StringArray waitingLines (const juce::StringArray& told)
    {
        juce::StringArray lines;

        for (const auto& line : told)
            if (!line.startsWith ("back "))
                lines.add (line);

        return lines;
    }

    /** The lines of told that say a recording came back. */
    juce::StringArray backLines (const juce::StringArray& told)
    {
        juce::StringArray lines;

        for (const auto& line : told)
            if (line.startsWith ("back "))
                lines.add (line.fromFirstOccurrenceOf ("back ", false, false));

        return lines;
    }
} // namespace

//==============================================================================
namespace
{
    /** A hidden file beside the takes on a share whose locks fail, and what
        the first start after the temporary folder was emptied does with it. */
    enum class HiddenLeft
    {
        takeFile,          ///< ".Take 4.flac.part": a crash's take file, cut short
        copyBeforeTheBoot, ///< a recovery's whole copy under its entry, that recovery in an earlier boot
        copyOfThisBoot     ///< the same, the input gone in this boot (removed by hand or a cleaner)
    };

    struct HiddenRow
    {
        const char* name;
        HiddenLeft left;
    };

    void PrintTo (const HiddenRow& row, std::ostream* os) { *os << row.name; }

    class RecordingRecoveryHiddenWaiting : public ::testing::TestWithParam<HiddenRow>
    {
    };
} // namespace

TEST_P (RecordingRecoveryHiddenWaiting, IsToldOnceWithTheNameThatMakesItATakeOrComesBackAsOne)
{
    GTEST_FLAG_SET (death_test_style, "threadsafe");
    const auto& row = GetParam();
    WaitingStartsFolders f;

    // The recordings folder on a share whose locks fail; the temporary
    // folder and the user data folder on this machine's disk.
    const RecordingOwnership::ScopedFailingLocks noLocks (f.root, ENOLCK);
    const OpenFileScan::ScopedShareForTests share (f.root);

    juce::File hidden, take;

    // (Each child runs this body again up to its own statement: it makes nothing.)
    if (row.left == HiddenLeft::takeFile)
    {
        hidden = f.day.getChildFile (".Take 4.flac.part");
        take = f.day.getChildFile ("Take 4.flac");

        if (!f.inChild)
        {
            const auto bytes = waitingTakeFile (3);
            ASSERT_TRUE (hidden.replaceWithData (bytes.getData(), bytes.getSize()));
        }
    }
    else
    {
        // A recovery brings an input back and ends before its copy takes the
        // take's name: the copy is whole, its entry kept.
        const auto input = f.temporary.getChildFile ("Dravolune recording 0c0ffee0.wav");

        if (!f.inChild)
        {
            const auto bytes = testing_support::leftCapture (2, 48000.0, 9600);
            ASSERT_TRUE (input.replaceWithData (bytes.getData(), bytes.getSize()));
            ASSERT_TRUE (input.setLastModificationTime (juce::Time (2024, 4, 1, 12, 0)));
        }

        EXPECT_EXIT (f.startEndingAt (RecoverySteps::Step::takeName), ::testing::ExitedWithCode (waitingStartsEndedCode), "");

        if (!f.inChild)
        {
            const auto copies = f.root.findChildFiles (juce::File::findFiles, true, ".Take *.wav.part");
            ASSERT_EQ (copies.size(), 1);
            hidden = copies[0];
            take = hidden.getSiblingFile (hidden.getFileName().substring (1).upToLastOccurrenceOf (".part", false, false));
            ASSERT_TRUE (input.existsAsFile());

            // Then the input goes: a restart empties the temporary folder (or, in this boot, a cleaner).
            ASSERT_TRUE (input.deleteFile());
        }
    }

    juce::MemoryBlock before;

    if (!f.inChild)
    {
        ASSERT_TRUE (hidden.loadFileAsData (before));
    }

    // The next start.
    const auto restarted = row.left != HiddenLeft::copyOfThisBoot;
    EXPECT_EXIT (f.startAgain (2, restarted), ::testing::ExitedWithCode (0), "");

    if (!f.inChild)
    {
        const auto told = f.told (2);

        if (row.left == HiddenLeft::copyBeforeTheBoot)
        {
            // Its maker provably ended: it came back as its take, told once.
            EXPECT_EQ (backLines (told), juce::StringArray (take.getFullPathName())) << told.joinIntoString ("\n");
            EXPECT_TRUE (waitingLines (told).isEmpty()) << told.joinIntoString ("\n");
            EXPECT_FALSE (hidden.exists());
            juce::MemoryBlock after;
            EXPECT_TRUE (take.loadFileAsData (after));
            EXPECT_TRUE (after == before) << "the take is the copy, byte for byte";
        }
        else
        {
            // Told once where it waits, as the musician finds it, untouched.
            ASSERT_EQ (told.size(), 1) << told.joinIntoString ("\n");
            const auto& words = told[0];
            EXPECT_TRUE (words.startsWith ("A recording of 0.") && words.contains ("waits in \"" + hidden.getFullPathName() + "\"")) << words;
            EXPECT_TRUE (words.contains ("hidden file") && words.contains ("Ctrl+H") && words.contains ("\"ls -a\"")) << words;
            EXPECT_TRUE (words.contains ("Renamed \"" + take.getFileName() + "\" in the same folder, it is a take like any other.")) << words;
            EXPECT_TRUE (words.contains ("It lies on a share without file locks")) << words;
            juce::MemoryBlock after;
            EXPECT_TRUE (hidden.loadFileAsData (after));
            EXPECT_TRUE (after == before) << "it stays as it was";
            EXPECT_FALSE (take.exists());
        }
    }

    // Not told again by the start after.
    EXPECT_EXIT (f.startAgain (3, restarted), ::testing::ExitedWithCode (0), "");

    if (!f.inChild)
    {
        EXPECT_TRUE (f.told (3).isEmpty()) << f.told (3).joinIntoString ("\n");
    }

    if (row.left != HiddenLeft::copyOfThisBoot)
        return;

    // The first start after a restart proves that the recovery which wrote
    // the copy's entry ended: the copy is named, told as brought back, and
    // what was kept of it waiting goes.
    EXPECT_EXIT (f.startAgain (4, true), ::testing::ExitedWithCode (0), "");

    if (!f.inChild)
    {
        EXPECT_EQ (backLines (f.told (4)), juce::StringArray (take.getFullPathName())) << f.told (4).joinIntoString ("\n");
        EXPECT_TRUE (waitingLines (f.told (4)).isEmpty());
        EXPECT_TRUE (take.existsAsFile());
        EXPECT_FALSE (hidden.exists());
        EXPECT_TRUE (f.waitingEntries().isEmpty()) << f.waitingEntries().joinIntoString (", ");
    }
}

INSTANTIATE_TEST_SUITE_P (Left, RecordingRecoveryHiddenWaiting,
                          ::testing::Values (HiddenRow{"ATakeFileACrashLeft", HiddenLeft::takeFile},
                                             HiddenRow{"AWholeCopyARecoveryLeftBeforeTheBoot", HiddenLeft::copyBeforeTheBoot},
                                             HiddenRow{"AWholeCopyARecoveryLeftInThisBoot", HiddenLeft::copyOfThisBoot}),
                          [] (const ::testing::TestParamInfo<HiddenRow>& row)
                          { return std::string (row.param.name); });

//==============================================================================
namespace
{
    /** What becomes of a capture told where it waits, before the next start. */
    enum class WaitingFate
    {
        savedInPlace,  ///< an audio program wrote a new file and renamed it over the name
        newInode,      ///< the same bytes under a new inode, as a share numbers them afresh at a mount
        deleted,       ///< the musician removed it
        backAsATake,   ///< the next start, after a restart, brings it back
        folderNotThere ///< its folder is not there at the next start (a share not mounted), and back after
    };

    struct FateRow
    {
        const char* name;
        WaitingFate fate;
    };

    void PrintTo (const FateRow& row, std::ostream* os) { *os << row.name; }

    class RecordingRecoveryWaitingFate : public ::testing::TestWithParam<FateRow>
    {
    };

    /** Puts bytes under file's name as an audio program saves in place: a
        new file beside it, renamed over the name (a new inode). */
    bool waitingSaveInPlace (const juce::File& file, const juce::MemoryBlock& bytes)
    {
        const auto saving = file.getSiblingFile (file.getFileName() + ".saving");
        return saving.replaceWithData (bytes.getData(), bytes.getSize()) && saving.moveFileTo (file);
    }

    /** The file's inode. */
    ino_t waitingInode (const juce::File& file)
    {
        struct stat info
        {
        };

        return ::lstat (file.getFullPathName().toRawUTF8(), &info) == 0 ? info.st_ino : 0;
    }
} // namespace

TEST_P (RecordingRecoveryWaitingFate, IsToldOnceAndItsEntryGoesWithItsFile)
{
    GTEST_FLAG_SET (death_test_style, "threadsafe");
    const auto& row = GetParam();
    WaitingStartsFolders f;
    const auto localDisk = row.fate == WaitingFate::backAsATake;

    // The temporary folder takes no locks: on a share, or on a local disk
    // where no scan is complete (each start's own descriptors count as
    // unreadable, as root or not).
    const RecordingOwnership::ScopedFailingLocks noLocks (f.temporary, ENOLCK);
    std::optional<OpenFileScan::ScopedShareForTests> share;
    const OpenFileScan::ScopedUnreadableForTests noCompleteScan ((int) ::getpid());

    if (!localDisk)
        share.emplace (f.temporary);

    const auto capture = f.temporary.getChildFile ("Dravolune recording 5eed0042.wav");

    if (!f.inChild)
    {
        const auto bytes = testing_support::leftCapture (2, 48000.0, 9600);
        ASSERT_TRUE (capture.replaceWithData (bytes.getData(), bytes.getSize()));
    }

    // The first start tells it where it waits.
    EXPECT_EXIT (f.startAgain (1, false), ::testing::ExitedWithCode (0), "");

    juce::StringArray entries;

    if (!f.inChild)
    {
        const auto told = f.told (1);
        ASSERT_EQ (told.size(), 1) << told.joinIntoString ("\n");
        EXPECT_TRUE (told[0].contains ("waits in \"" + capture.getFullPathName() + "\"")) << told[0];
        EXPECT_FALSE (told[0].contains ("hidden")) << told[0];
        entries = f.waitingEntries();
        EXPECT_EQ (entries.size(), 1) << entries.joinIntoString (", ");

        // Then its file changes, or goes.
        const auto inode = waitingInode (capture);

        switch (row.fate)
        {
            case WaitingFate::savedInPlace:
            {
                const auto edited = testing_support::leftCapture (2, 48000.0, 7200, true);
                ASSERT_TRUE (waitingSaveInPlace (capture, edited));
                break;
            }
            case WaitingFate::newInode:
            {
                juce::MemoryBlock same;
                ASSERT_TRUE (capture.loadFileAsData (same));
                const auto modified = capture.getLastModificationTime();
                ASSERT_TRUE (waitingSaveInPlace (capture, same));
                ASSERT_TRUE (capture.setLastModificationTime (modified));
                break;
            }
            case WaitingFate::deleted:
                ASSERT_TRUE (capture.deleteFile());
                break;
            case WaitingFate::folderNotThere:
                ASSERT_TRUE (f.temporary.moveFileTo (f.base.getChildFile ("unmounted")));
                break;
            case WaitingFate::backAsATake:
                break;
        }

        if (row.fate == WaitingFate::savedInPlace || row.fate == WaitingFate::newInode)
        {
            ASSERT_NE (waitingInode (capture), inode);
        }
    }

    // The next start tells nothing new: only a take brought back is news.
    EXPECT_EXIT (f.startAgain (2, localDisk), ::testing::ExitedWithCode (0), "");

    if (!f.inChild)
    {
        const auto told = f.told (2);
        EXPECT_TRUE (waitingLines (told).isEmpty()) << told.joinIntoString ("\n");

        if (row.fate == WaitingFate::backAsATake)
        {
            const auto takes = f.root.findChildFiles (juce::File::findFiles, true, "Take *.wav");
            ASSERT_EQ (takes.size(), 1);
            EXPECT_EQ (backLines (told), juce::StringArray (takes[0].getFullPathName())) << told.joinIntoString ("\n");
            EXPECT_FALSE (capture.exists());
        }
        else
        {
            EXPECT_TRUE (backLines (told).isEmpty()) << told.joinIntoString ("\n");
        }

        // One entry while its file is there (or may be: its folder is not
        // there), none once it went.
        const auto after = f.waitingEntries();

        if (capture.exists() || row.fate == WaitingFate::folderNotThere)
        {
            EXPECT_EQ (after, entries);
        }
        else
        {
            EXPECT_TRUE (after.isEmpty()) << after.joinIntoString (", ");
        }
    }

    if (!f.inChild && row.fate == WaitingFate::folderNotThere)
    {
        ASSERT_TRUE (f.base.getChildFile ("unmounted").moveFileTo (f.temporary));
    }

    // Nor does the start after.
    EXPECT_EXIT (f.startAgain (3, localDisk), ::testing::ExitedWithCode (0), "");

    if (!f.inChild)
    {
        EXPECT_TRUE (f.told (3).isEmpty()) << f.told (3).joinIntoString ("\n");
        EXPECT_EQ (f.waitingEntries(), capture.exists() ? entries : juce::StringArray()) << f.waitingEntries().joinIntoString (", ");
    }
}

INSTANTIATE_TEST_SUITE_P (Fates, RecordingRecoveryWaitingFate,
                          ::testing::Values (FateRow{"SavedInPlaceByAnotherProgram", WaitingFate::savedInPlace},
                                             FateRow{"SeenWithANewInode", WaitingFate::newInode},
                                             FateRow{"Deleted", WaitingFate::deleted},
                                             FateRow{"BroughtBackAsATake", WaitingFate::backAsATake},
                                             FateRow{"ItsFolderNotThereForAStart", WaitingFate::folderNotThere}),
                          [] (const ::testing::TestParamInfo<FateRow>& row)
                          { return std::string (row.param.name); });
