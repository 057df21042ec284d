/*
 * Polls the standalone holder's device manager on a timer. While a device plays it records the
 * setup and type and clears the notice; once no device has played on two looks in a row, it ends
 * any recording, posts a notice and tries to reopen, at most once per retryPeriodMs. It reopens
 * the last device that ran, else the device the settings file chose, else JACK's default devices.
 * A notice is written to stderr when it changes and is pushed to the current editor whenever the
 * editor or the notice differs from what was last shown.
 */
#include "DeviceWatch.h"

#include "core/VornakiteAudioProcessor.h"
#include "editor/VornakiteAudioProcessorEditor.h"

#include <cstdio>

namespace
{
    const juce::String jackType ("JACK");

    const char* const settingsHint = "Or choose another device in the audio settings.";

    /** The setup a settings file's DEVICESETUP names, read as the device
        manager reads it at the start. */
    juce::AudioDeviceManager::AudioDeviceSetup setupFromSettings (const juce::XmlElement& xml)
    {
        juce::AudioDeviceManager::AudioDeviceSetup setup;
        setup.outputDeviceName = xml.getStringAttribute ("audioOutputDeviceName");
        setup.inputDeviceName = xml.getStringAttribute ("audioInputDeviceName");
        setup.sampleRate = xml.getDoubleAttribute ("audioDeviceRate");
        setup.bufferSize = xml.getIntAttribute ("audioDeviceBufferSize");
        // The "11" fallback is parsed in base 2 as the first two channels; with the attribute
        // absent, the default-channel flags below take over.
        setup.inputChannels.parseString (xml.getStringAttribute ("audioDeviceInChans", "11"), 2);
        setup.outputChannels.parseString (xml.getStringAttribute ("audioDeviceOutChans", "11"), 2);
        setup.useDefaultInputChannels = !xml.hasAttribute ("audioDeviceInChans");
        setup.useDefaultOutputChannels = !xml.hasAttribute ("audioDeviceOutChans");
        return setup;
    }
} // namespace

DeviceWatch::DeviceWatch (juce::StandalonePluginHolder& holderToWatch, std::unique_ptr<juce::XmlElement> settingsDeviceSetup)
    : holder (holderToWatch)
    , chosenSetup (std::move (settingsDeviceSetup))
{
    // One look at once, so the state and notice are set before the first period elapses.
    timerCallback();
    startTimer (lookPeriodMs);
}

DeviceWatch::~DeviceWatch() { stopTimer(); }

bool DeviceWatch::isDeviceRunning() const
{
    auto* device = holder.deviceManager.getCurrentAudioDevice();
    return device != nullptr && device->isOpen() && device->isPlaying();
}

void DeviceWatch::timerCallback()
{
    auto& manager = holder.deviceManager;

    if (isDeviceRunning())
    {
        // The message is written only when a device that had run before comes back, not at the
        // first start.
        if (!wasRunning && lastRunningType.isNotEmpty())
            std::fprintf (stderr, "Dravolune: the audio device runs again (%s)\n", manager.getCurrentAudioDevice()->getName().toRawUTF8());

        wasRunning = true;
        idleLooks = 0;
        // Kept so tryAgain reopens this exact device and setup once it is back.
        lastRunning = manager.getAudioDeviceSetup();
        lastRunningType = manager.getCurrentAudioDeviceType();
        setNotice ({});
    }
    else
    {
        // A device being changed (the settings window) stops for a moment:
        // only a device that stays down is told of.
        if (++idleLooks >= 2)
        {
            // lost() runs on the first look of a loss, or while no notice exists yet when no
            // device has ever run, so the notice and recording stop happen once per outage rather
            // than on every look.
            if (std::exchange (wasRunning, false) || notice.title.isEmpty())
                lost();

            tryAgain();
        }
    }

    showNoticeOnDeck();
}

void DeviceWatch::lost()
{
    // A take being recorded ends as at STOP: it lands and is kept, whatever
    // comes of the device.
    if (auto* processor = dynamic_cast<VornakiteAudioProcessor*> (holder.processor.get()))
    {
        auto& transport = processor->getTransport();

        if (transport.isRecording() || processor->isAnyTrackRecording())
        {
            // Pressing and releasing STOP lands the take the same way the user's STOP would.
            transport.disarmRecording();
            transport.setStopHeld (true);
            transport.setStopHeld (false);
        }
    }

    const auto wantedType = lastRunningType.isNotEmpty() ? lastRunningType
                            : chosenSetup != nullptr     ? chosenSetup->getStringAttribute ("deviceType", jackType)
                                                         : jackType;
    AppNotice::Content content;
    content.buttonText = "Audio Settings...";
    // The action holds the holder by reference.
    content.action = [&h = holder]
    { h.showAudioSettingsDialog(); };

    if (lastRunningType.isNotEmpty())
    {
        content.title = wantedType == jackType ? "The JACK server stopped" : "The audio device stopped";
        content.text = juce::String (wantedType == jackType ? "Nothing plays or records until it runs again; Dravolune connects to it by itself then. "
                                                            : "Nothing plays or records until it is back; Dravolune opens it again by itself then. ") +
                       "A take being recorded was stopped and kept. " + settingsHint;
    }
    else
    {
        content.title = "No audio device";
        content.text = wantedType == jackType ? "The JACK server is not running and no other device opened, so nothing plays or records. "
                                                "Start JACK (QjackCtl, or PipeWire's JACK): Dravolune connects to it by itself. Or choose a device in the audio settings."
                                              : "No audio device opened, so nothing plays or records. Choose a device in the audio settings, "
                                                "or start the JACK server (QjackCtl, or PipeWire's JACK).";
    }

    setNotice (std::move (content));
}

