#pragma once

#include "DisplayLookAndFeel.h"
#include "HMComponent.h"
#include "HMViewport.h"
#include "LocatorDisplay.h"
#include "PendingUpdate.h"
#include "TapeTrackControls.h"
#include "TimeDisplay.h"
#include "TimeLinePane.h"
#include "widgets/PanelImage.h"

#include "core/VornakiteAudioProcessor.h"
#include "widgets/NonFocusableTextButton.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>
#include <functional>
#include <memory>

class RecordingWarningBlinker;

/** The tape editor page: the four tape tracks on a horizontally scrolling
    timeline, with the time box, the track strips and the zoom row. It owns
    the zoom (pixels per second) and the scroll state that every timeline
    component reads, the edge auto-scroll of drags, the zoom animation and the
    following of a recording that defines the tape length.

    Thread contract: message thread, except parameterValueChanged and
    parameterGestureChanged, which any thread (the audio thread under
    automation) may call: they only store flags that a message-thread timer
    acts on.
*/
class TapeEditor : public HMComponent,
                   public juce::AudioProcessorParameter::Listener,
                   public juce::Slider::Listener,
                   public juce::ScrollBar::Listener,
                   public juce::Button::Listener,
                   public VornakiteAudioProcessor::PatchLoadingListener,
                   public juce::Timer
{
public:
    /** Milliseconds of a steady clock; replaced in tests. */
    using Clock = std::function<double()>;

    TapeEditor (VornakiteAudioProcessor& processor, juce::AudioProcessorValueTreeState& parameters,
                RecordingWarningBlinker& blinker);
    ~TapeEditor() override;

    void setClock (Clock newClock);
    double now() const { return clock(); }

    float getPxPerSec() const noexcept { return pxPerSec; }
    float getTimelineLength() const noexcept { return timelineLength; }
    float getMaxVisibleSeconds() const noexcept { return maxVisibleSeconds; }
    int getViewX() const { return viewport.getViewPositionX(); }
    int getViewWidth() const;
    bool isAnimating() const noexcept { return animating; }
    bool isFollowing() const noexcept { return followActive; }

    TimeLinePane& getTimeLine() noexcept { return timeLine; }
    HMViewport& getViewport() noexcept { return viewport; }
    juce::Slider& getZoomSlider() noexcept { return zoomSlider; }
    TimeDisplay& getTimeDisplay() noexcept { return timeDisplay; }
    LocatorDisplay& getLocatorDisplay() noexcept { return locatorDisplay; }
    juce::TextButton& getOutButton() noexcept { return outButton; }
    juce::TextButton& getLoopButton() noexcept { return loopButton; }
    juce::TextButton& getInButton() noexcept { return inButton; }
    TapeTrackControls& getTrackControls (int index) { return *trackControls[(size_t) juce::jlimit (0, 3, index)]; }

    // Zoom and scroll.
    void relayout (float visibleSeconds, float viewX);
    float getTimelineContentLength (float minimumSeconds) const;
    void updateTimelineLength (float minimumSeconds);
    float getLoopZoomPosition() const;
    void applyZoomPosition();
    float toVisibleSeconds (float contentSeconds) const;

    /** Edge auto-scroll for one drag event; returns how far the view moved (px, right positive). */
    int autoScrollForDrag (const juce::MouseEvent& e, bool mayExtendTimeline);
    /** As above with the pointer's x in the viewport's coordinates. */
    int autoScrollForDrag (float viewportX, bool mayExtendTimeline);
    void resetAutoScroll();

    void showTimeDisplay (bool show, const juce::String& caption);
    void setTimeDisplayValue (float seconds);

    // Zoom navigation.
    void zoomOnTheLoop (bool animate);
    float getLoopZoomSeconds() const;
    void startZoomAnimation (float targetSeconds, int mode, float target, bool follows);
    void zoomByFactor (float factor, int anchorX);
    void stopFollowing();
    void followPlayHead();
    void timerCallback() override;

    bool hitTest (int x, int y) override;
    void resized() override;
    void visibilityChanged() override;
    void parentHierarchyChanged() override;

    void parameterValueChanged (int parameterIndex, float newValue) override;
    void parameterGestureChanged (int parameterIndex, bool gestureIsStarting) override;
    void sliderValueChanged (juce::Slider* slider) override;
    void scrollBarMoved (juce::ScrollBar* scrollBar, double newRangeStart) override;
    void buttonClicked (juce::Button* button) override;
    void patchAboutToLoad() override;
    void patchChanged() override;
    void tapeLengthSetFromContent() override;

private:
    void stopAnimation();
    void setViewX (int x);
    void relayoutPlayHead();
    void postZoomOnTheLoop (bool animate);
    void applyPendingTapeLengthChanges();

    /** Sets suppressUserReaction for its lifetime, restoring the previous value. */
    struct SuppressUserReaction
    {
        explicit SuppressUserReaction (bool& flagToSet)
            : flag (flagToSet)
            , previous (flagToSet)
        {
            flag = true;
        }
        ~SuppressUserReaction() { flag = previous; }
        bool& flag;
        const bool previous;
    };

    DisplayLookAndFeel lookAndFeel;
    VornakiteAudioProcessor& processor;
    juce::AudioProcessorValueTreeState& parameters;
    RecordingWarningBlinker& blinker;
    TimeLinePane timeLine;
    HMViewport viewport;
    juce::Slider zoomSlider;
    juce::Label zoomLabel;
    NonFocusableTextButton outButton, loopButton, inButton;
    PanelImage background;
    TimeDisplay timeDisplay;
    LocatorDisplay locatorDisplay;

    float timelineLength = 900.0f;
    float maxVisibleSeconds = 900.0f;
    float pxPerSec = 1.0f;
    int autoScrollDirection = 0;
    double autoScrollStartMs = 0.0;
    bool suppressUserReaction = false;
    bool followDecided = false, followActive = false, followPaging = false;
    int followDirection = 1;
    bool animating = false, animationFollows = false;
    int animationMode = 0;
    double animationStartMs = 0.0;
    float animationFromSeconds = 1.0f, animationToSeconds = 1.0f;
    float animationFromX = 0.0f;
    float animationTarget = 0.0f;

    std::array<std::unique_ptr<TapeTrackControls>, 4> trackControls;

    Clock clock;
    int ownViewX = 0;                // where the editor itself last put the view
    bool initialZoomPending = false; // the constructor's zoom notification is still to come
    juce::RangedAudioParameter* tapeLengthParameter = nullptr;
    std::atomic<float> pendingTapeLength{0.0f};
    std::atomic<bool> tapeLengthGrew{false}, tapeLengthGestureEnded{false};
    PendingUpdate tapeLengthUpdate{[this]
                                   { applyPendingTapeLengthChanges(); }};
};
