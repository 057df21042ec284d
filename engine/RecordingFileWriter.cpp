#include "engine/RecordingFileWriter.h"

#include "common/ModulePin.h"
#include "engine/RecordingStreams.h"

RecordingFileWriter::RecordingFileWriter()
    : juce::Thread ("RecordingFileWriterThread")
{
    startThread();
}

RecordingFileWriter::~RecordingFileWriter()
{
    // A write in progress may use most of the wait; past that it gives up so
    // that the thread always ends inside the wait.
    abortAfter.store (juce::Time::getMillisecondCounter() + (juce::uint32) (stopWaitMilliseconds - 500));
    signalThreadShouldExit();
    wakeUp.signal();

    // A write held in a stalled disk past the wait: the framework cancels the
    // thread, which still runs our code until that write returns.
    if (!stopThread (stopWaitMilliseconds))
        ModulePin::holdForLeftThread();

    const juce::ScopedLock sl (queueLock);
    queue.clear();
}

void RecordingFileWriter::post (std::function<void()> job)
{
    {
        const juce::ScopedLock sl (queueLock);
        queue.add (std::move (job));
    }

    wakeUp.signal();
}

bool RecordingFileWriter::shouldAbortWriting() const noexcept
{
    const auto deadline = abortAfter.load();
    return deadline != 0 && threadShouldExit() && juce::Time::getMillisecondCounter() >= deadline;
}

void RecordingFileWriter::run()
{
    while (!threadShouldExit())
    {
        wakeUp.wait (100);

        std::function<void()> job;

        {
            const juce::ScopedLock sl (queueLock);

            if (!queue.isEmpty())
                job = queue.removeAndReturn (0);
        }

        if (job)
            job();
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
