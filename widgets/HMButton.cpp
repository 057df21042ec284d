/*
 * A button drawn from a filmstrip that may be bound to a host parameter. A press begins a change
 * gesture and writes the parameter, a release ends the gesture, and parameter changes update the
 * atomic on flag. State changes only mark the button dirty, and tick repaints it later. Listeners
 * hear each press and release, and a tooltip is created on the message loop only while the mouse
 * is still over the button.
 */
#include "HMButton.h"

#include "EditorHelpers.h"
#include "ParameterEdits.h"

HMButton::HMButton (Filmstrip strip, juce::AudioProcessorParameter* p, juce::UndoManager* undo,
                    juce::AudioProcessorValueTreeState* parameterTree)
    : filmstrip (std::move (strip))
    , parameter (p)
    , undoManager (undo)
    , tree (parameterTree)
{
    // Cached so the drawn size stays half the pixel size, e.g. a 64-pixel-wide three-frame strip
    // of height 96 gives a 32 by 16 button.
    imageWidth = filmstrip.image.getWidth();
    frameHeight = filmstrip.getFrameHeight();

    if (filmstrip.image.isValid())
        setSize (imageWidth / 2, frameHeight / 2);

    if (parameter != nullptr)
    {
        parameter->addListener (this);
        on = parameter->getValue() > 0.5f;
    }
}

bool HMButton::setFilmstrip (const Filmstrip& newFilmstrip)
{
    // Only a strip with the same frame count and pixel size is taken, so the button's size never
    // needs to change.
    if (newFilmstrip.frameCount != filmstrip.frameCount || newFilmstrip.image.getWidth() != filmstrip.image.getWidth() || newFilmstrip.image.getHeight() != filmstrip.image.getHeight())
        return false;

    if (newFilmstrip.image == filmstrip.image)
        return true;

    filmstrip = newFilmstrip;
    repaint();
    return true;
}

HMButton::~HMButton()
{
    // A press still held would otherwise leave the host's gesture open.
    if (gestureActive && parameter != nullptr)
        parameter->endChangeGesture();

    if (parameter != nullptr)
        parameter->removeListener (this);

    tooltip.reset();
}

void HMButton::setOn (bool shouldBeOn)
{
    // exchange returns the old value, so setting the same state again marks nothing dirty.
    if (on.exchange (shouldBeOn) != shouldBeOn)
        markDirty();
}

int HMButton::getCurrentFrame() const noexcept
{
    if (pressed)
        return 1;

    if (alternate && filmstrip.frameCount > 3)
        return 3;

    // A two-frame strip shows its frame 1 for on, the same frame as pressed; three or more frames
    // use frame 2.
    return on ? juce::jmin (filmstrip.frameCount - 1, 2) : 0;
}

void HMButton::setTooltip (const juce::String& text)
{
    tooltipText = text;

    // Only a tooltip already showing is changed; otherwise the text waits for showPopupDisplay.
    if (tooltip != nullptr)
    {
        if (text.isNotEmpty())
            tooltip->showText (text);
        else
            tooltip.reset();
    }
}

void HMButton::showPopupDisplay()
{
    if (tooltip != nullptr || !areTooltipsEnabled())
        return;

    postTooltipCreation (*this, [] (HMButton& button)
                         {
                             const juce::ScopedLock sl (button.lock);

                             // Checked again when the posted call runs, because the mouse may have
                             // left or another tooltip appeared meanwhile.
                             if (button.tooltip != nullptr || ! button.isMouseOver (false))
                                 return;

                             button.tooltip = std::make_unique<Tooltip> (button, button.tooltipPlacement);
                             const auto text = button.tooltipText.isNotEmpty() ? button.tooltipText
                                             : button.parameter != nullptr     ? button.parameter->getName (1024)
                                                                               : juce::String();
                             button.tooltip->showText (text);
                             button.tooltip->setVisible (true); });
}

void HMButton::paint (juce::Graphics& g)
{
    // A disabled button keeps full opacity while a press is still held.
    g.setOpacity (isEnabled() || pressed ? 1.0f : 0.5f);
    filmstrip.drawFrame (g, getCurrentFrame(), insets.subtractedFrom (getLocalBounds()));
}

void HMButton::mouseMove (const juce::MouseEvent&)
{
    if (isEnabled())
        renewBubbleOnHover();
}

void HMButton::mouseExit (const juce::MouseEvent&)
{
    tooltip.reset();
}

void HMButton::write (float value)
{
    // The undo manager is passed only while a step opened by this press is open.
    writeParameter (*parameter, value, tree, stepOpen ? undoManager : nullptr);
}

void HMButton::mouseDown (const juce::MouseEvent& e)
{
    // A second touch during a press is ignored until the first one's source releases.
    if (!isEnabled() || pressed)
        return;

    pressSource = e.source.getIndex();
    tooltip.reset();
    pressed = true;
    stepOpen = false;

    if (parameter != nullptr)
    {
        onAtPress = parameter->getValue() > 0.5f;
        parameter->beginChangeGesture();
        gestureActive = true;

        if (momentary)
        {
            write (1.0f);
        }
        else
        {
            beginChangeStep (undoManager, *parameter);
            stepOpen = undoManager != nullptr;

            // A two-frame toggle flips on press. With more frames, an off button turns on here,
            // and an on button turns off on release (see mouseUp).
            if (filmstrip.frameCount == 2)
                write (onAtPress ? 0.0f : 1.0f);
            else if (!onAtPress)
                write (1.0f);
        }
    }
    else if (!momentary && togglesWhenUnbound)
    {
        on = !on.load();
    }

    if (showsPopupOnPress || showsTooltipOnHover)
        showPopupDisplay();

    // A copy of the set is iterated so a listener may remove itself during its call.
    for (auto* l : std::unordered_set<Listener*> (listeners))
        l->buttonClicked (this);

    markDirty();
}

void HMButton::mouseUp (const juce::MouseEvent& e)
{
    // Only the source that began the press can end it.
    if (!pressed || e.source.getIndex() != pressSource)
        return;

    pressed = false;

    if (parameter != nullptr)
    {
        if (momentary || (filmstrip.frameCount > 2 && onAtPress))
            write (0.0f);

        if (gestureActive)
        {
            parameter->endChangeGesture();
            gestureActive = false;
        }
    }

    stepOpen = false;
    pressSource = -1;

    for (auto* l : std::unordered_set<Listener*> (listeners))
        l->buttonReleased (this);

    markDirty();
}

void HMButton::cancelPress()
{
    if (!pressed)
        return;

    pressed = false;

    // Ends the gesture without writing, so the parameter keeps the value written on press.
    if (gestureActive && parameter != nullptr)
        parameter->endChangeGesture();

    gestureActive = false;
    stepOpen = false;
    pressSource = -1;
    markDirty();
}

void HMButton::visibilityChanged()
{
    if (!isVisible())
        cancelPress();
}

void HMButton::enablementChanged()
{
    if (!isEnabled())
        cancelPress();

    markDirty();
}

void HMButton::parameterValueChanged (int, float newValue)
{
    // May run off the message thread, so it only stores the flag and marks dirty; tick repaints.
    on.store (newValue > 0.5f);
    markDirty();
}

bool HMButton::tick()
{
    // Returns whether a repaint was asked for, and clears the flag in the same step.
    if (!dirty.exchange (false))
        return false;

    repaint();
    return true;
}
