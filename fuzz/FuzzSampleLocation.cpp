// A sample location text, as a state, patch or cassette stores it.
#include "FuzzSupport.h"

#include "common/StrictUtf8.h"
#include "engine/SampleLocation.h"

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    if (const auto text = StrictUtf8::toString (data, size))
        SampleLocation::fromString (*text).toString();

    return 0;
}
