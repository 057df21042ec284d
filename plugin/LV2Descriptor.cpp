// The LV2 plug-in's entry point: JUCE's descriptor and its editor's (the
// wrapper's entry points are renamed to juce_lv2_descriptor and
// juce_lv2ui_descriptor where it compiles, see CMakeLists.txt), around an
// instance of our own (LV2Instance), which holds JUCE's.
//
// JUCE's build helper writes the plug-in's description through the wrapper's
// "turtle recall" extension: that call writes our own description
// (LV2Description.cpp) from a processor made inside a
// DescriptionProcessor::WritingScope, so the processor is the description's,
// which touches nothing of the builder's.
//
// Every instance call reaches LV2Instance, which calls JUCE's: the audio
// inputs a host leaves unconnected or connects to null read zeros, a block
// longer than declared runs in pieces, the host learns every parameter's
// value, and the state keeps the files it names through the host's map (see
// LV2Instance.h). The zeros are shared by the instances (nothing writes to
// them) and only grow, at instantiate, to the largest maximum block length a
// host has given; a buffer they outgrow is kept until the library unloads, as
// an instance may still read it. The handle the host holds is ours, so the
// editor's instantiate hands JUCE's editor the wrapper's instance in its place
// (the host's instance-access feature).

#include "LV2Description.h"
#include "LV2Instance.h"
#include "core/DescriptionProcessor.h"
#include "core/VornakiteAudioProcessor.h"

#include <lv2/core/lv2.h>
#include <lv2/instance-access/instance-access.h>
#include <lv2/state/state.h>
#include <lv2/ui/ui.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

extern "C" const LV2_Descriptor* juce_lv2_descriptor (uint32_t index);
extern "C" const LV2UI_Descriptor* juce_lv2ui_descriptor (uint32_t index);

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

    /** The description is ours (LV2Description.cpp), written from the
        description's processor in place of the wrapper's own writer. */
    int writeDescription (const char* libraryPath)
    {
        const DescriptionProcessor::WritingScope describing;
        return LV2Description::writeBeside (libraryPath, juceDescriptor().URI);
    }

    //==============================================================================
    /** The zeros an unconnected audio input reads (see LV2Instance). Written
        at instantiate, under the lock, and only ever replaced by a longer
        buffer; an instance keeps the one it was given. */
    const float* silenceOfAtLeast (size_t frames)
    {
        static std::mutex growing;
        static std::vector<std::unique_ptr<float[]>> kept;
        static size_t capacity = 0;

        const std::lock_guard<std::mutex> l (growing);

        if (frames > capacity)
        {
            kept.push_back (std::make_unique<float[]> (frames));
            capacity = frames;
        }

        return kept.back().get();
    }

    LV2Instance::Layout portLayout()
    {
        LV2Instance::Layout layout;
        const auto buses = VornakiteAudioProcessor::makeBusesProperties();

        for (const auto& bus : buses.inputLayouts)
            layout.audioInputs += (uint32_t) bus.defaultLayout.size();

        for (const auto& bus : buses.outputLayouts)
            layout.audioOutputs += (uint32_t) bus.defaultLayout.size();

        return layout;
    }

    LV2Instance* instanceOf (LV2_Handle handle) { return static_cast<LV2Instance*> (handle); }

    LV2_Handle instantiate (const LV2_Descriptor*, double rate, const char* bundlePath, const LV2_Feature* const* features)
    {
        const auto block = LV2Instance::declaredMaximumBlock (features);

        // JUCE's wrapper refuses a host that declares no maximum block length.
        if (!block.has_value() || *block < 1)
            return nullptr;

        static const auto layout = portLayout();
        const auto* zeros = silenceOfAtLeast ((size_t) std::min<int64_t> (*block, std::numeric_limits<int>::max()));
        return LV2Instance::create (juceDescriptor(), rate, bundlePath, features, layout, zeros).release();
    }

    const LV2_State_Interface stateInterface{
        [] (LV2_Handle handle, LV2_State_Store_Function store, LV2_State_Handle state, uint32_t flags, const LV2_Feature* const* features)
        { return instanceOf (handle)->save (store, state, flags, features); },
        [] (LV2_Handle handle, LV2_State_Retrieve_Function retrieve, LV2_State_Handle state, uint32_t flags, const LV2_Feature* const* features)
        { return instanceOf (handle)->restore (retrieve, state, flags, features); }};

    const void* extensionData (const char* uri)
    {
        static const TurtleRecall recall{writeDescription};

        if (uri != nullptr && std::strcmp (uri, turtleRecallUri) == 0)
            return &recall;

        // The state is the instance's: the wrapper's, with the files it names.
        if (uri != nullptr && std::strcmp (uri, LV2_STATE__interface) == 0)
            return juceDescriptor().extension_data (uri) != nullptr ? &stateInterface : nullptr;

        return juceDescriptor().extension_data (uri);
    }

    //==============================================================================
    /** The editor's instantiate, handed the wrapper's instance where the host gives ours. */
    LV2UI_Handle instantiateEditor (const LV2UI_Descriptor* descriptor, const char* pluginUri, const char* bundlePath,
                                    LV2UI_Write_Function write, LV2UI_Controller controller, LV2UI_Widget* widget,
                                    const LV2_Feature* const* features)
    {
        std::vector<LV2_Feature> given;

        for (auto* const* f = features; f != nullptr && *f != nullptr; ++f)
        {
            given.push_back (**f);

            if (std::strcmp ((*f)->URI, LV2_INSTANCE_ACCESS_URI) == 0 && (*f)->data != nullptr)
                given.back().data = instanceOf ((*f)->data)->getWrapperHandle();
        }

        std::vector<const LV2_Feature*> pointers;

        for (const auto& f : given)
            pointers.push_back (&f);

        pointers.push_back (nullptr);
        const auto& juceEditor = *juce_lv2ui_descriptor (0);
        return juceEditor.instantiate (descriptor, pluginUri, bundlePath, write, controller, widget, pointers.data());
    }
} // namespace

LV2_SYMBOL_EXPORT const LV2_Descriptor* lv2_descriptor (uint32_t index)
{
    static const LV2_Descriptor descriptor = []
    {
        auto d = juceDescriptor();
        d.instantiate = instantiate;
        d.connect_port = [] (LV2_Handle handle, uint32_t port, void* data)
        { instanceOf (handle)->connect (port, data); };
        d.activate = [] (LV2_Handle handle)
        { instanceOf (handle)->activate(); };
        d.run = [] (LV2_Handle handle, uint32_t frames)
        { instanceOf (handle)->run (frames); };
        d.deactivate = [] (LV2_Handle handle)
        { instanceOf (handle)->deactivate(); };
        d.cleanup = [] (LV2_Handle handle)
        { delete instanceOf (handle); };
        d.extension_data = extensionData;
        return d;
    }();

    return index == 0 ? &descriptor : nullptr;
}

LV2_SYMBOL_EXPORT const LV2UI_Descriptor* lv2ui_descriptor (uint32_t index)
{
    static const LV2UI_Descriptor descriptor = []
    {
        auto d = *juce_lv2ui_descriptor (0);
        d.instantiate = instantiateEditor;
        return d;
    }();

    return index == 0 ? &descriptor : nullptr;
}
