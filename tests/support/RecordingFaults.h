#pragma once

#include "engine/RecordingStreams.h"

#include <algorithm>
#include <atomic>
#include <memory>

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
} // namespace testing_support
