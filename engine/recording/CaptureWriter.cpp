#include "engine/recording/CaptureWriter.h"

#include "engine/recording/CaptureWriterThread.h"
#include "engine/recording/RecordingOwnership.h"

#include <algorithm>
#include <cmath>

/** The pass as its owner and the writer thread share it. */
class CaptureWriter::Pass : public CaptureWriterThread::Client
{
public:
    bool open (const juce::File& file, double sampleRate, int channels);
    void requestClose (std::function<bool()> hasLetGo);
    bool waitUntilClosed (int timeoutMs) { return closed.load() || closedEvent.wait (timeoutMs); }
    void abandon (FileAfterwards afterwards);

    bool beginUse() noexcept;
    void endUse() noexcept { users.fetch_sub (1); }
    bool push (const float* const* channels, int frames, Wait wait) noexcept;

    /** More than half of the FIFO waits for the disk. */
    bool isBehind() const noexcept { return fifo.getNumReady() > fifo.getTotalSize() / 2; }

    juce::String getFailureMessage() const;
    std::shared_ptr<RecordingOwnership> getFileHold() const { return fileHold; }
    bool hasFailed() const noexcept { return failure.load (std::memory_order_acquire) != Failure::none; }
    int getCapacityFrames() const noexcept { return fifo.getTotalSize() - 1; }

    // CaptureWriterThread::Client
    bool service() override;
    bool isAbandoned() const noexcept override { return abandoned.load (std::memory_order_acquire); }
    bool isDone() const noexcept override { return done.load (std::memory_order_acquire); }

    juce::AbstractFifo fifo{1};
    juce::AudioBuffer<float> storage;

    std::atomic<bool> accepting{false}, openPending{false}, closeRequested{false}, closed{true};
    std::atomic<bool> closing{false}, failedClosing{false}; // requestClose() was called; the failure came after it
    std::atomic<bool> abandoned{false}, removeFile{false}, done{false};
    std::atomic<int> users{0};
    std::atomic<Failure> failure{Failure::none};
    std::atomic<juce::int64> framesWritten{0}, keptFrames{0};

private:
    void openFile();
    void drain();
    void stateFramesWritten();
    void finishFile();
    void fail (Failure why) noexcept;
    void failFile (Failure why);
    void closeWriter();

    juce::WaitableEvent roomMade, closedEvent{true};
    std::function<bool()> letGo; // set before closeRequested, read by the writer thread after it

    // Writer thread only (the owner's while the pass is closed and not abandoned).
    std::shared_ptr<RecordingOwnership> fileHold; // the process's hold on the file, from its creation until it is removed or let go of
    RecordingStreamErrors streamErrors;
    std::unique_ptr<juce::AudioFormatWriter> writer;
    CheckedOutputStream* fileStream = nullptr; // the file's stream, owned by the writer
    juce::File file;
    double rate = 44100.0;
    int channelCount = 2;
    juce::int64 dataStart = 0, framesOffered = 0;
    juce::int64 framesStated = 0; // the frames the file's header states
    juce::uint32 statedAt = 0;    // when the header was last written
    bool fileFailed = false;
    juce::String writeError; // set by the writer thread before the failure is stored
};

//==============================================================================
CaptureWriter::CaptureWriter()
    : writerThread (CaptureWriterThread::getInstance())
    , pass (std::make_shared<Pass>())
{
    writerThread->add (pass);
}

CaptureWriter::~CaptureWriter()
{
    // Never waits for the disk: the writer thread completes a file still
    // open (a pass alive at shutdown, its take dropped anyway) and frees the
    // pass once its disk work returns.
    if (!abandoned)
        abandon (FileAfterwards::kept);
}

void CaptureWriter::abandon (FileAfterwards file)
{
    if (std::exchange (abandoned, true))
        return;

    pass->abandon (file);
    CaptureWriterThread::wake();
}

bool CaptureWriter::open (const juce::File& file, double sampleRate, int channels)
{
    if (!pass->open (file, sampleRate, channels))
        return false;

    CaptureWriterThread::wake();
    return true;
}

void CaptureWriter::requestClose (std::function<bool()> hasLetGo)
{
    pass->requestClose (std::move (hasLetGo));
}

