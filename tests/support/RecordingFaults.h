#pragma once

#include "engine/recording/RecordingStreams.h"
#include "engine/recording/RenderThread.h"
#include "engine/recording/TakeMerger.h"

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
    /** A recording file's stream that passes everything on to the file's
        own; the streams of the seams below hold or fail its writes. */
    class PassedOnStream : public juce::OutputStream
    {
    public:
        explicit PassedOnStream (std::unique_ptr<juce::OutputStream> target)
            : file (std::move (target))
        {
        }

        void flush() override { file->flush(); }
        bool setPosition (juce::int64 position) override { return file->setPosition (position); }
        juce::int64 getPosition() override { return file->getPosition(); }
        bool write (const void* data, size_t numBytes) override { return file->write (data, numBytes); }

    protected:
        std::unique_ptr<juce::OutputStream> file;
    };

    /** A recording file stream that takes `limit` bytes and fails every
        write past them, as a full disk does (rewriting bytes the file holds
        already takes none). */
    class FailingAfterStream : public PassedOnStream
    {
    public:
        FailingAfterStream (std::unique_ptr<juce::OutputStream> target, juce::int64 limit)
            : PassedOnStream (std::move (target))
            , remaining (limit)
        {
        }

        bool write (const void* data, size_t numBytes) override
        {
            const auto position = file->getPosition();
            const auto growth = std::max<juce::int64> (0, position + (juce::int64) numBytes - length);

            if (growth > remaining)
            {
                const auto fits = (juce::int64) numBytes - (growth - remaining);

                if (fits > 0)
                    file->write (data, (size_t) fits);

                length = std::max (length, position + std::max<juce::int64> (0, fits));
                remaining = 0;
                return false;
            }

            remaining -= growth;
            length = std::max (length, position + (juce::int64) numBytes);
            return file->write (data, numBytes);
        }

    private:
        juce::int64 remaining;
        juce::int64 length = 0; // the stream starts at an emptied file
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

    /** The test seam over the capture files' streams: each capture file is
        written through a Stream (which holds a write where its disk would
        stall) that shares the seam's Stream::Gate; release() lets every held
        write go on, as does the seam's end. */
    template <typename Stream>
    struct ScopedCaptureStreamSeam
    {
        using Gate = typename Stream::Gate;

        ScopedCaptureStreamSeam()
            : scope ([g = gate] (std::unique_ptr<juce::OutputStream> file, RecordingStreams::Kind kind)
                         -> std::unique_ptr<juce::OutputStream>
                     {
                         if (kind != RecordingStreams::Kind::capture)
                             return file;

                         return std::make_unique<Stream> (std::move (file), g); })
        {
        }

        ~ScopedCaptureStreamSeam() { release(); }

        ScopedCaptureStreamSeam (const ScopedCaptureStreamSeam&) = delete;
        ScopedCaptureStreamSeam& operator= (const ScopedCaptureStreamSeam&) = delete;

        void release()
        {
            gate->open.store (true);
            gate->released.signal();
        }

        std::shared_ptr<Gate> gate = std::make_shared<Gate>();
        RecordingStreams::ScopedOverride scope;
    };

    /** A capture file's stream that holds every write past its first 4096 bytes until its gate opens. */
    class StalledCaptureStream : public PassedOnStream
    {
    public:
        struct Gate
        {
            juce::WaitableEvent entered{true}, released{true};
            std::atomic<bool> open{false};
            std::atomic<int> held{0}; // writes held in the disk right now
        };

        StalledCaptureStream (std::unique_ptr<juce::OutputStream> target, std::shared_ptr<Gate> g)
            : PassedOnStream (std::move (target))
            , gate (std::move (g))
        {
        }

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
        std::shared_ptr<Gate> gate;
    };

    /** Holds every write of the capture files until released, as a stalled disk does. */
    struct ScopedStalledCaptureStreams : ScopedCaptureStreamSeam<StalledCaptureStream>
    {
    };

    /** A capture file's stream that holds its writes past its first 4096
        bytes when it is the first file to get there, until its gate opens or
        for at most holdMs; every other one is written on, the longest counted. */
    class HeldCaptureStream : public PassedOnStream
    {
    public:
        static constexpr int holdMs = 120000;

        struct Gate
        {
            juce::WaitableEvent entered{true}, released{true};
            std::atomic<bool> open{false}, claimed{false};
            std::atomic<int> held{0};                 // writes held in the disk right now
            std::atomic<juce::int64> longestOther{0}; // bytes of the longest other capture file
        };

        HeldCaptureStream (std::unique_ptr<juce::OutputStream> target, std::shared_ptr<Gate> g)
            : PassedOnStream (std::move (target))
            , gate (std::move (g))
        {
        }

        bool write (const void* data, size_t numBytes) override
        {
            if (file->getPosition() >= 4096 && !gate->open.load())
            {
                if (!isHeld && !gate->claimed.exchange (true))
                    isHeld = true;

                if (isHeld)
                {
                    ++gate->held;
                    gate->entered.signal();

                    // Past the bound the disk answers again for good.
                    if (!gate->released.wait (holdMs))
                        gate->open.store (true);

                    --gate->held;
                }
            }

            const auto written = file->write (data, numBytes);

            if (!isHeld)
            {
                const auto length = file->getPosition();
                auto longest = gate->longestOther.load();

                while (length > longest && !gate->longestOther.compare_exchange_weak (longest, length))
                {
                }
            }

            return written;
        }

    private:
        std::shared_ptr<Gate> gate;
        bool isHeld = false;
    };

    /** Holds the writes of one capture file, the first whose writes go past
        its first 4096 bytes, until released (or for at most
        HeldCaptureStream::holdMs), as a disk that stops answering for that
        file does. The other capture files are written on, and the longest of
        them is counted. */
    struct ScopedOneStalledCaptureFile : ScopedCaptureStreamSeam<HeldCaptureStream>
    {
        /** Whether a write is held in the disk right now, and the disk was not let go of. */
        bool isHolding() const { return gate->held.load() > 0 && !gate->open.load(); }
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

    /** The temporary folder and the recordings on one file system with `room`
        bytes left: the capture files and the take files alike grow into that
        room (rewriting bytes a file already holds takes none), and once it is
        used up every write that grows a file fails as a full disk's does,
        leaving on the disk what fitted (the last frame may be cut short). */
    struct ScopedFillingDisk
    {
        struct Disk
        {
            std::atomic<juce::int64> room{0};
            std::atomic<juce::int64> largestCapture{0}; // the bytes of the longest capture file written
        };

        class Stream : public PassedOnStream
        {
        public:
            Stream (std::unique_ptr<juce::OutputStream> target, std::shared_ptr<Disk> d, bool capture)
                : PassedOnStream (std::move (target))
                , disk (std::move (d))
                , isCapture (capture)
            {
            }

            bool write (const void* data, size_t numBytes) override
            {
                const auto position = file->getPosition();
                const auto growth = std::max<juce::int64> (0, position + (juce::int64) numBytes - length);
                auto left = disk->room.load();
                juce::int64 granted = 0;

                do
                    granted = std::min (left, growth);
                while (!disk->room.compare_exchange_weak (left, left - granted));

                const auto fits = (juce::int64) numBytes - (growth - granted);

                if (fits > 0 && !file->write (data, (size_t) fits))
                    return false;

                length = std::max (length, position + std::max<juce::int64> (0, fits));

                if (isCapture)
                {
                    auto largest = disk->largestCapture.load();

                    while (length > largest && !disk->largestCapture.compare_exchange_weak (largest, length))
                    {
                    }
                }

                return fits == (juce::int64) numBytes;
            }

        private:
            std::shared_ptr<Disk> disk;
            const bool isCapture;
            juce::int64 length = 0; // the stream starts at an emptied file
        };

        explicit ScopedFillingDisk (juce::int64 bytes)
            : disk (std::make_shared<Disk>())
            , scope ([d = disk] (std::unique_ptr<juce::OutputStream> file, RecordingStreams::Kind kind) -> std::unique_ptr<juce::OutputStream>
                     { return std::make_unique<Stream> (std::move (file), d, kind == RecordingStreams::Kind::capture); })
        {
            disk->room.store (bytes);
        }

        std::shared_ptr<Disk> disk;
        RecordingStreams::ScopedOverride scope;
    };

    /** Points the system's temporary folder (TMPDIR) at `folder`, made if needed. */
    struct ScopedTemporaryFolder
    {
        explicit ScopedTemporaryFolder (const juce::File& folder)
        {
            folder.createDirectory();

            if (const char* value = std::getenv ("TMPDIR"))
                previous = value;

            ::setenv ("TMPDIR", folder.getFullPathName().toRawUTF8(), 1);
        }

        ~ScopedTemporaryFolder()
        {
            if (previous.has_value())
                ::setenv ("TMPDIR", previous->c_str(), 1);
            else
                ::unsetenv ("TMPDIR");
        }

        std::optional<std::string> previous;
    };

    /** Holds the render thread (the take renders) in a job of its own until released (or destroyed). */
    struct ScopedHeldRenderThread
    {
        explicit ScopedHeldRenderThread (RenderThread& thread)
        {
            thread.addJob ([open = released] (int)
                           { open->wait (60000); },
                           0);
        }

        ~ScopedHeldRenderThread() { release(); }

        ScopedHeldRenderThread (const ScopedHeldRenderThread&) = delete;
        ScopedHeldRenderThread& operator= (const ScopedHeldRenderThread&) = delete;

        void release() { released->signal(); }

        std::shared_ptr<juce::WaitableEvent> released = std::make_shared<juce::WaitableEvent> (true);
    };

    /** Every take render fails for lack of memory at its first allocation while this lives. */
    using ScopedTakeRenderOutOfMemory = TakeMerger::ScopedOutOfMemory;
} // namespace testing_support
