#pragma once

#include <juce_core/juce_core.h>

#include <functional>
#include <memory>

/**
    The output streams of the recording files (a pass's temporary capture file
    and the take files), with every error kept.

    A CheckedOutputStream forwards to the file's stream and remembers the first
    failure of any write, seek or flush, its own final flush at destruction
    included (after a flush the file on disk must hold every byte written), in
    a RecordingStreamErrors that outlives it (an audio format
    writer owns the stream and deletes it when it completes the file, so the
    result of that last flush could not be asked afterwards).

    handOver() gives the system every byte written so far without waiting for
    the disk to keep them (no sync), and checks that the file holds them: what
    is written after it (a header's sizes) then states only bytes the file
    holds, however the process ends.

    Tests put a stream of their own between the writer and the file with a
    ScopedOverride (one that fails after so many bytes, say); the program
    itself never installs one.

    Thread contract: a stream is used by one thread at a time. The errors are
    read by the owner once the stream is gone or from the thread writing it.
    Install and remove an override only while no recording file is open.
*/
struct RecordingStreamErrors
{
    bool failed = false;
    juce::String message;            // the system's words for the first failure
    juce::int64 highestPosition = 0; // the file must be at least this long once flushed

    void fail (const juce::String& why)
    {
        if (!failed)
            message = why.isNotEmpty() ? why : juce::String ("write error");

        failed = true;
    }
};

class CheckedOutputStream : public juce::OutputStream
{
public:
    CheckedOutputStream (std::unique_ptr<juce::OutputStream> target, RecordingStreamErrors& errors);
    ~CheckedOutputStream() override;

    void flush() override;
    bool setPosition (juce::int64 position) override;
    juce::int64 getPosition() override;
    bool write (const void* data, size_t numBytes) override;

    /** Hands the bytes written so far to the system, without a sync: false,
        the failure kept, when the file does not hold them all (or an earlier
        write failed). */
    bool handOver();

private:
    void checkStatus();
    void checkFileHoldsWritten();

    std::unique_ptr<juce::OutputStream> target;
    RecordingStreamErrors& errors;
};

namespace RecordingStreams
{
    enum class Kind
    {
        capture, ///< a pass's temporary capture file
        take     ///< a take file
    };

    /** Opens file for writing from its start (a file that exists is emptied
        first); nullptr, with the reason in errors, when it cannot be opened. */
    std::unique_ptr<CheckedOutputStream> open (const juce::File& file, Kind kind, RecordingStreamErrors& errors);

    /** Wraps the opened file stream in one of a test's own. */
    using Wrapper = std::function<std::unique_ptr<juce::OutputStream> (std::unique_ptr<juce::OutputStream> fileStream, Kind)>;

    class ScopedOverride
    {
    public:
        explicit ScopedOverride (Wrapper wrapper);
        ~ScopedOverride();

        ScopedOverride (const ScopedOverride&) = delete;
        ScopedOverride& operator= (const ScopedOverride&) = delete;

    private:
        Wrapper previous;
    };
} // namespace RecordingStreams
