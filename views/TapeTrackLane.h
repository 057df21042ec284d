#pragma once

#include "HMComponent.h"
#include "HMViewport.h"
#include "TimelineGestureOwner.h"

#include "engine/TapeTrack.h"

#include <juce_audio_utils/juce_audio_utils.h>

class VornakiteAudioProcessor;
class TapeEditor;
class LaneThumbnailer;

/** One tape track's lane on the timeline. Two child views, as wide as the
    visible part of the timeline, draw the track: the clip view (the clip's
    waveform, loop cycles, fades and handles, with a progress bar while the
    track loads or renders) and the recording preview (the take's waveform
    while the track records). Presses and drags on the lane go to the
    timeline, where they zoom and scroll.

    Thread contract: message thread. The track's notifications arrive on the
    message thread; markForRepaint and setProgressBarVisible may be called on
    any thread but the audio thread (they post calls guarded by a weak
    reference). The thumbnail worker is owned and joined by the lane's
    LaneThumbnailer.
*/
class TapeTrackLane : public HMComponent,
                      public TapeTrack::Listener,
                      public HMViewport::Listener
{
public:
    TapeTrackLane (int trackNumber, VornakiteAudioProcessor& processor, juce::AudioFormatManager& formatManager,
                   juce::AudioThumbnailCache& thumbnailCache, TimelineGestureOwner& gestureOwner);
    ~TapeTrackLane() override;

    /** What a press on the lane is doing; the clip views draw the handles and
        the start lines from it. */
    enum class DragMode
    {
        none = 0,
        move,
        resizeStart,
        resizeEnd,
        trimLoopStart,
        trimLoopEnd,
        background,
        repitchStart,
        repitchEnd,
        fade,
        fadeIn,
        fadeOut,
        fadeInCurve,
        fadeOutCurve
    };

    int getTrackNumber() const noexcept { return trackNumber; }
    DragMode getDragMode() const noexcept { return dragMode; }

    /** True when the clip shows its loop-trim handles: a playable loop region
        and a clip short enough, or placed so, that it holds no loop-cycle
        boundary. */
    bool areLoopHandlesAvailable() const;

    void mouseDown (const juce::MouseEvent& e) override;
    void mouseDrag (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;

    //==============================================================================
    // Drawing: the clip and recording views, the thumbnail and the loading bar.
    class ClipView;
    class RecordingPreviewView;

    ClipView& getClipView() noexcept { return *clipView; }
    RecordingPreviewView& getRecordingPreview() noexcept { return *recordingPreview; }
    LaneThumbnailer& getThumbnailer() noexcept { return *thumbnailer; }
    juce::ProgressBar& getProgressBar() noexcept { return progressBar; }
    TapeTrack& getTrack() noexcept { return *track; }
    HMViewport* getViewport() const noexcept { return viewport.getComponent(); }

    /** The overview of the track's sample; empty before the first one is built. */
    std::shared_ptr<juce::AudioThumbnail> getThumbnail() const;
    bool isThumbnailBusy() const;

    /** Handles show while the mouse is over the lane or an edit drag runs,
        never while the track records a take. */
    bool areHandlesShown() const;

    void refreshThumbnailAsync();
    void setProgressBarVisible (bool shouldBeVisible);

    void markForRepaint() override;
    void markClipForRepaint() { markForRepaint(); }
    void repaintRecordingPreview();
    void repaintWithChildren();

    void resized() override;
    void parentHierarchyChanged() override;
    void viewAreaChanged (juce::Rectangle<int> visibleArea) override;

    void sampleLoadingStarted (TapeTrack&, const juce::String&) override;
    void sampleLoaded (TapeTrack&, bool resetClipOnLoad, bool sampleSwapped) override;
    void sampleLoadingFailed (TapeTrack&, const juce::String&) override;
    void reversedChanged (TapeTrack&, bool) override;
    void clipDataChanged (TapeTrack&) override;
    void recordingRenderStarted (TapeTrack&) override;
    void recordingRenderFinished (TapeTrack&) override;

private:
    const int trackNumber;
    VornakiteAudioProcessor& processor;
    TapeTrack* track;
    juce::AudioFormatManager& formatManager;
    juce::AudioThumbnailCache& thumbnailCache;
    TimelineGestureOwner& gestureOwner;
    DragMode dragMode = DragMode::none;

    // Drawing (see TapeTrackLaneClipView and TapeTrackLaneRecordingPreview).
    void placeViews (juce::Rectangle<int> visibleArea);
    std::unique_ptr<ClipView> clipView;
    std::unique_ptr<RecordingPreviewView> recordingPreview;
    std::unique_ptr<LaneThumbnailer> thumbnailer;
    double progress = -1.0;
    juce::ProgressBar progressBar{progress};
    juce::Component::SafePointer<HMViewport> viewport;
};
