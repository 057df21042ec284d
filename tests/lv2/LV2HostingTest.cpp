// The built Dravolune.lv2 as an LV2 host drives it (LV2Host.h, on lilv): found
// from its description, its ports and parameters the instrument's, a note
// playing a loaded sample (with the record inputs connected or not), a
// parameter set through the host, the state from one instance in a second,
// and the audio path (every value asked for among it) without a heap, lock or
// wait call.

#include "LV2Host.h"
#include "core/VornakiteAudioProcessor.h"
#include "support/AudioFixtures.h"
#include "support/GuardedAudioThread.h"
#include "support/MessageLoop.h"
#include "support/TestFolder.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cmath>
#include <set>

namespace
{
    constexpr double lv2Rate = 48000.0;
    constexpr int lv2Block = 512;
    constexpr uint8_t lv2NoteOn = 0x90, lv2NoteOff = 0x80;
    constexpr uint8_t lv2PlayedKey = 60;

    juce::File lv2Bundle() { return juce::File (DRAVOLUNE_LV2_BUNDLE); }

    /** The host's world: the build's bundle folder is its whole LV2 path. */
    std::unique_ptr<lv2_host::World> lv2World()
    {
        return std::make_unique<lv2_host::World> (lv2Bundle().getParentDirectory().getFullPathName().toStdString());
    }

    /** The plug-in's own state (from an instance of it) with track 1 playing
        `sample`, as base64 text for the wrapper's state. */
    std::string lv2StateWithSample (lv2_host::Instance& instance, const juce::File& sample)
    {
        juce::MemoryBlock blob;
        blob.fromBase64Encoding (instance.savePluginState());
        auto xml = juce::AudioProcessor::getXmlFromBinary (blob.getData(), (int) blob.getSize());

        if (xml == nullptr || xml->getChildByName ("Tracks") == nullptr)
            return {};

        for (auto* track : xml->getChildByName ("Tracks")->getChildIterator())
        {
            if (track->getIntAttribute ("number") != 1)
                continue;

            auto* clip = track->getChildByName ("Sample");
            clip->setAttribute ("location", "file://" + sample.getFullPathName());
            clip->setAttribute ("end", 8.0);
            clip->setAttribute ("sourceLoopEnd", 8.0);
        }

        juce::MemoryBlock edited;
        juce::AudioProcessor::copyXmlToBinary (*xml, edited);
        return edited.toBase64Encoding().toStdString();
    }

    /** The main output's two ports. */
    std::pair<uint32_t, uint32_t> lv2MainOut (const lv2_host::Instance& instance)
    {
        const auto outs = instance.audioPorts (false);
        return {outs.at (0), outs.at (1)};
    }

    /** Peak and mean square of the main output over one block; false when a sample is not finite. */
    bool lv2MeasureBlock (const lv2_host::Instance& instance, float& peak, double& sumOfSquares)
    {
        const auto [left, right] = lv2MainOut (instance);

        for (const auto port : {left, right})
        {
            for (int i = 0; i < lv2Block; ++i)
            {
                const auto s = instance.output (port)[i];

                if (!std::isfinite (s))
                    return false;

                peak = std::max (peak, std::abs (s));
                sumOfSquares += (double) s * s;
            }
        }

        return true;
    }

    /** Renders, the key held from the first block, until the main output
        sounds (its sample loaded on the plug-in's own threads); false after
        the bound. */
    bool lv2RenderUntilSound (lv2_host::Instance& instance, bool pressKey = true)
    {
        if (pressKey)
            instance.midi (0, lv2NoteOn, lv2PlayedKey, 100);

        const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) testing_support::workBoundMilliseconds;

        while (juce::Time::getMillisecondCounter() < end)
        {
            instance.run (lv2Block);
            float peak = 0.0f;
            double squares = 0.0;

            if (!lv2MeasureBlock (instance, peak, squares))
                return false;

            if (peak > 0.01f)
                return true;

            testing_support::runMessageLoop (2);
        }

