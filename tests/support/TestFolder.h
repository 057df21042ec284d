#pragma once

#include <gtest/gtest.h>
#include <juce_core/juce_core.h>

#include <cerrno>
#include <filesystem>
#include <iostream>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <utility>

namespace testing_support
{
    /** Every path below folder with its size, one a line, at most `most`
        (then how many more). */
    inline std::string listFolder (const std::filesystem::path& folder, int most)
    {
        std::ostringstream listing;
        std::error_code error;
        int count = 0;

        for (std::filesystem::recursive_directory_iterator it (folder, error), end; !error && it != end; it.increment (error))
        {
            if (++count > most)
                continue;

            std::error_code sizeError;
            const auto isFile = it->is_regular_file (sizeError);
            listing << "  " << std::filesystem::relative (it->path(), folder, sizeError).string();

            if (isFile)
                listing << " (" << it->file_size (sizeError) << " bytes)";
            else if (it->is_directory (sizeError))
                listing << "/";

            listing << "\n";
        }

        if (count > most)
            listing << "  and " << (count - most) << " more\n";

        return listing.str();
    }

    /** A new, empty folder of a name of its own in the system's temporary
        folder (TMPDIR); none when it cannot be made. */
    inline juce::File makeFolderInTemporaryFolder (const juce::String& prefix)
    {
        const auto temporary = juce::File::getSpecialLocation (juce::File::tempDirectory);

        for (int attempt = 0; attempt < 100; ++attempt)
        {
            const auto folder = temporary.getChildFile (prefix + juce::String::toHexString (juce::Random::getSystemRandom().nextInt64()));

            // Made here, or it was someone else's name: never one of another's.
            if (::mkdir (folder.getFullPathName().toRawUTF8(), 0777) == 0)
                return folder;

            if (errno != EEXIST)
                break;
        }

        return {};
    }

    /** Removes folder with all it holds, unless the running test has
        failed: then it stays to be looked at, and the process says where it
        is and what it holds. On the test's thread, within the test. */
    inline void putAwayFolder (const juce::File& folder)
    {
        if (folder == juce::File() || !folder.exists())
            return;

        if (::testing::Test::HasFailure())
        {
            const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
            std::cerr << "The folder of " << (test != nullptr ? std::string (test->test_suite_name()) + "." + test->name() : std::string ("a test"))
                      << " is kept, as it failed: " << folder.getFullPathName() << "\n"
                      << listFolder (folder.getFullPathName().toStdString(), 40) << std::flush;
            return;
        }

        folder.deleteRecursively();
    }

    /**
        A folder of a test's own, made empty in the system's temporary folder
        as this is made. It goes with all it holds at putAway() or at its
        end, unless the running test has failed by then: it then stays to be
        looked at, and the process says where it is and what it holds (the
        test program's temporary folder, where it lies, then stays too). Make
        and destroy it on the test's thread, within the test.
    */
    class TestFolder
    {
    public:
        TestFolder()
            : folder (makeFolderInTemporaryFolder ("dravolune-test-"))
        {
            EXPECT_TRUE (folder.isDirectory()) << "no folder could be made in " << juce::File::getSpecialLocation (juce::File::tempDirectory).getFullPathName();
        }

        ~TestFolder() { putAway(); }

        const juce::File& getFile() const noexcept { return folder; }

        /** Removes the folder now (once), or keeps it and says where when the running test failed. */
        void putAway()
        {
            if (!std::exchange (putAwayAlready, true))
                putAwayFolder (folder);
        }

    private:
        juce::File folder;
        bool putAwayAlready = false;

        JUCE_DECLARE_NON_COPYABLE (TestFolder)
    };
} // namespace testing_support
