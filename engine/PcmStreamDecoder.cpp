#include "engine/PcmStreamDecoder.h"

#include "engine/PcmChunkWalk.h"

namespace
{
    constexpr int framesPerRead = 1 << 16;

    /** The bytes one frame takes in the file, or 0 when the header claims a
        sample width no PCM reader writes (the claim is the file's, so it may
        be anything an unsigned field holds). */
    juce::int64 bytesPerFrameOf (const juce::AudioFormatReader& reader)
    {
        if (reader.bitsPerSample < 1 || reader.bitsPerSample > 64)
            return 0;

        return (juce::int64) reader.numChannels * (((juce::int64) reader.bitsPerSample + 7) / 8);
    }

    bool holdsWhatItClaims (const juce::AudioFormatReader& reader)
    {
        // The channel count is the header's claim too (an AIFF's is a signed
        // 16-bit field, so -1 reads as four billion).
        constexpr unsigned int mostChannels = 64;

        if (reader.input == nullptr || reader.numChannels == 0 || reader.numChannels > mostChannels || reader.lengthInSamples < 0)
            return false;

        const auto total = reader.input->getTotalLength();
        const auto bytesPerFrame = bytesPerFrameOf (reader);

        // Divided rather than multiplied, so that no claim can overflow.
        return bytesPerFrame > 0 && total > 0 && reader.lengthInSamples <= total / bytesPerFrame;
    }

    /** True when the last frame the header claims is in the file. The readers
        seek to the data's start plus the frame's offset and read one frame;
        where the file ends early the stream stops at its end, so two reads of
        the last two frames end exactly one frame apart only when both are
        there. (The data's start is the reader's own business.) */
    bool lastFrameIsPresent (juce::AudioFormatReader& reader)
    {
        const auto frames = reader.lengthInSamples;

        if (frames < 2)
            return true;

        const auto bytesPerFrame = bytesPerFrameOf (reader);
        juce::HeapBlock<float> scratch ((size_t) reader.numChannels * 2);
        std::vector<float*> pointers ((size_t) reader.numChannels);

        for (size_t c = 0; c < pointers.size(); ++c)
            pointers[c] = scratch.get() + 2 * c;

        reader.read (pointers.data(), (int) reader.numChannels, frames - 2, 1);
        const auto afterSecondLast = reader.input->getPosition();
        reader.read (pointers.data(), (int) reader.numChannels, frames - 1, 1);
        const auto afterLast = reader.input->getPosition();

        return afterLast - afterSecondLast == bytesPerFrame;
    }
} // namespace

std::unique_ptr<SampleStreamDecoder> PcmStreamDecoder::open (std::unique_ptr<juce::InputStream>& stream)
{
    // The framework's reader sees only the clean file the chunk walk builds.
    auto walked = PcmChunkWalk::walk (*stream);

    if (walked.stream == nullptr)
        return nullptr;

    juce::WavAudioFormat wav;
    juce::AiffAudioFormat aiff;
    juce::AudioFormat& format = walked.container == PcmChunkWalk::Container::wav ? static_cast<juce::AudioFormat&> (wav) : aiff;

    auto* clean = walked.stream.get();
    std::unique_ptr<juce::AudioFormatReader> reader (format.createReaderFor (walked.stream.release(), true));

    if (reader == nullptr)
        return nullptr; // the clean stream is gone; the original one is untouched

    clean->adopt (std::move (stream)); // the reader owns the clean stream, which owns the original

    if (!holdsWhatItClaims (*reader) || !lastFrameIsPresent (*reader))
        return nullptr;

    return std::unique_ptr<SampleStreamDecoder> (new PcmStreamDecoder (std::move (reader)));
}

PcmStreamDecoder::PcmStreamDecoder (std::unique_ptr<juce::AudioFormatReader> r)
    : reader (std::move (r))
{
    channels = (int) reader->numChannels;
    sampleRate = reader->sampleRate;
    claimedFrames = reader->lengthInSamples;
    channelPointers.resize ((size_t) channels);
}

SampleStreamDecoder::Step PcmStreamDecoder::decodeNext (DecodedFrames& frames)
{
    const auto count = (int) juce::jmin ((juce::int64) framesPerRead, claimedFrames - position);

    if (count <= 0)
        return Step::finished;

    if (!frames.reserve (count))
        return Step::failed;

    for (int c = 0; c < channels; ++c)
        channelPointers[(size_t) c] = frames.writePointer (c);

    if (!reader->read (channelPointers.data(), channels, position, count))
        return Step::failed;

    frames.commit (count);
    position += count;
    return Step::more;
}
