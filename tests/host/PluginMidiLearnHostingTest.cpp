// A learned controller moved on the host's audio thread reaches the host: the
// hosted plug-in's parameter takes the value inside a change gesture, once the
// plug-in's message thread has passed it on.

#include "HostedPlugin.h"
#include "support/MessageLoop.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace
{
    /** What the host hears of one hosted parameter, from whatever thread tells it. */
    struct LearnHostingWatcher : juce::AudioProcessorParameter::Listener
    {
        void parameterValueChanged (int, float newValue) override { value = newValue; }

        void parameterGestureChanged (int, bool starting) override
        {
            if (starting)
                ++begun;
            else
                ++ended;
        }

        std::atomic<float> value{-1.0f};
        std::atomic<int> begun{0}, ended{0};
    };
} // namespace

TEST (PluginMidiLearnHosting, ALearnedControllerReachesTheHostWithItsGesture)
{
    HostThreadNoteTolerance tolerance;
    auto plugin = HostedPlugin::load();
    ASSERT_NE (plugin, nullptr);

    juce::AudioProcessorParameter* wow = nullptr;

    for (auto* p : HostedPlugin::ownParameters (*plugin))
        if (p->getName (64) == "Wow Amount")
            wow = p;

    ASSERT_NE (wow, nullptr);
    wow->setValueNotifyingHost (0.0f);

    // Controller 20 on channel 1 learned for the wow amount, through the
    // plug-in's own state inside the host's.
    juce::MemoryBlock state;
    plugin->getStateInformation (state);
    auto hostXml = juce::AudioProcessor::getXmlFromBinary (state.getData(), (int) state.getSize());
    ASSERT_NE (hostXml, nullptr);
    auto* component = hostXml->getChildByName ("IComponent");
    ASSERT_NE (component, nullptr);
    juce::MemoryBlock own;
    ASSERT_TRUE (own.fromBase64Encoding (component->getAllSubText()));
    auto xml = juce::AudioProcessor::getXmlFromBinary (own.getData(), (int) own.getSize());
    ASSERT_NE (xml, nullptr);
    xml->deleteAllChildElementsWithTagName ("MidiMappings");
    auto* map = xml->createNewChildElement ("MidiMappings")->createNewChildElement ("Map");
    map->setAttribute ("parameterID", "wow");
    map->setAttribute ("sourceType", "cc");
    map->setAttribute ("channel", 1);
    map->setAttribute ("number", 20);
    juce::AudioProcessor::copyXmlToBinary (*xml, own);
    component->deleteAllTextElements();
    component->addTextElement (own.toBase64Encoding());
    juce::AudioProcessor::copyXmlToBinary (*hostXml, state);
    plugin->setStateInformation (state.getData(), (int) state.getSize());

    plugin->enableAllBuses();
    plugin->prepareToPlay (48000.0, 512);

    LearnHostingWatcher watcher;
    wow->addListener (&watcher);

    // The host's audio thread sends the controller at full value in every block.
    std::atomic<bool> running{true};
    std::thread audio ([&]
                       {
                           juce::AudioBuffer<float> buffer (juce::jmax (plugin->getTotalNumInputChannels(), plugin->getTotalNumOutputChannels()), 512);
                           juce::MidiBuffer midi;

                           while (running)
                           {
                               midi.clear();
                               midi.addEvent (juce::MidiMessage::controllerEvent (1, 20, 127), 0);
                               buffer.clear();
                               plugin->processBlock (buffer, midi);
                               std::this_thread::yield();
                           } });

    const bool reached = testing_support::pumpUntil ([&]
                                                     { return watcher.value.load() == 1.0f && watcher.ended.load() > 0; },
                                                     30000);

    running = false;
    audio.join();

    EXPECT_TRUE (reached) << "value " << watcher.value.load() << ", gestures begun " << watcher.begun.load() << ", ended " << watcher.ended.load();
    EXPECT_FLOAT_EQ (wow->getValue(), 1.0f);
    EXPECT_GE (watcher.begun.load(), watcher.ended.load());
    EXPECT_GT (watcher.begun.load(), 0);

    wow->removeListener (&watcher);
    plugin->releaseResources();
    testing_support::runMessageLoop (50);
}
