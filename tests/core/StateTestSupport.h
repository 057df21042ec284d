#pragma once

#include "common/DataFolders.h"
#include "common/Identifiers.h"
#include "core/VornakiteAudioProcessor.h"
#include "support/MessageLoop.h"
#include "support/ProcessorFixture.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <unistd.h>

namespace state_test
{
    /** Every test gets its own data folders (preferences, packs), so the
        process-wide registry and preferences start empty and nothing touches
        the user's folders. */
    class StateFixture : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            // Named after the process: tests run in parallel processes, and a
            // shared name would let one test delete another's folder.
            static int fixtureCount = 0;
            base = juce::File::getSpecialLocation (juce::File::tempDirectory)
                       .getChildFile ("DravoluneStateTest-" + juce::String ((int) ::getpid()) + "-" + juce::String (++fixtureCount));
            base.deleteRecursively();
            ASSERT_TRUE (base.createDirectory().wasOk());
            folders = std::make_unique<DataFolders::ScopedOverride> (base);
        }

        void TearDown() override
        {
            folders.reset();
            base.deleteRecursively();
        }

        juce::File base;
        std::unique_ptr<DataFolders::ScopedOverride> folders;
    };

    /** Runs the message loop until done() holds or the time is up; returns done(). */
    inline bool runUntil (const std::function<bool()>& done, int timeoutMs = 5000)
    {
        const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;

        while (!done())
        {
            if (juce::Time::getMillisecondCounter() > end)
                return false;

            testing_support::runMessageLoop (5);
        }

        return true;
    }

    inline bool registrySettled (VornakiteAudioProcessor& p)
    {
        auto* registry = p.getPackRegistry();
        return registry->hasScanResult() && !registry->isScanning();
    }

    /** Prepares the processor and lets the first scan and the asynchronous update run. */
    inline void settle (VornakiteAudioProcessor& p)
    {
        p.prepareToPlay (48000.0, 512);
        ASSERT_TRUE (runUntil ([&p]
                               { return registrySettled (p); }));
        testing_support::runMessageLoop (20);
    }

    /** A prepared processor whose first scan and asynchronous update have
        run, with nothing in its undo history. */
    struct SettledProcessorFixture : ProcessorFixture
    {
        void SetUp() override
        {
            ProcessorFixture::SetUp();
            ASSERT_TRUE (runUntil ([this]
                                   { return registrySettled (processor); }));
            testing_support::runMessageLoop (20);
            processor.getUndoManager().clearUndoHistory();
        }
    };

    inline juce::MemoryBlock save (VornakiteAudioProcessor& p)
    {
        juce::MemoryBlock block;
        p.getStateInformation (block);
        return block;
    }

    inline void load (VornakiteAudioProcessor& p, const juce::MemoryBlock& block)
    {
        p.setStateInformation (block.getData(), (int) block.getSize());
    }

    inline std::unique_ptr<juce::XmlElement> unwrap (const juce::MemoryBlock& block)
    {
        return juce::AudioProcessor::getXmlFromBinary (block.getData(), (int) block.getSize());
    }

    inline juce::MemoryBlock wrap (const juce::XmlElement& xml)
    {
        juce::MemoryBlock block;
        juce::AudioProcessor::copyXmlToBinary (xml, block);
        return block;
    }

    /** Wraps text the way copyXmlToBinary does, without parsing it first. */
    inline juce::MemoryBlock wrapText (const juce::String& text)
    {
        juce::MemoryBlock block;
        juce::MemoryOutputStream out (block, false);
        out.writeInt (0x21324356);
        out.writeInt ((int) text.getNumBytesAsUTF8() + 1);
        out << text;
        out.writeByte (0);
        return block;
    }

    /** The "PARAM" entry with this id in a state document. */
    inline juce::XmlElement* findParam (juce::XmlElement& root, const juce::String& id)
    {
        for (auto* child : root.getChildWithTagNameIterator ("PARAM"))
            if (child->getStringAttribute ("id") == id)
                return child;

        return nullptr;
    }

    inline float valueOf (VornakiteAudioProcessor& p, const juce::String& id)
    {
        auto* parameter = p.getParameterTree().getParameter (id);
        return parameter == nullptr ? -1.0f : parameter->convertFrom0to1 (parameter->getValue());
    }

    inline void setValue (VornakiteAudioProcessor& p, const juce::String& id, float value)
    {
        auto* parameter = p.getParameterTree().getParameter (id);
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
    }

    /** A saved state of a fresh processor with one parameter moved. */
    inline std::unique_ptr<juce::XmlElement> savedDocument (const juce::String& id, float value)
    {
        VornakiteAudioProcessor source;
        setValue (source, id, value);
        return unwrap (save (source));
    }

    /** Counts every notification of both listener interfaces. */
    struct CountingListener : public VornakiteAudioProcessor::UIListener,
                              public VornakiteAudioProcessor::PatchLoadingListener
    {
        void uiStateChanged() override { ++uiState; }
        void artworkChanged() override { ++artwork; }
        void recordEnableChanged() override { ++recordEnable; }
        void monitoringChanged() override { ++monitoring; }
        void packsChanged() override { ++packs; }
        void virtualKeyboardVisibilityChanged() override { ++keyboard; }
        void unsupportedPluginStateChanged() override { ++unsupported; }
        void tapeLengthModeChanged() override { ++tapeLengthMode; }
        void patchChanged() override { ++patch; }

        int uiState = 0, artwork = 0, recordEnable = 0, monitoring = 0, packs = 0, keyboard = 0, unsupported = 0, tapeLengthMode = 0, patch = 0;
    };
} // namespace state_test
