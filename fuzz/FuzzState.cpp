// A host's saved state, as setStateInformation unwraps it.
#include "FuzzSupport.h"

#include "common/Identifiers.h"
#include "core/StateDocument.h"
#include "core/VornakiteAudioProcessor.h"

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    if (size > (size_t) StateDocument::maxDataSize)
        return 0;

    if (const auto xml = StateDocument::fromBinary (data, (int) size))
    {
        VornakiteAudioProcessor::checkStateFormatVersion (xml.get(), IDs::Vornakite);
        StateDocument::toValueTree (*xml);
    }

    return 0;
}
