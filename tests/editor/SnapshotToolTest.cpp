/*
 * Runs the snapshot tool as a child process. It first lists its states; each state is then
 * rendered to a PNG in a temporary folder, must exit with 0, and must decode as an image larger
 * than 100 by 100 pixels.
 */
#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

namespace
{
    juce::String run (const juce::StringArray& arguments, int& exitCode)
    {
        juce::ChildProcess process;

        // Captures both output streams; an exit code of -1 marks a process that never started.
        if (!process.start (arguments, juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr))
        {
            exitCode = -1;
            return {};
        }

        auto output = process.readAllProcessOutput();
        // All output is read first, then the wait is capped at 120000 ms.
        process.waitForProcessToFinish (120000);
        exitCode = (int) process.getExitCode();
        return output;
    }
} // namespace

// Every state of the snapshot tool renders to a decodable picture, with the
// archive missing (blank images) as with any other.
TEST (SnapshotTool, EveryStateRenders)
{
    int exitCode = 0;
    const auto listing = run ({DRAVOLUNE_SNAPSHOT_TOOL, "--list"}, exitCode);
    ASSERT_EQ (exitCode, 0) << listing;

    juce::StringArray states;
    for (const auto& line : juce::StringArray::fromLines (listing.trim()))
        if (line.isNotEmpty() && !line.startsWith ("JUCE v")) // the framework's banner
            states.add (line);
    ASSERT_TRUE (states.contains ("gallery"));

    // Only the unique path is used: it is made a folder here and removed with its contents at the
    // end.
    juce::TemporaryFile folderHolder;
    const auto folder = folderHolder.getFile();
    folder.createDirectory();

    for (const auto& state : states)
    {
        const auto png = folder.getChildFile (state + ".png");
        // The third argument names a file in the folder that is never created.
        const auto output = run ({DRAVOLUNE_SNAPSHOT_TOOL, state, png.getFullPathName(),
                                  folder.getChildFile ("no-archive.dat").getFullPathName()},
                                 exitCode);
        EXPECT_EQ (exitCode, 0) << state << ": " << output;

        const auto image = juce::ImageFileFormat::loadFrom (png);
        EXPECT_TRUE (image.isValid()) << state;
        EXPECT_GT (image.getWidth(), 100) << state;
        EXPECT_GT (image.getHeight(), 100) << state;
    }

    folder.deleteRecursively();
}
