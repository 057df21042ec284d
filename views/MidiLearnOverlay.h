#pragma once

#include "AlertPresenter.h"
#include "MidiLearnPopup.h"
#include "MidiLearnTarget.h"
#include "MidiLearnTargetComponent.h"

#include "engine/MidiLearnEngine.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>
#include <optional>
#include <vector>

class VornakiteAudioProcessor;

/** The layer over the main area while MIDI learn runs: darkens the panel,
    frames every learnable control, shows each mapping's short text in a
    badge, and opens a popup beside a clicked control where a moved
    controller is captured and then assigned, cleared or cancelled.

    The engine captures on the audio thread without telling anyone; the popup
    follows the capture by polling every 30 ms while it is shown. Learn mode
    ending closes the popup and cancels the learn target.

    Thread contract: message thread only; the engine's listener calls arrive
    there.
*/
class MidiLearnOverlay : public juce::Component,
                         private MidiLearnEngine::Listener,
                         private juce::Timer
{
public:
    using MidiLearnTargetComponent = ::MidiLearnTargetComponent;
    using MidiLearnPopup = ::MidiLearnPopup;

    static constexpr int pollMilliseconds = 30;

    MidiLearnOverlay (VornakiteAudioProcessor& processor, juce::AudioProcessorValueTreeState& tree);
    ~MidiLearnOverlay() override;

    /** Takes the learnable controls (in the main area's order) and makes one frame for each. */
    void setTargets (std::vector<MidiLearnTarget> newTargets);
    const std::vector<MidiLearnTarget>& getTargets() const noexcept { return targets; }

    void updateTargetBounds();
    void refreshTargets();

    /** Clears the engine's learn target when no shown frame belongs to it. */
    void validateLearnTarget();

    /** Escape while learning: true when something was cancelled or closed;
        false tells the editor to end learn mode. */
    bool handleEscapeKey();

    void hidePopup();
    void updatePopup();

    /** A frame was pressed: arm its identifier and open the popup beside it. */
    void openPopupFor (MidiLearnTargetComponent& target);

    void assignFromPopup();
    void cancelFromPopup();
    void clearFromPopup();

    MidiLearnPopup& getPopup() noexcept { return popup; }
    int getNumTargetComponents() const noexcept { return (int) targetComponents.size(); }
    MidiLearnTargetComponent& getTargetComponent (int index) { return *targetComponents[(size_t) index]; }

    /** Where a badge of the given text goes for a frame at `target`. */
    juce::Rectangle<int> getBadgeBounds (juce::Rectangle<int> target, const juce::String& text) const;

    /** Shows the conflict question; tests answer it themselves. */
    AlertPresenter* alerts = &AlertPresenter::getDefault();

    void paint (juce::Graphics& g) override;
    void paintOverChildren (juce::Graphics& g) override;
    void resized() override;

private:
    struct PopupTarget
    {
        juce::String targetID;
        juce::Rectangle<int> bounds;
    };

    void learnModeChanged (bool active) override;
    void learnTargetChanged (const juce::String& parameterID) override;
    void learnTargetCleared() override;
    void mappingLearned (const MidiMapping& mapping) override;
    void mappingsChanged() override;
    void timerCallback() override;

    void closePopupAndCancel();
    void setLearnTargetMarks (const juce::String& id);
    static juce::Font getBadgeFont();

    VornakiteAudioProcessor& processor;
    MidiLearnEngine& engine;
    std::vector<MidiLearnTarget> targets;
    std::vector<std::unique_ptr<MidiLearnTargetComponent>> targetComponents;
    std::optional<PopupTarget> popupTarget;
    MidiLearnPopup popup;
};
