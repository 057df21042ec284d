// The built Dravolune.lv2 in a host of the test's own that breaks the rules,
// through LV2's C interface alone (the library opened, lv2_descriptor asked),
// not lilv: one that never connects the record inputs, one that connects them
// to null, and one that runs blocks longer than the maximum it declared.
// Nothing crashes, nothing reads past a buffer (meaningful under the address
// sanitizer), and the long block neither allocates nor loses what its
// messages said.

#include "LV2Host.h"
#include "core/VornakiteAudioProcessor.h"
#include "support/AudioThreadGuard.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cmath>

namespace
{
    /** How the raw host treats the record inputs. */
    enum class RawInputs
    {
        neverConnected,
        connectedToNull
    };

    /** A host on LV2's C interface alone. Thread contract: one thread. */
    class RawHost
    {
    public:
        static constexpr uint32_t sequenceBytes = 65536;

        RawHost (int32_t declaredMaximum, uint32_t bufferFrames, RawInputs inputs)
            : maximum (declaredMaximum)
            , frames (bufferFrames)
        {
            const juce::File bundle (DRAVOLUNE_LV2_BUNDLE);
            library = dlopen (bundle.getChildFile ("libDravolune.so").getFullPathName().toRawUTF8(), RTLD_NOW);

            if (library == nullptr)
                return;

            const auto entry = reinterpret_cast<const LV2_Descriptor* (*) (uint32_t)> (dlsym (library, "lv2_descriptor"));
            descriptor = entry != nullptr ? entry (0) : nullptr;

            if (descriptor == nullptr)
                return;

            const auto intType = urids.toUrid (LV2_ATOM__Int);
            options = {{LV2_OPTIONS_INSTANCE, 0, urids.toUrid (LV2_BUF_SIZE__maxBlockLength), sizeof (int32_t), intType, &maximum},
                       {LV2_OPTIONS_INSTANCE, 0, urids.toUrid (LV2_BUF_SIZE__minBlockLength), sizeof (int32_t), intType, &minimum},
                       {LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr}};
            featureList = {{LV2_URID__map, &urids.map}, {LV2_URID__unmap, &urids.unmap}, {LV2_OPTIONS__options, options.data()}, {LV2_BUF_SIZE__boundedBlockLength, nullptr}};

            for (auto& f : featureList)
                features.push_back (&f);

            features.push_back (nullptr);
            const auto bundlePath = bundle.getFullPathName() + "/";
            handle = descriptor->instantiate (descriptor, 48000.0, bundlePath.toRawUTF8(), features.data());

            if (handle == nullptr)
                return;

            // The ports as the wrapper numbers them: the audio inputs, the
            // audio outputs, the two sequences, latency, free-wheeling, enabled.
            uint32_t audioInputs = 0, audioOutputs = 0;
            const auto buses = VornakiteAudioProcessor::makeBusesProperties();

            for (const auto& bus : buses.inputLayouts)
                audioInputs += (uint32_t) bus.defaultLayout.size();

            for (const auto& bus : buses.outputLayouts)
                audioOutputs += (uint32_t) bus.defaultLayout.size();

            for (uint32_t port = 0; port < audioInputs; ++port)
                if (inputs == RawInputs::connectedToNull)
                    descriptor->connect_port (handle, port, nullptr);

            outputs.resize (audioOutputs, std::vector<float> (frames, 1.0f));

            for (uint32_t i = 0; i < audioOutputs; ++i)
                descriptor->connect_port (handle, audioInputs + i, outputs[i].data());

            const auto sequences = audioInputs + audioOutputs;
            descriptor->connect_port (handle, sequences, input.data());
            descriptor->connect_port (handle, sequences + 1, output.data());
            descriptor->connect_port (handle, sequences + 2, &latency);
            descriptor->connect_port (handle, sequences + 3, &freeWheeling);
            descriptor->connect_port (handle, sequences + 4, &enabled);
            lv2_atom_forge_init (&forge, &urids.map);
            descriptor->activate (handle);
            begin();
        }

