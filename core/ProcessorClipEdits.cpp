// Clip edits: the editor's clip operations handed to the clip editor, and
// the tracks' sample notifications, which the clip editor records and the
// processor turns into pages and notifications for the editor.
//
// Thread contract: message thread only; the track notifications arrive there.

#include "VornakiteAudioProcessor.h"

#include <algorithm>

//==============================================================================
ClipEditor::Hooks VornakiteAudioProcessor::makeClipEditorHooks()
{
    // The clip editor's one hook: when the clip editor calls it, every patch-loading listener
    // hears tapeLengthSetFromContent synchronously.
    return {[this]
            { patchLoadingListeners.call ([] (PatchLoadingListener& l)
                                          { l.tapeLengthSetFromContent(); }); }};
}

//==============================================================================
bool VornakiteAudioProcessor::commitClipState (int track, const ClipState& newState, const juce::String& undoName)
{
    // Returns whatever the clip editor reports for the commit; the processor adds nothing around
    // it.
    return clipEditor.commitClipState (track, newState, undoName);
}

// This and the forwarders below hand each operation to the clip editor unchanged; the processor
// keeps no state of its own for them.
void VornakiteAudioProcessor::loadSample (int track, const SampleLocation& location, std::optional<juce::String> displayName)
{
    clipEditor.loadSample (track, location, std::move (displayName));
}

void VornakiteAudioProcessor::removeSample (int track) { clipEditor.removeSample (track); }
void VornakiteAudioProcessor::resetSampleSettings (int track) { clipEditor.resetSampleSettings (track); }
void VornakiteAudioProcessor::reverseClip (int track) { clipEditor.reverseClip (track); }
void VornakiteAudioProcessor::reloadSample (int track) { clipEditor.reloadSample (track); }

void VornakiteAudioProcessor::repitchTrack (int track, float pitch, float offset)
{
    clipEditor.repitchTrack (track, pitch, offset);
}

void VornakiteAudioProcessor::editClip (int track, float start, float end, float offset, float pitch,
                                        float sourceLoopStart, float sourceLoopEnd, float fadeIn, float fadeOut,
                                        float fadeInCurve, float fadeOutCurve, const juce::String& undoName)
{
    clipEditor.editClip (track, start, end, offset, pitch, sourceLoopStart, sourceLoopEnd, fadeIn, fadeOut,
                         fadeInCurve, fadeOutCurve, undoName);
}

void VornakiteAudioProcessor::setSampleLocation (int track, const SampleLocation& location, bool undoable)
{
    clipEditor.setSampleLocation (track, location, undoable);
}

//==============================================================================
void VornakiteAudioProcessor::sampleLoadingStarted (TapeTrack& track, const juce::String&)
{
    // The location string is dropped; the clip editor is given only the track.
    clipEditor.sampleLoadingStarted (track);
}

void VornakiteAudioProcessor::sampleLoaded (TapeTrack& track, bool resetClipOnLoad, bool sampleSwapped)
{
    // The clip editor records the load before the host display is refreshed and the listeners are
    // told.
    clipEditor.sampleLoaded (track, resetClipOnLoad, sampleSwapped);
    updateHostDisplay();

    // The missing-samples page closes only while it is shown and no track still reports a missing
    // sample, so with two samples missing, loading one leaves it open.
    if (pages.isModalPageShown (missingSamplesPage) && std::none_of (tracks.begin(), tracks.end(), [] (const auto& t)
                                                                     { return t->isSampleMissing(); }))
        closeModalPage (missingSamplesPage);

    // Sent after every load, whether or not a page closed.
    uiListeners.call ([] (UIListener& l)
                      { l.uiStateChanged(); });
}

void VornakiteAudioProcessor::sampleLoadingFailed (TapeTrack& track, const juce::String&)
{
    clipEditor.sampleLoadingFailed (track);

    // Only a failure that leaves the track's sample missing raises the missing-samples page; other
    // failures only refresh the host display.
    if (track.isSampleMissing())
        showModalPage (missingSamplesPage);

    updateHostDisplay();
}
