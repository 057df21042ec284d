/*
 * Covers the main area during MIDI learn with a veil, one frame per learnable control, a badge for
 * each mapped control, and a popup. setTargets rebuilds the frames. refreshTargets copies each
 * frame's mapping text and learn-target flag from the engine. openPopupFor arms the engine's learn
 * target, places the popup and starts a 30 ms timer. The timer calls updatePopup for as long as
 * the popup is shown, because capture is never announced. updatePopup reads the stored and the
 * captured mapping to fill in the popup's text, meter and button states. The popup's buttons call
 * back into the engine, and the engine's listener calls keep the frames and the popup in step.
 */
#include "MidiLearnOverlay.h"

#include "core/VornakiteAudioProcessor.h"

namespace
{
    const juce::Colour veilColour (0x50000000);
    const juce::Colour badgeFill (0xCC000000);
    const juce::Colour badgeInk (0xF2FFFFFF);

    // popupGap is the space between a frame and its popup. edgeMargin is the closest the popup may
    // come to the overlay's edges.
    constexpr int popupGap = 8;
    constexpr int edgeMargin = 4;
    constexpr int badgeHeight = 16;
} // namespace

MidiLearnOverlay::MidiLearnOverlay (VornakiteAudioProcessor& p, juce::AudioProcessorValueTreeState&)
    : processor (p)
    , engine (p.getMidiLearnEngine())
{
    setName ("MidiLearnOverlay");
    // The popup starts hidden and only appears through openPopupFor or updatePopup.
    addChildComponent (popup);
    engine.addListener (this);

    // Close and Cancel behave the same way: both cancel learning and hide the popup.
    popup.onClose = [this]
    { cancelFromPopup(); };
    popup.onCancel = [this]
    { cancelFromPopup(); };
    popup.onAssign = [this]
    { assignFromPopup(); };
    popup.onClear = [this]
    { clearFromPopup(); };
}

MidiLearnOverlay::~MidiLearnOverlay()
{
    // The listener is removed first, so engine calls stop arriving while teardown runs.
    engine.removeListener (this);
    popupTarget.reset();
    popup.setVisible (false);
    stopTimer();
}

//==============================================================================
void MidiLearnOverlay::setTargets (std::vector<MidiLearnTarget> newTargets)
{
    targets = std::move (newTargets);
    // Old frames are destroyed before new ones are made.
    targetComponents.clear();

    for (const auto& target : targets)
    {
        auto frame = std::make_unique<MidiLearnTargetComponent> (*this, target);
        addAndMakeVisible (*frame);
        targetComponents.push_back (std::move (frame));
    }

    // New frames are added on top of the existing children, so the popup is raised back above
    // them.
    popup.toFront (false);
    refreshTargets();
    resized();
}

void MidiLearnOverlay::updateTargetBounds()
{
    for (auto& frame : targetComponents)
        frame->updateBounds();
}

void MidiLearnOverlay::resized()
{
    updateTargetBounds();

    if (popupTarget)
        updatePopup();
}

void MidiLearnOverlay::refreshTargets()
{
    const auto& learnTarget = engine.getLearnTarget();

    for (auto& frame : targetComponents)
    {
        frame->hasMapping = false;
        frame->shortMappingText = {};

        if (const auto mapping = engine.getMappingForParameter (frame->getTargetID()))
        {
            frame->hasMapping = true;
            frame->shortMappingText = mapping->toShortString();
        }

        // An empty learn target marks no frame.
        frame->isLearnTarget = learnTarget.isNotEmpty() && learnTarget == frame->getTargetID();
        frame->repaint();
    }
}

void MidiLearnOverlay::validateLearnTarget()
{
    const auto& learnTarget = engine.getLearnTarget();

    if (learnTarget.isEmpty())
        return;

    // Only visible frames count. If the armed control's frame is hidden, the learn target is
    // cleared.
    const bool shown = std::any_of (targetComponents.begin(), targetComponents.end(), [&learnTarget] (const auto& frame)
                                    { return frame->isVisible() && frame->getTargetID() == learnTarget; });

    if (!shown)
        engine.clearLearnTarget();
}

//==============================================================================
void MidiLearnOverlay::openPopupFor (MidiLearnTargetComponent& target)
{
    // The frame's bounds are stored at open time. Later updatePopup calls, including those from
    // resized, place the popup from this copy.
    popupTarget = PopupTarget{target.getTargetID(), target.getBounds()};
    engine.setLearnTarget (target.getTargetID());
    updatePopup();
    popup.setVisible (true);
    popup.toFront (false);
    startTimer (pollMilliseconds);
}

