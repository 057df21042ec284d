/*
 * Adjusts the standalone app's inputs. One function strips the saved channel lists from the
 * audio-setup XML, so the device manager opens the counts the app asks for. The other points every
 * track's record input at the buses the processor has active. Each returns whether it changed
 * anything.
 */
#include "StandaloneInputs.h"

#include "VornakiteAudioProcessor.h"

namespace StandaloneInputs
{
    bool askForEveryChannel (juce::PropertySet& settings)
    {
        auto setup = settings.getXmlValue ("audioSetup");

        // With no saved setup there is nothing to forget.
        if (setup == nullptr)
            return false;

        bool changed = false;

        // Without them, the device manager opens the channels the application asks for.
        for (const auto* attribute : {"audioDeviceInChans", "audioDeviceOutChans"})
        {
            if (setup->hasAttribute (attribute))
            {
                setup->removeAttribute (attribute);
                changed = true;
            }
        }

        if (changed)
            settings.setValue ("audioSetup", setup.get());

        return changed;
    }

    bool giveEveryTrackAnInput (VornakiteAudioProcessor& processor)
    {
        juce::Array<int> busesGiven;

        for (int bus = 1; bus <= 4; ++bus)
            if (processor.isInputBusActive (bus))
                busesGiven.add (bus);

        bool allGiven = true;

        for (int track = 1; track <= 4; ++track)
            allGiven = allGiven && processor.isInputBusActive (processor.getRecordInput (track) + 1);

        // Nothing is changed when every track's bus is already on, or when no bus is on to offer.
        if (allGiven || busesGiven.isEmpty())
            return false;

        const auto set = [] (juce::RangedAudioParameter* parameter, int value)
        {
            if (parameter != nullptr)
                parameter->setValueNotifyingHost (parameter->convertTo0to1 ((float) value));
        };

        for (int track = 1; track <= 4; ++track)
        {
            // The channels in turn: 1L, 1R, 2L, 2R (one bus: 1L, 1R, 1L, 1R).
            const int side = (track - 1) % (2 * juce::jmin (busesGiven.size(), 2));
            set (processor.getRecordInputParameter (track), busesGiven[side / 2]);
            set (processor.getRecordInputModeParameter (track), side % 2 == 0 ? 1 : 2);
        }

        // Clearing the history keeps these assignments from being undone as edits.
        processor.getUndoManager().clearUndoHistory();
        return true;
    }
} // namespace StandaloneInputs
