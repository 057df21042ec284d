// A sample file, as a track's loader decodes it (up to the decoding cap).
#include "FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    fuzz_support::decodeSampleWithinCap (std::make_unique<juce::MemoryInputStream> (data, size, false));
    return 0;
}