        return false;
    }

    /** The main output's level (root mean square) over `blocks` blocks after
        `settle` blocks; negative when a sample was not finite. */
    double lv2Level (lv2_host::Instance& instance, int settle, int blocks)
    {
        for (int b = 0; b < settle; ++b)
            instance.run (lv2Block);

        float peak = 0.0f;
        double squares = 0.0;

        for (int b = 0; b < blocks; ++b)
        {
            instance.run (lv2Block);

            if (!lv2MeasureBlock (instance, peak, squares))
                return -1.0;
        }

        return std::sqrt (squares / (2.0 * lv2Block * blocks));
    }

    /** A tape without chance: no wobble, noise or dropouts, so two instances with one state sound alike. */
    void lv2SteadyTape (lv2_host::Instance& instance)
    {
        for (const auto* id : {"wobble", "wow", "flutter", "drift", "noise_level", "dropouts", "tape_lag"})
            instance.setParameter (0, instance.parameterUrid (id), 0.0f);

        instance.run (lv2Block);
    }

    struct LV2Hosting : ::testing::Test
    {
        void SetUp() override
        {
            ASSERT_TRUE (lv2Bundle().getChildFile ("manifest.ttl").existsAsFile()) << lv2Bundle().getFullPathName();
            world = lv2World();
            ASSERT_NE (world->plugin, nullptr) << "the host finds the plug-in by its URI";
            testing_support::writeSineWav (sample.getFile(), 441.0, 8.0);
        }

        std::unique_ptr<lv2_host::Instance> instantiate()
        {
            auto instance = std::make_unique<lv2_host::Instance> (*world, lv2Rate, lv2Block);
            EXPECT_TRUE (instance->isValid());
            return instance;
        }

        /** A new instance playing the sample on track 1 (its state restored through the host). */
        std::unique_ptr<lv2_host::Instance> instantiateWithSample()
        {
            auto instance = instantiate();

            if (instance->isValid())
            {
                EXPECT_TRUE (instance->restorePluginState (lv2StateWithSample (*instance, sample.getFile())));
            }

            return instance;
        }

        std::unique_ptr<lv2_host::World> world;
        juce::TemporaryFile sample{".wav"};
    };
} // namespace

TEST_F (LV2Hosting, PortsAndParametersAreTheInstrumentsOwn)
{
    auto instance = instantiate();
    ASSERT_TRUE (instance->isValid());

    // The instrument's buses: four stereo record inputs, seven stereo outputs,
    // then the wrapper's MIDI and parameter sequence, its reply, latency,
    // free-wheeling and enabled ports.
    VornakiteAudioProcessor instrument;
    std::vector<std::pair<std::string, lv2_host::PortKind>> expected;

    for (const bool isInput : {true, false})
    {
        int channel = 0;

        for (int bus = 0; bus < instrument.getBusCount (isInput); ++bus)
            for (int ch = 0; ch < instrument.getBus (isInput, bus)->getDefaultLayout().size(); ++ch)
                expected.emplace_back ((isInput ? "audio_in_" : "audio_out_") + std::to_string (++channel),
                                       isInput ? lv2_host::PortKind::audioIn : lv2_host::PortKind::audioOut);
    }

    expected.insert (expected.end(), {{"in", lv2_host::PortKind::atomIn}, {"out", lv2_host::PortKind::atomOut}, {"latency", lv2_host::PortKind::controlOut}, {"freeWheeling", lv2_host::PortKind::controlIn}, {"enabled", lv2_host::PortKind::controlIn}});

    const auto& ports = instance->getPorts();
    ASSERT_EQ (ports.size(), expected.size());

    for (size_t i = 0; i < ports.size(); ++i)
    {
        EXPECT_EQ (ports[i].index, i);
        EXPECT_EQ (ports[i].symbol, expected[i].first);
        EXPECT_EQ (ports[i].kind, expected[i].second) << ports[i].symbol;
    }

    // Each bus is a port group with its name.
    for (const bool isInput : {true, false})
    {
        for (int bus = 0; bus < instrument.getBusCount (isInput); ++bus)
        {
            auto* group = world->uri ((std::string (lv2_host::pluginUri) + (isInput ? ":input_group_" : ":output_group_") + std::to_string (bus + 1)).c_str());
            EXPECT_EQ (world->objects (group, LV2_CORE__name), std::vector<std::string>{instrument.getBus (isInput, bus)->getName().toStdString()});
            lilv_node_free (group);
        }
    }

    // Every parameter of the instrument, and no other, with its name, range,
    // default and, for a parameter of steps, the text of each step.
    auto* plugin = world->uri (lv2_host::pluginUri);
    const auto writable = world->objects (plugin, LV2_PATCH__writable);
    lilv_node_free (plugin);
    const auto parameters = instrument.getParameters();
    ASSERT_EQ (parameters.size(), 107);
    EXPECT_EQ (std::set<std::string> (writable.begin(), writable.end()).size(), (size_t) parameters.size());

    const auto number = [] (const std::vector<std::string>& values)
    {
        return values.size() == 1 ? juce::String (values[0]).getFloatValue() : std::nanf ("");
    };

    for (auto* p : parameters)
    {
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (p);
        ASSERT_NE (ranged, nullptr);
        const auto id = ranged->getParameterID().toStdString();
        SCOPED_TRACE (id);
        EXPECT_NE (std::find (writable.begin(), writable.end(), lv2_host::parameterUri (id)), writable.end());

        auto* node = world->uri (lv2_host::parameterUri (id).c_str());
        EXPECT_EQ (world->objects (node, "http://www.w3.org/2000/01/rdf-schema#label"), std::vector<std::string>{ranged->getName (1024).toStdString()});
        EXPECT_NEAR (number (world->objects (node, LV2_CORE__default)), ranged->convertFrom0to1 (ranged->getDefaultValue()), 1.0e-4f);
        EXPECT_NEAR (number (world->objects (node, LV2_CORE__minimum)), ranged->getNormalisableRange().start, 1.0e-6f);
        EXPECT_NEAR (number (world->objects (node, LV2_CORE__maximum)), ranged->getNormalisableRange().end, 1.0e-6f);

        // The description names a parameter's steps (up to a thousand) by their texts.
        std::set<std::string> labels;
        auto* scalePoint = world->uri (LV2_CORE__scalePoint);
        auto* points = lilv_world_find_nodes (world->world, node, scalePoint, nullptr);

        LILV_FOREACH (nodes, i, points)
        {
            for (const auto& text : world->objects (lilv_nodes_get (points, i), "http://www.w3.org/2000/01/rdf-schema#label"))
                labels.insert (text);
        }

        lilv_nodes_free (points);
        lilv_node_free (scalePoint);
        lilv_node_free (node);

        // (A step whose text is only its number names nothing: the transport
        // switches list none.)
        std::set<std::string> texts;
        const auto steps = p->getNumSteps();
        bool named = false;

        if (p->isDiscrete() && steps >= 2 && steps < 1000)
        {
            for (int i = 0; i < steps; ++i)
            {
                const auto text = p->getText ((float) i / (float) (steps - 1), 1024);
                named = named || text != juce::String (juce::roundToInt (ranged->convertFrom0to1 ((float) i / (float) (steps - 1))));
                texts.insert (text.toStdString());
            }
        }

        EXPECT_EQ (labels, named ? texts : std::set<std::string>{});
    }
}

