#pragma once

#include "ClipGeometry.h"
#include "ClipHandleLayout.h"
#include "HMComponent.h"
#include "HMViewport.h"
#include "LaneSnapping.h"
#include "LaneThumbnailer.h"
#include "TimelineGestureOwner.h"

#include "engine/TapeTrack.h"
#include "widgets/SampleDropOverlay.h"

#include <juce_audio_utils/juce_audio_utils.h>

class VornakiteAudioProcessor;
class TapeEditor;
class TimeLinePane;

/** One tape track's lane on the timeline: shows the track's clip and lets
    the user edit it with the mouse. The clip moves, resizes or loops at
    either edge, trims its source loop together with an edge, repitches by
    stretching an edge, and has its fades and fade curves dragged. Every
    drag is previewed on the TapeTrack at once and committed as one undo
    step at mouse-up. A right click opens the clip menu; an audio file
    dropped on the lane loads onto its track. Presses on the empty lane go
    to the timeline, where they zoom and scroll.

    Two child views, as wide as the visible part of the timeline, draw the
    track: the clip view (the clip's waveform, loop cycles, fades and
    handles, with a progress bar while the track loads or renders) and the
    recording preview (the take's waveform while the track records).

    Thread contract: message thread. The track's notifications arrive on the
    message thread; markForRepaint and setProgressBarVisible may be called on
    any thread but the audio thread (they post calls guarded by a weak
    reference). The thumbnail worker is owned and joined by the lane's
    LaneThumbnailer.
*/
class TapeTrackLane : public HMComponent,
                      public TapeTrack::Listener,
                      public HMViewport::Listener,
                      public juce::FileDragAndDropTarget
{
public:
    TapeTrackLane (int trackNumber, VornakiteAudioProcessor& processor, std::shared_ptr<LaneThumbnailer::Resources> overviewResources,
                   TimelineGestureOwner& gestureOwner);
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

    using HitZone = ClipHitZone;

    int getTrackNumber() const noexcept { return trackNumber; }
    DragMode getDragMode() const noexcept { return dragMode; }

    /** True when the clip shows its loop-trim handles: a playable loop region
        and a clip short enough, or placed so, that it holds no loop-cycle
        boundary. */
    bool areLoopHandlesAvailable() const;

    //==============================================================================
    // Clip editing
    static juce::String getUndoName (DragMode mode);
    static juce::String getValueCaption (DragMode mode);

    /** Touch input: bigger grab areas. Touches set it themselves; without touch
        events (Linux) it is set from outside. */
    void setTouchInput (bool isTouch) noexcept { touchInput = isTouch; }

    /** The zone and the drag mode a press at `position` would start. */
    HitZone hitTestZone (juce::Point<float> position, bool touch) const;
    DragMode getDragModeAt (juce::Point<float> position, bool touch) const;

    /** The clip menu: "Remove Sample" and "Reset Sample Settings". */
    juce::PopupMenu createPopupMenu();

    const juce::MouseCursor& getRepitchCursor() const noexcept { return repitchCursor; }
    const juce::MouseCursor& getCurveCursor() const noexcept { return curveCursor; }
    SampleDropOverlay& getDropOverlay() noexcept { return dropOverlay; }

    void mouseMove (const juce::MouseEvent& e) override;
    void mouseEnter (const juce::MouseEvent& e) override;
    void mouseExit (const juce::MouseEvent& e) override;
    void mouseDown (const juce::MouseEvent& e) override;
    void mouseDrag (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;
    void resized() override;
    void markForRepaint() override;

    bool isInterestedInFileDrag (const juce::StringArray& files) override;
    void fileDragEnter (const juce::StringArray& files, int x, int y) override;
    void fileDragExit (const juce::StringArray& files) override;
    void filesDropped (const juce::StringArray& files, int x, int y) override;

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

    void markClipForRepaint();
    void repaintRecordingPreview();
    void repaintWithChildren();

    void parentHierarchyChanged() override;
    void viewAreaChanged (juce::Rectangle<int> visibleArea) override;

    void sampleLoadingStarted (TapeTrack&, const juce::String&) override;
    void sampleLoaded (TapeTrack&, bool resetClipOnLoad, bool sampleSwapped) override;
    void sampleLoadingFailed (TapeTrack&, const juce::String&) override;
    void reversedChanged (TapeTrack&, bool) override;
    void clipDataChanged (TapeTrack&) override;
    void recordingRenderStarted (TapeTrack&) override;
    void recordingRenderFinished (TapeTrack&) override;

    /** A take that landed replaced the clip whole: a drag begun on the clip
        before it ends, committing nothing and putting nothing back. */
    void recordingFinished (TapeTrack&) override;

private:
    //==============================================================================
    // Clip editing
    TapeEditor* getEditor() const;
    TimeLinePane* getTimeLinePane() const;
    bool isTouch (const juce::MouseEvent& e) const;
    float getPxPerSec() const;
    ClipGeometry getClipGeometry() const;
    void applyClipGeometry (const ClipGeometry& g);
    void setClampedFades (float fadeIn, float fadeOut, float length);
    void updateMouseCursor (const juce::MouseEvent& e);
    void prepareShownValue (const juce::MouseEvent& e);
    void applyDrag (const juce::MouseEvent& e);
    float applyMode (float delta, float rel, float lo, float hi, float dy);
    float snapDragDelta (float delta, float rel);
    LaneSnapping::Context getSnapContext() const;
    void cancelDrag();
    void resetDrag();
    void showTimeDisplay (bool show, const juce::String& caption, float seconds);
    void handlePopupMenu();
    static juce::MouseCursor makeCurveCursor();

    const int trackNumber;
    ClipGeometry geometryAtMouseDown, dragGeometry;
    SampleLocation locationAtMouseDown; // the clip's file the drag began on
    float startDelta = 0.0f, endDelta = 0.0f, offsetDelta = 0.0f;
    juce::Point<float> mouseDownPosition;
    DragMode dragMode = DragMode::none;
    bool dragStarted = false;
    bool snapEnabled = true;
    LaneSnapping snapping;
    VornakiteAudioProcessor& processor;
    TapeTrack* track;
    TimelineGestureOwner& gestureOwner;
    SampleDropOverlay dropOverlay;
    juce::MouseCursor repitchCursor, curveCursor;
    bool touchInput = false;

    // Drawing (see TapeTrackLaneClipView and TapeTrackLaneRecordingPreview).
    void placeViews (juce::Rectangle<int> visibleArea);
    std::unique_ptr<ClipView> clipView;
    std::unique_ptr<RecordingPreviewView> recordingPreview;
    std::unique_ptr<LaneThumbnailer> thumbnailer;
    double progress = -1.0;
    juce::ProgressBar progressBar{progress};
    juce::Component::SafePointer<HMViewport> viewport;
};
