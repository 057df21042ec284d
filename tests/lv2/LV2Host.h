#pragma once

// A small LV2 host on lilv, as Linux hosts load the plug-in: the built bundle
// found from its description (the world's LV2 path is the build's bundle
// folder), an instance with the features the description requires, its ports
// connected to the host's buffers, MIDI and parameter changes (patch:Set)
// forged into the input sequence, and the state saved and restored through
// lilv. The tests and the benchmarks share it.

#include <lilv/lilv.h>
#include <lv2/atom/forge.h>
#include <lv2/atom/util.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/midi/midi.h>
#include <lv2/options/options.h>
#include <lv2/patch/patch.h>
#include <lv2/state/state.h>
#include <lv2/urid/urid.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace lv2_host
{
    inline constexpr const char* pluginUri = "https://halvenmoor.com/plugins/Dravolune";

    /** The URI of a parameter of the plug-in by its identifier. */
    inline std::string parameterUri (const std::string& id) { return std::string (pluginUri) + ":" + id; }

    /** The host's URID map and unmap, shared by its instances. Any thread. */
    class UridMap
    {
    public:
        UridMap()
        {
            map.handle = this;
            map.map = [] (LV2_URID_Map_Handle h, const char* uri)
            { return static_cast<UridMap*> (h)->toUrid (uri); };
            unmap.handle = this;
            unmap.unmap = [] (LV2_URID_Unmap_Handle h, LV2_URID urid)
            { return static_cast<UridMap*> (h)->toUri (urid); };
        }

        LV2_URID toUrid (const char* uri)
        {
            const std::lock_guard<std::mutex> l (lock);
            const auto found = ids.find (uri);

            if (found != ids.end())
                return found->second;

            names.push_back (std::make_unique<std::string> (uri));
            return ids[uri] = (LV2_URID) names.size();
        }

        const char* toUri (LV2_URID urid)
        {
            const std::lock_guard<std::mutex> l (lock);
            return urid >= 1 && urid <= names.size() ? names[urid - 1]->c_str() : nullptr;
        }

        LV2_URID_Map map{};
        LV2_URID_Unmap unmap{};

    private:
        std::mutex lock;
        std::map<std::string, LV2_URID> ids;
        std::vector<std::unique_ptr<std::string>> names;
    };

    /** Lilv's world, loaded from the bundle folder only. Any one thread. */
    class World
    {
    public:
        explicit World (const std::string& bundleFolder)
            : world (lilv_world_new())
        {
            auto* path = lilv_new_string (world, bundleFolder.c_str());
            lilv_world_set_option (world, LILV_OPTION_LV2_PATH, path);
            lilv_node_free (path);
            lilv_world_load_all (world);

            auto* uri = lilv_new_uri (world, pluginUri);
            plugin = lilv_plugins_get_by_uri (lilv_world_get_all_plugins (world), uri);
            lilv_node_free (uri);
        }

        ~World() { lilv_world_free (world); }

        World (const World&) = delete;
        World& operator= (const World&) = delete;

        LilvNode* uri (const char* text) const { return lilv_new_uri (world, text); }

        /** Every object of `subject property ?`, as strings (URIs or literals). */
        std::vector<std::string> objects (const LilvNode* subject, const char* property) const
        {
            std::vector<std::string> result;
            auto* p = uri (property);
            auto* nodes = lilv_world_find_nodes (world, subject, p, nullptr);

            LILV_FOREACH (nodes, i, nodes)
            result.push_back (lilv_node_as_string (lilv_nodes_get (nodes, i)));

            lilv_nodes_free (nodes);
            lilv_node_free (p);
            return result;
        }

        LilvWorld* world;
        const LilvPlugin* plugin = nullptr;
        UridMap urids;
    };

    enum class PortKind
    {
        audioIn,
        audioOut,
        atomIn,
        atomOut,
        controlIn,
        controlOut
    };

    struct Port
    {
        uint32_t index;
        std::string symbol, name;
        PortKind kind;
    };

    /** The ports of the plug-in as its description gives them. */
    inline std::vector<Port> describePorts (const World& world)
    {
        std::vector<Port> ports;
        auto* input = world.uri (LILV_URI_INPUT_PORT);
        auto* audio = world.uri (LILV_URI_AUDIO_PORT);
        auto* atom = world.uri (LV2_ATOM__AtomPort);
        auto* control = world.uri (LILV_URI_CONTROL_PORT);

        for (uint32_t i = 0; i < lilv_plugin_get_num_ports (world.plugin); ++i)
        {
            const auto* port = lilv_plugin_get_port_by_index (world.plugin, i);
            const bool in = lilv_port_is_a (world.plugin, port, input);
            PortKind kind = in ? PortKind::controlIn : PortKind::controlOut;

            if (lilv_port_is_a (world.plugin, port, audio))
                kind = in ? PortKind::audioIn : PortKind::audioOut;
            else if (lilv_port_is_a (world.plugin, port, atom))
                kind = in ? PortKind::atomIn : PortKind::atomOut;
            else if (!lilv_port_is_a (world.plugin, port, control))
                continue;

            auto* name = lilv_port_get_name (world.plugin, port);
            ports.push_back ({i, lilv_node_as_string (lilv_port_get_symbol (world.plugin, port)), lilv_node_as_string (name), kind});
            lilv_node_free (name);
        }

        for (auto* n : {input, audio, atom, control})
            lilv_node_free (n);

        return ports;
    }

    /** How the host connects the plug-in's audio inputs: to its buffers, never,
        or to null (as JUCE's LV2 host connects the ports of a bus it has off). */
    enum class AudioInputs
    {
        connected,
        unconnected,
        connectedToNull
    };

    /**
        One instance of the plug-in with the host's buffers. The audio inputs
        feed `input (port)`, the outputs land in `output (port)`; a block's MIDI
        and parameter changes are queued with `midi` and `setParameter` (which
        forge, and map no URI) before `run`, which hands them to the plug-in
        with the block. Thread contract: made, saved, restored and destroyed on
        one thread; `midi`, `setParameter` and `run` on the host's audio thread.
    */
    class Instance
    {
    public:
        static constexpr uint32_t sequenceCapacity = 65536;

        Instance (World& w, double rate, int maximumBlockSize, AudioInputs audioInputs = AudioInputs::connected)
            : world (w)
            , blockSize (maximumBlockSize)
            , ports (describePorts (w))
        {
            auto& urids = world.urids;
            midiEvent = urids.toUrid (LV2_MIDI__MidiEvent);
            patchSet = urids.toUrid (LV2_PATCH__Set);
            patchGet = urids.toUrid (LV2_PATCH__Get);
            patchProperty = urids.toUrid (LV2_PATCH__property);
            patchValue = urids.toUrid (LV2_PATCH__value);
            atomFloat = urids.toUrid (LV2_ATOM__Float);
            stateString = urids.toUrid ((std::string (pluginUri) + ":StateString").c_str());
            lv2_atom_forge_init (&forge, &urids.map);

            const auto intType = urids.toUrid (LV2_ATOM__Int);
            options = {{LV2_OPTIONS_INSTANCE, 0, urids.toUrid (LV2_BUF_SIZE__maxBlockLength), sizeof (int32_t), intType, &blockSize},
                       {LV2_OPTIONS_INSTANCE, 0, urids.toUrid (LV2_BUF_SIZE__minBlockLength), sizeof (int32_t), intType, &minimumBlock},
                       {LV2_OPTIONS_INSTANCE, 0, urids.toUrid (LV2_BUF_SIZE__sequenceSize), sizeof (int32_t), intType, &sequenceSize},
                       {LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr}};

            featureList = {{LV2_URID__map, &urids.map},
                           {LV2_URID__unmap, &urids.unmap},
                           {LV2_OPTIONS__options, options.data()},
                           {LV2_BUF_SIZE__boundedBlockLength, nullptr}};

            for (auto& f : featureList)
                features.push_back (&f);

            features.push_back (nullptr);

            if (world.plugin == nullptr)
                return;

            instance = lilv_plugin_instantiate (world.plugin, rate, features.data());

            if (instance == nullptr)
                return;

            buffers.resize (lilv_plugin_get_num_ports (world.plugin));
            controls.resize (buffers.size(), 0.0f);

            for (const auto& port : ports)
            {
                void* data = nullptr;

                switch (port.kind)
                {
                    case PortKind::audioIn:
                    case PortKind::audioOut:
                        buffers[port.index].assign ((size_t) blockSize, 0.0f);
                        data = buffers[port.index].data();
                        break;
                    case PortKind::atomIn:
                        data = inSequence.data();
                        break;
                    case PortKind::atomOut:
                        data = outSequence.data();
                        break;
                    case PortKind::controlIn:
                    case PortKind::controlOut:
                    {
                        LilvNode* defaultValue = nullptr;
                        lilv_port_get_range (world.plugin, lilv_plugin_get_port_by_index (world.plugin, port.index), &defaultValue, nullptr, nullptr);
                        controls[port.index] = defaultValue != nullptr ? lilv_node_as_float (defaultValue) : 0.0f;
                        lilv_node_free (defaultValue);
                        data = &controls[port.index];
                        break;
                    }
                }

                if (port.kind == PortKind::audioIn && audioInputs == AudioInputs::connectedToNull)
                    data = nullptr;

                if (port.kind != PortKind::audioIn || audioInputs != AudioInputs::unconnected)
                    lilv_instance_connect_port (instance, port.index, data);
            }

            lilv_instance_activate (instance);
            beginBlock();
        }

        ~Instance()
        {
            if (instance != nullptr)
            {
                lilv_instance_deactivate (instance);
                lilv_instance_free (instance);
            }
        }

        Instance (const Instance&) = delete;
        Instance& operator= (const Instance&) = delete;

        bool isValid() const { return instance != nullptr; }

        const std::vector<Port>& getPorts() const { return ports; }

        /** The audio ports of one direction, in their order. */
        std::vector<uint32_t> audioPorts (bool inputs) const
        {
            std::vector<uint32_t> result;

            for (const auto& p : ports)
                if (p.kind == (inputs ? PortKind::audioIn : PortKind::audioOut))
                    result.push_back (p.index);

            return result;
        }

        float* input (uint32_t port) { return buffers[port].data(); }
        const float* output (uint32_t port) const { return buffers[port].data(); }

        /** A short MIDI message at a frame of the coming block. Audio thread. */
        bool midi (uint32_t frame, uint8_t status, uint8_t data1, uint8_t data2)
        {
            const uint8_t bytes[3]{status, data1, data2};
            return lv2_atom_forge_frame_time (&forge, frame) != 0 && lv2_atom_forge_atom (&forge, 3, midiEvent) != 0 && lv2_atom_forge_write (&forge, bytes, 3) != 0;
        }

        /** A parameter's new value, in its own range, by its URID. Audio thread. */
        bool setParameter (uint32_t frame, LV2_URID parameter, float value) { return setParameterAs (frame, parameter, forge.Float, value); }

        /** The same with a value of another numeric atom type (atom:Bool, Int, Long, Float or Double). Audio thread. */
        bool setParameterAs (uint32_t frame, LV2_URID parameter, LV2_URID type, double value)
        {
            LV2_Atom_Forge_Frame object;

            if (lv2_atom_forge_frame_time (&forge, frame) == 0 || lv2_atom_forge_object (&forge, &object, 0, patchSet) == 0)
                return false;

            lv2_atom_forge_key (&forge, patchProperty);
            lv2_atom_forge_urid (&forge, parameter);
            lv2_atom_forge_key (&forge, patchValue);
            LV2_Atom_Forge_Ref written = 0;

            if (type == forge.Bool)
                written = lv2_atom_forge_bool (&forge, value != 0.0);
            else if (type == forge.Int)
                written = lv2_atom_forge_int (&forge, (int32_t) value);
            else if (type == forge.Long)
                written = lv2_atom_forge_long (&forge, (int64_t) value);
            else if (type == forge.Double)
                written = lv2_atom_forge_double (&forge, value);
            else
                written = lv2_atom_forge_float (&forge, (float) value);

            lv2_atom_forge_pop (&forge, &object);
            return written != 0;
        }

        /** Asks for one parameter's value, or every one's (`parameter` 0), as a host's patch:Get. Audio thread. */
        bool askParameters (uint32_t frame, LV2_URID parameter = 0)
        {
            LV2_Atom_Forge_Frame object;

            if (lv2_atom_forge_frame_time (&forge, frame) == 0 || lv2_atom_forge_object (&forge, &object, 0, patchGet) == 0)
                return false;

            if (parameter != 0)
            {
                lv2_atom_forge_key (&forge, patchProperty);
                lv2_atom_forge_urid (&forge, parameter);
            }

            lv2_atom_forge_pop (&forge, &object);
            return true;
        }

        LV2_URID parameterUrid (const std::string& id) { return world.urids.toUrid (parameterUri (id).c_str()); }

        /** Renders one block with what was queued since the last one. Audio thread. */
        void run (uint32_t frames)
        {
            lv2_atom_forge_pop (&forge, &sequenceFrame);
            auto* out = reinterpret_cast<LV2_Atom_Sequence*> (outSequence.data());
            out->atom.type = 0;
            out->atom.size = sequenceCapacity - (uint32_t) sizeof (LV2_Atom);
            lilv_instance_run (instance, frames);
            beginBlock();
        }

        /** A value the plug-in told of: its atom type and its number. */
        struct Told
        {
            LV2_URID type = 0;
            double value = 0.0;
        };

        /** The values of the parameters the plug-in told of in the last block's output (the last of each). */
        std::map<LV2_URID, Told> toldParameters() const
        {
            std::map<LV2_URID, Told> told;
            const auto* out = reinterpret_cast<const LV2_Atom_Sequence*> (outSequence.data());

            LV2_ATOM_SEQUENCE_FOREACH (out, event)
            {
                if (event->body.type != forge.Object)
                    continue;

                const auto* object = reinterpret_cast<const LV2_Atom_Object*> (&event->body);
                const LV2_Atom* property = nullptr;
                const LV2_Atom* value = nullptr;
                lv2_atom_object_get (object, patchProperty, &property, patchValue, &value, 0);

                if (object->body.otype != patchSet || property == nullptr || property->type != forge.URID || value == nullptr)
                    continue;

                const auto* body = value + 1;
                Told t{value->type, 0.0};

                if ((value->type == forge.Bool || value->type == forge.Int) && value->size == 4)
                    t.value = *reinterpret_cast<const int32_t*> (body);
                else if (value->type == forge.Float && value->size == 4)
                    t.value = *reinterpret_cast<const float*> (body);
                else if (value->type == forge.Long && value->size == 8)
                    t.value = (double) *reinterpret_cast<const int64_t*> (body);
                else if (value->type == forge.Double && value->size == 8)
                    t.value = *reinterpret_cast<const double*> (body);
                else
                    continue;

                told[reinterpret_cast<const LV2_Atom_URID*> (property)->body] = t;
            }

            return told;
        }

        /** The number of patch:Set messages in the last block's output. */
        size_t toldMessages() const
        {
            size_t count = 0;
            const auto* out = reinterpret_cast<const LV2_Atom_Sequence*> (outSequence.data());

            LV2_ATOM_SEQUENCE_FOREACH (out, event)
            count += event->body.type == forge.Object && reinterpret_cast<const LV2_Atom_Object*> (&event->body)->body.otype == patchSet ? 1 : 0;

            return count;
        }

        const LV2_Atom_Forge& atomTypes() const { return forge; }

        //==============================================================================
        /** The host's snapshot of the instance's state, through lilv. */
        LilvState* saveState()
        {
            return lilv_state_new_from_instance (world.plugin, instance, &world.urids.map, nullptr, nullptr, nullptr, nullptr, getPortValue, this, LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE, features.data());
        }

        /** The same into a session's folders, as lilv's hosts save one: lilv
            gives the plug-in its state:mapPath, links outside files from
            `linkDir` and copies its scratch files to `copyDir`. */
        LilvState* saveState (const std::string& scratchDir, const std::string& copyDir, const std::string& linkDir, const std::string& saveDir)
        {
            return lilv_state_new_from_instance (world.plugin, instance, &world.urids.map, scratchDir.c_str(), copyDir.c_str(), linkDir.c_str(), saveDir.c_str(), getPortValue, this, LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE, features.data());
        }

        void restoreState (const LilvState* state)
        {
            lilv_state_restore (state, instance, nullptr, nullptr, 0, features.data());
        }

        /** The plug-in's own state blob (the wrapper stores it as base64 text). */
        std::string savePluginState()
        {
            std::string text;
            const auto* interface = stateInterface();

            if (interface == nullptr)
                return text;

            struct Capture
            {
                Instance* self;
                std::string* text;
            } capture{this, &text};

            savedKeys.clear();

            interface->save (
                lilv_instance_get_handle (instance), [] (LV2_State_Handle h, uint32_t key, const void* value, size_t size, uint32_t, uint32_t)
                {
                    auto* c = static_cast<Capture*> (h);
                    c->self->savedKeys.push_back (c->self->world.urids.toUri (key));
                    if (key == c->self->stateString)
                        c->text->assign (static_cast<const char*> (value), size);
                    return LV2_STATE_SUCCESS; },
                &capture, LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE, features.data());

            while (!text.empty() && text.back() == 0)
                text.pop_back();

            return text;
        }

        /** Restores the plug-in's own state from the text savePluginState gave. */
        bool restorePluginState (const std::string& text)
        {
            const auto* interface = stateInterface();

            if (interface == nullptr)
                return false;

            struct Source
            {
                Instance* self;
                const std::string* text;
            } source{this, &text};

            return interface->restore (
                       lilv_instance_get_handle (instance), [] (LV2_State_Handle h, uint32_t key, size_t* size, uint32_t* type, uint32_t* flags) -> const void*
                       {
                           auto* s = static_cast<Source*> (h);
                           if (key != s->self->stateString)
                               return nullptr;
                           *size = s->text->size() + 1;
                           *type = s->self->world.urids.toUrid (LV2_ATOM__String);
                           *flags = LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE;
                           return s->text->c_str(); },
                       &source, 0, features.data()) == LV2_STATE_SUCCESS;
        }

        LilvInstance* handle() const { return instance; }

        /** The keys the last savePluginState stored. */
        std::vector<std::string> savedKeys;

    private:
        void beginBlock()
        {
            lv2_atom_forge_set_buffer (&forge, inSequence.data(), sequenceCapacity);
            lv2_atom_forge_sequence_head (&forge, &sequenceFrame, 0);
        }

        const LV2_State_Interface* stateInterface() const
        {
            return static_cast<const LV2_State_Interface*> (lilv_instance_get_extension_data (instance, LV2_STATE__interface));
        }

        static const void* getPortValue (const char* symbol, void* self, uint32_t* size, uint32_t* type)
        {
            auto* s = static_cast<Instance*> (self);

            for (const auto& p : s->ports)
            {
                if (p.kind == PortKind::controlIn && p.symbol == symbol)
                {
                    *size = sizeof (float);
                    *type = s->atomFloat;
                    return &s->controls[p.index];
                }
            }

            *size = 0;
            *type = 0;
            return nullptr;
        }

        World& world;
        int32_t blockSize;
        int32_t minimumBlock = 1;
        int32_t sequenceSize = (int32_t) sequenceCapacity;
        std::vector<Port> ports;
        std::vector<LV2_Options_Option> options;
        std::vector<LV2_Feature> featureList;
        std::vector<const LV2_Feature*> features;
        LilvInstance* instance = nullptr;

        std::vector<std::vector<float>> buffers;
        std::vector<float> controls;
        std::vector<uint8_t> inSequence = std::vector<uint8_t> (sequenceCapacity);
        std::vector<uint8_t> outSequence = std::vector<uint8_t> (sequenceCapacity);

        LV2_Atom_Forge forge{};
        LV2_Atom_Forge_Frame sequenceFrame{};
        LV2_URID midiEvent = 0, patchSet = 0, patchGet = 0, patchProperty = 0, patchValue = 0, atomFloat = 0, stateString = 0;
    };
} // namespace lv2_host
