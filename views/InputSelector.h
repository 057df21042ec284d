#pragma once

#include "core/VornakiteAudioProcessor.h"
#include "widgets/NonFocusableTextButton.h"
#include "widgets/Tooltip.h"
#include "widgets/WidgetTicker.h"

#include <atomic>

/** The small control that shows a track's recording input ("IN 3", "IN 3L",
    "IN 3R") and opens the recording-input menu. Style 0 draws a framed
    button (the tape editor's track controls), style 1 a triangle above the
    text (the track panel). An input bus the host does not offer dims the
    text and stays selectable. A track armed on such a bus says so in words
    (`getWarningText`) in a bubble beside the selector that shows the hover
    bubble, when it is armed or its bus goes while it is armed, before any
    take. No bubble comes while the input menu is open, and the menu's close
    takes the one showing away.

    Thread contract: message thread, except the parameter callbacks, which
    may come on the audio thread under host automation: they only raise a
    flag that the selector's timer turns into the update.
    audioIOConfigurationChanged may come on the thread that changed the bus
    layout: it posts the update through a safe reference.
*/
class InputSelector : public TooltipOwner,
                      private juce::AudioProcessorParameter::Listener,
                      private VornakiteAudioProcessor::UIListener,
                      public WidgetTicker::Client
{
public:
    InputSelector (VornakiteAudioProcessor& processor, juce::LookAndFeel& buttonLookAndFeel,
                   juce::LookAndFeel& menuLookAndFeel, int style, int track, bool hoverBubble);
    ~InputSelector() override;

    /** "IN " + bus number, then "L" or "R" for a single channel. */
    juce::String getInputText() const;
    const juce::String& getTooltipText() const noexcept { return tooltipText; }

    /** What the bubble says of a track armed on a bus the host or device
        does not give; empty while it is not so armed. */
    juce::String getWarningText() const;
    bool isCurrentBusAvailable() const;
    Tooltip* getTooltip() const noexcept { return tooltip.get(); }

    /** Re-reads the input, rewrites the tooltip text and repaints. */
    void updateTooltipText();

    void hidePopupDisplay() override;
    void paint (juce::Graphics& g) override;
    void mouseDown (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;
    void mouseExit (const juce::MouseEvent& e) override;
    void mouseMove (const juce::MouseEvent& e) override;

private:
    void parameterValueChanged (int parameterIndex, float newValue) override;
    void parameterGestureChanged (int, bool) override {}
    void audioIOConfigurationChanged() override;
    bool tick() override;
    void showPopupDisplay() override;
    void showWarning();

    VornakiteAudioProcessor& processor;
    juce::LookAndFeel& buttonLookAndFeel;
    juce::LookAndFeel& menuLookAndFeel;
    int style;
    int track;
    bool isDown = false;
    juce::String tooltipText;
    juce::CriticalSection tooltipLock;
    NonFocusableTextButton backgroundButton;
    juce::RangedAudioParameter* inputParameter;
    juce::RangedAudioParameter* modeParameter;
    juce::RangedAudioParameter* armParameter;
    std::atomic<bool> inputChanged{false};
    bool warned = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (InputSelector)
};

/** The menu of a track's recording input: the four input buses (" (unavailable)"
    when the host does not offer one), then stereo, mono left and mono right,
    the current choices ticked. Items 1..4 are buses, 100..102 modes. */
juce::PopupMenu createRecordingInputMenu (VornakiteAudioProcessor& processor, int track);

/** Shows that menu beside `target`; the choice is applied while `target` lives. */
void showRecordingInputMenu (VornakiteAudioProcessor& processor, int track, juce::Component& target,
                             juce::LookAndFeel& lookAndFeel);

/** Applies a menu result as one named undo step, and keeps it as the default
    of new instances. The current choice, a dismissed menu (0) and a missing
    parameter change nothing. */
void applyRecordingInputChoice (VornakiteAudioProcessor& processor, int track, int busNumberWhenOpened, int result);

/** Flips the track's record enable (the arm buttons). */
void toggleRecordEnabled (VornakiteAudioProcessor& processor, int track, juce::Component& source);
