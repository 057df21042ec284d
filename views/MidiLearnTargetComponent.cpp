/*
 * Frames one learnable control inside the learn overlay and draws its corner brackets.
 * updateBounds maps the control's screen area into overlay coordinates, or hides the frame when
 * the control or any ancestor is hidden or gone. The mouse handlers keep mouseOver current and
 * pass a press to the overlay's openPopupFor. paint draws nothing unless the pointer is over the
 * frame, it has a mapping or it is the learn target, and getBracketColour ranks those three cases
 * in that order.
 */
#include "MidiLearnTargetComponent.h"

#include "MidiLearnOverlay.h"

namespace
{
    constexpr float bracketLeg = 8.0f;
    constexpr float bracketThickness = 2.0f;

    const juce::Colour mappedColour (0xBFFFFFFF);
    const juce::Colour hoverColour (0xF2FFFFFF);
    const juce::Colour learnTargetColour (0xF2FFA500);

    // Walks from the control up through every parent, so a single invisible ancestor, such as a
    // hidden tab, counts the control as not shown.
    bool isShownWithAncestors (const juce::Component& c)
    {
        for (auto* p = &c; p != nullptr; p = p->getParentComponent())
            if (!p->isVisible())
                return false;

        return true;
    }
} // namespace

MidiLearnTargetComponent::MidiLearnTargetComponent (MidiLearnOverlay& o, const MidiLearnTarget& target)
    : owner (o)
    , targetID (target.targetID)
    , widget (target.component)
    , widthReduction (target.widthReduction)
    , heightReduction (target.heightReduction)
{
    setName ("learnTarget " + targetID);
    setRepaintsOnMouseActivity (true);
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
}

void MidiLearnTargetComponent::updateBounds()
{
    auto* control = widget.getComponent();

    if (control == nullptr || !isShownWithAncestors (*control))
    {
        // Cleared so that a frame shown again does not start in a stale hover state.
        mouseOver = false;
        setVisible (false);
        return;
    }

    // Through screen space, so that the editor's scale is followed.
    const auto onScreen = control->localAreaToGlobal (control->getLocalBounds());
    auto area = owner.getLocalArea (nullptr, onScreen);
    // The reductions trim only the right and bottom edges: a 100 by 40 control with widthReduction
    // 4 and heightReduction -2 gives a 96 by 42 frame at the same top-left.
    area.setSize (area.getWidth() - widthReduction, area.getHeight() - heightReduction);
    setBounds (area);
    setVisible (true);
}

void MidiLearnTargetComponent::mouseEnter (const juce::MouseEvent&)
{
    mouseOver = true;
    repaint();
}

void MidiLearnTargetComponent::mouseExit (const juce::MouseEvent&)
{
    mouseOver = false;
    repaint();
}

void MidiLearnTargetComponent::mouseDown (const juce::MouseEvent&)
{
    owner.openPopupFor (*this);
}

juce::Colour MidiLearnTargetComponent::getBracketColour() const
{
    if (isLearnTarget)
        return learnTargetColour;
    if (mouseOver)
        return hoverColour;
    if (hasMapping)
        return mappedColour;
    return juce::Colours::transparentBlack;
}

void MidiLearnTargetComponent::paint (juce::Graphics& g)
{
    if (!mouseOver && !hasMapping && !isLearnTarget)
        return;

    g.setColour (getBracketColour());

    const float l = 1.0f, t = 1.0f;
    // Inset by one pixel so the 2-pixel strokes centred on these lines stay inside the bounds;
    // jmax keeps r and b from passing l and t on a frame narrower than 2 pixels.
    const float r = l + (float) juce::jmax (getWidth() - 2, 0);
    const float b = t + (float) juce::jmax (getHeight() - 2, 0);
    const float k = bracketLeg, w = bracketThickness;

    const juce::Line<float> lines[] = {{l, t, l + k, t}, {l, t, l, t + k}, {r - k, t, r, t}, {r, t, r, t + k}, {l, b, l + k, b}, {l, b - k, l, b}, {r - k, b, r, b}, {r, b - k, r, b}};

    for (const auto& line : lines)
        g.drawLine (line, w);
}
