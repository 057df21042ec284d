#pragma once

#include "engine/RecordingStreams.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <memory>
#include <optional>
#include <signal.h>
#include <string>
#include <sys/resource.h>

namespace testing_support
{
    /** A recording file stream that accepts `limit` bytes and fails every write after them, as a full disk does. */
    class FailingAfterStream : public juce::OutputStream
    {
    public:
        FailingAfterStream (std::unique_ptr<juce::OutputStream> target, juce::int64 limit)
            : file (std::move (target))
            , remaining (limit)
        {
        }

        void flush() override { file->flush(); }
        bool setPosition (juce::int64 position) override { return file->setPosition (position); }
        juce::int64 getPosition() override { return file->getPosition(); }

        bool write (const void* data, size_t numBytes) override
        {
            if ((juce::int64) numBytes > remaining)
            {
                file->write (data, (size_t) std::max<juce::int64> (0, remaining));
                remaining = 0;
                return false;
            }

            remaining -= (juce::int64) numBytes;
            return file->write (data, numBytes);
        }

    private:
        std::unique_ptr<juce::OutputStream> file;
        juce::int64 remaining;
    };

    /** Every recording stream of one kind fails after `limit` bytes while it is installed. */
    struct ScopedFailingRecordingStreams
    {
        ScopedFailingRecordingStreams (RecordingStreams::Kind failingKind, juce::int64 limit)
            : scope ([failingKind, limit] (std::unique_ptr<juce::OutputStream> file, RecordingStreams::Kind kind)
                         -> std::unique_ptr<juce::OutputStream>
                     {
                         if (kind != failingKind)
                             return file;

                         return std::make_unique<FailingAfterStream> (std::move (file), limit); })
        {
        }

        RecordingStreams::ScopedOverride scope;
    };

    /** Holds every write of the capture files until released, as a stalled disk does. */
    struct ScopedStalledCaptureStreams
    {
        struct Gate
        {
            juce::WaitableEvent entered{true}, released{true};
            std::atomic<bool> open{false};
            std::atomic<int> held{0}; // writes held in the disk right now
        };

        class StalledStream : public juce::OutputStream
        {
        public:
            StalledStream (std::unique_ptr<juce::OutputStream> target, std::shared_ptr<Gate> g)
                : file (std::move (target))
                , gate (std::move (g))
            {
            }

            void flush() override { file->flush(); }
            bool setPosition (juce::int64 position) override { return file->setPosition (position); }
            juce::int64 getPosition() override { return file->getPosition(); }

            bool write (const void* data, size_t numBytes) override
            {
                // The header written as the file opens passes, and a little
                // audio; then the disk stalls.
                if (file->getPosition() >= 4096 && !gate->open.load())
                {
                    ++gate->held;
                    gate->entered.signal();
                    gate->released.wait (20000);
                    --gate->held;
                }

                return file->write (data, numBytes);
            }

        private:
            std::unique_ptr<juce::OutputStream> file;
            std::shared_ptr<Gate> gate;
        };

        ScopedStalledCaptureStreams()
            : scope ([g = gate] (std::unique_ptr<juce::OutputStream> file, RecordingStreams::Kind kind)
                         -> std::unique_ptr<juce::OutputStream>
                     {
                         if (kind != RecordingStreams::Kind::capture)
                             return file;

                         return std::make_unique<StalledStream> (std::move (file), g); })
        {
        }

        ~ScopedStalledCaptureStreams() { release(); }

        void release()
        {
            gate->open.store (true);
            gate->released.signal();
        }

        std::shared_ptr<Gate> gate = std::make_shared<Gate>();
        RecordingStreams::ScopedOverride scope;
    };
    /** The process may not write a file beyond `bytes` while it lives; a write past it fails with EFBIG. */
    struct ScopedRecordingFileSizeLimit
    {
        explicit ScopedRecordingFileSizeLimit (rlim_t bytes)
        {
            previousHandler = ::signal (SIGXFSZ, SIG_IGN);
            ::getrlimit (RLIMIT_FSIZE, &previous);
            rlimit limited = previous;
            limited.rlim_cur = bytes;
            ::setrlimit (RLIMIT_FSIZE, &limited);
        }

        ~ScopedRecordingFileSizeLimit()
        {
            ::setrlimit (RLIMIT_FSIZE, &previous);
            ::signal (SIGXFSZ, previousHandler);
        }

        rlimit previous{};
        void (*previousHandler) (int) = nullptr;
    };

    /** Points the system's temporary folder (TMPDIR) at a path below a plain file, where nothing can be created. */
    struct ScopedUnwritableTemporaryFolder
    {
        ScopedUnwritableTemporaryFolder()
        {
            blocker.getFile().replaceWithText ("a file, not a folder");

            if (const char* value = std::getenv ("TMPDIR"))
                previous = value;

            ::setenv ("TMPDIR", blocker.getFile().getChildFile ("tmp").getFullPathName().toRawUTF8(), 1);
        }

        ~ScopedUnwritableTemporaryFolder()
        {
            if (previous.has_value())
                ::setenv ("TMPDIR", previous->c_str(), 1);
            else
                ::unsetenv ("TMPDIR");
        }

        juce::TemporaryFile blocker;
        std::optional<std::string> previous;
    };

    /** Every take file (and every copy into the recordings folder) goes to a
        disk with no room left: each write fails as a full file system's does
        ("No space left on device"), whatever the file's size. */
    struct ScopedFullRecordingsDisk
    {
        ScopedFullRecordingsDisk()
            : scope ([] (std::unique_ptr<juce::OutputStream> file, RecordingStreams::Kind kind) -> std::unique_ptr<juce::OutputStream>
                     {
                         if (kind != RecordingStreams::Kind::take)
                             return file;

                         return std::make_unique<juce::FileOutputStream> (juce::File ("/dev/full")); })
        {
        }

        RecordingStreams::ScopedOverride scope;
    };
} // namespace testing_support
