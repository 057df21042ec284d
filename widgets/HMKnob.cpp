/*
 * Binds the rotary knob to a parameter. The listener mirrors the parameter's value into an atomic
 * from which the frame to draw is derived. A press opens a change gesture and an undo step; drags
 * move a travel position, by vertical distance or by angle, and DetentTravel maps it to the value
 * that write sends through writeParameter. endPress closes the gesture, and cancelPress does the
 * same when the knob is hidden, disabled or destroyed. tick repaints only when the frame changes.
 */
#include "HMKnob.h"

#include "DetentTravel.h"
#include "EditorHelpers.h"
#include "ParameterEdits.h"
#include "core/Preferences.h"

#include <algorithm>
#include <cmath>

HMKnob::HMKnob (Filmstrip strip, juce::AudioProcessorParameter* p, juce::UndoManager* undo,
                juce::AudioProcessorValueTreeState* parameterTree)
    : filmstrip (std::move (strip))
    , parameter (p)
    , undoManager (undo)
    , tree (parameterTree)
{
    // Every method dereferences the parameter, so it must not be null.
    jassert (parameter != nullptr);

    imageWidth = filmstrip.image.getWidth();
    frameHeight = filmstrip.getFrameHeight();

    // Drawn at half the image size; an invalid image leaves the size unchanged.
    if (filmstrip.image.isValid())
        setSize (imageWidth / 2, frameHeight / 2);

    // The value is read before listening starts, so the first frame matches the parameter.
    value = parameter->getValue();
    parameter->addListener (this);
}

HMKnob::~HMKnob()
{
    // An open gesture is ended first, so the host never sees a begin without an end.
    cancelPress();
    parameter->removeListener (this);
    tooltip.reset();
}

void HMKnob::addDetent (double normalisedValue)
{
    detents.push_back (normalisedValue);
    std::sort (detents.begin(), detents.end());
}

juce::String HMKnob::getValueText() const
{
    return parameter->getName (1024) + ": " + parameter->getCurrentValueAsText();
}

int HMKnob::getCurrentFrame() const
{
    double v = value.load();

    // Discrete parameters show the step at or below the value: range 0..10, interval 1, v 0.57
    // gives real 5.7, floored to 5, then 0.5.
    if (parameter->isDiscrete())
    {
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter))
        {
            // The step at or below the value, not the nearest one.
            auto range = ranged->getNormalisableRange();
            const auto interval = range.interval;
            // The copy's interval is cleared and the flooring below does the stepping; the 1.0e-6
            // keeps a value like 4.9999999 on step 5.
            range.interval = 0.0f;
            const double real = range.convertFrom0to1 ((float) v);
            const double snapped = interval > 0.0f ? range.start + std::floor ((real - range.start) / interval + 1.0e-6) * interval
                                                   : std::floor (real);
            v = range.convertTo0to1 ((float) juce::jlimit ((double) range.start, (double) range.end, snapped));
        }
    }

    // With 127 frames, v 0.5 gives frame 63.
    return (int) std::lround (v * (filmstrip.frameCount - 1));
}

void HMKnob::showPopupDisplay()
{
    if (tooltip != nullptr || !areTooltipsEnabled())
        return;

    wakeTicker();
    postTooltipCreation (*this, [] (HMKnob& knob)
                         {
                             knob.tooltip = std::make_unique<Tooltip> (knob, knob.tooltipPlacement);
                             knob.tooltip->showText (knob.getValueText());
                             knob.tooltip->setVisible (true); });
}

void HMKnob::paint (juce::Graphics& g)
{
    // The drawn frame is recorded so tick can skip repaints that would show the same one.
    shownFrame = getCurrentFrame();

    if (filmstrip.image.isValid())
        filmstrip.drawFrame (g, shownFrame, getLocalBounds());
}

void HMKnob::mouseMove (const juce::MouseEvent&)
{
    renewBubbleOnHover();
}

void HMKnob::mouseExit (const juce::MouseEvent&)
{
    // The bubble stays while a gesture is open, even after the pointer leaves.
    if (!gestureActive)
        tooltip.reset();
}

double HMKnob::getAngle (juce::Point<float> position) const
{
    const auto centre = getLocalBounds().toFloat().getCentre();
    // Angle 0 points straight up and grows clockwise: a point right of centre gives pi/2.
    return std::atan2 ((double) (position.x - centre.x), (double) -(position.y - centre.y));
}

void HMKnob::write (float newValue)
{
    // Writes carry the undo manager only while the press's step is open.
    writeParameter (*parameter, newValue, tree, stepOpen ? undoManager : nullptr);
}

