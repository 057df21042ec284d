// Recording through the built Dravolune.lv2 as an LV2 host drives it: a tone
// fed to the first record input, track 1 armed through the host (a parameter),
// Record pressed in the plug-in's own window (an LV2 X11 UI with instance
// access, embedded in a window of the host's and driven by the host's idle
// calls, the only way a host reaches the Record key), the tape run and stopped
// by MIDI keys: the take lands on disk holding the tone.

#include "LV2Host.h"
#include "support/MessageLoop.h"

#include <gtest/gtest.h>
#include <juce_audio_formats/juce_audio_formats.h>

// After the framework: Xlib's macros (None, ...) would break it.
#include "host/HostedEditorWindow.h"

#include <lv2/instance-access/instance-access.h>
#include <lv2/ui/ui.h>

#include <X11/Xlib.h>

#include <dlfcn.h>

#include <atomic>
#include <cmath>
#include <thread>

namespace
{
    constexpr double lv2TakeRate = 48000.0;
    constexpr int lv2TakeBlock = 512;
    constexpr double lv2TakeTone = 441.0;

    /** The host's audio thread: renders block after block with the tone in
        the first record input and the MIDI key asked for, until it stops. */
    struct LV2TakeAudio
    {
        explicit LV2TakeAudio (lv2_host::Instance& i)
            : instance (i)
            , inputs (i.audioPorts (true))
        {
            thread = std::thread ([this]
                                  { run(); });
        }

        ~LV2TakeAudio()
        {
            running = false;
            thread.join();
        }

        void run()
        {
            while (running.load())
            {
                if (const auto key = pressed.exchange (-1); key >= 0)
                {
                    instance.midi (0, 0x90, (uint8_t) key, 100);
                    instance.midi (64, 0x80, (uint8_t) key, 0);
                }

                for (int i = 0; i < lv2TakeBlock; ++i, ++frame)
                {
                    const auto s = (float) (0.4 * std::sin (juce::MathConstants<double>::twoPi * lv2TakeTone * (double) frame / lv2TakeRate));
                    instance.input (inputs[0])[i] = s;
                    instance.input (inputs[1])[i] = s;
                }

                instance.run (lv2TakeBlock);
                ++blocks;

                // At the pace of a device: the host's UI thread shares the machine.
                std::this_thread::sleep_for (std::chrono::milliseconds (2));
            }
        }

        lv2_host::Instance& instance;
        std::vector<uint32_t> inputs;
        juce::int64 frame = 0;
        std::atomic<int> pressed{-1};
        std::atomic<int> blocks{0};
        std::atomic<bool> running{true};
        std::thread thread;
    };

    /** The plug-in's window in a window of the host's at the screen's top-left corner. */
    struct LV2TakeWindow
    {
        LV2TakeWindow (lv2_host::World& world, lv2_host::Instance& instance, const juce::File& library)
            : display (XOpenDisplay (nullptr))
        {
            if (display == nullptr)
                return;

            parent = XCreateSimpleWindow (display, DefaultRootWindow (display), 0, 0, 1000, 760, 0, 0, 0);
            XMapWindow (display, parent);
            XFlush (display);

            pluginLibrary = dlopen (library.getFullPathName().toRawUTF8(), RTLD_NOW | RTLD_NOLOAD);
            auto getDescriptor = pluginLibrary != nullptr ? reinterpret_cast<const LV2UI_Descriptor* (*) (uint32_t)> (dlsym (pluginLibrary, "lv2ui_descriptor")) : nullptr;
            descriptor = getDescriptor != nullptr ? getDescriptor (0) : nullptr;

            if (descriptor == nullptr)
                return;

            idle = static_cast<const LV2UI_Idle_Interface*> (descriptor->extension_data (LV2_UI__idleInterface));
            featureList = {{LV2_URID__map, &world.urids.map},
                           {LV2_UI__parent, reinterpret_cast<void*> (parent)},
                           {LV2_INSTANCE_ACCESS_URI, lilv_instance_get_handle (instance.handle())},
                           {LV2_UI__idleInterface, nullptr}};

            for (auto& f : featureList)
                features.push_back (&f);

            features.push_back (nullptr);
            LV2UI_Widget widget = nullptr;
            const auto bundle = library.getParentDirectory().getFullPathName() + "/";
            ui = descriptor->instantiate (
                descriptor, lv2_host::pluginUri, bundle.toRawUTF8(), [] (LV2UI_Controller, uint32_t, uint32_t, uint32_t, const void*) {}, nullptr, &widget, features.data());
        }

        ~LV2TakeWindow()
        {
            if (ui != nullptr)
                descriptor->cleanup (ui);

            if (display != nullptr)
            {
                XDestroyWindow (display, parent);
                XCloseDisplay (display);
            }

            if (pluginLibrary != nullptr)
                dlclose (pluginLibrary);
        }

        bool isOpen() const { return ui != nullptr && idle != nullptr; }

        /** The host's idle calls (the plug-in's messages run in them) until
            `done` holds, bounded. */
        template <typename Condition>
        bool idleUntil (Condition&& done, int timeoutMilliseconds = testing_support::workBoundMilliseconds)
        {
            const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMilliseconds;

            while (!done())
            {
                if (juce::Time::getMillisecondCounter() > end)
                    return false;

                idle->idle (ui);
                testing_support::runMessageLoop (5);
            }

            return true;
        }

