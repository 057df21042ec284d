#pragma once

#include "common/PulseTimer.h"

#include <juce_events/juce_events.h>

#include <functional>
#include <unordered_set>

class VornakiteAudioProcessor;
class TapeTransport;

/** Blinks the deck's warnings: the play key while a recording waits for the
    tape to start, the arm buttons while recording was asked for with no track
    armed. The transport's and tracks' states change on the audio thread, so
    the blinker reads them (atomics) from a 50 ms message-thread timer rather
    than listening; the blink phase toggles every 500 ms of its clock.

    Thread contract: message thread only.
*/
class RecordingWarningBlinker : private PulseTimer
{
public:
    class Listener
    {
    public:
        virtual ~Listener() = default;
        virtual void warningBlinkChanged() = 0;
    };

    RecordingWarningBlinker (VornakiteAudioProcessor& processor, TapeTransport& transport);
    ~RecordingWarningBlinker() override;

    void addListener (Listener* listener) { listeners.insert (listener); }
    void removeListener (Listener* listener) { listeners.erase (listener); }

    bool isPlayWarningOn() const noexcept { return playWarning; }
    bool isArmWarningOn() const noexcept { return armWarning; }
    bool isBlinkOn() const noexcept { return blinkOn; }

    /** Reads the states, advances the blink and tells the listeners of changes. */
    void update();

    std::function<juce::uint32()> clock = []
    { return juce::Time::getMillisecondCounter(); };

private:
    void timerCallback() override { update(); }

    VornakiteAudioProcessor& processor;
    TapeTransport& transport;
    std::unordered_set<Listener*> listeners;
    bool recordingRequested = false;
    bool blinking = false;
    bool playWarning = false;
    bool armWarning = false;
    bool blinkOn = false;
    juce::uint32 nextToggle = 0;
};
