#pragma once

// The harnesses' caps on the work of one input, kept apart from the rest of
// FuzzSupport.h so that the suite can test them.

#include "engine/SampleDecoder.h"

#include <juce_core/juce_core.h>

#include <memory>
#include <new>

namespace fuzz_support
{
    /** The work one input may cause, counted in units its harness chooses
        (frames decoded, entries read, nodes parsed). A harness stops reading
        once the cap is spent: an input's cost is bounded by what it holds,
        never by the clock, so a legitimate but long input is no timeout on a
        slow machine and a fast machine hides no slow one. */
    class WorkCap
    {
    public:
        explicit constexpr WorkCap (juce::int64 units) noexcept
            : remaining (units)
        {
        }

        /** Takes count units; false once that passes the cap. */
        constexpr bool spend (juce::int64 count = 1) noexcept
        {
            remaining -= count;
            return remaining >= 0;
        }

        constexpr bool isSpent() const noexcept { return remaining < 0; }

    private:
        juce::int64 remaining;
    };

    /** The most samples (frames times channels) one input may decode: 8 MB of
        float, about 24 s of stereo at 44.1 kHz, rather than the loader's
        1 GiB, so that a small file which legitimately decodes to a long sample
        cannot time a harness out; every header and every code path a longer
        file takes is still reached. */
    inline constexpr juce::int64 maxDecodedSamples = juce::int64 (1) << 21;

    /** Decodes a sample file as the program's loader does (the same decoders
        and checks), but at most maxDecodedSamples of it: the frames it
        decoded, or -1 when the file is refused or undecodable before that. */
    inline juce::int64 decodeSampleWithinCap (std::unique_ptr<juce::InputStream> stream)
    {
        try
        {
            const auto decoder = SampleDecoder::open (std::move (stream));

            if (decoder == nullptr)
                return -1;

            const auto frameCap = juce::jmin (SampleDecoder::maxFramesFor (decoder->channels, decoder->sampleRate),
                                              maxDecodedSamples / decoder->channels);
            SampleStreamDecoder::DecodedFrames frames (decoder->channels, frameCap);

            for (;;)
            {
                const auto step = decoder->decodeNext (frames);

                if (step == SampleStreamDecoder::Step::finished || frames.getNumFrames() == frameCap)
                    return frames.getNumFrames();

                if (step == SampleStreamDecoder::Step::failed)
                    return -1;
            }
        }
        catch (const std::bad_alloc&)
        {
            return -1;
        }
    }
} // namespace fuzz_support