bool CaptureWriter::waitUntilClosed (int timeoutMs) { return pass->waitUntilClosed (timeoutMs); }
bool CaptureWriter::isClosed() const noexcept { return pass->closed.load (std::memory_order_acquire); }
bool CaptureWriter::beginUse() noexcept { return pass->beginUse(); }
void CaptureWriter::endUse() noexcept { pass->endUse(); }
bool CaptureWriter::hasFailed() const noexcept { return pass->hasFailed(); }
bool CaptureWriter::failedWhileClosing() const noexcept { return pass->failedClosing.load (std::memory_order_acquire); }
CaptureWriter::Failure CaptureWriter::getFailure() const noexcept { return pass->failure.load (std::memory_order_acquire); }
juce::String CaptureWriter::getFailureMessage() const { return pass->getFailureMessage(); }
juce::int64 CaptureWriter::getFramesWritten() const noexcept { return pass->framesWritten.load(); }
juce::int64 CaptureWriter::getKeptFrames() const noexcept { return pass->keptFrames.load(); }
std::shared_ptr<RecordingOwnership> CaptureWriter::getFileHold() const { return pass->getFileHold(); }
int CaptureWriter::getCapacityFrames() const noexcept { return pass->getCapacityFrames(); }

bool CaptureWriter::push (const float* const* channels, int frames, Wait wait) noexcept
{
    const auto kept = pass->push (channels, frames, wait);

    // The writer thread may be held in another pass's disk: the message
    // thread looks (a flag, nothing more, in real time).
    if (pass->isBehind())
        writerThread->requestRescue();

    return kept;
}

bool CaptureWriter::close()
{
    requestClose();

    if (!waitUntilClosed (maximumCloseWaitMs))
        return false;

    return !hasFailed();
}

//==============================================================================
// The pass

void CaptureWriter::Pass::fail (Failure why) noexcept
{
    auto expected = Failure::none;

    if (failure.compare_exchange_strong (expected, why, std::memory_order_acq_rel) && closing.load())
        failedClosing.store (true, std::memory_order_release);
}

void CaptureWriter::Pass::failFile (Failure why)
{
    fileFailed = true;

    if (!hasFailed())
        writeError = streamErrors.message;

    fail (why);
    roomMade.signal(); // an offline push waiting for room gives up
}

bool CaptureWriter::Pass::open (const juce::File& target, double sampleRate, int channels)
{
    // Only a closed pass opens again: the writer thread no longer touches
    // the members set here.
    if (!closed.load())
    {
        requestClose ({});

        if (!waitUntilClosed (maximumCloseWaitMs))
            return false;
    }

    failure.store (Failure::none);
    closing.store (false);
    failedClosing.store (false);
    framesWritten.store (0);
    keptFrames.store (0);
    framesOffered = 0;
    fileFailed = false;
    writeError = {};
    file = target;
    rate = sampleRate > 0.0 ? sampleRate : 44100.0;
    channelCount = juce::jlimit (1, 2, channels);
    letGo = {};
    closeRequested.store (false);

    const auto capacity = static_cast<int> (std::ceil (bufferSeconds * rate)) + 1;

    try
    {
        if (storage.getNumSamples() != capacity)
        {
            storage.setSize (2, capacity);
            fifo.setTotalSize (capacity);
        }
    }
    catch (const std::bad_alloc&)
    {
        fail (Failure::noMemory);
        return false;
    }

    fifo.reset();
    closedEvent.reset();
    closed.store (false);
    openPending.store (true);
    accepting.store (true);
    return true;
}

bool CaptureWriter::Pass::beginUse() noexcept
{
    // Announce the use, then look at the flag: requestClose() clears the flag
    // before it looks at the users, so one of the two sees the other.
    users.fetch_add (1);

    if (accepting.load())
        return true;

    users.fetch_sub (1);
    return false;
}

