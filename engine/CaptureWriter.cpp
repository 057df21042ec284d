/*
 * Streams one recording pass into a 16-bit WAV file through a two-channel ring buffer indexed by a
 * juce::AbstractFifo. push() copies blocks into storage on the producer's thread, and the object's
 * own thread calls drain() every drainPeriodMs while a file is open, writing what is ready under
 * fileLock. open() must come before push() accepts anything. close() stops accepting, writes the
 * remainder on the caller's thread, completes the file by deleting the writer and reads it back to
 * check its length. Only the first failure is kept, and getFailureMessage() turns it into text.
 */
#include "engine/CaptureWriter.h"

#include <cmath>

CaptureWriter::CaptureWriter()
    : juce::Thread ("Audio Writer Thread")
{
    startThread();
}

CaptureWriter::~CaptureWriter()
{
    // Refusing blocks first means nothing enters the FIFO while the thread stops and the file is
    // completed.
    accepting.store (false);
    // Generous: the writer leaves as soon as it runs, but a loaded machine may
    // not run it for a while, and killing it by force could leave a file open.
    stopThread (10000);

    const juce::ScopedLock sl (fileLock);
    closeFile();
}

void CaptureWriter::fail (Failure why) noexcept
{
    // The exchange stores why only while the failure is still none, so the first cause wins and
    // later calls change nothing.
    auto expected = Failure::none;
    failure.compare_exchange_strong (expected, why, std::memory_order_acq_rel);
}

bool CaptureWriter::open (const juce::File& target, double sampleRate, int channels)
{
    // Cleared before taking the lock, so push() refuses blocks while the previous file is closed
    // and the FIFO is reset.
    accepting.store (false);
    const juce::ScopedLock sl (fileLock);
    closeFile();

    // A failure from the previous pass is cleared here, so hasFailed() is false again unless this
    // open fails.
    failure.store (Failure::none);
    framesWritten.store (0);
    streamErrors = {};
    writeError = {};
    file = target;

    // Example: at 48000 Hz, ceil(2.0 * 48000) + 1 gives 96001 slots; the FIFO holds one fewer than
    // its size, so getCapacityFrames() is 96000.
    const auto rate = sampleRate > 0.0 ? sampleRate : 44100.0;
    const auto capacity = static_cast<int> (std::ceil (bufferSeconds * rate)) + 1;

    try
    {
        // Reallocation happens only when the capacity changes, so reopening at the same rate
        // allocates nothing. Storage always has two channels because push() copies both.
        if (storage.getNumSamples() != capacity)
        {
            storage.setSize (2, capacity);
            fifo.setTotalSize (capacity);
        }
    }
    catch (const std::bad_alloc&)
    {
        // setSize can throw bad_alloc; the pass then fails with noMemory before any file is
        // touched.
        fail (Failure::noMemory);
        return false;
    }

    // Discards frames left over from the previous pass.
    fifo.reset();

    auto stream = RecordingStreams::open (file, RecordingStreams::Kind::capture, streamErrors);

    if (stream == nullptr)
    {
        writeError = streamErrors.message;
        fail (Failure::cannotOpen);
        return false;
    }

    juce::WavAudioFormat wav;
    // The channel count is clamped to 1 or 2; writing the header can also set streamErrors, which
    // is checked next.
    writer.reset (wav.createWriterFor (stream.get(), rate, (unsigned int) juce::jlimit (1, 2, channels), 16, {}, 0));

    if (writer == nullptr || streamErrors.failed)
    {
        if (writer != nullptr)
            writer.reset(); // owns the stream
        else
            stream.reset();

        writeError = streamErrors.message;
        fail (Failure::cannotOpen);
        return false;
    }

    stream.release(); // owned by the writer now

    // isOpen makes run() wait drainPeriodMs instead of indefinitely; notify() wakes it from that
    // indefinite wait.
    isOpen.store (true);
    accepting.store (true);
    notify();
    return true;
}

bool CaptureWriter::push (const float* const* channels, int frames, Wait wait) noexcept
{
    // An empty block succeeds unless the capture has already failed, and it leaves the FIFO
    // untouched.
    if (frames <= 0)
        return !hasFailed();

    // A block longer than the whole FIFO could never fit, so it fails at once instead of waiting.
    if (hasFailed() || !accepting.load (std::memory_order_acquire) || frames > getCapacityFrames())
    {
        fail (Failure::fellBehind);
        return false;
    }

    if (fifo.getFreeSpace() < frames)
    {
        if (wait == Wait::never)
        {
            // Waiting is not allowed in real time, and a silent gap in the
            // take is worse than no take: the capture ends here.
            fail (Failure::fellBehind);
            return false;
        }

        // Offline, the wait is bounded at maximumWaitMs (10 s) from now.
        const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) maximumWaitMs;

        // Polls every millisecond while drain() frees room; a failure set by drain() ends the wait
        // early.
        while (fifo.getFreeSpace() < frames)
        {
            if (hasFailed())
                return false;

            if (juce::Time::getMillisecondCounter() > deadline)
            {
                fail (Failure::fellBehind);
                return false;
            }

            juce::Thread::sleep (1);
        }
    }

    int start1 = 0, size1 = 0, start2 = 0, size2 = 0;
    // The region can wrap. With 96001 slots, a write index of 95990 and 20 frames, the result is
    // size1 11 at 95990 and size2 9 at 0.
    fifo.prepareToWrite (frames, start1, size1, start2, size2);

    // Both channel pointers are read even for a mono file, so the caller must supply two.
    for (int c = 0; c < 2; ++c)
    {
        const auto* source = channels[c];

        if (size1 > 0)
            storage.copyFrom (c, start1, source, size1);

        if (size2 > 0)
            storage.copyFrom (c, start2, source + size1, size2);
    }

    // Publishes the frames to drain() only after both channels are copied.
    fifo.finishedWrite (size1 + size2);
    return true;
}

