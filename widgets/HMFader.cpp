/*
 * Implements the fader's pointer handling and drawing. A press from one mouse source records its
 * state, may jump the value to the click, and turns later drags into values through DetentTravel;
 * each value is stored here and sent to the Handler. A release, a hide or a disable all finish
 * through endPress, which tells the handler and listeners and turns off unbounded mouse movement.
 * setValueFromAnyThread only stores atomics, and tick on the message thread takes the dirty flag,
 * refreshes the bubble text and repaints. The cap image is drawn at half its pixel size.
 */
#include "HMFader.h"

#include "DetentTravel.h"
#include "EditorHelpers.h"

#include <algorithm>
#include <cmath>

// capWidth and capHeight are half the image's size, and a grabHeight of zero or less falls back to
// the cap's full drawn height.
HMFader::HMFader (Handler& h, const FaderCap& cap, int travelInPixels)
    : handler (h)
    , capImage (cap.image)
    , capWidth (cap.image.getWidth() / 2)
    , capHeight (cap.image.getHeight() / 2)
    , travel (travelInPixels)
    , grabTop (cap.grabTop)
    , grabHeight (cap.grabHeight > 0 ? cap.grabHeight : cap.image.getHeight() / 2)
{
    // The cap's top reaches y 0 at value 1: height travel+capHeight, minus offset travel, minus
    // capHeight.
    setSize (capWidth, travel + capHeight);
}

HMFader::~HMFader()
{
    // The Tooltip holds a reference to this fader, so it is destroyed here while the fader's
    // members still exist.
    tooltip.reset();
}

void HMFader::setValue (float newValue)
{
    setValueFromAnyThread (newValue);
}

void HMFader::setValueFromAnyThread (float newValue) noexcept
{
    // Out-of-range input is clamped (1.3 becomes 1.0); off the message thread the flag waits for
    // the ticker's next tick.
    value.store (juce::jlimit (0.0, 1.0, (double) newValue));
    dirty.store (true);
    wakeTickerIfOnMessageThread();
}

void HMFader::addDetent (double normalisedValue)
{
    // Detents stay in ascending order whatever order they are added in; a duplicate is stored
    // twice.
    detents.push_back (normalisedValue);
    std::sort (detents.begin(), detents.end());
}

juce::Rectangle<float> HMFader::getCapBounds() const
{
    // Offset is whole pixels: travel 200 and value 0.5 give 100, so with capHeight 20 and height
    // 220 the cap's top is at 100.
    const auto offset = (float) std::lround (travel * value.load());
    return {0.0f, (float) getHeight() - offset - (float) capHeight, (float) capWidth, (float) capHeight};
}

void HMFader::showPopupDisplay()
{
    // At most one bubble at a time, and none while tooltips are switched off.
    if (tooltip != nullptr || !areTooltipsEnabled())
        return;

    wakeTicker();
    postTooltipCreation (*this, [] (HMFader& fader)
                         {
                             fader.tooltip = std::make_unique<Tooltip> (fader, Tooltip::below);
                             fader.tooltip->showText (fader.handler.getValueText (fader));
                             fader.tooltip->setVisible (true); });
}

void HMFader::paint (juce::Graphics& g)
{
    const auto cap = getCapBounds();

    if (capImage.isValid() && cap.getWidth() > 0 && cap.getHeight() > 0)
        g.drawImage (capImage, cap);
}

void HMFader::mouseMove (const juce::MouseEvent&)
{
    renewBubbleOnHover();
}

void HMFader::mouseExit (const juce::MouseEvent&)
{
    // A bubble opened by a drag stays when the pointer leaves; tick closes it once the fader is
    // neither hovered nor dragged.
    if (!moved)
        tooltip.reset();
}

void HMFader::mouseDown (const juce::MouseEvent& e)
{
    // A second source pressing during a held press is ignored.
    if (!isEnabled() || pressSource != -1)
        return;

    pressSource = e.source.getIndex();
    moved = false;
    wakeTicker();
    tooltip.reset();
    // A Ctrl press tells the handler and listeners it started, but the fader itself neither jumps
    // nor follows drags for it.
    resetPress = e.mods.isCtrlDown();
    lastModifiers = e.mods.withoutMouseButtons().getRawFlags();

    handler.dragStarted (*this, e.mods);

    // Listeners are called from a copy of the set, so one may remove itself during the call.
    for (auto* l : std::set<Listener*> (listeners))
        l->faderDragStarted (this, e.mods);

    if (resetPress)
        return;

    if (showsPopupOnPress || showsTooltipOnHover)
        showPopupDisplay();

    lastMouse = e.position;
    // Same cap position as getCapBounds, in whole pixels.
    const int capTop = getHeight() - capHeight - (int) std::lround (travel * value.load());

    // A click outside the grab zone centres the cap on the pointer: travel 200, capHeight 20, y
    // 110 gives 1-(110-10)/200 = 0.5.
    if (e.position.y < (float) (capTop + grabTop) || e.position.y > (float) (capTop + grabTop + grabHeight))
    {
        const auto v = juce::jlimit (0.0, 1.0, 1.0 - ((double) e.position.y - capHeight / 2.0) / (double) travel);
        setValue ((float) v);
        handler.valueChanged (*this, (float) v, e.mods);
    }

    if (!showsOwnBubble())
        showValueHud (*this, handler.getValueText (*this));
    // Travel is taken after any jump, so the drag continues from the value now shown.
    travelPosition = DetentTravel::valueToTravel (value.load(), detents, deadZone);

    if (canUseUnboundedMouseMovement())
    {
        e.source.enableUnboundedMouseMovement (true);
        unboundedMovement = true;
    }
}

