/*
 * Declares the track level fader, which owns its ParameterHMFader as the member inner and exposes
 * a few pass-through calls to it. The tree argument defaults to null. The handler is not owned and
 * may be null.
 */
#pragma once

#include "TrackLevelFaderHandler.h"
#include "widgets/ParameterHMFader.h"

/** A track's level fader: a ParameterHMFader that also reports grabs,
    releases and modifier changes, with its track number, to a
    TrackLevelFaderHandler.

    Thread contract: message thread only.
*/
class TrackLevelFader : public juce::Component,
                        private HMFader::Listener
{
public:
    TrackLevelFader (int track, const FaderCap& cap, juce::AudioProcessorParameter* parameter, int travel,
                     juce::UndoManager* undoManager, TrackLevelFaderHandler* handler,
                     ParameterInteractionController* controller, juce::AudioProcessorValueTreeState* tree = nullptr);
    ~TrackLevelFader() override;

    /* Forwards straight to the inner fader; the value is passed through unchanged. */
    void addDetent (double normalisedValue) { inner.getFader().addDetent (normalisedValue); }
    void setPopupOptions (bool showsPopupOnPress, bool showsTooltipOnHover, int tooltipLife);
    /* The look-and-feel is not owned, and the destructor resets it to null. */
    void setFaderLookAndFeel (juce::LookAndFeel* newLookAndFeel) { inner.getFader().setLookAndFeel (newLookAndFeel); }

    /* Direct access for callers that need more of the parameter fader than the wrappers offer. */
    ParameterHMFader& getParameterFader() noexcept { return inner; }
    int getTrackNumber() const noexcept { return track; }

    void resized() override;

private:
    void faderDragStarted (HMFader*, juce::ModifierKeys) override;
    void faderDragEnded (HMFader*) override;
    void faderDoubleClickStarted (HMFader*, juce::ModifierKeys) override;
    void faderDoubleClickEnded (HMFader*) override;
    void faderModifiersChanged (HMFader*, juce::ModifierKeys) override;

    /* The number passed with every handler call, fixed at construction. */
    int track;
    /* Not owned; when null, no events are reported. */
    TrackLevelFaderHandler* handler;
    ParameterHMFader inner;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TrackLevelFader)
};
