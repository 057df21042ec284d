// Snapshot states of the whole editor.

#include "SnapshotContext.h"

#include "core/Preferences.h"
#include "editor/VornakiteAudioProcessorEditor.h"

std::unique_ptr<juce::Component> openEditor (SnapshotContext& context)
{
    std::unique_ptr<juce::Component> editor (context.processor.createEditor());
    const auto until = juce::Time::getMillisecondCounter() + 200;
    context.pumpUntil ([until]
                       { return juce::Time::getMillisecondCounter() >= until; },
                       1000);
    return editor;
}

namespace
{
    void setParameter (SnapshotContext& context, const juce::String& id, float value)
    {
        if (auto* parameter = context.processor.getParameterTree().getParameter (id))
            parameter->setValueNotifyingHost (value);
    }

    /** Editor at a window scale; the preference goes back to what it was. */
    std::unique_ptr<juce::Component> openScaled (SnapshotContext& context, float scale)
    {
        auto preferences = getSharedPreferences();
        const float previous = preferences->getWindowScale();
        preferences->setWindowScale (scale);
        auto editor = openEditor (context);
        preferences->setWindowScale (previous);
        return editor;
    }
} // namespace

std::unique_ptr<juce::Component> makeMainState (SnapshotContext& context)
{
    return openEditor (context);
}

std::unique_ptr<juce::Component> makeTrimmersState (SnapshotContext& context)
{
    setParameter (context, "trimmers", 1.0f);
    return openEditor (context);
}

std::unique_ptr<juce::Component> makeDelayOffState (SnapshotContext& context)
{
    setParameter (context, "delay_on", 0.0f);
    return openEditor (context);
}

std::unique_ptr<juce::Component> makeUnsupportedState (SnapshotContext& context)
{
    juce::MemoryBlock block;
    context.processor.getStateInformation (block);

    if (auto xml = juce::AudioProcessor::getXmlFromBinary (block.getData(), (int) block.getSize()))
    {
        xml->setAttribute ("stateFormatVersion", 3);
        juce::MemoryBlock newer;
        juce::AudioProcessor::copyXmlToBinary (*xml, newer);
        context.processor.setStateInformation (newer.getData(), (int) newer.getSize());
    }

    return openEditor (context);
}

std::unique_ptr<juce::Component> makeScale50State (SnapshotContext& context) { return openScaled (context, 0.5f); }
std::unique_ptr<juce::Component> makeScale200State (SnapshotContext& context) { return openScaled (context, 2.0f); }
