/*
 * Builds the four transport buttons that send the tape to zero or to one of three locators on a
 * press, and keeps each button's lit state in step with its parameter. The constructor pairs each
 * button with a label and a parameter. A button whose parameter is null gets no label and no
 * listener, and is never added as a child. A timer polls the parameters 30 times a second.
 * setPageShowing stops that polling while the page is hidden and restarts it, with one immediate
 * refresh, when the page is shown again.
 */
#include "LocatorDisplay.h"

#include "core/VornakiteAudioProcessor.h"

LocatorDisplay::LocatorDisplay (VornakiteAudioProcessor& p)
    : juce::Component ("LocatorDisplay")
    , processor (p)
{
    // The order must match `buttons` (RTZ, L1, L2, L3), because index i joins a label and a
    // parameter to buttons[i].
    const std::pair<const char*, juce::RangedAudioParameter*> entries[]{
        {"RTZ", processor.getReturnToZeroParameter()},
        {"L1", processor.getGoToLocatorParameter (0)},
        {"L2", processor.getGoToLocatorParameter (1)},
        {"L3", processor.getGoToLocatorParameter (2)},
    };

    for (size_t i = 0; i < 4; ++i)
    {
        auto& button = *buttons[i];
        // This is set before the null check, so even buttons that are not wired up never take
        // keyboard focus.
        button.setMouseClickGrabsKeyboardFocus (false);

        // A skipped button leaves its `parameters` slot null, and timerCallback skips null slots.
        if (entries[i].second == nullptr)
            continue;

        button.setButtonText (entries[i].first);
        button.addListener (this);
        // The parameter owns the toggle state, not the click. Firing on mouse-down makes
        // buttonClicked run while isDown() is still true.
        button.setClickingTogglesState (false);
        button.setTriggeredOnMouseDown (true);
        parameters[i] = entries[i].second;
        addAndMakeVisible (button);
    }

    // Refreshing at once means the buttons show the current state before the first tick.
    timerCallback();
    startTimerHz (30);
}

LocatorDisplay::~LocatorDisplay()
{
    stopTimer();

    for (auto* button : buttons)
        button->removeListener (this);
}

void LocatorDisplay::setPageShowing (bool showing)
{
    if (!showing)
    {
        stopTimer();
    }
    else if (!isTimerRunning())
    {
        // The running check stops repeated "showing" calls from refreshing and restarting the
        // timer again.
        timerCallback();
        startTimerHz (30);
    }
}

void LocatorDisplay::resized()
{
    // This centres the 20 px high buttons. For example, a height of 40 gives y = 10.
    const int y = getHeight() / 2 - 10;
    rtzButton.setBounds (30, y, 30, 20);
    locator1Button.setBounds (75, y, 20, 20);
    locator2Button.setBounds (100, y, 20, 20);
    locator3Button.setBounds (125, y, 20, 20);
}

void LocatorDisplay::buttonClicked (juce::Button* button)
{
    // Only a press moves the tape; the state the parameters show does not.
    if (!button->isDown())
        return;

    auto& transport = processor.getTransport();

    // RTZ goes to 0. Each locator button reads its locator's position at the moment of the press.
    if (button == &rtzButton)
        transport.locatorTriggered (0.0f);
    else if (button == &locator1Button)
        transport.locatorTriggered (transport.getLocator (0).getPosition());
    else if (button == &locator2Button)
        transport.locatorTriggered (transport.getLocator (1).getPosition());
    else if (button == &locator3Button)
        transport.locatorTriggered (transport.getLocator (2).getPosition());
}

void LocatorDisplay::timerCallback()
{
    // A button lights when the normalised value is 0.5 or more. dontSendNotification keeps this
    // update from reaching the button's listeners.
    for (size_t i = 0; i < parameters.size(); ++i)
        if (parameters[i] != nullptr)
            buttons[i]->setToggleState (parameters[i]->getValue() >= 0.5f, juce::dontSendNotification);
}
