// A sample file, as a track's loader decodes it: SampleDecoder::open, then the
// decoder step by step as SampleDecoder::decode goes, up to the decoding cap
// (fuzz_support::decodeSampleWithinCap).
#include "FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    fuzz_support::decodeSampleWithinCap (std::make_unique<juce::MemoryInputStream> (data, size, false));
    return 0;
}
