#pragma once

#include "EndMarkerWidget.h"
#include "HMComponent.h"
#include "LocatorWidget.h"
#include "PendingUpdate.h"
#include "PlayHeadStrip.h"
#include "PlayHeadWidget.h"
#include "TapeTrackLane.h"
#include "TimeRuler.h"
#include "TimelineGestureOwner.h"

#include "core/VornakiteAudioProcessor.h"

#include <juce_audio_utils/juce_audio_utils.h>

#include <array>
#include <atomic>
#include <map>
#include <memory>

class TapeEditor;

/** The content of the tape editor's viewport: the ruler, the four track
    lanes and the markers over them. Drags on its empty areas zoom
    (vertical) or scroll (horizontal); two fingers pan or pinch; a magnify
    gesture zooms.

    Thread contract: message thread, except parameterValueChanged (any
    thread, the audio thread under automation: it only raises a flag that a
    message-thread timer acts on) and the UI listener's tape-length
    notifications (any non-audio thread: they post a call guarded by a weak
    reference).
*/
class TimeLinePane : public HMComponent,
                     public juce::AudioProcessorParameter::Listener,
                     public VornakiteAudioProcessor::UIListener,
                     public TimelineGestureOwner
{
public:
    TimeLinePane (VornakiteAudioProcessor& processor, juce::AudioProcessorValueTreeState& parameters);
    ~TimeLinePane() override;

    void setContentVisible (bool visible);

    /** Runs the play head's timer while the page is on screen, stops it
        while hidden. */
    void setPageShowing (bool showing);
    bool isContentVisible() const noexcept { return contentVisible; }
    void updateEndMarkerVisibility();
    void tapeLengthChanged (bool relayout);
    void updatePlayHeadStrip (float pxPerSec);
    void scrollBy (int dx);
    void keepHiddenPointerInside (const juce::MouseEvent& e);

    /** Repaints the ruler, the markers, the lanes and the pane. */
    void repaintEverything();

    void clearTapeLengthUpdatePending() noexcept { tapeLengthUpdate.flush(); }
    void setCachedTapeLength (float seconds) noexcept { cachedTapeLength = seconds; }
    float getCachedTapeLength() const noexcept { return cachedTapeLength; }
    /** How many deferred tape-length updates have run. */
    int getTapeLengthUpdateCount() const noexcept { return tapeLengthUpdateCount; }

    PlayHeadWidget& getPlayHead() noexcept { return playHead; }
    PlayHeadStrip& getPlayHeadStrip() noexcept { return playHeadStrip; }
    EndMarkerWidget& getEndMarker() noexcept { return endMarker; }
    LocatorWidget& getLocatorWidget (int index) { return *locatorWidgets[(size_t) juce::jlimit (0, 2, index)]; }
    TimeRuler& getRuler() noexcept { return ruler; }
    TapeTrackLane& getLane (int index) { return *lanes[(size_t) juce::jlimit (0, 3, index)]; }

    void mouseMove (const juce::MouseEvent& e) override;
    void mouseEnter (const juce::MouseEvent& e) override;
    void mouseDown (const juce::MouseEvent& e) override;
    void mouseDrag (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;
    void mouseMagnify (const juce::MouseEvent& e, float scaleFactor) override;
    void resized() override;

    void parameterValueChanged (int parameterIndex, float newValue) override;
    void parameterGestureChanged (int, bool) override {}

    void effectiveTapeLengthChanged() override;
    void tapeLengthModeChanged() override;

    void touchDown (const juce::MouseEvent& e) override;
    void touchDrag (const juce::MouseEvent& e) override;
    void touchUp (const juce::MouseEvent& e) override;
    bool isGestureActive() const override { return gestureActive; }
    bool isSinglePointerDragAllowed() const override { return !gestureActive; }
    void touchDown (int touchIndex, juce::Point<float> screenPosition, juce::int64 timeMs) override;
    void touchDrag (int touchIndex, juce::Point<float> screenPosition, juce::int64 timeMs) override;
    void touchUp (int touchIndex, juce::int64 timeMs) override;

private:
    TapeEditor* getEditor() const;
    float getPxPerSec() const;
    float getLocalScale() const;
    void storeTouch (int index, juce::Point<float> position);
    juce::Point<float> touchCentroid() const;
    float firstTwoTouchDistance() const;
    void panWithTouch (int index, float e, juce::int64 timeMs);
    void runDeferredTapeLengthUpdate();

    VornakiteAudioProcessor& processor;
    juce::AudioProcessorValueTreeState& parameters;
    std::shared_ptr<LaneThumbnailer::Resources> overviewResources = std::make_shared<LaneThumbnailer::Resources>();
    std::array<std::unique_ptr<TapeTrackLane>, 4> lanes;
    std::array<std::unique_ptr<LocatorWidget>, 3> locatorWidgets;
    PlayHeadWidget playHead;
    PlayHeadStrip playHeadStrip{playHead};
    EndMarkerWidget endMarker;
    TimeRuler ruler;

    juce::Point<float> lastScreenPosition;
    float panRemainder = 0.0f;
    juce::int64 lastEventTimeMs = 0;
    float anchorTime = 0.0f;
    juce::Point<int> savedMousePosition;
    bool pointerHidden = false;
    int dragMode = 0;

    // Ordered maps: "the first two touches" is well defined.
    std::map<int, juce::Point<float>> touches, previousTouches;
    bool gestureActive = false;
    int gestureMode = 0;
    int panTouchIndex = -1;
    juce::int64 lastPanTimeMs = 0;
    float touchPanRemainder = 0.0f;
    juce::Point<float> centroid;
    float touchDistance = 0.0f;

    float cachedTapeLength = 0.1f;
    PendingUpdate tapeLengthUpdate{[this]
                                   { runDeferredTapeLengthUpdate(); }};
    int tapeLengthUpdateCount = 0;
    bool contentVisible = true;
    juce::RangedAudioParameter* tapeLengthParameter = nullptr;
};