TEST_F (LV2Hosting, ANotePlaysTheLoadedSample)
{
    auto instance = instantiateWithSample();
    ASSERT_TRUE (instance->isValid());

    // Silent before the key, however long the sample takes to load.
    EXPECT_EQ (lv2Level (*instance, 0, 20), 0.0);

    ASSERT_TRUE (lv2RenderUntilSound (*instance)) << "the key plays the sample within the bound, every sample finite";
    const auto level = lv2Level (*instance, 10, 40);
    EXPECT_GT (level, 0.02);
    EXPECT_LT (level, 2.0);
}

TEST_F (LV2Hosting, ANotePlaysWithTheRecordInputsConnectedToNothing)
{
    // The record inputs' ports are optional to connect: a host may never
    // connect them, and JUCE's LV2 host connects the ports of a bus it has
    // off to null before every block.
    for (const auto connected : {lv2_host::AudioInputs::unconnected, lv2_host::AudioInputs::connectedToNull})
    {
        SCOPED_TRACE (connected == lv2_host::AudioInputs::unconnected ? "never connected" : "connected to null");
        auto instance = std::make_unique<lv2_host::Instance> (*world, lv2Rate, lv2Block, connected);
        ASSERT_TRUE (instance->isValid());
        ASSERT_TRUE (instance->restorePluginState (lv2StateWithSample (*instance, sample.getFile())));

        ASSERT_TRUE (lv2RenderUntilSound (*instance)) << "the key plays the sample within the bound, every sample finite";
        const auto level = lv2Level (*instance, 10, 40);
        EXPECT_GT (level, 0.02);
        EXPECT_LT (level, 2.0);
    }
}

TEST_F (LV2Hosting, AParameterSetThroughTheHostChangesTheOutput)
{
    auto instance = instantiateWithSample();
    ASSERT_TRUE (instance->isValid());
    ASSERT_TRUE (lv2RenderUntilSound (*instance));
    const auto before = lv2Level (*instance, 10, 40);
    ASSERT_GT (before, 0.02);

    // The master level at its least, as a host's automation sends it: the
    // wrapper takes parameters as patch:Set messages in its input sequence.
    instance->setParameter (0, instance->parameterUrid ("master_level"), 0.0f);
    const auto after = lv2Level (*instance, 20, 40);
    EXPECT_GE (after, 0.0);
    EXPECT_LT (after, 0.01 * before);
}

