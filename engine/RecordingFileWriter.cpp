#include "engine/RecordingFileWriter.h"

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
    stopThread (stopWaitMilliseconds);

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
                    const std::function<bool()>& shouldAbort)
{
    if (audio == nullptr || audio->getNumChannels() <= 0 || sampleRate <= 0.0)
        return false;

    const auto channels = juce::jmin (2, audio->getNumChannels());
    const auto frames = audio->getNumSamples();
    bool complete = true;

    {
        auto stream = std::make_unique<juce::FileOutputStream> (file, 0x8000);

        if (!stream->openedOk())
            return false;

        juce::FlacAudioFormat flac;
        std::unique_ptr<juce::AudioFormatWriter> writer (flac.createWriterFor (stream.get(), sampleRate, (unsigned int) channels,
                                                                               16, {}, 0));

        if (writer == nullptr)
            return false;

        stream.release(); // owned by the writer

        constexpr int chunk = 65536;

        for (int done = 0; done < frames && complete; done += chunk)
        {
            if (shouldAbort && shouldAbort())
                complete = false;
            else
                complete = writer->writeFromAudioSampleBuffer (*audio, done, juce::jmin (chunk, frames - done));
        }

        // Deleting the writer completes the file.
    }

    audio.reset();

    if (!complete)
        return false;

    // A full disk shows as a file that does not read back whole.
    // A file that cannot be opened again (removed meanwhile) failed as well.
    auto stream = std::make_unique<juce::FileInputStream> (file);

    if (!stream->openedOk())
        return false;

    juce::FlacAudioFormat flac;
    std::unique_ptr<juce::AudioFormatReader> reader (flac.createReaderFor (stream.release(), true));
    return reader != nullptr && reader->lengthInSamples == frames && (int) reader->numChannels == channels;
}