bool CaptureWriter::Pass::push (const float* const* channels, int frames, Wait wait) noexcept
{
    if (frames <= 0)
        return !hasFailed();

    // A block that announced its use (beginUse()) before the pass began
    // closing is still written: the writer thread completes the file only
    // once no block uses it.
    if (hasFailed() || closed.load (std::memory_order_acquire) || frames > getCapacityFrames())
    {
        fail (Failure::fellBehind);
        return false;
    }

    if (fifo.getFreeSpace() < frames)
    {
        if (wait == Wait::never)
        {
            // Waiting is not allowed in real time: the capture ends here, and
            // the pass keeps what reached the FIFO before this block.
            fail (Failure::fellBehind);
            return false;
        }

        // Offline: the host waits for this block anyway. The writer thread
        // signals each time it makes room, and goes on emptying the FIFO of a
        // pass that is closing: it completes the file only once this block's
        // use has ended (beginUse()), so a close asked for meanwhile waits
        // for the block rather than cutting it off. Only a failure, or a disk
        // that makes no room within the bound, ends the wait.
        const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) maximumWaitMs;

        while (fifo.getFreeSpace() < frames)
        {
            if (hasFailed() || abandoned.load())
                return false;

            if (closed.load (std::memory_order_acquire))
            {
                // A block pushed without announcing its use met the close.
                fail (Failure::fellBehind);
                return false;
            }

            const auto now = juce::Time::getMillisecondCounter();

            if (now >= deadline)
            {
                fail (Failure::fellBehind);
                return false;
            }

            // Another pass's stalled disk may hold the writer thread: this
            // one moves on without it after a while.
            CaptureWriterThread::wake();
            CaptureWriterThread::rescueStalledWrites();
            roomMade.wait (juce::jmin (100, (int) (deadline - now)));
        }
    }

    int start1 = 0, size1 = 0, start2 = 0, size2 = 0;
    fifo.prepareToWrite (frames, start1, size1, start2, size2);

    for (int c = 0; c < 2; ++c)
    {
        const auto* source = channels[c];

        if (size1 > 0)
            storage.copyFrom (c, start1, source, size1);

        if (size2 > 0)
            storage.copyFrom (c, start2, source + size1, size2);
    }

    fifo.finishedWrite (size1 + size2);
    return true;
}

void CaptureWriter::Pass::requestClose (std::function<bool()> hasLetGo)
{
    if (closed.load() || closeRequested.load())
        return;

    closing.store (true);
    accepting.store (false);
    letGo = std::move (hasLetGo);
    closeRequested.store (true, std::memory_order_release);

    // An offline push waiting for room goes on waiting: the writer thread
    // writes out what is buffered (making room) and closes after the block.
    CaptureWriterThread::wake();
}

void CaptureWriter::Pass::abandon (FileAfterwards afterwards)
{
    accepting.store (false);
    removeFile.store (afterwards == FileAfterwards::removed);
    abandoned.store (true, std::memory_order_release);
    roomMade.signal();
}

//==============================================================================
// Writer thread

void CaptureWriter::Pass::openFile()
{
    streamErrors = {};

    // A pass opened again empties its own file: it goes, and a new one is made.
    if (fileHold != nullptr)
    {
        if (fileHold->stillNames (file))
            file.deleteFile();

        fileHold.reset();
    }

    // Made here and held before a byte is written, so that no other
    // process's recovery takes it while this one records into it; nothing
    // already at its name (a link, a file) is followed or reused.
    juce::String createFailure;
    fileHold = RecordingOwnership::createHeld (file, createFailure);

    if (fileHold == nullptr)
    {
        streamErrors.fail (createFailure);
        failFile (Failure::cannotOpen);
        return;
    }

    auto stream = RecordingStreams::open (file, RecordingStreams::Kind::capture, streamErrors);

    if (stream == nullptr)
    {
        failFile (Failure::cannotOpen);
        return;
    }

    // A writer made owns the stream from then on, whether its header could
    // be written or not (a full disk): the stream is deleted once, by it.
    juce::WavAudioFormat wav;
    auto* const out = stream.get();
    writer.reset (wav.createWriterFor (out, rate, (unsigned int) channelCount, 16, {}, 0));

    if (writer != nullptr)
        stream.release();

    if (writer == nullptr || streamErrors.failed)
    {
        writer.reset();
        stream.reset();
        failFile (Failure::cannotOpen);
        return;
    }

    // The header is written: the audio starts here. It reaches the disk at
    // once, so that a process that ends before the pass's first frames do
    // leaves a capture the next start knows for an empty one of its own (and
    // removes), not an empty file that could be anybody's.
    dataStart = out->getPosition();
    out->flush();
    fileStream = out;
    framesStated = 0;
    statedAt = juce::Time::getMillisecondCounter();
}

void CaptureWriter::Pass::drain()
{
    for (;;)
    {
        // The frames written so far (the last round's, or those of an
        // earlier cycle not stated yet), once it is time.
        stateFramesWritten();

        const auto ready = fifo.getNumReady();

        if (ready <= 0)
            return;

        int start1 = 0, size1 = 0, start2 = 0, size2 = 0;
        fifo.prepareToRead (ready, start1, size1, start2, size2);

        // After a failure of the capture itself (a full FIFO) what is
        // buffered is still good and goes out; after one of the file,
        // nothing more is written.
        const auto writePart = [this] (int start, int size)
        {
            if (size <= 0)
                return true;

            if (writer == nullptr || fileFailed)
                return false;

            const float* parts[2]{storage.getReadPointer (0, start), storage.getReadPointer (1, start)};
            framesOffered += size; // a write that fails may still leave its first frames on the disk

            if (!writer->writeFromFloatArrays (parts, (int) writer->getNumChannels(), size) || streamErrors.failed)
                return false;

            framesWritten.fetch_add (size);
            return true;
        };

        const auto ok = writePart (start1, size1) && writePart (start2, size2);
        fifo.finishedRead (size1 + size2);
        roomMade.signal();

        if (!ok && writer != nullptr && !fileFailed)
            failFile (Failure::writeFailed);
    }
}

