#pragma once

#include "FaderCap.h"
#include "Tooltip.h"
#include "WidgetTicker.h"

#include <atomic>
#include <memory>
#include <set>
#include <vector>

/** The bare vertical fader: a cap sliding over `travel` pixels, with detents,
    fine mode (Shift), jump-to-click outside the cap's grab zone, reset by Ctrl
    at the press or by double-click, and a value bubble. It holds no value of
    meaning: it reports everything to its Handler and its Listeners.

    A press ends at the release of the same mouse source, or when the fader is
    hidden or disabled, which ends the drag exactly as a release does.

    Thread contract: message thread, except setValueFromAnyThread (any thread,
    atomics only, the ticker woken only from the message thread); the shared
    WidgetTicker's tick repaints and, while a drag holds still, reports
    modifier changes.
*/
class HMFader : public TooltipOwner,
                public WidgetTicker::Client
{
public:
    /** Receives every value change of one fader; called on the message thread. */
    class Handler
    {
    public:
        virtual ~Handler() = default;
        virtual void dragStarted (HMFader&, juce::ModifierKeys) = 0;
        virtual void valueChanged (HMFader&, float newValue, juce::ModifierKeys) = 0;
        virtual void dragEnded (HMFader&) = 0;
        virtual void resetToDefault (HMFader&) = 0;
        virtual void modifiersChanged (HMFader&, juce::ModifierKeys) = 0;
        virtual juce::String getValueText (HMFader&) = 0;
    };

    /** Told of grabs, releases and modifier changes; called on the message thread. */
    class Listener
    {
    public:
        virtual ~Listener() = default;
        virtual void faderDragStarted (HMFader*, juce::ModifierKeys) = 0;
        virtual void faderDragEnded (HMFader*) = 0;
        virtual void faderDoubleClickStarted (HMFader*, juce::ModifierKeys) {}
        virtual void faderDoubleClickEnded (HMFader*) {}
        virtual void faderModifiersChanged (HMFader*, juce::ModifierKeys) = 0;
    };

    HMFader (Handler& handler, const FaderCap& cap, int travelInPixels);
    ~HMFader() override;

    /** Clamps to 0..1, stores and marks the fader for repainting. */
    void setValue (float newValue);
    void setValueFromAnyThread (float newValue) noexcept;
    double getValue() const noexcept { return value.load(); }

    void addDetent (double normalisedValue);
    void addListener (Listener* l) { listeners.insert (l); }
    void removeListener (Listener* l) { listeners.erase (l); }

    juce::Rectangle<float> getCapBounds() const;
    bool isPressed() const noexcept { return pressSource != -1; }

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

    std::vector<double> detents;

private:
    bool tick() override;
    void endPress (const juce::MouseInputSource* source);
    void reportModifiers (juce::ModifierKeys keys);

    Handler& handler;
    juce::Image capImage;
    int capWidth = 0, capHeight = 0;
    double travelPosition = 0.0;
    std::atomic<double> value{0.0};
    int travel;
    int grabTop, grabHeight;
    int pressSource = -1;
    juce::Point<float> lastMouse;
    double deadZone = 0.1;
    bool resetPress = false;
    bool moved = false;
    bool unboundedMovement = false;
    std::atomic<bool> dirty{false};
    juce::CriticalSection lock;
    std::set<Listener*> listeners;
    int lastModifiers = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (HMFader)
};