void HMKnob::mouseDown (const juce::MouseEvent& e)
{
    if (!isEnabled() || pressSource != -1)
        return;

    pressSource = e.source.getIndex();
    tooltip.reset();
    // Ctrl at the press writes the default once; later drags of this press are ignored, and the
    // gesture stays open until release.
    resetPress = getCurrentModifierKeys().isCtrlDown();

    parameter->beginChangeGesture();
    gestureActive = true;
    beginChangeStep (undoManager, *parameter);
    // The step counts as open only when there is an undo manager.
    stepOpen = undoManager != nullptr;

    if (resetPress)
        write (parameter->getDefaultValue());

    if (showsOwnBubble())
        showPopupDisplay();
    else
        showValueHud (*this, getValueText());

    if (!resetPress)
    {
        lastMouse = e.position;
        lastAngle = getAngle (e.position);
        // The circular preference is read once per press.
        circular = Preferences::getInstance()->isCircularMode();
        travel = DetentTravel::valueToTravel (parameter->getValue(), detents, deadZone);

        // Only vertical drags hide the pointer; its screen position is saved so the release can
        // put it back.
        if (!circular && canUseUnboundedMouseMovement())
        {
            pressMousePosition = e.source.getScreenPosition().roundToInt();
            e.source.enableUnboundedMouseMovement (true);
            unboundedMovement = true;
        }
    }
}

void HMKnob::mouseDrag (const juce::MouseEvent& e)
{
    if (e.source.getIndex() != pressSource || resetPress)
        return;

    double step;

    if (circular)
    {
        const double a = getAngle (e.position);
        // Crossing straight down, atan2 jumps between pi and -pi: going from 3.1 to -3.1 gives
        // -6.2, wrapped to about +0.08.
        step = a - lastAngle;

        if (step > juce::MathConstants<double>::pi)
            step -= juce::MathConstants<double>::twoPi;
        else if (step < -juce::MathConstants<double>::pi)
            step += juce::MathConstants<double>::twoPi;

        lastAngle = a;
        // A turn of circularRange radians covers the whole range.
        step /= circularRange;
    }
    else
    {
        // pixelsPerRange pixels upward cover the whole range; Shift then makes each step an
        // eighth.
        step = (double) (lastMouse.y - e.position.y) / (double) pixelsPerRange;
    }

    if (getCurrentModifierKeys().isShiftDown())
        step *= 0.125;

    travel = juce::jlimit (0.0, DetentTravel::getTravelEnd (detents, deadZone), travel + step);
    const auto newValue = juce::jlimit (0.0, 1.0, DetentTravel::travelToValue (travel, detents, deadZone));
    write ((float) newValue);

    if (!showsOwnBubble())
        updateValueHud (*this, getValueText());
    lastMouse = e.position;
}

void HMKnob::endPress()
{
    hideValueHud (*this);

    if (gestureActive)
    {
        parameter->endChangeGesture();
        gestureActive = false;
    }

    // Clearing stepOpen keeps any later write out of this press's undo step.
    stepOpen = false;
    pressSource = -1;
}

void HMKnob::mouseUp (const juce::MouseEvent& e)
{
    if (e.source.getIndex() != pressSource)
        return;

    endPress();

    if (unboundedMovement)
    {
        auto source = e.source;
        source.enableUnboundedMouseMovement (false);
        // The pointer returns to where the press began.
        source.setScreenPosition (pressMousePosition.toFloat());
        unboundedMovement = false;
    }
}

void HMKnob::mouseDoubleClick (const juce::MouseEvent&)
{
    if (!isEnabled())
        return;

    // A double-click is its own gesture and undo step, writing the default at once.
    parameter->beginChangeGesture();
    beginChangeStep (undoManager, *parameter);
    writeParameter (*parameter, parameter->getDefaultValue(), tree, undoManager);
    parameter->endChangeGesture();

    if (!showsOwnBubble())
        showValueHud (*this, getValueText());
    hideValueHud (*this);
}

void HMKnob::cancelPress()
{
    // With no gesture open there is nothing to cancel.
    if (!gestureActive)
        return;

    resetPress = false;
    endPress();

    if (unboundedMovement)
    {
        // The pressing source is unknown here, so the main one is released and the pointer is left
        // where it is.
        juce::Desktop::getInstance().getMainMouseSource().enableUnboundedMouseMovement (false);
        unboundedMovement = false;
    }

    if (!isMouseOver (false))
        tooltip.reset();

    // Forces a fresh check of the frame and bubble text on the next tick.
    dirty = true;
    wakeTicker();
}

void HMKnob::visibilityChanged()
{
    if (!isVisible())
        cancelPress();
}

void HMKnob::enablementChanged()
{
    if (!isEnabled())
        cancelPress();
}

void HMKnob::parameterValueChanged (int, float newValue)
{
    // May run on the audio thread, so it only stores atomics.
    value.store (newValue);
    dirty.store (true);
    wakeTickerIfOnMessageThread();
}

bool HMKnob::tick()
{
    // An open bubble keeps the pace up until the pointer leaves it.
    bool active = tooltip != nullptr;

    // The bubble closes once the pointer neither hovers nor drags.
    if (tooltip != nullptr && !isMouseOverOrDragging (false))
        tooltip.reset();

    if (dirty.exchange (false))
    {
        active = true;

        if (tooltip != nullptr)
            tooltip->showText (getValueText());

        // Changes within one frame cost no repaint: with 127 frames, about 1/126 of the range.
        if (const int frame = getCurrentFrame(); frame != shownFrame)
        {
            shownFrame = frame;
            countRepaint();
            repaint();
        }
    }

    return active;
}
