#pragma once

#include "engine/recovery/RecordingRecovery.h"
#include "support/LeftCaptures.h"

#include <gtest/gtest.h>
#include <juce_core/juce_core.h>
#include <juce_cryptography/juce_cryptography.h>

#include <sys/stat.h>

#include <map>
#include <string>

namespace testing_support
{
    /** A temporary folder and a recordings root of a test's own, below
        base: the recovery's folders, for tests where their locks fail. */
    struct LocklessFolders
    {
        juce::TemporaryFile made;
        juce::File base = made.getFile();
        juce::File temporary = base.getChildFile ("tmp");
        juce::File root = base.getChildFile ("Recordings");

        LocklessFolders()
        {
            temporary.createDirectory();
            root.createDirectory();
        }

        /** Kept when the test failed, to be looked at (the test program says where). */
        ~LocklessFolders()
        {
            if (!::testing::Test::HasFailure())
                base.deleteRecursively();
        }

        RecordingRecovery::Folders folders() const { return {temporary, root}; }

        /** A capture its process left behind, 4800 frames at 48 kHz. */
        juce::File leftCapture() const
        {
            const auto file = temporary.getChildFile ("Dravolune recording 1f0c4a2e.wav");
            const auto bytes = testing_support::leftCapture (2, 48000.0, 4800);
            EXPECT_TRUE (file.replaceWithData (bytes.getData(), bytes.getSize()));
            return file;
        }
    };

    /** Every file below folder with its size and its bytes' digest. */
    inline std::map<std::string, std::string> locklessFiles (const juce::File& folder)
    {
        std::map<std::string, std::string> files;

        for (const auto& file : folder.findChildFiles (juce::File::findFiles, true, "*", juce::File::FollowSymlinks::no))
            files[file.getFullPathName().toStdString()] = std::to_string (file.getSize()) + " bytes, md5 " + juce::MD5 (file).toHexString().toStdString();

        return files;
    }

    /** The command that runs a program as the first process of a PID
        namespace of its own, with a /proc of that namespace (as a sandboxed
        host runs): as root, or else through a user namespace of its own.
        Empty where neither works here. */
    inline juce::StringArray ownPidNamespaceCommand()
    {
        const juce::StringArray asRoot{"unshare", "--pid", "--kill-child", "--mount-proc"};
        const juce::StringArray asUser{"unshare", "--user", "--map-root-user", "--pid", "--kill-child", "--mount-proc"};

        for (const auto& command : {asRoot, asUser})
        {
            auto probe = command;
            probe.add ("true");
            juce::ChildProcess child;

            if (!child.start (probe, 0))
                continue;

            if (child.waitForProcessToFinish (60000) && child.getExitCode() == 0)
                return command;

            child.kill();
            child.waitForProcessToFinish (60000);
        }

        return {};
    }

    /** This process's PID namespace (its inode); 0 when it cannot be read. */
    inline ino_t pidNamespaceInode()
    {
        struct stat info
        {
        };

        return ::stat ("/proc/self/ns/pid", &info) == 0 ? info.st_ino : 0;
    }
} // namespace testing_support
