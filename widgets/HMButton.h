#pragma once

#include "Filmstrip.h"
#include "Tooltip.h"
#include "WidgetTicker.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <memory>
#include <unordered_set>

/** The program's image button: a vertical filmstrip (frame 0 off, 1 pressed,
    2 on, optional 3 alternate; a 2-frame strip shows frame 1 both pressed and
    on). Bound to a parameter, a press sets it inside a change gesture and the
    undo step "Change <name>":

    | kind                    | press                 | release            |
    | 2 frames, latching      | toggles the value     | nothing            |
    | 3 or 4 frames, latching | off -> on             | on at press -> off |
    | momentary               | 1.0 (no undo step)    | 0.0                |

    Unbound, it keeps its own on state and tells its listeners.

    Thread contract: message thread, except parameterValueChanged, which the
    host may call on any thread (the audio thread under automation): it only
    stores the on state and the dirty flag as atomics; the shared
    WidgetTicker's tick repaints.
*/
class HMButton : public TooltipOwner,
                 private juce::AudioProcessorParameter::Listener,
                 public WidgetTicker::Client
{
public:
    /** Told of every press and release; called on the message thread. */
    class Listener
    {
    public:
        virtual ~Listener() = default;
        virtual void buttonClicked (HMButton*) {}
        virtual void buttonReleased (HMButton*) {}
    };

    /** `tree` is the parameter tree that holds the parameter, if any: writes
        then reach its state at once (see ParameterEdits.h). */
    HMButton (Filmstrip filmstrip, juce::AudioProcessorParameter* parameter, juce::UndoManager* undoManager,
              juce::AudioProcessorValueTreeState* tree = nullptr);
    ~HMButton() override;

    void addListener (Listener* listener) { listeners.insert (listener); }
    void removeListener (Listener* listener) { listeners.erase (listener); }

    bool isOn() const noexcept { return on.load(); }
    void setOn (bool shouldBeOn);
    bool isPressed() const noexcept { return pressed; }
    int getCurrentFrame() const noexcept;

    /** Shows another filmstrip of the same frame count and pixel size; any
        other is refused (false) and the button keeps its picture. */
    bool setFilmstrip (const Filmstrip& newFilmstrip);
    const Filmstrip& getFilmstrip() const noexcept { return filmstrip; }

    void setTooltip (const juce::String& text);
    const juce::String& getTooltip() const noexcept { return tooltipText; }
    void setInsets (juce::BorderSize<int> newInsets)
    {
        insets = newInsets;
        repaint();
    }
    juce::AudioProcessorParameter* getParameter() const noexcept { return parameter; }

    void showPopupDisplay() override;

    void paint (juce::Graphics& g) override;
    void mouseEnter (const juce::MouseEvent& e) override { mouseMove (e); }
    void mouseMove (const juce::MouseEvent& e) override;
    void mouseExit (const juce::MouseEvent& e) override;
    void mouseDown (const juce::MouseEvent& e) override;
    void mouseDrag (const juce::MouseEvent&) override {}
    void mouseUp (const juce::MouseEvent& e) override;
    void visibilityChanged() override;
    void enablementChanged() override;

    bool momentary = false;
    bool alternate = false;
    bool togglesWhenUnbound = true;
    int tooltipPlacement = Tooltip::below;

private:
    void parameterValueChanged (int parameterIndex, float newValue) override;
    void parameterGestureChanged (int, bool) override {}
    bool tick() override;
    void cancelPress();
    void write (float value);
    void markDirty()
    {
        dirty.store (true);
        wakeTickerIfOnMessageThread();
    }

    Filmstrip filmstrip;
    juce::AudioProcessorParameter* parameter;
    std::atomic<bool> dirty{false};
    bool pressed = false;
    bool onAtPress = false;
    bool gestureActive = false;
    bool stepOpen = false;
    int pressSource = -1;
    int imageWidth = 0, frameHeight = 0;
    std::atomic<bool> on{false};
    juce::String tooltipText;
    juce::BorderSize<int> insets;
    juce::UndoManager* undoManager;
    juce::AudioProcessorValueTreeState* tree;
    std::unordered_set<Listener*> listeners;
    juce::CriticalSection lock;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (HMButton)
};
