#pragma once

#include "views/AppNotice.h"

#include <juce_audio_plugin_client/juce_audio_plugin_client.h>
#include <juce_audio_utils/juce_audio_utils.h>

#include <juce_audio_plugin_client/Standalone/juce_StandaloneFilterWindow.h>

#include <functional>
#include <memory>

/**
    The standalone application's watch on its audio device, a few times a
    second on the message thread:

    - While no device runs (none opened at the start, none that opens, or
      the one it had stopped: the JACK server ended), the deck says so in
      its app notice (AppNotice), with the way to fix it and a button that
      opens the audio settings; the error output says it once too.
    - The device lost while the tape records: the recording ends as at
      STOP, and the takes land and are kept as a STOP's do.
    - The device it had comes back (the JACK server started again): it
      opens it again by itself, with the setup it ran with (device, inputs,
      outputs, rate and block size). With none ever opened, the device the
      settings chose is looked for and opened as the start would have.

    Thread contract: message thread only (a timer of its own). The device
    manager's own threads are never waited on here; a device's state is
    read as the manager gives it.
*/
class DeviceWatch : private juce::Timer
{
public:
    /** Watches the holder's device; `settingsDeviceSetup` is the device
        setup the settings held at the start (none for a fresh start). */
    DeviceWatch (juce::StandalonePluginHolder& holder, std::unique_ptr<juce::XmlElement> settingsDeviceSetup);
    ~DeviceWatch() override;

    /** How often it looks, and how often it tries a lost device again. */
    static constexpr int lookPeriodMs = 250;
    static constexpr int retryPeriodMs = 1000;

    /** What the deck should say now (no title: nothing). */
    const AppNotice::Content& getNotice() const noexcept { return notice; }

    /** Whether a device runs now. */
    bool isDeviceRunning() const;

private:
    void timerCallback() override;
    void lost();
    void tryAgain();
    bool reopen (const juce::String& typeName, const juce::AudioDeviceManager::AudioDeviceSetup& setup);
    juce::AudioIODeviceType* findType (const juce::String& typeName) const;
    void setNotice (AppNotice::Content content);
    void showNoticeOnDeck();

    juce::StandalonePluginHolder& holder;
    std::unique_ptr<juce::XmlElement> chosenSetup;

    // The setup of the device that last ran, and its type (empty: none ran).
    juce::AudioDeviceManager::AudioDeviceSetup lastRunning;
    juce::String lastRunningType;

    int idleLooks = 0;
    juce::uint32 lastTry = 0;
    AppNotice::Content notice;
    juce::Component::SafePointer<juce::Component> noticeShownIn;
    AppNotice::Content noticeShown;
    bool wasRunning = false;

    JUCE_DECLARE_NON_COPYABLE (DeviceWatch)
};
