/*
 * Opens a sample file by probing the stream with each format's decoder in turn, rewinding after
 * each refusal, then refuses any decoder whose channel count, rate or stated length falls outside
 * the cap before any audio is decoded. decode() then pulls steps from the opened decoder into a
 * DecodedFrames bounded by the same cap, polling shouldAbandon between steps, and moves the
 * finished audio with its shared memory into a Result. Running out of memory at any point gives no
 * result rather than an exception.
 */
#include "engine/SampleDecoder.h"

#include "engine/FlacStreamDecoder.h"
#include "engine/Mpg123StreamDecoder.h"
#include "engine/PcmStreamDecoder.h"
#include "engine/VorbisStreamDecoder.h"

#include <cmath>
#include <limits>
#include <new>

namespace
{
    // Peeks four bytes and puts the position back, so the next decoder starts where this check
    // did; a stream shorter than four bytes never matches.
    bool startsWith (juce::InputStream& stream, const char* magic)
    {
        const auto start = stream.getPosition();
        char head[4] = {};
        const auto got = stream.read (head, 4);
        stream.setPosition (start);
        return got == 4 && std::memcmp (head, magic, 4) == 0;
    }

    // The stream is passed by reference, so a decoder may take it; it is only rewound when it is
    // still here.
    template <typename Decoder>
    std::unique_ptr<SampleStreamDecoder> tryOpen (std::unique_ptr<juce::InputStream>& stream)
    {
        const auto start = stream->getPosition();
        auto decoder = Decoder::open (stream);

        if (decoder == nullptr && stream != nullptr)
            stream->setPosition (start);

        return decoder;
    }
} // namespace

juce::int64 SampleDecoder::maxFramesFor (int channels, double sampleRate) noexcept
{
    // The negated comparison also refuses a NaN rate.
    if (channels <= 0 || !(sampleRate > 0.0) || sampleRate > maxSampleRate)
        return 0;

    // Example: 2 channels at 48000 Hz give 43,200,000 frames by duration against 134,217,728 by
    // memory, so duration wins; mono at 768000 Hz gives 691,200,000 against 268,435,456, so memory
    // wins.
    const auto byDuration = (juce::int64) std::ceil (maxSeconds * sampleRate);
    const auto byMemory = maxBytes / ((juce::int64) channels * (juce::int64) sizeof (float));
    return juce::jmin (byDuration, byMemory, (juce::int64) std::numeric_limits<int>::max());
}

std::unique_ptr<SampleStreamDecoder> SampleDecoder::open (std::unique_ptr<juce::InputStream> stream)
{
    if (stream == nullptr)
        return nullptr;

    std::unique_ptr<SampleStreamDecoder> decoder;

    try
    {
        // WAV and AIFF are probed without a signature check; FLAC and Ogg only when their
        // four-byte signature is present.
        decoder = tryOpen<PcmStreamDecoder> (stream);

        if (decoder == nullptr && stream != nullptr && startsWith (*stream, "fLaC"))
            decoder = tryOpen<FlacStreamDecoder> (stream);

        if (decoder == nullptr && stream != nullptr && startsWith (*stream, "OggS"))
            decoder = tryOpen<VorbisStreamDecoder> (stream);

        // MP3 is tried last, with no signature check.
        if (decoder == nullptr && stream != nullptr)
            decoder = tryOpen<Mpg123StreamDecoder> (stream);
    }
    catch (const std::bad_alloc&)
    {
        // An allocation failure while probing counts the same as an unreadable stream.
        return nullptr;
    }

    if (decoder == nullptr)
        return nullptr;

    const auto limit = maxFramesFor (decoder->channels, decoder->sampleRate);

    // A stated length of 0 is refused; -1 (no stated length) passes here and is judged after
    // decoding.
    if (limit <= 0 || decoder->claimedFrames > limit || decoder->claimedFrames == 0)
        return nullptr;

    return decoder;
}

std::optional<SampleDecoder::Result> SampleDecoder::decode (std::unique_ptr<juce::InputStream> stream,
                                                            const std::function<bool()>& shouldAbandon)
{
    try
    {
        auto decoder = open (std::move (stream));

        if (decoder == nullptr)
            return std::nullopt;

        // The cap set here makes reserve() fail once the audio passes it, which the decoder
        // reports as failed.
        SampleStreamDecoder::DecodedFrames frames (decoder->channels, maxFramesFor (decoder->channels, decoder->sampleRate));

        for (;;)
        {
            // Polled before every step, so abandoning stops within one step's work.
            if (shouldAbandon != nullptr && shouldAbandon())
                return std::nullopt;

            const auto step = decoder->decodeNext (frames);

            if (step == SampleStreamDecoder::Step::failed)
                return std::nullopt;

            if (step == SampleStreamDecoder::Step::finished)
                break;
        }

        // A stated length that the data does not reach: cut short, or a lie.
        if (decoder->claimedFrames > frames.getNumFrames() || frames.getNumFrames() == 0)
            return std::nullopt;

        // take() moves the memory out; buffer and memory are moved together because the buffer
        // points into that memory.
        auto audio = frames.take();
        Result result;
        result.sampleRate = decoder->sampleRate;
        result.buffer = std::move (audio.buffer);
        result.memory = std::move (audio.memory);
        return result;
    }
    catch (const std::bad_alloc&)
    {
        return std::nullopt;
    }
}
