// The LV2 plug-in's entry point: JUCE's descriptor (its wrapper's entry point
// is renamed to juce_lv2_descriptor where it compiles, see CMakeLists.txt),
// with two changes.
//
// JUCE's build helper writes the plug-in's description through the wrapper's
// "turtle recall" extension: that call writes our own description
// (LV2Description.cpp) from a processor made inside a
// DescriptionProcessor::WritingScope, so the processor is the description's,
// which touches nothing of the builder's.
//
// The record inputs' audio ports are optional to connect (their buses are off
// by default), so a host may leave them unconnected: JUCE's LV2 host connects
// them to null. JUCE 7.0.5's wrapper copies every input port in run() without
// checking, so an input connected to null, or never connected, reads from a
// buffer of zeros instead: the wrapper's instantiate connects every audio input
// to it, and connect_port hands it on in place of null. The zeros are shared
// by the instances (nothing writes to them) and only grow, at instantiate, to
// the largest maximum block length a host has given; a buffer they outgrow is
// kept until the library unloads, as an instance may still read it. The
// handle is JUCE's own (its editor reaches the instance through the host's
// instance-access feature); every other call, activate, run, cleanup and the
// extension data, is JUCE's own.

#include "LV2Description.h"
#include "core/DescriptionProcessor.h"
#include "core/VornakiteAudioProcessor.h"

#include <lv2/atom/atom.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/core/lv2.h>
#include <lv2/options/options.h>
#include <lv2/urid/urid.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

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

    /** The description is ours (LV2Description.cpp), written from the
        description's processor in place of the wrapper's own writer. */
    int writeDescription (const char* libraryPath)
    {
        const DescriptionProcessor::WritingScope describing;
        return LV2Description::writeBeside (libraryPath, juceDescriptor().URI);
    }

    const void* extensionData (const char* uri)
    {
        static const TurtleRecall recall{writeDescription};

        if (uri != nullptr && std::strcmp (uri, turtleRecallUri) == 0)
            return &recall;

        return juceDescriptor().extension_data (uri);
    }

    //==============================================================================
    /** JUCE's connect_port, kept where the audio thread reads it without a guard. */
    void (*juceConnectPort) (LV2_Handle, uint32_t, void*) = nullptr;

    /** The zeros an unconnected audio input reads, and how many input ports
        there are (the wrapper numbers them first, one for each channel of each
        input bus, all of which it enables). Written at instantiate, read by
        connect_port on any thread, the host's audio thread included. */
    std::atomic<float*> silence{nullptr};
    std::atomic<uint32_t> audioInputPorts{0};

    /** Zeros of at least `frames` samples. Instantiation only: may allocate and lock. */
    float* silenceOfAtLeast (size_t frames)
    {
        static std::mutex growing;
        static std::vector<std::unique_ptr<float[]>> kept;
        static size_t capacity = 0;

        const std::lock_guard<std::mutex> l (growing);

        if (frames > capacity)
        {
            kept.push_back (std::make_unique<float[]> (frames));
            capacity = frames;
            silence.store (kept.back().get(), std::memory_order_release);
        }

        return silence.load (std::memory_order_acquire);
    }

    uint32_t countAudioInputPorts()
    {
        uint32_t count = 0;

        for (const auto& bus : VornakiteAudioProcessor::makeBusesProperties().inputLayouts)
            count += (uint32_t) bus.defaultLayout.size();

        return count;
    }

    /** The host's maximum block length, read as JUCE's wrapper reads it (which
        refuses to instantiate without it). */
    std::optional<int64_t> maximumBlockLength (const LV2_Feature* const* features)
    {
        const LV2_URID_Map* map = nullptr;
        const LV2_Options_Option* options = nullptr;

        for (auto* const* f = features; f != nullptr && *f != nullptr; ++f)
        {
            if (std::strcmp ((*f)->URI, LV2_URID__map) == 0)
                map = static_cast<const LV2_URID_Map*> ((*f)->data);
            else if (std::strcmp ((*f)->URI, LV2_OPTIONS__options) == 0)
                options = static_cast<const LV2_Options_Option*> ((*f)->data);
        }

        if (map == nullptr || options == nullptr)
            return {};

        const auto urid = [map] (const char* uri)
        { return map->map (map->handle, uri); };
        const auto key = urid (LV2_BUF_SIZE__maxBlockLength);

        for (auto* o = options; o->value != nullptr; ++o)
        {
            if (o->key != key)
                continue;

            if ((o->type == urid (LV2_ATOM__Int) || o->type == urid (LV2_ATOM__Bool)) && o->size == sizeof (int32_t))
                return *static_cast<const int32_t*> (o->value);
            if (o->type == urid (LV2_ATOM__Long) && o->size == sizeof (int64_t))
                return *static_cast<const int64_t*> (o->value);
            if (o->type == urid (LV2_ATOM__Float) && o->size == sizeof (float))
                return (int64_t) * static_cast<const float*> (o->value);
            if (o->type == urid (LV2_ATOM__Double) && o->size == sizeof (double))
                return (int64_t) * static_cast<const double*> (o->value);

            return {};
        }

        return {};
    }

    LV2_Handle instantiate (const LV2_Descriptor*, double rate, const char* bundlePath, const LV2_Feature* const* features)
    {
        auto* handle = juceDescriptor().instantiate (&juceDescriptor(), rate, bundlePath, features);
        const auto block = maximumBlockLength (features);

        if (handle == nullptr || !block.has_value())
            return handle;

        static const auto inputs = countAudioInputPorts();
        auto* zeros = silenceOfAtLeast ((size_t) std::clamp<int64_t> (*block, 1, std::numeric_limits<int>::max()));
        audioInputPorts.store (inputs, std::memory_order_release);

        for (uint32_t port = 0; port < inputs; ++port)
            juceConnectPort (handle, port, zeros);

        return handle;
    }

    /** Audio thread too: no heap, lock or wait. */
    void connectPort (LV2_Handle handle, uint32_t port, void* data)
    {
        if (data == nullptr && port < audioInputPorts.load (std::memory_order_acquire))
            data = silence.load (std::memory_order_relaxed);

        juceConnectPort (handle, port, data);
    }
} // namespace

LV2_SYMBOL_EXPORT const LV2_Descriptor* lv2_descriptor (uint32_t index)
{
    static const LV2_Descriptor descriptor = []
    {
        auto d = juceDescriptor();
        juceConnectPort = d.connect_port;
        d.instantiate = instantiate;
        d.connect_port = connectPort;
        d.extension_data = extensionData;
        return d;
    }();

    return index == 0 ? &descriptor : nullptr;
}
