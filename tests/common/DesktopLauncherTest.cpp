/*
 * Tests DesktopLauncher on Linux, where opening goes through xdg-open. A ScopedStarter swaps in a
 * function that gets each program-plus-arguments list, so the first test only records what
 * openLink and openFolder would start. The later tests run real programs through startDetached and
 * then check, via /proc, that every started child was collected. Only web links and existing
 * folders may reach the opener, always as one argument and never through a shell.
 */
#include "common/DesktopLauncher.h"
#include "support/MessageLoop.h"

#include <gtest/gtest.h>
#include <unistd.h>

namespace
{
    /** Children of this process that have ended but were not collected. */
    int countZombieChildren()
    {
        int zombies = 0;
        const auto self = juce::String ((int) getpid());

        for (auto& dir : juce::File ("/proc").findChildFiles (juce::File::findDirectories, false))
        {
            const auto stat = dir.getChildFile ("stat").loadFileAsString();
            // The command name sits in parentheses and may contain blanks or brackets, so fields
            // are taken after the last ")": field 0 is the state and field 1 the parent pid. For
            // example, "412 (sh) Z 400 ..." counts when this process is 400. Entries without a
            // stat file give no fields and are skipped.
            const auto fields = juce::StringArray::fromTokens (stat.fromLastOccurrenceOf (")", false, false), true);

            if (fields.size() > 2 && fields[0] == "Z" && fields[1] == self)
                ++zombies;
        }

        return zombies;
    }

    bool waitUntilReaped()
    {
        // Runs the message loop in 5 ms slices while any started child is still unreaped, giving
        // up with false after about 20 seconds.
        const auto end = juce::Time::getMillisecondCounter() + 20000;

        while (DesktopLauncher::getNumUnreaped() > 0)
        {
            if (juce::Time::getMillisecondCounter() > end)
                return false;

            testing_support::runMessageLoop (5);
        }

        return true;
    }
} // namespace

TEST (DesktopLauncherTest, OnlyWebLinksAndExistingFoldersReachTheProgramAsOneArgument)
{
    std::vector<juce::StringArray> launches;
    // Records each list and reports success, so no program actually runs in this test.
    DesktopLauncher::ScopedStarter starter ([&] (const juce::StringArray& a)
                                            { launches.push_back (a); return true; });

    const juce::TemporaryFile tempFolder;
    const auto folder = tempFolder.getFile();
    ASSERT_TRUE (folder.createDirectory().wasOk());
    const auto file = folder.getChildFile ("a pack.dravopack");
    ASSERT_TRUE (file.create().wasOk());

    struct Case
    {
        juce::String link;
        bool opens;
    };

    // For each link, whether openLink accepts it; the number of launches must match, so a refused
    // link starts nothing.
    const Case links[] = {
        {"http://example.com/packs?a=1&b=2", true},
        {"https://example.com/p;rm -rf", false}, // blanks never pass
        {"HTTPS://example.com/x", true},
        {"file:///etc/passwd", false},
        {"javascript:alert(1)", false},
        {"ftp://example.com/pack", false},
        {"", false},
        {"https://", false},
        {"https://example.com/$(touch x)", false},
        {"https://example.com/\nx", false},
    };

    for (const auto& c : links)
    {
        launches.clear();
        EXPECT_EQ (DesktopLauncher::openLink (c.link), c.opens) << c.link;
        ASSERT_EQ (launches.size(), c.opens ? 1u : 0u) << c.link;

        if (c.opens)
        {
            // An accepted link reaches the opener unchanged, as the single argument after
            // "xdg-open".
            EXPECT_EQ (launches[0], juce::StringArray ("xdg-open", c.link));
        }
    }

    // A bare "www." address opens as https; with blanks it is refused like any other.
    launches.clear();
    EXPECT_TRUE (DesktopLauncher::openLink ("www.example.com/packs"));
    EXPECT_FALSE (DesktopLauncher::openLink ("www.example.com/a b"));
    EXPECT_FALSE (DesktopLauncher::openLink ("mailto:www.example.com"));
    ASSERT_EQ (launches.size(), 1u);
    EXPECT_EQ (launches[0], juce::StringArray ("xdg-open", "https://www.example.com/packs"));

    launches.clear();
    EXPECT_TRUE (DesktopLauncher::openFolder (folder));
    EXPECT_TRUE (DesktopLauncher::openFolder (file)); // a file opens its folder
    EXPECT_FALSE (DesktopLauncher::openFolder (folder.getChildFile ("missing")));
    EXPECT_FALSE (DesktopLauncher::openFolder (juce::File()));
    // Only the folder and the file launch; a missing path and an empty File are refused before any
    // start.
    ASSERT_EQ (launches.size(), 2u);

    for (auto& a : launches)
        EXPECT_EQ (a, juce::StringArray ("xdg-open", folder.getFullPathName()));

    folder.deleteRecursively();
}

