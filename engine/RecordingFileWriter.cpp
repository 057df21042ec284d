#include "engine/RecordingFileWriter.h"

#include "engine/RecordingStreams.h"

/** What the writer shares with its thread: the thread holds it while it
    runs, so that a thread left in a write never reaches the writer. */
struct RecordingFileWriter::Queue
{
    juce::CriticalSection lock;
    juce::Array<std::function<void()>> jobs;
    std::atomic<juce::uint32> abortAfter{0}; // set as the writer goes
    std::atomic<bool> writerGone{false};     // the writer went while a job still ran

    bool shouldAbortWriting() const noexcept
    {
        const auto deadline = abortAfter.load();
        return writerGone.load() || (deadline != 0 && juce::Time::getMillisecondCounter() >= deadline);
    }
};

RecordingFileWriter::RecordingFileWriter()
    : queue (std::make_shared<Queue>())
    , thread ("RecordingFileWriterThread", [q = queue] (const LeavableThread::Control& control)
              { run (*q, control); })
{
    thread.startThread();
}

RecordingFileWriter::~RecordingFileWriter()
{
    // A write in progress may use most of the wait; past that it gives up so
    // that the thread ends inside the wait unless the disk holds the write
    // itself.
    queue->abortAfter.store (juce::Time::getMillisecondCounter() + (juce::uint32) (stopWaitMilliseconds - 500));

    // One held in a stalled disk past the wait goes on until that write
    // returns, then gives up.
    if (!thread.stopOrLeaveBehind (stopWaitMilliseconds))
        queue->writerGone.store (true);

    const juce::ScopedLock sl (queue->lock);
    queue->jobs.clear();
}

void RecordingFileWriter::post (std::function<void()> job)
{
    {
        const juce::ScopedLock sl (queue->lock);
        queue->jobs.add (std::move (job));
    }

    thread.notify();
}

std::function<bool()> RecordingFileWriter::getAbortCheck() const
{
    return [q = queue]
    { return q->shouldAbortWriting(); };
}

void RecordingFileWriter::run (Queue& queue, const LeavableThread::Control& control)
{
    for (;;)
    {
        std::function<void()> job;

        {
            const juce::ScopedLock sl (queue.lock);

            // Asked to exit: the jobs still queued go with the writer.
            if (control.threadShouldExit())
                return;

            if (!queue.jobs.isEmpty())
                job = queue.jobs.removeAndReturn (0);
        }

        if (job)
            job();
        else
            control.wait (-1);
    }
}

//==============================================================================
bool writeTakeFile (std::shared_ptr<juce::AudioBuffer<float>> audio, juce::File file, double sampleRate,
                    const std::function<bool()>& shouldAbort, juce::String* failure)
{
    const auto failWith = [failure] (const juce::String& why)
    {
        if (failure != nullptr)
            *failure = why;

        return false;
    };

    if (audio == nullptr || audio->getNumChannels() <= 0 || sampleRate <= 0.0)
        return failWith ("the take was empty");

    const auto channels = juce::jmin (2, audio->getNumChannels());
    const auto frames = audio->getNumSamples();
    bool complete = true;
    RecordingStreamErrors errors;

    {
        auto stream = RecordingStreams::open (file, RecordingStreams::Kind::take, errors);

        if (stream == nullptr)
            return failWith ("the take file could not be opened (" + errors.message + ")");

        juce::FlacAudioFormat flac;
        std::unique_ptr<juce::AudioFormatWriter> writer (flac.createWriterFor (stream.get(), sampleRate, (unsigned int) channels,
                                                                               16, {}, 0));

        if (writer == nullptr)
            return failWith ("the take file could not be written");

        stream.release(); // owned by the writer

        constexpr int chunk = 65536;

        for (int done = 0; done < frames && complete; done += chunk)
        {
            if (shouldAbort && shouldAbort())
                complete = false;
            else
                complete = writer->writeFromAudioSampleBuffer (*audio, done, juce::jmin (chunk, frames - done)) && !errors.failed;
        }

        // Deleting the writer completes the file; the stream keeps any
        // failure of that last write and flush in errors.
    }

    audio.reset();

    if (errors.failed)
        return failWith ("the take file could not be written to disk (" + errors.message + ")");

    if (!complete)
        return failWith ("the take file could not be written to disk");

    // A file that cannot be opened again (removed meanwhile) or does not read
    // back whole failed as well.
    auto stream = std::make_unique<juce::FileInputStream> (file);

    if (!stream->openedOk())
        return failWith ("the take file could not be read back");

    juce::FlacAudioFormat flac;
    std::unique_ptr<juce::AudioFormatReader> reader (flac.createReaderFor (stream.release(), true));

    if (reader == nullptr || reader->lengthInSamples != frames || (int) reader->numChannels != channels)
        return failWith ("the take file could not be read back whole");

    return true;
}
