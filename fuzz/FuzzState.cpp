// A host's saved state through setStateInformation on a real processor; what
// the host then gets back from getStateInformation must read again.
#include "FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    if (size > (size_t) StateDocument::maxDataSize)
        return 0;

    auto& shared = fuzz_support::sharedProcessor();
    shared.reset();
    shared.processor->setStateInformation (data, (int) size);
    shared.settle();
    shared.checkSavedStateReadsAgain();
    return 0;
}