TEST (DesktopLauncherTest, ALinkWithShellSyntaxRunsNoCommandAndLeavesNoZombie)
{
    const juce::TemporaryFile tempFolder;
    const auto folder = tempFolder.getFile();
    ASSERT_TRUE (folder.createDirectory().wasOk());
    const auto marker = folder.getChildFile ("x");

    // The real start, with a harmless program in place of the browser opener:
    // what the opener receives is exactly one argument, never a command line.
    juce::StringArray received;
    // Swaps the opener for "true" but really starts it, so the argument list passes through the
    // real start while nothing is opened.
    DesktopLauncher::ScopedStarter starter ([&] (const juce::StringArray& a)
                                            {
        received = a;
        auto replaced = a;
        replaced.set (0, "true");
        return DesktopLauncher::startDetached (replaced); });

    // Each link embeds a command substitution that would create the marker file if any shell ever
    // interpreted it.
    for (const auto& link : {"https://example.com/`touch${IFS}" + marker.getFullPathName() + "`",
                             "https://example.com/$(touch${IFS}" + marker.getFullPathName() + ")",
                             "https://example.com/\"$(touch${IFS}" + marker.getFullPathName() + ")\""})
    {
        ASSERT_TRUE (DesktopLauncher::openLink (link)) << link;
        EXPECT_EQ (received.size(), 2);
        EXPECT_EQ (received[1], link);
    }

    ASSERT_TRUE (waitUntilReaped());
    // With every child reaped, a missing marker shows that no shell ran the link.
    EXPECT_FALSE (marker.exists());
    EXPECT_EQ (countZombieChildren(), 0);
    folder.deleteRecursively();
}

namespace
{
    /** A file made executable, written with the given content (Unix line ends: "\r" would join the interpreter's name). */
    juce::File writeLauncherProgram (const juce::File& file, const juce::String& content)
    {
        // Written with "\n" line ends so the "#!" line names the interpreter exactly.
        EXPECT_TRUE (file.replaceWithText (content, false, false, "\n"));
        EXPECT_TRUE (file.setExecutePermission (true));
        return file;
    }
} // namespace

TEST (DesktopLauncherTest, AStartCountsOnlyWhenTheProgramReallyRuns)
{
    const juce::TemporaryFile tempFolder;
    const auto folder = tempFolder.getFile();
    ASSERT_TRUE (folder.createDirectory().wasOk());
    const auto received = folder.getChildFile ("received");

    struct Case
    {
        const char* what;
        juce::String program;
        bool starts;
    };

    // Every case but the last two must make startDetached report false; the opener case also
    // writes its first argument into the received file.
    const Case cases[] = {
        {"no program of that name on PATH", "dravolune-no-such-opener", false},
        {"no file at that path", folder.getChildFile ("missing").getFullPathName(), false},
        {"a folder", folder.getFullPathName(), false},
        {"not executable", [&]
         {
             // Written without execute permission, unlike the files made by writeLauncherProgram.
             const auto f = folder.getChildFile ("plain");
             f.replaceWithText ("#!/bin/sh\n", false, false, "\n");
             return f.getFullPathName();
         }(),
         false},
        {"an interpreter that does not exist", writeLauncherProgram (folder.getChildFile ("broken"), "#!/nonexistent/dravolune-shell\n").getFullPathName(), false},
        {"no program format the system runs", writeLauncherProgram (folder.getChildFile ("garbage"), "\x01\x02 not a program").getFullPathName(), false},
        {"an opener that runs", writeLauncherProgram (folder.getChildFile ("opener"), "#!/bin/sh\nprintf '%s' \"$1\" > '" + received.getFullPathName() + "'\n").getFullPathName(), true},
        {"a program found on PATH", "true", true},
    };

    // The ampersand and "$(x)" must reach the opener as plain text.
    const juce::String link ("https://example.com/a?b=1&c=$(x)");

    for (const auto& c : cases)
        EXPECT_EQ (DesktopLauncher::startDetached ({c.program, link}), c.starts) << c.what;

    // The opener got the link as its one argument, untouched.
    ASSERT_TRUE (waitUntilReaped());
    // Only the opener case writes this file, so its content is the argument exactly as received.
    EXPECT_EQ (received.loadFileAsString(), link);
    EXPECT_EQ (countZombieChildren(), 0);

    // findProgram resolves a name on PATH to an absolute path and gives an empty string for an
    // unknown or empty name.
    EXPECT_TRUE (DesktopLauncher::findProgram ("sh").startsWithChar ('/'));
    EXPECT_TRUE (DesktopLauncher::findProgram ("dravolune-no-such-opener").isEmpty());
    EXPECT_TRUE (DesktopLauncher::findProgram ({}).isEmpty());
    folder.deleteRecursively();
}
