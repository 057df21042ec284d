// The LV2 plug-in's entry point: JUCE's descriptor (its wrapper's entry point
// is renamed to juce_lv2_descriptor where it compiles, see CMakeLists.txt),
// with one change. JUCE's build helper writes the plug-in's description
// through the wrapper's "turtle recall" extension, which makes a processor to
// read the ports and parameters from: that call alone runs inside a
// DescriptionProcessor::WritingScope, so the processor it makes is the
// description's, which touches nothing of the builder's. Every other call,
// a host's instances and their extension data, is JUCE's own.

#include "core/DescriptionProcessor.h"

#include <lv2/core/lv2.h>

#include <cstring>

extern "C" const LV2_Descriptor* juce_lv2_descriptor (uint32_t index);

namespace
{
    constexpr const char* turtleRecallUri = "https://lv2-extensions.juce.com/turtle_recall";

    /** The wrapper's extension: the one call that writes the description files
        beside the library at the path it is given. */
    struct TurtleRecall
    {
        int (*doRecall) (const char* libraryPath);
    };

    const LV2_Descriptor& juceDescriptor()
    {
        static const LV2_Descriptor& descriptor = *juce_lv2_descriptor (0);
        return descriptor;
    }

    int writeDescription (const char* libraryPath)
    {
        const auto* juceRecall = static_cast<const TurtleRecall*> (juceDescriptor().extension_data (turtleRecallUri));

        if (juceRecall == nullptr || juceRecall->doRecall == nullptr)
            return 1;

        const DescriptionProcessor::WritingScope describing;
        return juceRecall->doRecall (libraryPath);
    }

    const void* extensionData (const char* uri)
    {
        static const TurtleRecall recall{writeDescription};

        if (uri != nullptr && std::strcmp (uri, turtleRecallUri) == 0)
            return &recall;

        return juceDescriptor().extension_data (uri);
    }
} // namespace

LV2_SYMBOL_EXPORT const LV2_Descriptor* lv2_descriptor (uint32_t index)
{
    static const LV2_Descriptor descriptor = []
    {
        auto d = juceDescriptor();
        d.extension_data = extensionData;
        return d;
    }();

    return index == 0 ? &descriptor : nullptr;
}
