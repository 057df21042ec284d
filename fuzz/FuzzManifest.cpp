// A pack manifest's bytes, through the outside-document gate and into a tree.
#include "FuzzSupport.h"

#include "common/OutsideXml.h"

#include <juce_data_structures/juce_data_structures.h>

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    if (const auto xml = OutsideXml::parse (data, size, {1 << 20, 8, 1000}))
        juce::ValueTree::fromXml (*xml);

    return 0;
}
