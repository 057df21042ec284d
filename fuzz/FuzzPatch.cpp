// A patch document through loadPatch on a real processor; the state the host
// then gets back must read again.
#include "FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    if (size > (size_t) StateDocument::maxDataSize)
        return 0;

    auto& shared = fuzz_support::sharedProcessor();
    shared.reset();
    juce::MemoryInputStream stream (data, size, false);
    shared.processor->loadPatch (stream, "Fuzz", {}, 1, true, {});
    shared.checkSavedStateReadsAgain();
    return 0;
}