void DeviceWatch::tryAgain()
{
    const auto now = juce::Time::getMillisecondCounter();

    // The unsigned difference stays right across millisecond-counter wrap-around.
    if (now - lastTry < (juce::uint32) retryPeriodMs)
        return;

    lastTry = now;

    if (lastRunningType.isNotEmpty())
    {
        reopen (lastRunningType, lastRunning);
        return;
    }

    // None ran yet: the device the settings chose, or JACK's.
    if (chosenSetup != nullptr)
    {
        reopen (chosenSetup->getStringAttribute ("deviceType", jackType), setupFromSettings (*chosenSetup));
        return;
    }

    if (auto* type = findType (jackType))
    {
        type->scanForDevices();
        juce::AudioDeviceManager::AudioDeviceSetup setup;
        const auto outputs = type->getDeviceNames (false), inputs = type->getDeviceNames (true);
        // A default index of -1 yields an empty name, and with both names empty nothing is
        // reopened.
        setup.outputDeviceName = outputs[type->getDefaultDeviceIndex (false)];
        setup.inputDeviceName = inputs[type->getDefaultDeviceIndex (true)];

        if (setup.outputDeviceName.isNotEmpty() || setup.inputDeviceName.isNotEmpty())
            reopen (jackType, setup);
    }
}

bool DeviceWatch::reopen (const juce::String& typeName, const juce::AudioDeviceManager::AudioDeviceSetup& setup)
{
    auto* type = findType (typeName);

    if (type == nullptr)
        return false;

    // Only when the device is there again: opening one that is not would
    // let the manager fall back to another.
    type->scanForDevices();

    for (const auto isInput : {false, true})
    {
        const auto& name = isInput ? setup.inputDeviceName : setup.outputDeviceName;

        // An empty name means that side is unused and is not checked.
        if (name.isNotEmpty() && !type->getDeviceNames (isInput).contains (name))
            return false;
    }

    auto& manager = holder.deviceManager;

    // The device object that stopped cannot start again: a new one is made
    // (closed first, so that changing the type waits for nothing).
    manager.closeAudioDevice();

    if (manager.getCurrentAudioDeviceType() != typeName)
        manager.setCurrentAudioDeviceType (typeName, false);

    // The false argument applies the setup without treating it as a user choice of device.
    const auto error = manager.setAudioDeviceSetup (setup, false);

    if (error.isNotEmpty())
        std::fprintf (stderr, "Dravolune: the audio device did not open again: %s\n", error.toRawUTF8());

    // Success needs both no error and a device that actually plays; otherwise the next retry tries
    // again.
    return error.isEmpty() && isDeviceRunning();
}

juce::AudioIODeviceType* DeviceWatch::findType (const juce::String& typeName) const
{
    for (auto* type : holder.deviceManager.getAvailableDeviceTypes())
        if (type->getTypeName() == typeName)
            return type;

    return nullptr;
}

void DeviceWatch::setNotice (AppNotice::Content content)
{
    // Equal content returns early, so each notice reaches stderr once and not on every look.
    if (content == notice)
        return;

    notice = std::move (content);

    if (notice.title.isNotEmpty())
        std::fprintf (stderr, "Dravolune: %s. %s\n", notice.title.toRawUTF8(), notice.text.toRawUTF8());
}

void DeviceWatch::showNoticeOnDeck()
{
    // The editor is made again when the holder resets the instrument.
    auto* processor = holder.processor.get();
    auto* editor = processor != nullptr ? dynamic_cast<VornakiteAudioProcessorEditor*> (processor->getActiveEditor()) : nullptr;

    // noticeShownIn is cleared when its editor is deleted, so a recreated editor always gets the
    // current notice.
    if (editor == nullptr || (editor == noticeShownIn.getComponent() && notice == noticeShown))
        return;

    editor->getMainArea().getAppNotice().setContent (notice);
    noticeShownIn = editor;
    noticeShown = notice;
}
