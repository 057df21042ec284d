#pragma once

#include <gtest/gtest.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

/** Loads the built Dravolune.vst3 through JUCE's VST3 hosting, as a host does.
    Message thread only. */
struct HostedPlugin
{
    static juce::File bundle()
    {
        return juce::File (DRAVOLUNE_VST3_BUNDLE);
    }

    static std::unique_ptr<juce::AudioPluginInstance> load (double rate = 48000.0, int maximumBlockSize = 512)
    {
        juce::VST3PluginFormat format;
        juce::OwnedArray<juce::PluginDescription> types;
        format.findAllTypesForFile (types, bundle().getFullPathName());

        if (types.isEmpty())
            return nullptr;

        juce::String error;
        return format.createInstanceFromDescription (*types[0], rate, maximumBlockSize, error);
    }

    static juce::PluginDescription describe()
    {
        juce::VST3PluginFormat format;
        juce::OwnedArray<juce::PluginDescription> types;
        format.findAllTypesForFile (types, bundle().getFullPathName());
        return types.isEmpty() ? juce::PluginDescription() : *types[0];
    }

    /** The plug-in's own parameters, without those JUCE's VST3 wrapper adds:
        the hidden MIDI controller ones that let controllers reach the plug-in,
        and the host bypass switch. */
    static juce::Array<juce::AudioProcessorParameter*> ownParameters (juce::AudioPluginInstance& instance)
    {
        juce::Array<juce::AudioProcessorParameter*> result;

        for (auto* p : instance.getParameters())
            if (!p->getName (64).startsWith ("MIDI CC ") && p->getName (64) != "Bypass")
                result.add (p);

        return result;
    }
};

/*  Without an open editor, JUCE's Linux VST3 wrapper runs the plug-in's
    messages on a thread of its own, so the plug-in's "state changed" note
    to the host (restartComponent) arrives off the host's message thread,
    which the framework's host asserts on while coping with it. Tests that
    apply a state let exactly that assertion through and fail on any other. */
struct HostThreadNoteTolerance : public juce::Logger
{
    HostThreadNoteTolerance()
        : previous (juce::Logger::getCurrentLogger())
    {
        juce::Logger::setCurrentLogger (this);
    }
    ~HostThreadNoteTolerance() override { juce::Logger::setCurrentLogger (previous); }

    void logMessage (const juce::String& message) override
    {
        if (message.startsWith ("JUCE Assertion failure") && !message.contains ("juce_VST3PluginFormat.cpp"))
            ADD_FAILURE() << message;
    }

    juce::Logger* previous;
};