        ~RawHost()
        {
            if (handle != nullptr)
            {
                descriptor->deactivate (handle);
                descriptor->cleanup (handle);
            }

            if (library != nullptr)
                dlclose (library);
        }

        bool isValid() const { return handle != nullptr; }

        LV2_URID urid (const char* uri) { return urids.toUrid (uri); }

        /** A note, a value set and a patch:Get at frames of the coming block. */
        void note (uint32_t frame, uint8_t status, uint8_t key, uint8_t velocity)
        {
            const uint8_t bytes[3]{status, key, velocity};
            lv2_atom_forge_frame_time (&forge, frame);
            lv2_atom_forge_atom (&forge, 3, urids.toUrid (LV2_MIDI__MidiEvent));
            lv2_atom_forge_write (&forge, bytes, 3);
        }

        void set (uint32_t frame, const std::string& id, float value)
        {
            LV2_Atom_Forge_Frame object;
            lv2_atom_forge_frame_time (&forge, frame);
            lv2_atom_forge_object (&forge, &object, 0, urids.toUrid (LV2_PATCH__Set));
            lv2_atom_forge_key (&forge, urids.toUrid (LV2_PATCH__property));
            lv2_atom_forge_urid (&forge, urids.toUrid (lv2_host::parameterUri (id).c_str()));
            lv2_atom_forge_key (&forge, urids.toUrid (LV2_PATCH__value));
            lv2_atom_forge_float (&forge, value);
            lv2_atom_forge_pop (&forge, &object);
        }

        void askAll (uint32_t frame)
        {
            LV2_Atom_Forge_Frame object;
            lv2_atom_forge_frame_time (&forge, frame);
            lv2_atom_forge_object (&forge, &object, 0, urids.toUrid (LV2_PATCH__Get));
            lv2_atom_forge_pop (&forge, &object);
        }

        /** Runs a block of `length` frames with what was queued. */
        void run (uint32_t length)
        {
            lv2_atom_forge_pop (&forge, &sequence);
            auto* out = reinterpret_cast<LV2_Atom_Sequence*> (output.data());
            out->atom.type = 0;
            out->atom.size = sequenceBytes - (uint32_t) sizeof (LV2_Atom);
            descriptor->run (handle, length);
            begin();
        }

        /** True when the first `length` frames of every output are finite and within a sane level. */
        bool outputsSane (uint32_t length) const
        {
            for (const auto& channel : outputs)
                for (uint32_t i = 0; i < length; ++i)
                    if (!std::isfinite (channel[i]) || std::abs (channel[i]) > 4.0f)
                        return false;

            return true;
        }

        /** Each patch:Set of the last output: the parameter's URID, its number, the event's frame. */
        struct Told
        {
            LV2_URID parameter;
            double value;
            int64_t frame;
        };

        std::vector<Told> told()
        {
            std::vector<Told> result;
            const auto* out = reinterpret_cast<const LV2_Atom_Sequence*> (output.data());

            LV2_ATOM_SEQUENCE_FOREACH (out, event)
            {
                const auto* object = reinterpret_cast<const LV2_Atom_Object*> (&event->body);

                if (event->body.type != forge.Object || object->body.otype != urids.toUrid (LV2_PATCH__Set))
                    continue;

                const LV2_Atom* property = nullptr;
                const LV2_Atom* value = nullptr;
                lv2_atom_object_get (object, urids.toUrid (LV2_PATCH__property), &property, urids.toUrid (LV2_PATCH__value), &value, 0);

                if (property == nullptr || value == nullptr || value->size != 4)
                    continue;

                const auto number = value->type == forge.Float ? (double) *reinterpret_cast<const float*> (value + 1) : (double) *reinterpret_cast<const int32_t*> (value + 1);
                result.push_back ({reinterpret_cast<const LV2_Atom_URID*> (property)->body, number, event->time.frames});
            }

            return result;
        }