TEST_F (LV2Hosting, StateSavedFromOneInstanceRestoresIntoASecondWithItsParametersAndSound)
{
    auto first = instantiateWithSample();
    ASSERT_TRUE (first->isValid());
    lv2SteadyTape (*first);

    // Values away from their defaults, set through the host.
    const std::pair<const char*, float> changed[] = {{"master_level", 0.35f}, {"level_1", 0.5f}, {"high_eq_1", 0.8f}, {"tape_type", 1.0f}, {"reverb_on", 0.0f}, {"delay_on", 0.0f}};

    for (const auto& [id, value] : changed)
        first->setParameter (0, first->parameterUrid (id), value);

    ASSERT_TRUE (lv2RenderUntilSound (*first));
    const auto firstLevel = lv2Level (*first, 20, 40);
    ASSERT_GT (firstLevel, 0.005);

    auto* state = first->saveState();
    ASSERT_NE (state, nullptr);
    const auto firstOwn = first->savePluginState();

    auto second = instantiate();
    ASSERT_TRUE (second->isValid());
    second->restoreState (state);
    lilv_state_free (state);

    // The same parameters, and the rest of the state, as the plug-in keeps them.
    EXPECT_EQ (second->savePluginState(), firstOwn);

    // The same sound from the same key.
    ASSERT_TRUE (lv2RenderUntilSound (*second));
    const auto secondLevel = lv2Level (*second, 20, 40);
    EXPECT_NEAR (secondLevel, firstLevel, 0.01 * firstLevel);

    // A fresh instance (the defaults) sounds otherwise: the comparison tells.
    auto fresh = instantiateWithSample();
    lv2SteadyTape (*fresh);
    ASSERT_TRUE (lv2RenderUntilSound (*fresh));
    EXPECT_GT (std::abs (lv2Level (*fresh, 20, 40) - firstLevel), 0.1 * firstLevel);
}

TEST_F (LV2Hosting, TheAudioPathMakesNoHeapLockOrWaitCallButTheWrappersOwnLocks)
{
    const auto abilities = testing_support::getAudioThreadGuardAbilities();
    ASSERT_TRUE (abilities.heap && abilities.locks && abilities.waitsAndWakes);

    auto instance = instantiateWithSample();
    ASSERT_TRUE (instance->isValid());
    ASSERT_TRUE (lv2RenderUntilSound (*instance));

    // The host's audio thread: the key pressed and released, four parameters
    // moving in every block, every value asked for every tenth (queued outside
    // the guard, as the host fills its buffers and reads the answers), the
    // plug-in's run() inside it.
    const std::array<LV2_URID, 4> moving{instance->parameterUrid ("level_1"), instance->parameterUrid ("pan_1"),
                                         instance->parameterUrid ("tape_speed"), instance->parameterUrid ("delay_level")};
    std::atomic<int> asked{0}, answered{0};

    testing_support::GuardedAudioThread audio (
        [&] (int block)
        {
            if (block % 10 == 1 && instance->toldMessages() >= 107)
                ++answered;

            if (block % 10 == 0)
            {
                instance->askParameters (0);
                ++asked;
            }

            const auto phase = (float) (block % 50) / 50.0f;
            const float values[] = {0.3f + 0.5f * phase, phase, 0.4f + 0.2f * phase, phase};

            for (size_t i = 0; i < moving.size(); ++i)
                instance->setParameter ((uint32_t) i * 100, moving[i], values[i]);

            if (block % 40 == 0)
                instance->midi (10, lv2NoteOn, lv2PlayedKey, 100);
            else if (block % 40 == 30)
                instance->midi (450, lv2NoteOff, lv2PlayedKey, 0);
        },
        [&] (int)
        { instance->run (lv2Block); },
        1);

    // The thread's first block makes it the plug-in's audio thread, once.
    audio.start();
    ASSERT_TRUE (audio.renderAllowed());
    const auto first = audio.getCounts();
    constexpr int counted = 400;
    ASSERT_TRUE (audio.renderUntil (audio.allowBlocks (counted)));
    audio.stop();

    const auto all = audio.getCounts();
    EXPECT_GE (answered.load(), asked.load() - 1);
    EXPECT_GT (answered.load(), 0);
    EXPECT_EQ (all.heap - first.heap, 0u);
    EXPECT_EQ (all.tryLocks - first.tryLocks, 0u);
    EXPECT_EQ (all.waits - first.waits, 0u);
    EXPECT_EQ (all.wakes - first.wakes, 0u);

    // JUCE 7.0.5's LV2 wrapper takes the processor's callback lock around
    // each processBlock (nobody else takes it: uncontended), and tells each
    // changed parameter's listeners under the parameter's and the processor's
    // listener locks, as its VST3 wrapper does; no lock beyond those.
    EXPECT_EQ (all.locks - first.locks, (size_t) counted * (1 + 2 * moving.size()));

    // The guard sees inside the plug-in's library: more MIDI in one block
    // than the wrapper's buffer holds makes that buffer grow there.
    for (int i = 0; i < 2000; ++i)
        instance->midi ((uint32_t) (i / 4), lv2NoteOff, (uint8_t) (i % 128), 0);

    testing_support::AudioThreadCounts control;

    {
        testing_support::ScopedAudioThreadGuard guard;
        instance->run (lv2Block);
        control = guard.getCounts();
    }

    EXPECT_GT (control.heap, 0u);
}
