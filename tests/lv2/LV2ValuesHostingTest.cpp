// What an LV2 host learns of the instrument's values through the built
// Dravolune.lv2 (LV2Host.h, on lilv): every value unasked once the instance
// runs and after a state is restored, each value a patch:Get asks for, in
// the atom type that fits the parameter (a switch's atom:Bool, a stepped
// parameter's atom:Int); and values the host sends in any numeric atom type,
// each step of a stepped parameter by its plain value.

#include "LV2Host.h"
#include "core/VornakiteAudioProcessor.h"
#include "support/MessageLoop.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
    constexpr double valuesRate = 48000.0;
    constexpr int valuesBlock = 512;

    /** The instrument as a test-side processor given the plug-in's own state:
        the values the instance holds, read from the processor itself. */
    std::unique_ptr<VornakiteAudioProcessor> valuesProcessorWithStateOf (lv2_host::Instance& instance)
    {
        auto processor = std::make_unique<VornakiteAudioProcessor>();
        juce::MemoryBlock blob;
        blob.fromBase64Encoding (instance.savePluginState());
        processor->setStateInformation (blob.getData(), (int) blob.getSize());
        return processor;
    }

    /** The atom type a parameter's value travels in. */
    LV2_URID valuesTypeOf (const juce::AudioProcessorParameter& parameter, const LV2_Atom_Forge& types)
    {
        if (parameter.isBoolean())
            return types.Bool;

        return parameter.isDiscrete() ? types.Int : types.Float;
    }

    struct LV2Values : ::testing::Test
    {
        void SetUp() override
        {
            const juce::File bundle (DRAVOLUNE_LV2_BUNDLE);
            world = std::make_unique<lv2_host::World> (bundle.getParentDirectory().getFullPathName().toStdString());
            ASSERT_NE (world->plugin, nullptr);
            instance = std::make_unique<lv2_host::Instance> (*world, valuesRate, valuesBlock);
            ASSERT_TRUE (instance->isValid());

            // A state of its own before the first block, as a host restores a
            // session's: no default patch comes to change the values later.
            ASSERT_TRUE (instance->restorePluginState (instance->savePluginState()));
        }

        /** Every one of the instrument's 107 values told, as the processor holds them, each in its type. */
        void expectEveryValueAsTheProcessorHolds (const std::map<LV2_URID, lv2_host::Instance::Told>& told)
        {
            const auto processor = valuesProcessorWithStateOf (*instance);
            const auto parameters = processor->getParameters();
            ASSERT_EQ (parameters.size(), 107);
            EXPECT_EQ (told.size(), (size_t) parameters.size());

            for (auto* p : parameters)
            {
                auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (p);
                const auto id = ranged->getParameterID().toStdString();
                SCOPED_TRACE (id);
                const auto found = told.find (instance->parameterUrid (id));
                ASSERT_NE (found, told.end());
                EXPECT_EQ (found->second.type, valuesTypeOf (*p, instance->atomTypes()));

                const auto plain = ranged->convertFrom0to1 (ranged->getValue());
                const auto& range = ranged->getNormalisableRange();
                EXPECT_NEAR (found->second.value, plain, 1.0e-5 * (range.end - range.start));
            }
        }

        std::unique_ptr<lv2_host::World> world;
        std::unique_ptr<lv2_host::Instance> instance;
    };
} // namespace

TEST_F (LV2Values, TheHostLearnsEveryValueUnaskedAndEachOneItAsksFor)
{
    // The first block tells every value, unasked.
    instance->run (valuesBlock);
    expectEveryValueAsTheProcessorHolds (instance->toldParameters());

    // Then only what changes: nothing.
    instance->run (valuesBlock);
    EXPECT_EQ (instance->toldMessages(), 0u);

    // A value the host sets is one it knows: not told back, unless the
    // instrument takes another (a step between steps lands on one).
    instance->setParameter (0, instance->parameterUrid ("master_level"), 0.25f);
    instance->setParameter (0, instance->parameterUrid ("bars"), 0.8f);
    instance->run (valuesBlock);
    auto told = instance->toldParameters();
    EXPECT_EQ (told.size(), 1u);
    EXPECT_EQ (told[instance->parameterUrid ("bars")].type, instance->atomTypes().Int);
    EXPECT_EQ (told[instance->parameterUrid ("bars")].value, 1.0);

    // A patch:Get naming no parameter: every value, as the processor now holds them.
    instance->askParameters (0);
    instance->run (valuesBlock);
    told = instance->toldParameters();
    expectEveryValueAsTheProcessorHolds (told);
    EXPECT_NEAR (told[instance->parameterUrid ("master_level")].value, 0.25, 1.0e-6);

    // A patch:Get naming one: that one.
    instance->askParameters (0, instance->parameterUrid ("delay_on"));
    instance->run (valuesBlock);
    told = instance->toldParameters();
    ASSERT_EQ (told.size(), 1u);
    EXPECT_EQ (told.begin()->first, instance->parameterUrid ("delay_on"));
    EXPECT_EQ (told.begin()->second.type, instance->atomTypes().Bool);
    EXPECT_EQ (told.begin()->second.value, 1.0);
}

