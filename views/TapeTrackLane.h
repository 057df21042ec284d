#pragma once

#include "HMComponent.h"
#include "TimelineGestureOwner.h"

#include "engine/TapeTrack.h"

#include <juce_audio_utils/juce_audio_utils.h>

class VornakiteAudioProcessor;
class TapeEditor;

/** One tape track's lane on the timeline: draws the track's clip. Presses and
    drags on it go to the timeline, where they zoom and scroll.

    This lane draws the clip as a block with its name; clip editing comes
    with the lane's clip views.

    Thread contract: message thread, except clipDataChanged, which may come
    on the thread that changed the clip and only posts a guarded repaint.
*/
class TapeTrackLane : public HMComponent,
                      public TapeTrack::Listener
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

    void markClipForRepaint() { markForRepaint(); }
    void repaintRecordingPreview() { repaint(); }
    void repaintWithChildren() { repaint(); }

    void paint (juce::Graphics& g) override;
    void mouseDown (const juce::MouseEvent& e) override;
    void mouseDrag (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;

    void sampleLoaded (TapeTrack&, bool, bool) override { markForRepaint(); }
    void clipDataChanged (TapeTrack&) override { markForRepaint(); }
    void reversedChanged (TapeTrack&, bool) override { markForRepaint(); }

private:
    const int trackNumber;
    VornakiteAudioProcessor& processor;
    TapeTrack* track;
    juce::AudioFormatManager& formatManager;
    juce::AudioThumbnailCache& thumbnailCache;
    TimelineGestureOwner& gestureOwner;
    DragMode dragMode = DragMode::none;
};
