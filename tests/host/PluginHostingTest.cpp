/*
 * Loads the built plug-in through JUCE's VST3 hosting and checks what a host sees of it: its
 * identity, its buses and MIDI input, finite output from blocks of uneven sizes, a state that
 * comes back byte for byte, and its own parameters with their names, texts and counts. Each test
 * loads its own instance through HostedPlugin, so no test depends on another's state.
 */
#include "HostedPlugin.h"

#include <gtest/gtest.h>

TEST (PluginHosting, IdentityBusesAndMidi)
{
    // The path is printed on failure, so a missing build shows where the bundle was looked for.
    ASSERT_TRUE (HostedPlugin::bundle().isDirectory()) << HostedPlugin::bundle().getFullPathName();

    const auto description = HostedPlugin::describe();
    EXPECT_EQ (description.name, "Dravolune");
    EXPECT_EQ (description.manufacturerName, "Halvenmoor");
    EXPECT_EQ (description.version, "2.0.0");
    EXPECT_TRUE (description.isInstrument);

    auto plugin = HostedPlugin::load();
    ASSERT_NE (plugin, nullptr);
    EXPECT_TRUE (plugin->acceptsMidi());

    struct Bus
    {
        bool isInput;
        const char* name;
        bool enabled;
    };
    const Bus expected[] = {
        {true, "Input Channel 1", false},
        {true, "Input Channel 2", false},
        {true, "Input Channel 3", false},
        {true, "Input Channel 4", false},
        {false, "Main Out", true},
        {false, "Track 1 Out", true},
        {false, "Track 2 Out", true},
        {false, "Track 3 Out", true},
        {false, "Track 4 Out", true},
        {false, "Delay Out", true},
        {false, "Reverb Out", true},
    };

    ASSERT_EQ (plugin->getBusCount (true), 4);
    ASSERT_EQ (plugin->getBusCount (false), 7);

    int inputIndex = 0, outputIndex = 0;
    // Inputs and outputs are counted apart, so each expected entry takes the next index of its own
    // direction: the fifth entry, Main Out, is output bus 0.
    for (const auto& bus : expected)
    {
        auto* b = plugin->getBus (bus.isInput, bus.isInput ? inputIndex++ : outputIndex++);
        ASSERT_NE (b, nullptr);
        EXPECT_EQ (b->getName(), juce::String (bus.name));
        EXPECT_EQ (b->isEnabled(), bus.enabled) << bus.name;
        EXPECT_EQ (b->getDefaultLayout(), juce::AudioChannelSet::stereo()) << bus.name;
    }
}

TEST (PluginHosting, RendersOddBlockSizesWithoutNaN)
{
    // The largest block size below is 4096, so the instance is prepared with that as its maximum
    // and every host block size stays within it.
    auto plugin = HostedPlugin::load (48000.0, 4096);
    ASSERT_NE (plugin, nullptr);
    plugin->prepareToPlay (48000.0, 4096);

    const int channels = juce::jmax (plugin->getTotalNumInputChannels(), plugin->getTotalNumOutputChannels());

    for (const int hostBlockSize : {1, 50, 333, 4096})
    {
        for (int round = 0; round < 8; ++round)
        {
            juce::AudioBuffer<float> buffer (channels, hostBlockSize);
            buffer.clear();
            juce::MidiBuffer midi;
            // Round 1 sends a note-on for note 60 on channel 1 at sample 0, so the later rounds
            // render a sounding note rather than only silence.
            if (round == 1)
                midi.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 0);
            plugin->processBlock (buffer, midi);

            for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
                for (int i = 0; i < hostBlockSize; ++i)
                    ASSERT_TRUE (std::isfinite (buffer.getSample (ch, i))) << "block " << hostBlockSize;
        }
    }

    plugin->releaseResources();
}

TEST (PluginHosting, StateSurvivesGetAndSet)
{
    auto plugin = HostedPlugin::load();
    ASSERT_NE (plugin, nullptr);

    juce::MemoryBlock state;
    plugin->getStateInformation (state);

    auto second = HostedPlugin::load();
    ASSERT_NE (second, nullptr);
    // The second instance is fresh, so reading its state back equal to the first's shows that
    // applying a state loses or changes nothing.
    second->setStateInformation (state.getData(), (int) state.getSize());

    juce::MemoryBlock again;
    second->getStateInformation (again);
    EXPECT_EQ (state, again);
}

TEST (PluginHosting, HostSeesEveryParameterWithItsNameAndTexts)
{
    auto plugin = HostedPlugin::load();
    ASSERT_NE (plugin, nullptr);

    const auto parameters = HostedPlugin::ownParameters (*plugin);
    // The count is taken after ownParameters has dropped the wrapper's MIDI CC and Bypass
    // parameters.
    ASSERT_EQ (parameters.size(), 107);

    // A few parameters the host addresses by index, with their default texts.
    struct Case
    {
        int index;
        const char* name;
        const char* defaultText;
    };
    const Case cases[] = {
        {0, "Tape Speed", "100%"},
        {1, "Transport Lag", "50%"},
    };

    for (const auto& c : cases)
    {
        auto* p = parameters[c.index];
        EXPECT_EQ (p->getName (64), juce::String (c.name));
        EXPECT_EQ (p->getCurrentValueAsText(), juce::String (c.defaultText)) << c.name;
    }

    int automatable = 0;
    for (auto* p : parameters)
        automatable += p->isAutomatable() ? 1 : 0;
    EXPECT_EQ (automatable, 79);

    // Setting a value as a host does and reading the text back.
    auto* speed = parameters[0];
    // The value is normalized to 0..1 as a host sends it; the check on the next line runs the
    // text-to-value mapping the other way.
    speed->setValueNotifyingHost (0.25f);
    EXPECT_EQ (speed->getCurrentValueAsText(), "75%");
    EXPECT_NEAR (speed->getValueForText ("150%"), 0.8536f, 1.0e-3f);
}