void CaptureWriter::drain()
{
    // The lock is held for the whole drain, so open() and close() cannot swap the writer
    // mid-write.
    const juce::ScopedLock sl (fileLock);

    for (;;)
    {
        // Loops until the FIFO is empty, so frames pushed during a write are taken in the same
        // call.
        const auto ready = fifo.getNumReady();

        if (ready <= 0)
            return;

        int start1 = 0, size1 = 0, start2 = 0, size2 = 0;
        fifo.prepareToRead (ready, start1, size1, start2, size2);

        const auto writePart = [this] (int start, int size)
        {
            if (size <= 0)
                return true;

            if (writer == nullptr || hasFailed())
                return false;

            // The writer takes only its own channel count from parts, so a mono file writes
            // channel 0 alone.
            const float* parts[2]{storage.getReadPointer (0, start), storage.getReadPointer (1, start)};

            if (!writer->writeFromFloatArrays (parts, (int) writer->getNumChannels(), size) || streamErrors.failed)
                return false;

            // Only successfully written frames are counted; close() compares this count with the
            // file's length.
            framesWritten.fetch_add (size);
            return true;
        };

        const auto ok = writePart (start1, size1) && writePart (start2, size2);
        // Frames are released even when writing failed, so the FIFO keeps emptying; those frames
        // are lost.
        fifo.finishedRead (size1 + size2);

        // Records only the first write failure. With no writer (no file open), frames are
        // discarded without a failure.
        if (!ok && writer != nullptr && !hasFailed())
        {
            writeError = streamErrors.message;
            fail (Failure::writeFailed);
        }
    }
}

void CaptureWriter::closeFile()
{
    if (writer == nullptr)
        return;

    // Deleting the writer completes the header and flushes the stream; the
    // stream keeps any failure of that in streamErrors.
    writer.reset();

    // A failure while completing the file is recorded only if nothing failed earlier.
    if (streamErrors.failed && !hasFailed())
    {
        writeError = streamErrors.message;
        fail (Failure::writeFailed);
    }
}

bool CaptureWriter::close()
{
    accepting.store (false);

    {
        // Cleared under fileLock; after its next drain, run() then waits until notified instead of
        // polling.
        const juce::ScopedLock sl (fileLock);
        isOpen.store (false);
    }

    // What is still buffered goes out now, on this thread.
    drain();

    const juce::ScopedLock sl (fileLock);
    // Notes whether there was a file to check, before closeFile() drops the writer.
    const auto wasOpen = writer != nullptr;
    closeFile();

    if (wasOpen && !hasFailed())
    {
        // The file must read back as long as the input that reached it.
        juce::WavAudioFormat wav;
        // The second argument lets the reader delete the stream if opening fails. A missing
        // reader, or a length differing from framesWritten, counts as a write failure.
        std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (new juce::FileInputStream (file), true));

        if (reader == nullptr || reader->lengthInSamples != framesWritten.load())
        {
            writeError = "the file is shorter than what was recorded";
            fail (Failure::writeFailed);
        }
    }

    return !hasFailed();
}

juce::String CaptureWriter::getFailureMessage() const
{
    juce::String detail;

    {
        const juce::ScopedLock sl (fileLock);
        // writeError is set under fileLock by drain(), open() and close(), so it is copied under
        // the same lock.
        detail = writeError;
    }

    // Only cannotOpen and writeFailed append the system detail, as in "... written to disk
    // (detail)".
    const auto withDetail = [&detail] (const juce::String& text)
    { return detail.isNotEmpty() ? text + " (" + detail + ")" : text; };

    switch (getFailure())
    {
        case Failure::none:
            return {};
        case Failure::cannotOpen:
            return withDetail ("the temporary recording file could not be created");
        case Failure::writeFailed:
            return withDetail ("the recording could not be written to disk");
        case Failure::fellBehind:
            return "the disk could not keep up with the recording";
        case Failure::noMemory:
            return "there was not enough memory to record";
    }

    return {};
}

void CaptureWriter::run()
{
    while (!threadShouldExit())
    {
        drain();
        // A wait of -1 sleeps until notify(), which open() and stopping the thread both send.
        wait (isOpen.load() ? drainPeriodMs : -1);
    }
}
