// Naming a whole file without replacing anything, on a file system whose
// only rename replaces (some shares have neither a no-replace rename nor
// hard links): the name is made this process's own before the rename, and
// a file another program puts at the name, at any moment of the naming,
// stays as that program left it. The startup recovery on such a share
// brings an input back all the same.

#include "engine/recording/WholeFileCopy.h"

#include "common/DataFolders.h"
#include "engine/recording/RecordingOwnership.h"
#include "engine/recording/RecordingTakeFileAllocator.h"
#include "engine/recording/TakeFileReservation.h"
#include "engine/recovery/RecordingRecovery.h"
#include "engine/recovery/RecoveredRecordings.h"
#include "support/LeftCaptures.h"
#include "support/TestFolder.h"
#include "support/UntoldRecordings.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <functional>
#include <optional>
#include <ostream>
#include <utility>

namespace
{
    using PlainStep = WholeFileCopy::PlainRenameStep;

    const juce::String plainRenameRecording ("the recording, whole");
    const juce::String plainRenameOthers ("another program's file");

    /** Creates file as a program that never replaces does (O_CREAT | O_EXCL)
        with text in it: false when something holds the name. */
    bool plainRenameCreateExclusively (const juce::File& file, const juce::String& text)
    {
        const auto descriptor = ::open (file.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);

        if (descriptor < 0)
            return false;

        const auto written = ::write (descriptor, text.toRawUTF8(), text.getNumBytesAsUTF8());
        ::close (descriptor);
        return written == (ssize_t) text.getNumBytesAsUTF8();
    }

    /** Puts a file with text at file's name as a program that saves over a
        name does: written elsewhere, then renamed over whatever is there. */
    void plainRenameSaveOver (const juce::File& file, const juce::String& text)
    {
        const auto elsewhere = file.getSiblingFile ("saved elsewhere");
        ASSERT_TRUE (elsewhere.replaceWithText (text));
        ASSERT_EQ (::rename (elsewhere.getFullPathName().toRawUTF8(), file.getFullPathName().toRawUTF8()), 0);
    }

    /** What another program does at a moment of the naming, and what must hold after it. */
    struct PlainRenameRow
    {
        const char* name;
        std::optional<PlainStep> at;
        bool recordingMovedAside; // the hidden file is gone from its name at that moment
        bool otherSavedOver;      // another program saves a file over the name then
        bool otherCreated;        // another program tries to make a file at the name then (never replacing)
        bool named;               // what the naming answers
    };

    [[maybe_unused]] void PrintTo (const PlainRenameRow& row, std::ostream* os)
    {
        *os << row.name;
    }

    const PlainRenameRow plainRenameRows[] = {
        {"TheFreeNameIsGiven", {}, false, false, false, true},
        {"AFileMadeAtTheNameJustBeforeTheRenameIsRefusedTheName", PlainStep::renaming, false, false, true, true},
        {"AFileSavedOverTheReservedNameStays", PlainStep::reserved, false, true, false, false},
        {"AFileSavedOverTheReservedNameAsTheRenameFailsStays", PlainStep::renaming, true, true, false, false},
        {"ARenameThatFailsLeavesTheNameAbsent", PlainStep::renaming, true, false, false, false},
    };

    class WholeFileCopyPlainRename : public ::testing::TestWithParam<PlainRenameRow>
    {
    };
} // namespace

TEST_P (WholeFileCopyPlainRename, AFileAnotherProgramPutsAtTheNameStaysAndTheRecordingIsWholeUnderOneName)
{
    const auto& row = GetParam();
    const testing_support::TestFolder folder;
    const auto from = folder.getFile().getChildFile (".Take 1.wav.part");
    const auto to = folder.getFile().getChildFile ("Take 1.wav");
    const auto aside = folder.getFile().getChildFile ("moved aside");
    ASSERT_TRUE (from.replaceWithText (plainRenameRecording));

    std::optional<bool> otherMade;
    int reached = 0;
    const WholeFileCopy::ScopedPlainRenameShare share (folder.getFile(), [&] (PlainStep step)
                                                       {
                                                           ++reached;

                                                           if (step != row.at)
                                                               return;

                                                           if (row.recordingMovedAside)
                                                           {
                                                               EXPECT_TRUE (from.moveFileTo (aside));
                                                           }

                                                           if (row.otherSavedOver)
                                                               plainRenameSaveOver (to, plainRenameOthers);

                                                           if (row.otherCreated)
                                                               otherMade = plainRenameCreateExclusively (to, plainRenameOthers); });

    EXPECT_EQ (WholeFileCopy::nameWithoutReplacing (from, to), row.named);

    // Both moments reached on a naming that got past its first check.
    EXPECT_EQ (reached, row.at == PlainStep::reserved ? 1 : 2);

    // Another program's file is never replaced nor removed.
    if (row.otherSavedOver || otherMade.value_or (false))
    {
        EXPECT_EQ (to.loadFileAsString(), plainRenameOthers);
    }

    // The name made this call's own refused the file made at it.
    if (row.otherCreated)
    {
        ASSERT_TRUE (otherMade.has_value());
        EXPECT_FALSE (*otherMade);
    }

    // The recording whole under exactly one name: its own, the take's, or where it was moved.
    const auto holdsRecording = [] (const juce::File& file)
    { return file.existsAsFile() && file.loadFileAsString() == plainRenameRecording; };

    EXPECT_EQ ((int) holdsRecording (from) + (int) holdsRecording (to) + (int) holdsRecording (aside), 1);
    EXPECT_EQ (holdsRecording (to), row.named);

    // Nothing else under the take's name: the empty file that made it ours went with a failure.
    if (!row.named && !row.otherSavedOver)
    {
        EXPECT_FALSE (to.exists());
    }

    EXPECT_FALSE (to.getSiblingFile ("saved elsewhere").exists());
}