void HMFader::mouseDrag (const juce::MouseEvent& e)
{
    if (e.source.getIndex() != pressSource || resetPress)
        return;

    // Dragging up by travel pixels covers the whole range; Shift makes each step an eighth.
    double step = (double) (lastMouse.y - e.position.y) / (double) travel;
    moved = true;

    if (getCurrentModifierKeys().isShiftDown())
        step *= 0.125;

    // The position is clamped in travel space before DetentTravel maps it back to a value.
    travelPosition = juce::jlimit (0.0, DetentTravel::getTravelEnd (detents, deadZone), travelPosition + step);
    const auto v = juce::jlimit (0.0, 1.0, DetentTravel::travelToValue (travelPosition, detents, deadZone));

    setValue ((float) v);
    handler.valueChanged (*this, (float) v, e.mods);
    if (!showsOwnBubble())
        updateValueHud (*this, handler.getValueText (*this));
    lastMouse = e.position;

    // Modifier changes during motion are reported here; tick catches those while the pointer holds
    // still.
    if (e.mods.withoutMouseButtons().getRawFlags() != lastModifiers)
        reportModifiers (e.mods);
}

void HMFader::reportModifiers (juce::ModifierKeys keys)
{
    // Recording the flags first keeps the same change from being reported again by mouseDrag or
    // tick.
    lastModifiers = keys.withoutMouseButtons().getRawFlags();
    handler.modifiersChanged (*this, keys);

    for (auto* l : std::set<Listener*> (listeners))
        l->faderModifiersChanged (this, keys);
}

void HMFader::endPress (const juce::MouseInputSource* source)
{
    handler.dragEnded (*this);
    hideValueHud (*this);

    for (auto* l : std::set<Listener*> (listeners))
        l->faderDragEnded (this);

    pressSource = -1;

    if (unboundedMovement)
    {
        // A null source comes from a hide or disable, so the main mouse source is used.
        auto mouse = source != nullptr ? *source : juce::Desktop::getInstance().getMainMouseSource();

        // After a real drag the pointer is put back on the cap's centre, not where the press
        // began.
        if (source != nullptr && !resetPress && moved)
        {
            const auto centre = juce::Point<int> (capWidth / 2, getHeight() - capHeight / 2 - (int) std::lround (travel * value.load()));
            mouse.setScreenPosition (localPointToGlobal (centre).toFloat());
        }

        mouse.enableUnboundedMouseMovement (false);
        unboundedMovement = false;
    }

    moved = false;
    resetPress = false;
}

void HMFader::mouseUp (const juce::MouseEvent& e)
{
    // Releases from other sources don't end the press.
    if (e.source.getIndex() != pressSource)
        return;

    endPress (&e.source);
}

void HMFader::mouseDoubleClick (const juce::MouseEvent& e)
{
    if (!isEnabled())
        return;

    for (auto* l : std::set<Listener*> (listeners))
        l->faderDoubleClickStarted (this, e.mods);

    handler.resetToDefault (*this);
    if (!showsOwnBubble())
        showValueHud (*this, handler.getValueText (*this));
    hideValueHud (*this);

    for (auto* l : std::set<Listener*> (listeners))
        l->faderDoubleClickEnded (this);
}

void HMFader::visibilityChanged()
{
    // A hide during a press ends it as a release would; the bubble goes only if the pointer is not
    // over the fader.
    if (!isVisible() && pressSource != -1)
    {
        endPress (nullptr);

        if (!isMouseOver (false))
            tooltip.reset();
    }
}

void HMFader::enablementChanged()
{
    if (!isEnabled() && pressSource != -1)
    {
        endPress (nullptr);

        if (!isMouseOver (false))
            tooltip.reset();
    }
}

bool HMFader::tick()
{
    // An open bubble and a held drag keep the pace up.
    bool active = tooltip != nullptr || moved;

    if (tooltip != nullptr && !isMouseOverOrDragging (false))
        tooltip.reset();

    // While a drag holds still no mouse events arrive, so the modifier keys are polled here.
    if (moved)
    {
        const auto now = getCurrentModifierKeys();

        if (now.withoutMouseButtons().getRawFlags() != lastModifiers)
            reportModifiers (now);
    }

    // exchange clears the flag in one step, so a value stored during this tick sets it again for
    // the next.
    if (dirty.exchange (false))
    {
        active = true;

        if (tooltip != nullptr)
            tooltip->showText (handler.getValueText (*this));

        repaint();
    }

    return active;
}
