#pragma once

#include "common/PulseTimer.h"
#include "widgets/NonFocusableTextButton.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>

class VornakiteAudioProcessor;

/** The buttons "RTZ", "L1", "L2" and "L3" in the tape editor's time box:
    a press sends the tape to zero or to a locator. Each button shows its
    host parameter's state.

    The parameters are host-automatable, so their changes can arrive on the
    audio thread; the buttons follow them from a message-thread timer that
    reads the values, and nothing is posted from the thread that changed them.

    Thread contract: message thread only.
*/
class LocatorDisplay : public juce::Component,
                       public juce::Button::Listener,
                       private PulseTimer
{
public:
    explicit LocatorDisplay (VornakiteAudioProcessor& processor);
    ~LocatorDisplay() override;

    juce::TextButton& getButton (int index) { return *buttons[(size_t) juce::jlimit (0, 3, index)]; }

    void resized() override;
    void buttonClicked (juce::Button* button) override;

    /** Follows the parameters while the page is on screen only. */
    void setPageShowing (bool showing);
    bool isFollowingParameters() const noexcept { return isTimerRunning(); }

private:
    VornakiteAudioProcessor& processor;
    NonFocusableTextButton rtzButton, locator1Button, locator2Button, locator3Button;
    std::array<juce::TextButton*, 4> buttons{&rtzButton, &locator1Button, &locator2Button, &locator3Button};
    std::array<juce::RangedAudioParameter*, 4> parameters{};

    void timerCallback() override;
};
