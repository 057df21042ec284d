// A sample file, as a track's loader decodes it.
#include "FuzzSupport.h"

#include "engine/SampleDecoder.h"

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    SampleDecoder::decode (std::make_unique<juce::MemoryInputStream> (data, size, false));
    return 0;
}
