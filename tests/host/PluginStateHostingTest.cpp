#include "HostedPlugin.h"
#include "support/MessageLoop.h"

#include <gtest/gtest.h>

namespace
{
    // Transport buttons and arming belong to the instance and are never
    // stored; the bypass switch is the wrapper's own.
    bool isStored (juce::AudioProcessorParameter* p)
    {
        const auto name = p->getName (64);
        return ! (name == "Bypass" || name == "Return to Zero" || name == "Fast Forward" || name == "Rewind"
                  || name.startsWith ("Go To Locator") || name.endsWith ("Enable Recording"));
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

} // namespace

TEST (PluginStateHosting, StateFromOneInstanceRestoresEveryParameterOfAnother)
{
    HostThreadNoteTolerance tolerance;

    auto first = HostedPlugin::load();
    ASSERT_NE (first, nullptr);
    first->prepareToPlay (48000.0, 512);

    // Move every automatable parameter to a value of its own.
    auto firstParameters = HostedPlugin::ownParameters (*first);
    juce::Random random (7);

    for (auto* p : firstParameters)
        if (isStored (p))
            p->setValueNotifyingHost (legalValue (p, random));

    testing_support::runMessageLoop (100);

    juce::MemoryBlock state;
    first->getStateInformation (state);

    auto second = HostedPlugin::load();
    ASSERT_NE (second, nullptr);
    second->prepareToPlay (48000.0, 512);
    second->setStateInformation (state.getData(), (int) state.getSize());

    // The state may wait for the instance's first pack scan; give it time.
    auto secondParameters = HostedPlugin::ownParameters (*second);
    ASSERT_EQ (secondParameters.size(), firstParameters.size());

    const auto allEqual = [&]
    {
        for (int i = 0; i < firstParameters.size(); ++i)
            if (isStored (firstParameters[i]) && std::abs (firstParameters[i]->getValue() - secondParameters[i]->getValue()) > 1.0e-5f)
                return false;

        return true;
    };

    const auto end = juce::Time::getMillisecondCounter() + 5000;
    while (! allEqual() && juce::Time::getMillisecondCounter() < end)
        testing_support::runMessageLoop (10);

    int compared = 0;

    for (int i = 0; i < firstParameters.size(); ++i)
    {
        if (! isStored (firstParameters[i]))
            continue;

        ++compared;
        EXPECT_NEAR (firstParameters[i]->getValue(), secondParameters[i]->getValue(), 1.0e-5f) << firstParameters[i]->getName (64);
    }

    EXPECT_EQ (compared, 97);

    second->releaseResources();
    first->releaseResources();
    testing_support::runMessageLoop (50);
}
