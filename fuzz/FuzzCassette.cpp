// A cassette file through loadCassette on a real processor (the archive gate,
// the patch document, the samples it names); the state the host then gets
// back must read again.
#include "FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    auto& shared = fuzz_support::sharedProcessor();
    shared.reset();
    const auto file = fuzz_support::writeInput ("input.cassette", data, size);
    shared.processor->loadCassette (file);
    shared.checkSavedStateReadsAgain();
    return 0;
}
