#pragma once

#include "support/MessageLoop.h"
#include "support/TestFolder.h"

#include <juce_core/juce_core.h>

#include <cstdlib>
#include <fstream>
#include <initializer_list>
#include <optional>
#include <string>

namespace testing_support
{
    /** How many of this process's threads carry one of the given names (as
        the system shows a name: its first 15 characters). */
    inline int countThreadsNamed (std::initializer_list<const char*> names)
    {
        int count = 0;

        for (const auto& task : juce::File ("/proc/self/task").findChildFiles (juce::File::findDirectories, false))
        {
            std::ifstream comm (task.getChildFile ("comm").getFullPathName().toStdString());
            std::string shown;
            std::getline (comm, shown);

            for (const auto* name : names)
                if (shown == std::string (name).substr (0, 15))
                    ++count;
        }

        return count;
    }

    /**
        The system's temporary folder (TMPDIR) in a folder of its own while this
        lives, for the instances a test makes there. An instance that goes while
        its takes wait for their render keeps their input in the temporary
        folder on purpose (the next start brings it back): that goes with this
        folder. The folder goes once the threads that write there (the capture
        writers, the render threads and the take file writers) are no more than
        when this began; should they not be within 20 s, it goes all the same.
        When the test failed, it stays and the process says where (TestFolder).
        Make and destroy it on the message thread.
    */
    class ScopedInstanceTemporaryFolder
    {
    public:
        ScopedInstanceTemporaryFolder()
        {
            if (const char* value = std::getenv ("TMPDIR"))
                previous = value;

            ::setenv ("TMPDIR", folder.getFile().getFullPathName().toRawUTF8(), 1);
        }

        ~ScopedInstanceTemporaryFolder()
        {
            pumpUntil ([this]
                       { return countWriters() <= writersBefore; },
                       20000);

            if (previous.has_value())
                ::setenv ("TMPDIR", previous->c_str(), 1);
            else
                ::unsetenv ("TMPDIR");
        }

        juce::File getFile() const { return folder.getFile(); }

    private:
        static int countWriters() { return countThreadsNamed ({"Audio Writer Thread", "Render Thread", "RecordingFileWriterThread"}); }

        TestFolder folder;
        int writersBefore = countWriters();
        std::optional<std::string> previous;

        JUCE_DECLARE_NON_COPYABLE (ScopedInstanceTemporaryFolder)
    };
} // namespace testing_support
