/*
 * Tests moving files to the per-user trash found through XDG_DATA_HOME, which the fixture points
 * into a fresh temporary root for each test and restores afterwards. A move puts the file under
 * Trash/files and writes a matching .trashinfo under Trash/info with the percent-encoded original
 * path and a deletion time; a second file of the same name is numbered. A move that fails leaves
 * the file where it was and writes no info.
 */
#include "common/TrashFolder.h"

#include <cstdlib>
#include <gtest/gtest.h>
#include <unistd.h>

namespace
{
    struct TrashFolderTest : ::testing::Test
    {
        juce::TemporaryFile tempRoot;
        juce::File root = tempRoot.getFile();
        // Keeps the variable's value from before the test, empty when it was unset, so TearDown
        // can restore exactly what was there.
        std::optional<juce::String> previous;

        void SetUp() override
        {
            ASSERT_TRUE (root.createDirectory().wasOk());

            if (const char* old = std::getenv ("XDG_DATA_HOME"))
                previous = juce::String (old);

            // The last argument 1 overwrites any value already set.
            setenv ("XDG_DATA_HOME", root.getChildFile ("data").getFullPathName().toRawUTF8(), 1);
        }

        void TearDown() override
        {
            if (previous.has_value())
                setenv ("XDG_DATA_HOME", previous->toRawUTF8(), 1);
            else
                unsetenv ("XDG_DATA_HOME");

            // Clears the read-only flag the failure test sets, recursively, so the whole tree can
            // be deleted.
            root.setReadOnly (false, true);
            root.deleteRecursively();
        }
    };
} // namespace

TEST_F (TrashFolderTest, MovesTheFileWithAnInfoFileAndNumbersRepeatedNames)
{
    // The space and percent sign exercise encoding: they must appear as %20 and %25 in the Path
    // line.
    const auto folder = root.getChildFile ("Old Packs 100%");
    ASSERT_TRUE (folder.createDirectory().wasOk());
    const auto trash = root.getChildFile ("data/Trash");
    EXPECT_EQ (TrashFolder::getLocation(), trash);

    // The same name is trashed twice; the second copy must land as "Bass 2" beside the first.
    for (const auto* expectedName : {"Bass.dravopack", "Bass 2.dravopack"})
    {
        const auto file = folder.getChildFile ("Bass.dravopack");
        ASSERT_TRUE (file.replaceWithText ("pack"));
        ASSERT_TRUE (TrashFolder::moveToTrash (file));
        EXPECT_FALSE (file.exists());
        EXPECT_EQ (trash.getChildFile ("files").getChildFile (expectedName).loadFileAsString(), "pack");

        const auto info = trash.getChildFile ("info").getChildFile (juce::String (expectedName) + ".trashinfo").loadFileAsString();
        const auto lines = juce::StringArray::fromLines (info.trim());
        ASSERT_EQ (lines.size(), 3) << info;
        EXPECT_EQ (lines[0], "[Trash Info]");
        EXPECT_EQ (lines[1], "Path=" + root.getFullPathName() + "/Old%20Packs%20100%25/Bass.dravopack");
        const auto date = lines[2].fromFirstOccurrenceOf ("DeletionDate=", false, false);
        // Nineteen characters fit a date and a time to the second with no zone, with the T at
        // index 10.
        EXPECT_EQ (date.length(), 19) << lines[2];
        EXPECT_EQ (date.substring (10, 11), "T") << lines[2];
        EXPECT_LT (std::abs ((juce::Time::fromISO8601 (date) - juce::Time::getCurrentTime()).inHours()), 48.0) << lines[2];
    }
}

TEST_F (TrashFolderTest, AFileThatCannotMoveStaysAndLeavesNoInfo)
{
    const auto folder = root.getChildFile ("locked");
    ASSERT_TRUE (folder.createDirectory().wasOk());
    const auto file = folder.getChildFile ("Bass.dravopack");
    ASSERT_TRUE (file.replaceWithText ("pack"));

    // A read-only folder stops everyone but the super-user; a trash that
    // cannot be made stops everyone.
    folder.setReadOnly (true);

    // The super-user ignores the read-only folder, so a plain file is put where the data folder
    // goes, and the trash cannot be made.
    if (geteuid() == 0)
    {
        ASSERT_TRUE (root.getChildFile ("data").replaceWithText ("not a folder"));
    }

    EXPECT_FALSE (TrashFolder::moveToTrash (file));
    EXPECT_TRUE (file.existsAsFile());
    EXPECT_FALSE (TrashFolder::moveToTrash (folder.getChildFile ("missing")));

    // Skipped for the super-user, whose info path runs through that plain file.
    if (geteuid() != 0)
    {
        EXPECT_TRUE (root.getChildFile ("data/Trash/info").findChildFiles (juce::File::findFiles, false).isEmpty());
    }
}