INSTANTIATE_TEST_SUITE_P (Moments, WholeFileCopyPlainRename, ::testing::ValuesIn (plainRenameRows),
                          [] (const ::testing::TestParamInfo<PlainRenameRow>& row)
                          { return std::string (row.param.name); });

TEST (WholeFileCopyPlainRenameName, ANameTakenBeforeTheNamingIsLeftAsItIs)
{
    const testing_support::TestFolder folder;
    const auto from = folder.getFile().getChildFile (".Take 1.wav.part");
    const auto to = folder.getFile().getChildFile ("Take 1.wav");
    ASSERT_TRUE (from.replaceWithText (plainRenameRecording));
    ASSERT_TRUE (to.replaceWithText (plainRenameOthers));

    int reached = 0;
    const WholeFileCopy::ScopedPlainRenameShare share (folder.getFile(), [&reached] (PlainStep)
                                                       { ++reached; });

    EXPECT_FALSE (WholeFileCopy::nameWithoutReplacing (from, to));
    EXPECT_EQ (reached, 0);
    EXPECT_EQ (to.loadFileAsString(), plainRenameOthers);
    EXPECT_EQ (from.loadFileAsString(), plainRenameRecording);
}

TEST (WholeFileCopyPlainRenameName, WhereOnlyLinksRefuseATakenNameTheFormerNameGoesOnlyWhileItNamesTheRecording)
{
    // Named by a link: the former name goes, the recording whole under the new one.
    {
        const testing_support::TestFolder folder;
        const auto from = folder.getFile().getChildFile (".Take 1.wav.part");
        const auto to = folder.getFile().getChildFile ("Take 1.wav");
        ASSERT_TRUE (from.replaceWithText (plainRenameRecording));
        int linked = 0;
        const WholeFileCopy::ScopedLinkOnlyShare share (folder.getFile(), [&linked] (PlainStep step)
                                                        { linked += step == PlainStep::linked ? 1 : 0; });

        EXPECT_TRUE (WholeFileCopy::nameWithoutReplacing (from, to));
        EXPECT_EQ (linked, 1);
        EXPECT_EQ (to.loadFileAsString(), plainRenameRecording);
        EXPECT_FALSE (from.exists());
    }

    // Another program saves a file over the former name as the link is
    // made: that file stays, and the recording is whole under the new name.
    {
        const testing_support::TestFolder folder;
        const auto from = folder.getFile().getChildFile (".Take 1.wav.part");
        const auto to = folder.getFile().getChildFile ("Take 1.wav");
        ASSERT_TRUE (from.replaceWithText (plainRenameRecording));
        const WholeFileCopy::ScopedLinkOnlyShare share (folder.getFile(), [&] (PlainStep step)
                                                        {
                                                            if (step == PlainStep::linked)
                                                                plainRenameSaveOver (from, plainRenameOthers); });

        EXPECT_TRUE (WholeFileCopy::nameWithoutReplacing (from, to));
        EXPECT_EQ (to.loadFileAsString(), plainRenameRecording);
        EXPECT_EQ (from.loadFileAsString(), plainRenameOthers);
    }
}

TEST (WholeFileCopyPlainRenameName, ACopyWhoseNameIsTakenMeanwhileRemovesOnlyItsOwnHiddenFile)
{
    const testing_support::TestFolder folder;
    const auto to = folder.getFile().getChildFile ("Take 1.wav");
    const auto hidden = WholeFileCopy::writingFileFor (to);
    const juce::String othersHidden ("another program's hidden file");
    juce::MemoryInputStream source (plainRenameRecording.toRawUTF8(), plainRenameRecording.getNumBytesAsUTF8(), false);

    // As the copy takes its name, another program saves files over that
    // name and over the copy's hidden one.
    const WholeFileCopy::ScopedPlainRenameShare share (folder.getFile(), [&] (PlainStep step)
                                                       {
                                                           if (step != PlainStep::reserved)
                                                               return;

                                                           plainRenameSaveOver (to, plainRenameOthers);
                                                           plainRenameSaveOver (hidden, othersHidden); });

    juce::String failure;
    EXPECT_FALSE (WholeFileCopy::copy (source, -1, to, failure));
    EXPECT_EQ (to.loadFileAsString(), plainRenameOthers);
    EXPECT_EQ (hidden.loadFileAsString(), othersHidden);
}