TEST_F (LV2Values, AfterAStateIsRestoredTheHostLearnsEveryValueUnasked)
{
    // A state with values away from the defaults, saved by the host.
    auto source = std::make_unique<lv2_host::Instance> (*world, valuesRate, valuesBlock);
    ASSERT_TRUE (source->isValid());
    ASSERT_TRUE (source->restorePluginState (source->savePluginState()));
    const std::pair<const char*, float> changed[] = {{"master_level", 0.35f}, {"tape_type", 0.0f}, {"delay_on", 0.0f}, {"bars", 0.0f}, {"tape_length", 120.0f}, {"output_mode_1", 2.0f}};

    // The source's own state may still wait for its message thread (until its
    // pack scan settles) and, applied, put back what was set: the values are
    // set until the source's state holds them.
    const auto sourceHoldsTheChangedValues = [&]
    {
        for (const auto& [id, value] : changed)
            source->setParameter (0, source->parameterUrid (id), value);

        source->run (valuesBlock);
        const auto held = valuesProcessorWithStateOf (*source);

        for (const auto& [id, value] : changed)
            for (auto* p : held->getParameters())
                if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (p); ranged != nullptr && ranged->getParameterID() == id && std::abs (ranged->convertFrom0to1 (ranged->getValue()) - value) > 1.0e-4f)
                    return false;

        return true;
    };

    ASSERT_TRUE (testing_support::pumpUntil (sourceHoldsTheChangedValues, 60000));
    auto* state = source->saveState();
    ASSERT_NE (state, nullptr);

    // The instance has told its own values; the restore changes them behind the host's back.
    instance->run (valuesBlock);
    instance->run (valuesBlock);
    ASSERT_EQ (instance->toldMessages(), 0u);
    instance->restoreState (state);
    lilv_state_free (state);

    // The first block tells every value. The restored state may reach the
    // processor only once its message thread applies it (a state that comes
    // before the pack scan settles waits for it); the values it changes are
    // told as they change. What the host has heard, block by block, comes to
    // the restored values.
    instance->run (valuesBlock);
    auto told = instance->toldParameters();
    EXPECT_EQ (told.size(), 107u);

    const auto heardRestoredValues = [&]
    {
        for (const auto& [id, value] : changed)
            if (const auto found = told.find (instance->parameterUrid (id)); found == told.end() || std::abs (found->second.value - value) > 1.0e-4)
                return false;

        return true;
    };

    EXPECT_TRUE (testing_support::pumpUntil ([&]
                                             {
                                              instance->run (valuesBlock);
                                              for (const auto& [urid, t] : instance->toldParameters())
                                                  told[urid] = t;
                                              return heardRestoredValues(); },
                                             60000));
    expectEveryValueAsTheProcessorHolds (told);

    // The plug-in's own state restored alone (as a host's preset) tells them again.
    instance->run (valuesBlock);
    ASSERT_EQ (instance->toldMessages(), 0u);
    ASSERT_TRUE (instance->restorePluginState (instance->savePluginState()));
    instance->run (valuesBlock);
    expectEveryValueAsTheProcessorHolds (instance->toldParameters());
}

TEST_F (LV2Values, EveryNumericAtomTypeSetsAParameterAndEveryStepLandsOnItself)
{
    const auto& types = instance->atomTypes();
    VornakiteAudioProcessor instrument;
    int steppedParameters = 0;

    // Each step of every stepped parameter and each state of every switch, by
    // its plain value, in each type a host may send; read back through the host.
    for (auto* p : instrument.getParameters())
    {
        if (!p->isDiscrete())
            continue;

        auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (p);
        const auto id = ranged->getParameterID().toStdString();
        const auto urid = instance->parameterUrid (id);
        const auto& range = ranged->getNormalisableRange();
        steppedParameters += p->isBoolean() ? 0 : 1;

        for (const auto type : {types.Int, types.Long, types.Float, types.Double, types.Bool})
        {
            if (type == types.Bool && !p->isBoolean())
                continue;

            // From the last step down, so each value sent is a change.
            for (auto value = range.end; value >= range.start; value -= range.interval)
            {
                SCOPED_TRACE (id + " " + std::to_string (value) + " as " + world->urids.toUri (type));
                // The fixture's own state may still be waiting for the
                // message thread (until the pack scan settles) and land
                // between two blocks: the value is sent again until the
                // instrument holds it, and must then be exactly the step.
                double heard = -1.0;
                EXPECT_TRUE (testing_support::pumpUntil ([&]
                                                         {
                                                             instance->setParameterAs (0, urid, type, value);
                                                             instance->askParameters (0, urid);
                                                             instance->run (valuesBlock);
                                                             const auto told = instance->toldParameters();
                                                             heard = told.count (urid) == 1 ? told.at (urid).value : -1.0;
                                                             return heard == value; },
                                                         60000))
                    << "last heard " << heard;
            }
        }
    }

    EXPECT_EQ (steppedParameters, 25);
}
