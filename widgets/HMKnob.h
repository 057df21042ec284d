#pragma once

#include "Filmstrip.h"
#include "RepaintCounting.h"
#include "Tooltip.h"
#include "WidgetTicker.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <memory>
#include <vector>

/** The rotary control: one frame of a (usually 127-frame) filmstrip chosen
    from the parameter value, changed by vertical drag (150 px for the range
    with the factories' setting) or, with the circular preference, by turning
    around the centre (250 degrees for the range). Shift makes drags 8 times
    finer; detents hold the value over a dead zone; Ctrl at the press or a
    double-click resets to the default. Every press is one change gesture and
    one undo step "Change <name>".

    Thread contract: message thread, except parameterValueChanged, which may
    come from the audio thread: it stores the value and the dirty flag as
    atomics (and wakes the ticker only when called on the message thread);
    the shared WidgetTicker's tick repaints when the frame to show changed, so
    any number of changes costs at most one repaint per tick, and none while
    the value stays within one frame.
*/
class HMKnob : public TooltipOwner,
               public RepaintCounting,
               private juce::AudioProcessorParameter::Listener,
               public WidgetTicker::Client
{
public:
    HMKnob (Filmstrip filmstrip, juce::AudioProcessorParameter* parameter, juce::UndoManager* undoManager,
            juce::AudioProcessorValueTreeState* tree = nullptr);
    ~HMKnob() override;

    void addDetent (double normalisedValue);
    const std::vector<double>& getDetents() const noexcept { return detents; }

    /** The parameter's name, ": " and its current value text. */
    juce::String getValueText() const;
    int getCurrentFrame() const;
    juce::AudioProcessorParameter* getParameter() const noexcept { return parameter; }

    void showPopupDisplay() override;

    void paint (juce::Graphics& g) override;
    void mouseEnter (const juce::MouseEvent& e) override { mouseMove (e); }
    void mouseMove (const juce::MouseEvent& e) override;
    void mouseExit (const juce::MouseEvent& e) override;
    void mouseDown (const juce::MouseEvent& e) override;
    void mouseDrag (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;
    void mouseDoubleClick (const juce::MouseEvent& e) override;
    void visibilityChanged() override;
    void enablementChanged() override;

    int pixelsPerRange = 70;
    int tooltipPlacement = Tooltip::left | Tooltip::right;

    /** Radians of turning that cover the whole range (250 degrees). */
    static constexpr double circularRange = 4.363323129985823;

private:
    void parameterValueChanged (int parameterIndex, float newValue) override;
    void parameterGestureChanged (int, bool) override {}
    bool tick() override;
    double getAngle (juce::Point<float> position) const;
    void write (float value);
    void endPress();
    void cancelPress();

    Filmstrip filmstrip;
    int imageWidth = 0, frameHeight = 0;
    juce::Point<int> pressMousePosition;
    juce::AudioProcessorParameter* parameter;
    std::atomic<double> value{0.0};
    double travel = 0.0;
    double lastAngle = 0.0;
    juce::Point<float> lastMouse;
    bool gestureActive = false;
    bool stepOpen = false;
    bool unboundedMovement = false;
    int pressSource = -1;
    std::vector<double> detents;
    double deadZone = 0.1;
    bool resetPress = false;
    bool circular = false;
    juce::UndoManager* undoManager;
    juce::AudioProcessorValueTreeState* tree;
    std::atomic<bool> dirty{false};
    int shownFrame = -1;
    juce::CriticalSection lock;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (HMKnob)
};
