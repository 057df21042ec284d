// A patch document's bytes, as loadPatch reads them.
#include "FuzzSupport.h"

#include "common/Identifiers.h"
#include "core/StateDocument.h"
#include "core/VornakiteAudioProcessor.h"

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    if (const auto xml = StateDocument::fromBytes (data, size))
    {
        VornakiteAudioProcessor::checkStateFormatVersion (xml.get(), IDs::Vornakite);
        StateDocument::toValueTree (*xml);
    }

    return 0;
}
