#include "common/DataFolders.h"
#include "engine/recovery/RecordingRecovery.h"
#include "support/SanitizerDefaults.h"
#include "support/TestFolder.h"
#include "support/WindowManagerAtoms.h"

#include <gtest/gtest.h>
#include <juce_events/juce_events.h>
#include <juce_gui_basics/juce_gui_basics.h>

// After the framework, whose names Xlib's macros would break.
#include <X11/Xlib.h>

#include <dlfcn.h>

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <sstream>
#include <string>
#include <unistd.h>

namespace
{
    /** Turns every failed JUCE assertion into a failure of the running test, so
        a violated framework precondition is never silent. */
    class AssertionFailingLogger : public juce::Logger
    {
    protected:
        void logMessage (const juce::String& message) override
        {
            if (message.startsWith ("JUCE Assertion failure"))
                ADD_FAILURE() << message;
            else
                std::cerr << message << std::endl;
        }
    };

    std::atomic<bool> testMainSawXError{false};

    using TestMainErrorText = int (*) (Display*, int, char*, int);
    using TestMainErrorDatabaseText = int (*) (Display*, const char*, const char*, const char*, char*, int);
    TestMainErrorText testMainErrorText = nullptr;
    TestMainErrorDatabaseText testMainErrorDatabaseText = nullptr;

    /** An X error (a request the server refused) fails the running test with
        what was refused, and the program, where Xlib's own handler would end
        the process in the middle of a test. Called on whichever thread read
        the error from the connection. */
    int testMainFailOnXError (Display* display, XErrorEvent* error)
    {
        char text[128] = {};
        char request[128] = {};
        testMainErrorText (display, error->error_code, text, (int) sizeof (text));
        testMainErrorDatabaseText (display, "XRequest", std::to_string (error->request_code).c_str(), "", request, (int) sizeof (request));

        std::ostringstream message;
        message << "X error: " << text << " on request " << (int) error->request_code << "." << (int) error->minor_code
                << " (" << request << "), resource 0x" << std::hex << error->resourceid;

        testMainSawXError = true;
        ADD_FAILURE() << message.str();
        return 0;
    }

    void testMainReportXErrors()
    {
        auto* x11 = dlopen ("libX11.so.6", RTLD_LAZY | RTLD_LOCAL);

        if (x11 == nullptr)
            return;

        using SetErrorHandler = XErrorHandler (*) (XErrorHandler);
        auto setHandler = reinterpret_cast<SetErrorHandler> (dlsym (x11, "XSetErrorHandler"));
        testMainErrorText = reinterpret_cast<TestMainErrorText> (dlsym (x11, "XGetErrorText"));
        testMainErrorDatabaseText = reinterpret_cast<TestMainErrorDatabaseText> (dlsym (x11, "XGetErrorDatabaseText"));

        if (setHandler != nullptr && testMainErrorText != nullptr && testMainErrorDatabaseText != nullptr)
            setHandler (testMainFailOnXError);
    }

    /** A temporary folder of the process's own, below the one it was given:
        the test processes CTest runs side by side (and the bundle a host
        test loads into one) never see one another's recording captures. A
        process a test started (a death test's child) keeps the folder its
        test gave it. Empty when none was made (the one given is used then). */
    std::string testMainOwnTemporaryFolder()
    {
        constexpr const char* madeBy = "DRAVOLUNE_TESTS_OWN_TMPDIR";

        if (std::getenv (madeBy) != nullptr)
            return {};

        const auto* given = std::getenv ("TMPDIR");
        std::string pattern = (given != nullptr && *given != 0 ? std::string (given) : std::string ("/tmp")) + "/dravolune-tests-XXXXXX";

        if (::mkdtemp (pattern.data()) == nullptr || ::setenv ("TMPDIR", pattern.c_str(), 1) != 0)
            return {};

        ::setenv (madeBy, pattern.c_str(), 1);
        return pattern;
    }

    /** At the end of the program: the process's temporary folder goes with
        all it holds when every test passed. When one failed, what it holds is
        kept to be looked at, and the program says where and what. A worker a
        test left behind may still be writing there as the process ends: what
        appears while the folder goes is taken on a second pass, and what
        then still stays is named. */
    void testMainPutAwayTemporaryFolder (const std::string& folder, bool allPassed)
    {
        std::error_code error;

        if (!allPassed && !std::filesystem::is_empty (folder, error) && !error)
        {
            std::cerr << "The temporary folder of this test program is kept, as a test failed: " << folder << "\n"
                      << testing_support::listFolder (folder, 40) << std::flush;
            return;
        }

        std::error_code removeError;

        for (int pass = 0; pass < 2 && std::filesystem::exists (folder, error); ++pass)
            std::filesystem::remove_all (folder, removeError);

        if (std::filesystem::exists (folder, error))
            std::cerr << "The temporary folder of this test program could not be removed (" << removeError.message() << "): " << folder << "\n"
                      << testing_support::listFolder (folder, 40) << std::flush;
    }
} // namespace

int main (int argc, char** argv)
{
    const auto ownTemporaryFolder = testMainOwnTemporaryFolder();

    // No processor a test makes recovers the recordings of another: the tests
    // of the recovery run it on folders of their own.
    RecordingRecovery::setAutomaticStartEnabled (false);

    ::testing::InitGoogleTest (&argc, argv);

    // A write to a socket or pipe whose other end has closed (the X server's,
    // a child process's, a loopback client's) fails with EPIPE, which the
    // writer reports, instead of ending the process without a word.
    std::signal (SIGPIPE, SIG_IGN);

    testMainReportXErrors();
    testing_support::internWindowManagerAtoms();

    int result = 0;

    {
        juce::ScopedJuceInitialiser_GUI juce;
        AssertionFailingLogger logger;
        juce::Logger::setCurrentLogger (&logger);

        // Every folder the program touches (preferences, packs, recordings)
        // lives in a temporary folder for the run, never in the user's own.
        // It stays with the process's temporary folder when a test failed.
        const auto root = testing_support::makeFolderInTemporaryFolder ("dravolune-data-");

        {
            DataFolders::ScopedOverride folders (root);
            result = RUN_ALL_TESTS();
        }

        if (result == 0)
            root.deleteRecursively();

        juce::Logger::setCurrentLogger (nullptr);
    }

    // An X error outside every test fails the program too.
    if (testMainSawXError)
        result = 1;

    if (!ownTemporaryFolder.empty())
        testMainPutAwayTemporaryFolder (ownTemporaryFolder, result == 0);

    return result;
}
