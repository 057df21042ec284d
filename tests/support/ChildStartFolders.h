#pragma once

#include "common/DataFolders.h"
#include "support/TestFolder.h"

#include <juce_core/juce_core.h>

#include <cstdlib>
#include <unistd.h>

namespace testing_support
{
    /** Folders of a test's own that the child processes it starts share with
        it (each a start of the program, or a crash): the temporary folder, the
        recordings folder and the user data folder, where the kept entries are.
        The test names them to its children by an environment variable of its
        own (shareWithChildren()); a child finds them there and makes nothing.
        The test's folders go when it passed and are kept, and said where,
        when it failed. */
    struct ChildStartFolders
    {
        explicit ChildStartFolders (const char* variableToUse)
            : variable (variableToUse)
        {
            if (!inChild)
                temporary.createDirectory();
        }

        ~ChildStartFolders()
        {
            if (inChild)
                return;

            ::unsetenv (variable);
            putAwayFolder (base);
        }

        ChildStartFolders (const ChildStartFolders&) = delete;
        ChildStartFolders& operator= (const ChildStartFolders&) = delete;

        /** From now on, the child processes this test starts share the folders. */
        void shareWithChildren() const { ::setenv (variable, base.getFullPathName().toRawUTF8(), 1); }

        /** Ends a child process at once, as a crash ends it: no object is
            destroyed, the system drops its holds. */
        [[noreturn]] void endChild (int code) const
        {
            startFolder.deleteRecursively();
            ::_exit (code);
        }

        const char* const variable;
        const bool inChild = std::getenv (variable) != nullptr;
        const juce::File base = makeBase (variable);

        // What this process's start made for it (a child's own, which it removes as it ends).
        const juce::File startFolder = DataFolders::getRoots().userMusic.getParentDirectory();
        const DataFolders::ScopedOverride dataFolders{base.getChildFile ("data")};

        const juce::File temporary = base.getChildFile ("tmp");
        const juce::File root = base.getChildFile ("Recordings");

    private:
        static juce::File makeBase (const char* variable)
        {
            if (const char* inherited = std::getenv (variable))
                return juce::File (inherited);

            const juce::TemporaryFile name;
            name.getFile().createDirectory();
            return name.getFile();
        }
    };
} // namespace testing_support