    private:
        void begin()
        {
            lv2_atom_forge_set_buffer (&forge, reinterpret_cast<uint8_t*> (input.data()), sequenceBytes);
            lv2_atom_forge_sequence_head (&forge, &sequence, 0);
        }

        int32_t maximum, minimum = 1;
        uint32_t frames;
        lv2_host::UridMap urids;
        std::vector<LV2_Options_Option> options;
        std::vector<LV2_Feature> featureList;
        std::vector<const LV2_Feature*> features;
        void* library = nullptr;
        const LV2_Descriptor* descriptor = nullptr;
        LV2_Handle handle = nullptr;

        std::vector<std::vector<float>> outputs;
        std::vector<uint64_t> input = std::vector<uint64_t> (sequenceBytes / 8), output = std::vector<uint64_t> (sequenceBytes / 8);
        float latency = 0.0f, freeWheeling = 0.0f, enabled = 1.0f;
        LV2_Atom_Forge forge{};
        LV2_Atom_Forge_Frame sequence{};
    };
} // namespace

TEST (LV2RawHost, RecordInputsNeverConnectedOrConnectedToNullReadAsSilence)
{
    // Never connected: the inputs read the zeros they were given as the
    // instance was made. Connected to null: the zeros again, in place of null.
    for (const auto inputs : {RawInputs::neverConnected, RawInputs::connectedToNull})
    {
        SCOPED_TRACE (inputs == RawInputs::neverConnected ? "never connected" : "connected to null");
        RawHost host (512, 512, inputs);
        ASSERT_TRUE (host.isValid());

        for (int block = 0; block < 40; ++block)
        {
            if (block == 1)
                host.note (0, 0x90, 60, 100);

            host.run (512);
            ASSERT_TRUE (host.outputsSane (512)) << "block " << block;
        }
    }
}

TEST (LV2RawHost, ABlockLongerThanDeclaredReadsNoFurtherThanTheBuffersAndLosesNothing)
{
    const auto abilities = testing_support::getAudioThreadGuardAbilities();
    ASSERT_TRUE (abilities.heap);

    // Declared: 256 frames. Run: 8192, with the inputs on the shared zeros
    // (sized for the longest block any host declared, shorter than this one).
    constexpr uint32_t longBlock = 8192;
    RawHost host (256, longBlock, RawInputs::connectedToNull);
    ASSERT_TRUE (host.isValid());

    for (int block = 0; block < 4; ++block)
        host.run (256);

    // A value set late in the block, and every value asked for later still.
    host.note (10, 0x90, 60, 100);
    host.set (6000, "master_level", 0.3f);
    host.askAll (7000);
    testing_support::AudioThreadCounts counts;

    {
        testing_support::ScopedAudioThreadGuard guard;
        host.run (longBlock);
        counts = guard.getCounts();
    }

    EXPECT_EQ (counts.heap, 0u) << "the long block grows nothing";
    EXPECT_TRUE (host.outputsSane (longBlock));

    // The answer holds every value, the one set in it too, its events within the block and in time order.
    const auto told = host.told();
    EXPECT_GE (told.size(), 107u);
    const auto masterLevel = host.urid (lv2_host::parameterUri ("master_level").c_str());
    bool found = false;
    int64_t previous = 0;

    for (const auto& t : told)
    {
        EXPECT_GE (t.frame, previous);
        EXPECT_LT (t.frame, (int64_t) longBlock);
        previous = t.frame;

        if (t.parameter == masterLevel)
        {
            EXPECT_NEAR (t.value, 0.3, 1.0e-6);
            found = true;
        }
    }

    EXPECT_TRUE (found);

    // And blocks as declared go on as before.
    for (int block = 0; block < 4; ++block)
    {
        host.run (256);
        EXPECT_TRUE (host.outputsSane (256));
    }
}