void CaptureWriter::Pass::stateFramesWritten()
{
    const auto frames = framesWritten.load();

    if (writer == nullptr || fileFailed || frames == framesStated || juce::Time::getMillisecondCounter() - statedAt < (juce::uint32) headerPeriodMs)
        return;

    // The frames reach the file first, then the header that states them
    // (the framework's writer rewrites it for the frames it was given, and
    // goes back to the end): however the process ends, the file holds at
    // least what its header states, and another program reads that much.
    if (!fileStream->handOver() || !writer->flush() || !fileStream->handOver())
    {
        failFile (Failure::writeFailed);
        return;
    }

    framesStated = frames;
    statedAt = juce::Time::getMillisecondCounter();
}

void CaptureWriter::Pass::closeWriter()
{
    if (writer == nullptr)
        return;

    // The frames reach the file before the header that states them: a file
    // that did not take them all keeps the header it had.
    if (!fileFailed && !fileStream->handOver())
        failFile (Failure::writeFailed);

    // Deleting the writer completes the header and flushes the stream; the
    // stream keeps any failure of that in streamErrors.
    fileStream = nullptr;
    writer.reset();

    if (streamErrors.failed && !fileFailed)
        failFile (Failure::writeFailed);
}

void CaptureWriter::Pass::finishFile()
{
    drain();

    const auto wasOpen = writer != nullptr;
    closeWriter();

    juce::int64 kept = 0;

    if (wasOpen && !fileFailed)
    {
        // The file must read back as long as the input that reached it.
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (new juce::FileInputStream (file), true));

        if (reader == nullptr || reader->lengthInSamples != framesWritten.load())
        {
            fileFailed = true;

            if (!hasFailed())
                writeError = "the file is shorter than what was recorded";

            fail (Failure::writeFailed);
        }
        else
        {
            kept = framesWritten.load();
        }
    }

    if (wasOpen && fileFailed)
    {
        // The frames that reached the disk before the failure: the header may
        // not say so, the file's length does.
        const auto bytesPerFrame = (juce::int64) channelCount * 2;
        const auto onDisk = std::max<juce::int64> (0, file.getSize() - dataStart) / bytesPerFrame;
        kept = std::min (framesOffered, onDisk);
    }

    // A pass that kept nothing leaves nothing: its file goes now, at its
    // stop, whatever holds up the jobs that follow (a recordings folder that
    // does not answer), then the hold.
    if (kept <= 0 && fileHold != nullptr)
    {
        if (fileHold->stillNames (file))
            file.deleteFile();

        fileHold.reset();
    }

    keptFrames.store (kept);
    accepting.store (false);
    closed.store (true, std::memory_order_release);
    closedEvent.signal();
    roomMade.signal();
}

juce::String CaptureWriter::Pass::getFailureMessage() const
{
    const auto withDetail = [this] (const juce::String& text)
    { return writeError.isNotEmpty() ? text + " (" + writeError + ")" : text; };

    switch (failure.load (std::memory_order_acquire))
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

bool CaptureWriter::Pass::service()
{
    if (abandoned.load (std::memory_order_acquire))
    {
        // Its owner went (no block uses it any more): what is buffered goes
        // out, a file still open is completed (a file never opened is not
        // made now), and the file is removed when the owner said so.
        openPending.store (false);

        if (!closed.load())
            finishFile();

        if (removeFile.load() && file != juce::File() && fileHold != nullptr && fileHold->stillNames (file))
            file.deleteFile();

        // The hold goes after the file; a file kept is held on by whoever
        // it was handed to, or left to the next start's recovery.
        fileHold.reset();
        done.store (true, std::memory_order_release);
        return false;
    }

    if (openPending.exchange (false, std::memory_order_acq_rel))
        openFile();

    drain();

    if (closeRequested.load (std::memory_order_acquire) && !closed.load() && users.load() == 0 && (!letGo || letGo()))
    {
        closeRequested.store (false);
        finishFile();
    }

    return !closed.load();
}