void MidiLearnOverlay::updatePopup()
{
    if (!popupTarget)
    {
        popup.setVisible (false);
        return;
    }

    const auto r = popupTarget->bounds;
    const int w = MidiLearnPopup::width, h = MidiLearnPopup::height;
    // The popup goes to the right of the frame when it fits inside the margin, otherwise to the
    // left. For example, with w = 200 in a 600 px overlay, a frame ending at 400 gives 400 + 8 +
    // 200 = 608 > 596, so x = frame x − 208.
    int x = r.getRight() + popupGap + w <= getWidth() - edgeMargin ? r.getRight() + popupGap : r.getX() - w - popupGap;
    int y = r.getY() + h <= getHeight() - edgeMargin ? r.getY() : getHeight() - h - edgeMargin;
    // If the left-hand placement runs past the edge, it is pushed back to the margin.
    popup.setBounds (juce::jmax (edgeMargin, x), juce::jmax (edgeMargin, y), w, h);

    const auto& id = popupTarget->targetID;
    const auto mapping = engine.getMappingForParameter (id);
    auto captured = engine.getCapturedMapping();

    // A capture made for a different parameter is ignored here.
    if (captured && captured->parameterID != id)
        captured.reset();

    juce::String status ("Move a MIDI controller...");
    float value = 0.0f;

    if (captured)
    {
        status = captured->toDisplayString();
        value = engine.getCapturedValue();
    }
    else if (mapping)
    {
        status = mapping->toDisplayString();
    }

    // Assign is enabled only when there is a capture that differs from the existing mapping in
    // source type, channel or number. Capturing the controller that is already mapped leaves it
    // disabled and adds "(Assigned)".
    const bool canAssign = captured.has_value() && (!mapping || mapping->sourceType != captured->sourceType || mapping->channel != captured->channel || mapping->number != captured->number);

    if (mapping && !canAssign)
        status << "  (Assigned)";

    popup.setContent (id, processor.getMidiLearnTargetName (id), status, mapping.has_value(), canAssign, value);
    popup.setVisible (true);
    popup.toFront (false);
}

void MidiLearnOverlay::timerCallback()
{
    // Once the popup is hidden or has no target, the timer stops itself.
    if (popup.isVisible() && popupTarget)
    {
        updatePopup();
        repaint();
        return;
    }

    stopTimer();
}

//==============================================================================
void MidiLearnOverlay::assignFromPopup()
{
    if (!engine.hasCapturedMapping())
        return;

    const auto captured = engine.getCapturedMapping();
    const auto conflict = engine.getConflictingMapping();

    // On a conflict the answer arrives later. Only a result of 1 replaces the old mapping; any
    // other result only refreshes the popup.
    if (conflict && captured)
    {
        AlertPresenter::Alert question;
        question.icon = juce::MessageBoxIconType::WarningIcon;
        question.title = "MIDI Learn Conflict";
        question.message = captured->toDisplayString() + " is already assigned to:\n" + processor.getMidiLearnTargetName (conflict->parameterID) + "\n\nOverwrite the old mapping?";
        question.buttons = {"Overwrite", "Cancel"};

        // The SafePointer lets the callback do nothing if the overlay is deleted before the
        // question is answered.
        alerts->present (question, [safe = juce::Component::SafePointer<MidiLearnOverlay> (this)] (int result)
                         {
                             auto* overlay = safe.getComponent();

                             if (overlay == nullptr)
                                 return;

                             // The capture is checked again because it may have been cancelled
                             // while the question was open.
                             if (result == 1 && overlay->engine.hasCapturedMapping())
                             {
                                 overlay->engine.assignCapturedMappingReplacingConflict (MidiLearnEngine::UndoMode::undoable);
                                 overlay->refreshTargets();
                                 overlay->hidePopup();
                             }
                             else
                             {
                                 overlay->updatePopup();
                             }

                             overlay->repaint(); });
        return;
    }

    engine.assignCapturedMapping (MidiLearnEngine::UndoMode::undoable);
    refreshTargets();
    hidePopup();
    repaint();
}

void MidiLearnOverlay::closePopupAndCancel()
{
    // The engine is cancelled only when something is armed or captured.
    if (engine.hasLearnTarget() || engine.hasCapturedMapping())
        engine.cancelLearnTarget();

    hidePopup();
}

void MidiLearnOverlay::cancelFromPopup()
{
    closePopupAndCancel();
}

