#include "engine/TakeCapture.h"

#include "engine/RecordingStreams.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <cstdio>
#include <limits>

TakeCapture::TakeCapture (juce::File capturedFile, juce::int64 frames, double firstPositionSeconds)
    : file (std::move (capturedFile))
    , keptFrames (frames)
    , firstPosition (firstPositionSeconds)
{
}

TakeCapture::~TakeCapture()
{
    if (!kept.load())
        file.deleteFile();
}

bool TakeCapture::moveChecked (const juce::File& from, const juce::File& to)
{
    if (to == juce::File() || to.exists() || !to.getParentDirectory().isDirectory())
        return false;

    // On the same file system a rename needs no room at all.
    if (std::rename (from.getFullPathName().toRawUTF8(), to.getFullPathName().toRawUTF8()) == 0)
        return true;

    // Elsewhere, a copy that must reach the disk whole before the original goes.
    juce::FileInputStream in (from);

    if (!in.openedOk())
        return false;

    RecordingStreamErrors errors;
    bool copied = true;

    {
        auto out = RecordingStreams::open (to, RecordingStreams::Kind::take, errors);

        if (out == nullptr)
        {
            to.deleteFile();
            return false;
        }

        juce::HeapBlock<char> chunk (65536);

        while (copied && !in.isExhausted())
        {
            const auto read = in.read (chunk.get(), 65536);

            if (read <= 0)
                break;

            copied = out->write (chunk.get(), (size_t) read);
        }
    } // the stream's last flush is checked as it goes

    if (!copied || errors.failed || to.getSize() != from.getSize())
    {
        to.deleteFile();
        return false;
    }

    from.deleteFile();
    return true;
}

TakeCapture::Kept TakeCapture::keepAsTake (const juce::File& destination)
{
    kept.store (true);

    Kept result;

    if (moveChecked (file, destination))
    {
        file = destination;
        result.besideRecordings = true;
    }

    result.file = file;

    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (new juce::FileInputStream (file), true));

    if (reader == nullptr || reader->sampleRate <= 0.0 || reader->numChannels == 0)
        return result;

    // A pass that failed may have left a header that claims more than the
    // disk took: only its kept frames count.
    const auto frames = juce::jmin (reader->lengthInSamples, keptFrames);

    if (frames <= 0 || frames > std::numeric_limits<int>::max())
        return result;

    try
    {
        auto audio = std::make_shared<juce::AudioBuffer<float>> ((int) reader->numChannels, (int) frames);

        if (!reader->read (audio.get(), 0, (int) frames, 0, true, true))
            return result;

        result.audio = std::move (audio);
        result.sampleRate = reader->sampleRate;
    }
    catch (const std::bad_alloc&)
    {
    }

    return result;
}
