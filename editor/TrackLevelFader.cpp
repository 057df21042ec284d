/*
 * Wraps a ParameterHMFader in a component that listens to the fader inside it and passes each
 * grab, release and modifier change on to the handler, tagged with this strip's track number. The
 * constructor registers the listener and the destructor removes it. Each forward first checks the
 * handler, so with a null handler the events are simply dropped. A double-click is reported with
 * the same start and end calls as a drag, so the handler sees one grab and release pair either
 * way.
 */
#include "TrackLevelFader.h"

TrackLevelFader::TrackLevelFader (int trackNumber, const FaderCap& cap, juce::AudioProcessorParameter* parameter, int travel,
                                  juce::UndoManager* undoManager, TrackLevelFaderHandler* faderHandler,
                                  ParameterInteractionController* controller, juce::AudioProcessorValueTreeState* tree)
    : track (trackNumber)
    , handler (faderHandler)
    , inner (cap, parameter, travel, undoManager, tree)
{
    inner.setInteractionController (controller);
    inner.getFader().addListener (this);
    addAndMakeVisible (inner);
    // The wrapper takes the size the inner fader already has; resized then hands its bounds back
    // to the inner fader.
    setSize (inner.getWidth(), inner.getHeight());
}

TrackLevelFader::~TrackLevelFader()
{
    // Clears any look-and-feel given through setFaderLookAndFeel before inner is destroyed, then
    // stops listening.
    inner.getFader().setLookAndFeel (nullptr);
    inner.getFader().removeListener (this);
}

void TrackLevelFader::setPopupOptions (bool showsPopupOnPress, bool showsTooltipOnHover, int tooltipLife)
{
    auto& fader = inner.getFader();
    fader.showsPopupOnPress = showsPopupOnPress;
    fader.showsTooltipOnHover = showsTooltipOnHover;
    fader.tooltipLife = tooltipLife;
}

void TrackLevelFader::resized()
{
    inner.setBounds (getLocalBounds());
}

void TrackLevelFader::faderDragStarted (HMFader*, juce::ModifierKeys)
{
    if (handler != nullptr)
        handler->trackFaderDragStarted (track);
}

void TrackLevelFader::faderDragEnded (HMFader*)
{
    if (handler != nullptr)
        handler->trackFaderDragEnded (track);
}

// A double-click counts as a grab, so the handler gets the same start and end pair it gets for a
// drag.
void TrackLevelFader::faderDoubleClickStarted (HMFader*, juce::ModifierKeys)
{
    if (handler != nullptr)
        handler->trackFaderDragStarted (track);
}

void TrackLevelFader::faderDoubleClickEnded (HMFader*)
{
    if (handler != nullptr)
        handler->trackFaderDragEnded (track);
}

void TrackLevelFader::faderModifiersChanged (HMFader*, juce::ModifierKeys)
{
    if (handler != nullptr)
        handler->trackFaderModifiersChanged (track);
}
