#pragma once

#include "widgets/Filmstrip.h"
#include "widgets/Tooltip.h"
#include "widgets/TooltipOwner.h"
#include "widgets/WidgetTicker.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>
#include <memory>

/** Base of the deck's keys: a three-frame filmstrip (0 off, 1 pressed, 2 lit)
    whose frame is read from the transport and the parameters, press
    bookkeeping for one mouse source, and the hover tooltip.

    The transport and host parameters change on the audio thread; instead of
    listening, every key reads its frame at each tick of the shared
    WidgetTicker and repaints when it changed, so no notification ever leaves
    the audio thread. A press or release on a key wakes the ticker, so the
    other keys show its effect at the active pace.

    Thread contract: message thread only.
*/
class TransportButton : public TooltipOwner,
                        public WidgetTicker::Client
{
public:
    explicit TransportButton (juce::String tooltipText, const juce::String& imageName = {});
    ~TransportButton() override;

    /** Ends a press in progress as the key's release would, then forgets it. */
    virtual void cancelInteraction();

    /** The frame the key shows now. */
    virtual int getCurrentFrame() const = 0;
    bool isPressedByMouse() const noexcept { return pressSource != -1; }

    void paint (juce::Graphics& g) override;
    void mouseDown (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;
    void mouseEnter (const juce::MouseEvent& e) override { mouseMove (e); }
    void mouseMove (const juce::MouseEvent& e) override;
    void mouseExit (const juce::MouseEvent&) override { hidePopupDisplay(); }
    void visibilityChanged() override;
    void enablementChanged() override;

    /** Reads the frame now and repaints when it changed (the tick's work);
        true when it changed. */
    bool refreshFrame();

    /** The hover text; empty shows no tooltip. */
    void setTooltipText (const juce::String& text) { tooltipText = text; }
    const juce::String& getTooltipText() const noexcept { return tooltipText; }

protected:
    virtual void pressed() = 0;
    virtual void released() = 0;

    static juce::String undoNameFor (juce::AudioProcessorParameter& parameter);
    static bool isOn (const juce::AudioProcessorParameter* parameter) { return parameter != nullptr && parameter->getValue() > 0.5f; }

    Filmstrip filmstrip;

private:
    bool tick() override { return refreshFrame() || pressSource != -1; }

    juce::String tooltipText;
    int pressSource = -1;
    int shownFrame = -1;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TransportButton)
};
