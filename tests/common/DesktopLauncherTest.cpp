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
            const auto fields = juce::StringArray::fromTokens (stat.fromLastOccurrenceOf (")", false, false), true);

            if (fields.size() > 2 && fields[0] == "Z" && fields[1] == self)
                ++zombies;
        }

        return zombies;
    }

    bool waitUntilReaped()
    {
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
    DesktopLauncher::ScopedStarter starter ([&] (const juce::StringArray& a)
                                            {
        received = a;
        auto replaced = a;
        replaced.set (0, "true");
        return DesktopLauncher::startDetached (replaced); });

    for (const auto& link : {"https://example.com/`touch${IFS}" + marker.getFullPathName() + "`",
                             "https://example.com/$(touch${IFS}" + marker.getFullPathName() + ")",
                             "https://example.com/\"$(touch${IFS}" + marker.getFullPathName() + ")\""})
    {
        ASSERT_TRUE (DesktopLauncher::openLink (link)) << link;
        EXPECT_EQ (received.size(), 2);
        EXPECT_EQ (received[1], link);
    }

    ASSERT_TRUE (waitUntilReaped());
    EXPECT_FALSE (marker.exists());
    EXPECT_EQ (countZombieChildren(), 0);
    folder.deleteRecursively();
}
