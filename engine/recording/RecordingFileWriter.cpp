#include "engine/recording/RecordingFileWriter.h"

#include "engine/recording/RecordingStreams.h"

/** What the writer shares with its thread: the thread holds it while it
    runs, so that a thread left in a write never reaches the writer. */
struct RecordingFileWriter::Queue
{
    juce::CriticalSection lock;
    juce::Array<std::function<void()>> jobs;
    bool closing = false;                  // under the lock: the writer began to go, no job is taken
    std::atomic<bool> abortWriting{false}; // the same, for the jobs' checks
    juce::WaitableEvent wake;

    bool post (std::function<void()> job)
    {
        {
            const juce::ScopedLock sl (lock);

            if (closing)
                return false;

            jobs.add (std::move (job));
        }

        wake.signal();
        return true;
    }
};

RecordingFileWriter::RecordingFileWriter()
    : queue (std::make_shared<Queue>())
    , thread ("RecordingFileWriterThread", [q = queue] (const LeavableThread::Control&)
              { run (*q); })
{
    thread.startThread();
}

RecordingFileWriter::~RecordingFileWriter()
{
    // A write in progress gives up at its next check, and its job keeps the
    // take's recorded input; the jobs still queued run all the same (they
    // see the abort too). One held in a disk that stopped answering goes on
    // once that write returns.
    {
        const juce::ScopedLock sl (queue->lock);
        queue->closing = true;
    }

    queue->abortWriting.store (true);
    queue->wake.signal();
    thread.stopOrLeaveBehind (stopWaitMilliseconds);
}

bool RecordingFileWriter::post (std::function<void()> job)
{
    return queue->post (std::move (job));
}

std::function<bool (std::function<void()>)> RecordingFileWriter::getPoster() const
{
    return [q = queue] (std::function<void()> job)
    { return q->post (std::move (job)); };
}

std::function<bool()> RecordingFileWriter::getAbortCheck() const
{
    return [q = queue]
    { return q->abortWriting.load(); };
}

void RecordingFileWriter::run (Queue& queue)
{
    for (;;)
    {
        std::function<void()> job;

        {
            const juce::ScopedLock sl (queue.lock);

            // The writer went and every job ran.
            if (queue.jobs.isEmpty() && queue.closing)
                return;

            if (!queue.jobs.isEmpty())
                job = queue.jobs.removeAndReturn (0);
        }

        if (job)
            job();
        else
            queue.wake.wait (-1);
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
