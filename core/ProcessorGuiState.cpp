// What the editor shows and drives: the page state (kept by PageState), the
// virtual keyboard, record arming, and the accessors that hand parameters to
// the editor.
//
// Thread contract: every setter runs on the message thread, and the page and
// keyboard members are read and written there only. The arming getters read
// parameter values (atomics) and take no lock. Notifications are synchronous,
// on the caller's thread.

#include "VornakiteAudioProcessor.h"

#include "ParameterIDs.h"

namespace
{
    bool isTrackNumber (int track)
    {
        return track >= 1 && track <= 4;
    }
} // namespace

//==============================================================================
int VornakiteAudioProcessor::getOverlayPage() const noexcept
{
    return pages.getTopPage();
}

void VornakiteAudioProcessor::setOverlayPage (int page)
{
    if (pages.setOverlayPage (page))
        uiListeners.call ([] (UIListener& l)
                          { l.uiStateChanged(); });
}

void VornakiteAudioProcessor::closeOverlayPage (int page)
{
    if (pages.closeOverlayPage (page))
        uiListeners.call ([] (UIListener& l)
                          { l.uiStateChanged(); });
}

void VornakiteAudioProcessor::setTapeEditorVisible (bool visible)
{
    const bool shown = pages.getOverlayPage() == tapeEditorPage;

    if (visible && !shown)
        setOverlayPage (tapeEditorPage);
    else if (!visible && shown)
        setOverlayPage (noPage);
}

void VornakiteAudioProcessor::showModalPage (int page)
{
    if (pages.showModalPage (page))
        uiListeners.call ([] (UIListener& l)
                          { l.uiStateChanged(); });
}

void VornakiteAudioProcessor::closeModalPage (int page)
{
    if (pages.closeModalPage (page))
        uiListeners.call ([] (UIListener& l)
                          { l.uiStateChanged(); });
}

void VornakiteAudioProcessor::dismissTopOverlay()
{
    // One call closes one page.
    if (pages.dismissTopPage())
        uiListeners.call ([] (UIListener& l)
                          { l.uiStateChanged(); });
}

void VornakiteAudioProcessor::setVirtualKeyboardVisible (bool visible)
{
    if (pages.setVirtualKeyboardVisible (visible))
        uiListeners.call ([] (UIListener& l)
                          { l.virtualKeyboardVisibilityChanged(); });
}

//==============================================================================
bool VornakiteAudioProcessor::isRecordEnabled (int track) const
{
    const auto* parameter = getRecordEnableParameter (track);
    return parameter != nullptr && parameter->getValue() >= 0.5f;
}

void VornakiteAudioProcessor::setRecordEnabled (int track, bool enabled)
{
    auto* parameter = getRecordEnableParameter (track);

    if (parameter == nullptr || (parameter->getValue() >= 0.5f) == enabled)
        return;

    armingFromFrontPanel = true;
    parameter->beginChangeGesture();
    parameter->setValueNotifyingHost (enabled ? 1.0f : 0.0f);
    parameter->endChangeGesture();
    armingFromFrontPanel = false;

    uiListeners.call ([] (UIListener& l)
                      { l.recordEnableChanged(); });

    // Automatic monitoring follows the arming.
    transport.setAnyTrackArmed (isAnyTrackRecordEnabled());
}

void VornakiteAudioProcessor::recordEnabledChanged (TapeTrack&, bool)
{
    // Message thread, once the track has settled an arming. Arming by the
    // host (automation, a restored state, on any thread) is announced here
    // and moves automatic monitoring as arming from the front panel does.
    if (armingFromFrontPanel)
        return;

    uiListeners.call ([] (UIListener& l)
                      { l.recordEnableChanged(); });
    transport.setAnyTrackArmed (isAnyTrackRecordEnabled());
}

void VornakiteAudioProcessor::setMonitoringInput (bool on)
{
    if (transport.isMonitoringInput() == on)
        return;

    transport.setMonitoringInput (on);
    uiListeners.call ([] (UIListener& l)
                      { l.monitoringChanged(); });
}

bool VornakiteAudioProcessor::isAnyTrackRecordEnabled() const
{
    for (int track = 1; track <= 4; ++track)
        if (isRecordEnabled (track))
            return true;

    return false;
}

bool VornakiteAudioProcessor::isTrackRecording (int track) const
{
    // A take being captured, or started and not yet merged into the clip.
    return isTrackNumber (track) && (tracks[(size_t) track - 1]->isRecordingTake() || recordingLedger.isCapturing (track));
}

bool VornakiteAudioProcessor::isAnyTrackRecording() const
{
    for (int track = 1; track <= 4; ++track)
        if (isTrackRecording (track))
            return true;

    return false;
}

bool VornakiteAudioProcessor::isAnyAutoFaderOn() const
{
    for (const auto* parameter : switches.autoFader)
        if (parameter != nullptr && parameter->convertFrom0to1 (parameter->getValue()) > 0.5f)
            return true;

    return false;
}

//==============================================================================
juce::RangedAudioParameter* VornakiteAudioProcessor::getGoToLocatorParameter (unsigned int index) const noexcept
{
    return index < switches.goToLocator.size() ? switches.goToLocator[index] : nullptr;
}

juce::RangedAudioParameter* VornakiteAudioProcessor::getRecordEnableParameter (int track) const noexcept
{
    return isTrackNumber (track) ? switches.recordEnable[(size_t) track - 1] : nullptr;
}

juce::RangedAudioParameter* VornakiteAudioProcessor::getAutoFaderParameter (int track) const noexcept
{
    return isTrackNumber (track) ? switches.autoFader[(size_t) track - 1] : nullptr;
}

juce::String VornakiteAudioProcessor::makeLevelParameterID (int track)
{
    return ParameterIDs::makeLevelParameterID (track);
}
