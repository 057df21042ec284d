/*
 * Implements the key base. The constructor loads a three-frame filmstrip and takes the size of its
 * drawn frame. A press is tracked by a single mouse-source index, with -1 meaning no press. Each
 * press or release calls the subclass hook, then refreshFrame, then wakes the ticker. Hiding or
 * disabling the key cancels a press in progress through released. The hover tooltip is created by
 * a posted callback that checks its conditions again when it runs.
 */
#include "TransportButton.h"

#include "widgets/EditorHelpers.h"
#include "widgets/GUIAssets.h"

TransportButton::TransportButton (juce::String text, const juce::String& imageName)
    : tooltipText (std::move (text))
{
    // An empty image name leaves the filmstrip empty and the size unchanged, as HiddenToggleButton
    // uses.
    if (imageName.isNotEmpty())
    {
        filmstrip = makeFilmstrip (GUIAssets::get (imageName), 3);
        const auto drawn = filmstrip.getDrawnFrameBounds();
        setSize (drawn.getWidth(), drawn.getHeight());
    }
}

TransportButton::~TransportButton()
{
    tooltip.reset();
}

void TransportButton::cancelInteraction()
{
    // released is called only when a press is open, so the subclass's pressed and released calls
    // stay paired.
    if (pressSource != -1)
        released();

    pressSource = -1;
    tooltip.reset();
    refreshFrame();
}

juce::String TransportButton::undoNameFor (juce::AudioProcessorParameter& parameter)
{
    return "Change " + parameter.getName (30);
}

void TransportButton::paint (juce::Graphics& g)
{
    filmstrip.drawFrame (g, getCurrentFrame(), getLocalBounds());
}

bool TransportButton::refreshFrame()
{
    const int frame = getCurrentFrame();

    // An unchanged frame costs no repaint; returning false lets tick report idle once no press is
    // held.
    if (frame == shownFrame)
        return false;

    shownFrame = frame;
    repaint();
    return true;
}

void TransportButton::mouseDown (const juce::MouseEvent& e)
{
    // While one source holds the key, a press from a second source is ignored.
    if (!isEnabled() || pressSource != -1)
        return;

    pressSource = e.source.getIndex();
    pressed();
    refreshFrame();
    wakeTicker();
}

void TransportButton::mouseUp (const juce::MouseEvent& e)
{
    // Only the source that started the press can end it.
    if (pressSource == -1 || e.source.getIndex() != pressSource)
        return;

    released();
    pressSource = -1;
    refreshFrame();
    wakeTicker();
}

void TransportButton::mouseMove (const juce::MouseEvent&)
{
    if (tooltipText.isEmpty())
        return;

    if (tooltip == nullptr)
    {
        if (areTooltipsEnabled())
            postTooltipCreation (*this, [] (TransportButton& key)
                                 {
                                     // Checked again at run time, because the pointer may have
                                     // left or a tooltip may already exist by then.
                                     if (key.tooltip == nullptr && key.isMouseOver (false))
                                     {
                                         key.tooltip = std::make_unique<Tooltip> (key, Tooltip::below);
                                         key.tooltip->showText (key.tooltipText);
                                         key.tooltip->setVisible (true);
                                     } });
    }
    else if (tooltipLife != -1)
    {
        // Moving over a shown tooltip restarts its life, unless tooltipLife is -1.
        tooltip->startLife (tooltipLife);
    }
}

void TransportButton::visibilityChanged()
{
    if (!isVisible())
        cancelInteraction();
}

void TransportButton::enablementChanged()
{
    if (!isEnabled())
        cancelInteraction();
}
