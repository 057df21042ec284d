// A sample file, as a track's loader decodes it: SampleDecoder::open, then the
// decoder step by step as SampleDecoder::decode goes. The decoded audio is
// capped at 2^21 samples (8 MB of float, about 24 s of stereo at 44.1 kHz)
// rather than the loader's 1 GiB, so that a small file which legitimately
// decodes to a long sample cannot time the harness out; every header and
// every code path a longer file takes is still reached.
#include "FuzzSupport.h"

#include "engine/SampleDecoder.h"

#include <new>

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    constexpr juce::int64 maxSamples = juce::int64 (1) << 21;

    try
    {
        auto decoder = SampleDecoder::open (std::make_unique<juce::MemoryInputStream> (data, size, false));

        if (decoder == nullptr)
            return 0;

        const auto limit = juce::jmin (SampleDecoder::maxFramesFor (decoder->channels, decoder->sampleRate),
                                       maxSamples / decoder->channels);
        SampleStreamDecoder::DecodedFrames frames (decoder->channels, limit);

        while (decoder->decodeNext (frames) == SampleStreamDecoder::Step::more)
        {
        }

        frames.take();
    }
    catch (const std::bad_alloc&)
    {
    }

    return 0;
}