void MidiLearnOverlay::clearFromPopup()
{
    if (!popupTarget)
        return;

    // The mapping is cleared first. Closing then cancels learning, and the badges are refreshed.
    engine.clearMapping (popupTarget->targetID, MidiLearnEngine::UndoMode::undoable);
    closePopupAndCancel();
    refreshTargets();
    repaint();
}

void MidiLearnOverlay::hidePopup()
{
    popupTarget.reset();
    popup.setVisible (false);
    stopTimer();
}

// Escape first cancels an armed or captured learn, then closes a popup that is still shown. Only
// when neither applies does it return false.
bool MidiLearnOverlay::handleEscapeKey()
{
    if (engine.hasLearnTarget() || engine.hasCapturedMapping())
    {
        closePopupAndCancel();
        return true;
    }

    if (popup.isVisible())
    {
        hidePopup();
        return true;
    }

    return false;
}

//==============================================================================
void MidiLearnOverlay::setLearnTargetMarks (const juce::String& id)
{
    for (auto& frame : targetComponents)
    {
        frame->isLearnTarget = id.isNotEmpty() && frame->getTargetID() == id;
        frame->repaint();
    }
}

void MidiLearnOverlay::learnModeChanged (bool active)
{
    // Leaving learn mode ends the learning: no popup stays behind for a
    // parameter that is no longer armed.
    if (!active)
        hidePopup();

    refreshTargets();
    repaint();
}

void MidiLearnOverlay::learnTargetChanged (const juce::String& parameterID)
{
    setLearnTargetMarks (parameterID);

    // The popup is refreshed only when the changed target is the popup's own parameter.
    if (popup.isVisible() && popupTarget && popupTarget->targetID == parameterID)
        updatePopup();

    repaint();
}

void MidiLearnOverlay::learnTargetCleared()
{
    setLearnTargetMarks ({});
    // With no popup target this hides the popup; otherwise it redraws the popup without the
    // capture.
    updatePopup();
    repaint();
}

void MidiLearnOverlay::mappingLearned (const MidiMapping&)
{
    refreshTargets();
    setLearnTargetMarks ({});
    updatePopup();
    repaint();
}

void MidiLearnOverlay::mappingsChanged()
{
    refreshTargets();
    repaint();
}

//==============================================================================
void MidiLearnOverlay::paint (juce::Graphics& g)
{
    // The popup is a child and paints after this, so its shadow sits beneath the card.
    g.fillAll (veilColour);

    if (popup.isVisible())
    {
        juce::Path card;
        card.addRoundedRectangle (popup.getBounds().toFloat(), 5.0f);
        MidiLearnPopup::getShadow().drawForPath (g, card);
    }
}

juce::Font MidiLearnOverlay::getBadgeFont()
{
    return juce::Font ("Arial", 11.0f, juce::Font::plain);
}

juce::Rectangle<int> MidiLearnOverlay::getBadgeBounds (juce::Rectangle<int> r, const juce::String& text) const
{
    const int textWidth = (int) std::ceil (getBadgeFont().getStringWidthFloat (text));
    // The badge is the text width plus 4 px of padding on each side.
    const int w = textWidth + 8;
    // A badge that would pass the right edge is pulled left. Below the frame means 3 px under it;
    // if there is no room for that plus the 16 px badge, it sits 19 px above the frame's top. For
    // example, width 300, frame x 280, w 40: 320 > 298, so x = 258.
    int x = r.getX() + w > getWidth() - 2 ? getWidth() - w - 2 : r.getX();
    int y = r.getBottom() + 19 > getHeight() - 2 ? r.getY() - 19 : r.getBottom() + 3;
    return {juce::jmax (2, x), juce::jmax (2, y), w, badgeHeight};
}

void MidiLearnOverlay::paintOverChildren (juce::Graphics& g)
{
    g.setFont (getBadgeFont());

    // Drawing in paintOverChildren puts the badges on top of the frames.
    for (const auto& frame : targetComponents)
    {
        if (!frame->isVisible() || !frame->hasMapping || frame->shortMappingText.isEmpty())
            continue;

        const auto badge = getBadgeBounds (frame->getBounds(), frame->shortMappingText);
        g.setColour (badgeFill);
        g.fillRect (badge);
        g.setColour (badgeInk);
        g.drawRect (badge, 1);
        g.drawText (frame->shortMappingText, badge.getX() + 4, badge.getY() + 1, badge.getWidth() - 8, 14,
                    juce::Justification::centredLeft, false);
    }
}
