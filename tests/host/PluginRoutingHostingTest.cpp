#include "HostedPlugin.h"
#include "support/AudioFixtures.h"
#include "support/MessageLoop.h"

namespace
{
    /** The plug-in's saved state with track 1 playing `sample` and routed to
        output bus `bus` (index) in stereo. */
    juce::MemoryBlock stateWithTrackOneOn (juce::AudioPluginInstance& plugin, const juce::File& sample, int bus)
    {
        // The host's state wraps the plug-in's own blob (followed by the
        // wrapper's private data) in base64 under "IComponent".
        juce::MemoryBlock hostState;
        plugin.getStateInformation (hostState);
        auto head = juce::AudioProcessor::getXmlFromBinary (hostState.getData(), (int) hostState.getSize());
        auto* component = head->getChildByName ("IComponent");
        juce::MemoryBlock componentState;
        componentState.fromBase64Encoding (component->getAllSubText());

        auto xml = juce::AudioProcessor::getXmlFromBinary (componentState.getData(), (int) componentState.getSize());
        const auto ownSize = 8 + (size_t) componentState.getBitRange (32, 32) + 1;

        for (auto* e : xml->getChildByName ("Tracks")->getChildIterator())
        {
            if (e->getIntAttribute ("number") != 1)
                continue;

            auto* clip = e->getChildByName ("Sample");
            clip->setAttribute ("location", "file://" + sample.getFullPathName());
            clip->setAttribute ("end", 8.0);
            clip->setAttribute ("sourceLoopEnd", 8.0);
        }

        for (auto* p : xml->getChildIterator())
        {
            if (p->getStringAttribute ("id") == "output_bus_2")
                p->setAttribute ("value", bus + 1);
            if (p->getStringAttribute ("id") == "output_mode_2")
                p->setAttribute ("value", 1);
        }

        juce::MemoryBlock edited;
        juce::AudioProcessor::copyXmlToBinary (*xml, edited);
        edited.append (componentState.begin() + ownSize, componentState.getSize() - ownSize);

        component->deleteAllTextElements();
        component->addTextElement (edited.toBase64Encoding());

        juce::MemoryBlock result;
        juce::AudioProcessor::copyXmlToBinary (*head, result);
        return result;
    }

    /** Renders until the channels of `bus` carry sound or time runs out; the peak seen. */
    float renderBus (juce::AudioPluginInstance& plugin, int bus, int blocks)
    {
        const int channels = juce::jmax (plugin.getTotalNumInputChannels(), plugin.getTotalNumOutputChannels());
        juce::AudioBuffer<float> buffer (channels, 512);
        float peak = 0.0f;

        for (int b = 0; b < blocks; ++b)
        {
            buffer.clear();
            juce::MidiBuffer midi;
            midi.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 0);
            plugin.processBlock (buffer, midi);

            if (bus >= 0)
            {
                const int first = plugin.getChannelIndexInProcessBlockBuffer (false, bus, 0);
                peak = juce::jmax (peak, buffer.getMagnitude (first, 0, 512), buffer.getMagnitude (first + 1, 0, 512));
            }

            testing_support::runMessageLoop (2);
        }

        return peak;
    }
} // namespace

TEST (PluginRoutingHosting, AOutputOnADisabledHostBusIsSilentUntilTheHostEnablesIt)
{
    HostThreadNoteTolerance tolerance;
    juce::TemporaryFile sampleFile (".wav");
    testing_support::writeSineWav (sampleFile.getFile(), 441.0, 8.0);

    auto plugin = HostedPlugin::load();
    ASSERT_NE (plugin, nullptr);

    // The host enables only "Main Out".
    auto layout = plugin->getBusesLayout();
    for (int bus = 1; bus < layout.outputBuses.size(); ++bus)
        layout.outputBuses.getReference (bus) = juce::AudioChannelSet::disabled();
    ASSERT_TRUE (plugin->setBusesLayout (layout));

    const auto state = stateWithTrackOneOn (*plugin, sampleFile.getFile(), 5);
    plugin->setStateInformation (state.getData(), (int) state.getSize());
    plugin->prepareToPlay (48000.0, 512);

    // Track 1 is still in the main mix, so the main output sounds once the
    // sample has loaded; nothing else is there to hear.
    EXPECT_GT (renderBus (*plugin, 0, 400), 0.01f);
    EXPECT_EQ (plugin->getTotalNumOutputChannels(), 2);

    plugin->releaseResources();
    layout.outputBuses.getReference (5) = juce::AudioChannelSet::stereo();
    ASSERT_TRUE (plugin->setBusesLayout (layout));
    plugin->prepareToPlay (48000.0, 512);

    EXPECT_GT (renderBus (*plugin, 5, 100), 0.01f);
    plugin->releaseResources();
}