TEST (WholeFileCopyPlainRenameName, ATakeFileKeptOrDiscardedRemovesOnlyItsOwnHiddenFile)
{
    const testing_support::TestFolder folder;
    const juce::String othersHidden ("another program's hidden file");

    for (const bool keep : {true, false})
    {
        SCOPED_TRACE (keep ? "a take file whose name is taken as it is kept" : "a take file discarded");
        const auto take = folder.getFile().getChildFile (keep ? "Take 1.flac" : "Take 2.flac");
        const auto writing = TakeFileReservation::writingFileFor (take);
        juce::String failure;
        auto hold = RecordingOwnership::createHeld (writing, failure);
        ASSERT_NE (hold, nullptr) << failure;

        {
            TakeFileReservation reservation (take, keep ? 1 : 2, std::move (hold));

            // Another program saves files over the take's name and over its
            // hidden one as it is kept; or over the hidden one before it is discarded.
            const WholeFileCopy::ScopedPlainRenameShare share (folder.getFile(), [&] (PlainStep step)
                                                               {
                                                                   if (step != PlainStep::reserved)
                                                                       return;

                                                                   plainRenameSaveOver (take, plainRenameOthers);
                                                                   plainRenameSaveOver (writing, othersHidden); });

            if (keep)
            {
                EXPECT_FALSE (reservation.keep());
                EXPECT_EQ (take.loadFileAsString(), plainRenameOthers);
            }
            else
            {
                plainRenameSaveOver (writing, othersHidden);
                reservation.discard();
            }
        }

        EXPECT_EQ (writing.loadFileAsString(), othersHidden);
    }
}

//==============================================================================
namespace
{
    /** The data folders with the music folder in base. */
    DataFolders::Roots plainRenameMusicIn (const juce::File& base)
    {
        auto roots = DataFolders::getRoots();
        roots.userMusic = base.getChildFile ("music");
        return roots;
    }
} // namespace

TEST (WholeFileCopyPlainRenameRecovery, AnInputComesBackWholeAndAFileMadeAtItsTakesNameMeanwhileIsRefusedTheName)
{
    const testing_support::TestFolder base;
    const DataFolders::ScopedOverride music{plainRenameMusicIn (base.getFile())};
    const auto temporary = base.getFile().getChildFile ("tmp");
    const auto root = RecordingTakeFileAllocator::getRecordingsRoot();
    ASSERT_TRUE (temporary.createDirectory().wasOk());
    ASSERT_TRUE (root.createDirectory().wasOk());
    testing_support::takeAllUntold();

    const auto input = temporary.getChildFile ("Dravolune recording 5a5a5a5a.wav");
    const auto capture = testing_support::leftCapture (2, 48000.0, 4800);
    ASSERT_TRUE (input.replaceWithData (capture.getData(), capture.getSize()));

    // Another program makes a file at the take's name just before the
    // rename, never replacing anything.
    juce::File take;
    std::optional<bool> otherMade;
    const WholeFileCopy::ScopedPlainRenameShare share (root, [&] (PlainStep step)
                                                       {
                                                           if (step == PlainStep::renaming && !otherMade.has_value())
                                                           {
                                                               const auto hidden = root.findChildFiles (juce::File::findFiles, true, ".Take *.wav.part", juce::File::FollowSymlinks::no);
                                                               ASSERT_EQ (hidden.size(), 1);
                                                               take = hidden[0].getSiblingFile (hidden[0].getFileName().fromFirstOccurrenceOf (".", false, false).upToLastOccurrenceOf (".part", false, false));
                                                               otherMade = plainRenameCreateExclusively (take, plainRenameOthers);
                                                           } });

    const auto outcome = RecordingRecovery::run ({temporary, root});
    EXPECT_EQ (outcome.failed, 0);

    // Refused: the name was the recovery's own, and the take holds the input's frames.
    ASSERT_TRUE (otherMade.has_value());
    EXPECT_FALSE (*otherMade);
    ASSERT_EQ (outcome.recovered.size(), 1u);
    EXPECT_EQ (outcome.recovered[0], take);
    EXPECT_FALSE (input.exists());
    EXPECT_EQ (take.getSize(), (juce::int64) capture.getSize());
    EXPECT_TRUE (root.findChildFiles (juce::File::findFiles, true, ".*", juce::File::FollowSymlinks::no).isEmpty());

    const auto told = testing_support::takeAllUntold();
    ASSERT_EQ (told.size(), 1u);
    EXPECT_EQ (told[0].file, take);
}