        juce::Array<unsigned long> pixelsAroundRecordKey() const
        {
            juce::Array<unsigned long> pixels;
            const auto p = hosted_window::recordKeyAtScaleOne;

            if (auto* image = XGetImage (display, parent, p.x - 6, p.y - 6, 12, 12, AllPlanes, ZPixmap))
            {
                for (int y = 0; y < 12; ++y)
                    for (int x = 0; x < 12; ++x)
                        pixels.add (XGetPixel (image, x, y));

                XDestroyImage (image);
            }

            return pixels;
        }

        Display* display;
        ::Window parent = 0;
        void* pluginLibrary = nullptr;
        const LV2UI_Descriptor* descriptor = nullptr;
        const LV2UI_Idle_Interface* idle = nullptr;
        LV2UI_Handle ui = nullptr;
        std::vector<LV2_Feature> featureList;
        std::vector<const LV2_Feature*> features;
    };

    /** The file track 1's clip plays, from the plug-in's state (empty when none). */
    juce::File lv2TakeTrackOneFile (lv2_host::Instance& instance)
    {
        juce::MemoryBlock blob;
        blob.fromBase64Encoding (instance.savePluginState());
        auto xml = juce::AudioProcessor::getXmlFromBinary (blob.getData(), (int) blob.getSize());
        auto* tracks = xml != nullptr ? xml->getChildByName ("Tracks") : nullptr;

        if (tracks != nullptr)
            if (auto* track = tracks->getChildByAttribute ("number", "1"))
                if (auto* clip = track->getChildByName ("Sample"))
                    if (const auto location = clip->getStringAttribute ("location"); location.startsWith ("file://"))
                        return juce::File (location.fromFirstOccurrenceOf ("file://", false, false));

        return {};
    }
} // namespace

TEST (LV2RecordingHosting, AudioFedToTheRecordInputsBecomesATakeOnDisk)
{
    const juce::File bundle (DRAVOLUNE_LV2_BUNDLE);
    lv2_host::World world (bundle.getParentDirectory().getFullPathName().toStdString());
    ASSERT_NE (world.plugin, nullptr);
    lv2_host::Instance instance (world, lv2TakeRate, lv2TakeBlock);
    ASSERT_TRUE (instance.isValid());

    // Dry tape, no lag; track 1 records its input bus 1 in stereo (its default), armed by the host.
    for (const auto* id : {"wobble", "wow", "flutter", "drift", "noise_level", "dropouts", "tape_lag"})
        instance.setParameter (0, instance.parameterUrid (id), 0.0f);

    instance.setParameter (0, instance.parameterUrid ("rec_enabled_1"), 1.0f);
    instance.run (lv2TakeBlock);

    LV2TakeAudio audio (instance);
    LV2TakeWindow window (world, instance, bundle.getChildFile ("libDravolune.so"));
    ASSERT_TRUE (window.isOpen());

    // Record, pressed with the mouse once the window has settled.
    juce::Array<unsigned long> before;
    ASSERT_TRUE (window.idleUntil ([&]
                                   {
                                       const auto earlier = window.pixelsAroundRecordKey();
                                       window.idleUntil ([] { return false; }, 200);
                                       before = window.pixelsAroundRecordKey();
                                       return !before.isEmpty() && before == earlier; }));
    hosted_window::click (window.display, window.parent, hosted_window::recordKeyAtScaleOne);
    ASSERT_TRUE (window.idleUntil ([&]
                                   { return window.pixelsAroundRecordKey() != before; }))
        << "the Record key lights";

    // Return to zero, play two seconds, stop: the keys a host's MIDI sends.
    constexpr int returnToZero = 37, play = 38, stop = 36;
    const auto pressKey = [&] (int key)
    {
        audio.pressed = key;
        ASSERT_TRUE (window.idleUntil ([&]
                                       { return audio.pressed.load() < 0; }));
    };

    pressKey (returnToZero);
    pressKey (play);
    const auto from = audio.blocks.load();
    ASSERT_TRUE (window.idleUntil ([&]
                                   { return audio.blocks.load() >= from + (int) (2.0 * lv2TakeRate / lv2TakeBlock); }));
    pressKey (stop);

    // The take becomes track 1's clip, its file complete once it reads.
    juce::File take;
    juce::AudioBuffer<float> recorded;
    ASSERT_TRUE (window.idleUntil ([&]
                                   {
                                       take = lv2TakeTrackOneFile (instance);
                                       if (!take.existsAsFile())
                                           return false;
                                       juce::AudioFormatManager formats;
                                       formats.registerBasicFormats();
                                       std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (take));
                                       if (reader == nullptr || reader->lengthInSamples == 0)
                                           return false;
                                       recorded.setSize ((int) reader->numChannels, (int) reader->lengthInSamples);
                                       reader->read (&recorded, 0, recorded.getNumSamples(), 0, true, true);
                                       return true; }))
        << "a take on disk for track 1";

    // Two seconds of the tone: its level, and its pitch from the crossings.
    EXPECT_GE (recorded.getNumSamples(), (int) (1.5 * lv2TakeRate));
    const int from1 = (int) (0.3 * lv2TakeRate), to1 = (int) (1.5 * lv2TakeRate);
    ASSERT_GT (recorded.getNumSamples(), to1);
    const auto level = recorded.getRMSLevel (0, from1, to1 - from1);
    EXPECT_NEAR (level, 0.4 / std::sqrt (2.0), 0.1);

    int crossings = 0;
    for (int i = from1 + 1; i < to1; ++i)
        crossings += recorded.getSample (0, i - 1) < 0.0f && recorded.getSample (0, i) >= 0.0f ? 1 : 0;
    EXPECT_NEAR ((double) crossings / ((double) (to1 - from1) / lv2TakeRate), lv2TakeTone, 5.0);

    take.deleteFile();
}
