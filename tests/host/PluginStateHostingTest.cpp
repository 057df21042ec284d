#include "HostedPlugin.h"
#include "support/MessageLoop.h"

#include <gtest/gtest.h>
#include <pluginterfaces/vst/ivstcomponent.h>
#include <pluginterfaces/vst/ivstunits.h>

#include <atomic>
#include <thread>

namespace
{
    // Every parameter of the plug-in comes back, the transport switches and
    // arming included; the bypass switch is the wrapper's own.
    bool isStored (juce::AudioProcessorParameter* p)
    {
        return p->getName (64) != "Bypass";
    }

    // A value the parameter can hold exactly: stepped parameters get one of their steps.
    float legalValue (juce::AudioProcessorParameter* p, juce::Random& random)
    {
        const auto steps = p->getNumSteps();
        const auto v = random.nextFloat();

        if (steps <= 1 || steps >= 0x7fffffff)
            return v;

        return (float) juce::roundToInt (v * (float) (steps - 1)) / (float) (steps - 1);
    }

    void randomise (const juce::Array<juce::AudioProcessorParameter*>& parameters, juce::Random& random)
    {
        for (auto* p : parameters)
            if (isStored (p))
                p->setValueNotifyingHost (legalValue (p, random));
    }

    juce::Array<float> valuesOf (const juce::Array<juce::AudioProcessorParameter*>& parameters)
    {
        juce::Array<float> values;

        for (auto* p : parameters)
            values.add (p->getValue());

        return values;
    }

    /** The stored parameters whose values differ from the expected ones, by name. */
    juce::StringArray differing (const juce::Array<juce::AudioProcessorParameter*>& parameters, const juce::Array<float>& expected)
    {
        juce::StringArray names;

        for (int i = 0; i < parameters.size(); ++i)
            if (isStored (parameters[i]) && std::abs (parameters[i]->getValue() - expected[i]) > 1.0e-5f)
                names.add (parameters[i]->getName (64));

        return names;
    }

    /** Hands the state to the hosted instance on a thread of its own while
        the message thread keeps running (the framework's host takes the
        message-thread lock for the call). */
    void restoreFromOtherThread (juce::AudioPluginInstance& instance, const juce::MemoryBlock& state)
    {
        std::atomic<bool> done{false};
        std::thread host ([&]
                          { instance.setStateInformation (state.getData(), (int) state.getSize()); done = true; });

        const auto end = juce::Time::getMillisecondCounter() + 60000;
        while (!done && juce::Time::getMillisecondCounter() < end)
            testing_support::runMessageLoop (1);

        host.join();
    }

    /** The name of program 0 as a VST3 host reads it, through the plug-in's unit information. */
    juce::String programName (juce::AudioPluginInstance& instance)
    {
        struct Visitor : public juce::ExtensionsVisitor
        {
            void visitVST3Client (const VST3Client& client) override
            {
                Steinberg::Vst::IUnitInfo* units = nullptr;
                auto* component = client.getIComponentPtr();

                if (component == nullptr || component->queryInterface (Steinberg::Vst::IUnitInfo_iid, (void**) &units) != Steinberg::kResultOk || units == nullptr)
                    return;

                Steinberg::Vst::ProgramListInfo list{};
                Steinberg::Vst::String128 text{};

                if (units->getProgramListCount() > 0 && units->getProgramListInfo (0, list) == Steinberg::kResultOk && units->getProgramName (list.id, 0, text) == Steinberg::kResultOk)
                    name = juce::String (juce::CharPointer_UTF16 (reinterpret_cast<const juce::CharPointer_UTF16::CharType*> (text)));

                units->release();
            }

            juce::String name;
        };

        Visitor visitor;
        instance.getExtensions (visitor);
        return visitor.name;
    }
} // namespace

TEST (PluginStateHosting, EveryParameterIsRestoredAtOnceFromAnyThread)
{
    HostThreadNoteTolerance tolerance;

    for (int seed = 1; seed <= 5; ++seed)
    {
        SCOPED_TRACE (seed);
        juce::Random random (seed);

        // The source instance goes before the target comes, so the target
        // starts with a pack registry of its own that is still scanning.
        juce::MemoryBlock state;
        juce::Array<float> saved;
        {
            auto source = HostedPlugin::load();
            ASSERT_NE (source, nullptr);
            auto parameters = HostedPlugin::ownParameters (*source);
            randomise (parameters, random);
            testing_support::runMessageLoop (20);
            source->getStateInformation (state);
            saved = valuesOf (parameters);
        }

        auto target = HostedPlugin::load();
        ASSERT_NE (target, nullptr);
        auto parameters = HostedPlugin::ownParameters (*target);
        ASSERT_EQ (parameters.size(), saved.size());

        // Restored while the registry scans, from the host's message thread and from another thread.
        randomise (parameters, random);
        target->setStateInformation (state.getData(), (int) state.getSize());
        EXPECT_EQ (differing (parameters, saved).joinIntoString (", "), "") << "message thread, scanning";

        randomise (parameters, random);
        restoreFromOtherThread (*target, state);
        EXPECT_EQ (differing (parameters, saved).joinIntoString (", "), "") << "other thread, scanning";

        // Once prepared and settled the same holds, and applying the rest of
        // the state later moves nothing.
        target->prepareToPlay (48000.0, 512);
        testing_support::runMessageLoop (100);

        randomise (parameters, random);
        restoreFromOtherThread (*target, state);
        EXPECT_EQ (differing (parameters, saved).joinIntoString (", "), "") << "other thread, prepared";

        randomise (parameters, random);
        target->setStateInformation (state.getData(), (int) state.getSize());
        EXPECT_EQ (differing (parameters, saved).joinIntoString (", "), "") << "message thread, prepared";

        testing_support::runMessageLoop (100);
        EXPECT_EQ (differing (parameters, saved).joinIntoString (", "), "") << "after the rest was applied";

        target->releaseResources();
    }

    testing_support::runMessageLoop (50);
}

TEST (PluginStateHosting, ProgramIsUntitledUntilAPatchNameArrives)
{
    HostThreadNoteTolerance tolerance;

    auto plugin = HostedPlugin::load();
    ASSERT_NE (plugin, nullptr);
    EXPECT_EQ (programName (*plugin), "Untitled");

    juce::MemoryBlock state;
    plugin->getStateInformation (state);
    auto xml = juce::AudioProcessor::getXmlFromBinary (state.getData(), (int) state.getSize());
    ASSERT_NE (xml, nullptr);

    // The plug-in's own document is the component state inside the host's wrapper.
    auto* component = xml->getChildByName ("IComponent");
    ASSERT_NE (component, nullptr);
    juce::MemoryBlock componentState;
    ASSERT_TRUE (componentState.fromBase64Encoding (component->getAllSubText()));
    auto document = juce::AudioProcessor::getXmlFromBinary (componentState.getData(), (int) componentState.getSize());
    ASSERT_NE (document, nullptr);
    document->setAttribute ("Name", "Slate Harbour");
    componentState.reset();
    juce::AudioProcessor::copyXmlToBinary (*document, componentState);
    component->deleteAllTextElements();
    component->addTextElement (componentState.toBase64Encoding());
    state.reset();
    juce::AudioProcessor::copyXmlToBinary (*xml, state);

    plugin->setStateInformation (state.getData(), (int) state.getSize());
    EXPECT_EQ (programName (*plugin), "Slate Harbour");
}
