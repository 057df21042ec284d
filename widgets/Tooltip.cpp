/*
 * Shows a text bubble beside its owner: showText stores the text and calls setPosition, which
 * sizes the box from the measured text, picks the allowed side with most room and sets bounds so
 * the arrow lands on the owner's edge. The content and tip it computes are what paint reads. When
 * the life timer fires, the owner is asked to destroy the bubble.
 */
#include "Tooltip.h"

#include "ContentWrapper.h"
#include "EditorHelpers.h"

#include <cmath>

Tooltip::Tooltip (TooltipOwner& tooltipOwner, int placementFlags)
    : owner (tooltipOwner)
    , placement (placementFlags)
{
    setAlwaysOnTop (true);
    setInterceptsMouseClicks (false, false);
    setLookAndFeel (&owner.getLookAndFeel());

    // Without a content wrapper there is no parent, so showText falls back to the owner's screen
    // bounds.
    if (auto* wrapper = findContentWrapper (&owner))
        wrapper->addAndMakeVisible (this);
}

Tooltip::~Tooltip()
{
    setLookAndFeel (nullptr);
}

void Tooltip::showText (const juce::String& newText)
{
    text = newText;

    const auto target = getParentComponent() != nullptr
                            ? getParentComponent()->getLocalArea (&owner, owner.getLocalBounds())
                            : owner.getScreenBounds();

    setPosition (target, distanceFromTarget, arrowLength);
    repaint();
}

void Tooltip::setPosition (juce::Rectangle<int> target, int d, int a)
{
    juce::GlyphArrangement glyphs;
    glyphs.addLineOfText (font, text, 0.0f, 0.0f);
    const auto textWidth = glyphs.getBoundingBox (0, -1, true).getWidth();

    // The box sits d in from each edge, 18 px wider than the text and two font heights tall; e.g.
    // text 50 px wide, font 12 and d 15 give content {15, 15, 68, 24} in a 98 by 54 bubble.
    content = {d, d, (int) std::ceil (textWidth) + 18, (int) (2.0f * font.getHeight())};
    const int totalWidth = content.getWidth() + 2 * d;
    const int totalHeight = content.getHeight() + 2 * d;

    const auto* parent = getParentComponent();
    const auto area = parent != nullptr ? parent->getLocalBounds()
                                        : juce::Desktop::getInstance().getDisplays().getDisplayForRect (target)->userArea;

    // A side missing from placement gets -1, so it loses to any allowed side, even one with no
    // space.
    auto room = [this] (int flag, int space)
    { return (placement & flag) != 0 ? juce::jmax (0, space) : -1; };
    int roomAbove = room (above, target.getY() - area.getY());
    int roomBelow = room (below, area.getBottom() - target.getBottom());
    int roomLeft = room (left, target.getX() - area.getX());
    int roomRight = room (right, area.getRight() - target.getRight());

    // A wide target with the bubble's height plus 20 to spare above or below only gets those
    // sides; a tall one likewise only left or right.
    if (target.getWidth() > 2 * target.getHeight() && (roomAbove > totalHeight + 20 || roomBelow > totalHeight + 20))
        roomLeft = roomRight = 0;
    else if (2 * target.getWidth() < target.getHeight() && (roomLeft > totalWidth + 20 || roomRight > totalWidth + 20))
        roomAbove = roomBelow = 0;

    juce::Point<int> targetPoint;

    // Ties go to a vertical side, then to above; between left and right, right wins a tie.
    if (juce::jmax (roomAbove, roomBelow) >= juce::jmax (roomLeft, roomRight))
    {
        targetPoint.x = target.getCentreX();
        tip.x = totalWidth / 2;

        if (roomAbove >= roomBelow)
        {
            targetPoint.y = target.getY();
            // tip is in the bubble's own coordinates, a past the content edge; e.g. 15 + 24 + 10 =
            // 49, inside the 54 px height.
            tip.y = content.getBottom() + a;
        }
        else
        {
            targetPoint.y = target.getBottom();
            tip.y = content.getY() - a;
        }
    }
    else
    {
        targetPoint.y = target.getCentreY();
        tip.y = totalHeight / 2;

        if (roomLeft > roomRight)
        {
            targetPoint.x = target.getX();
            tip.x = content.getRight() + a;
        }
        else
        {
            targetPoint.x = target.getRight();
            tip.x = content.getX() - a;
        }
    }

    auto bounds = juce::Rectangle<int> (targetPoint.x - tip.x, targetPoint.y - tip.y, totalWidth, totalHeight);

    if (parent != nullptr)
    {
        const int parentRight = parent->getX() + parent->getWidth();
        int shift = 0;

        // Moves the bubble left by how far its right edge, less d, passes parentRight; e.g. x 350,
        // width 98, d 15 and parentRight 400 give 33. tip.x moves the other way so the arrow keeps
        // its point.
        if (bounds.getX() - d + bounds.getWidth() > parentRight)
            shift = bounds.getX() + bounds.getWidth() - d - parentRight;
        else if (bounds.getX() < d)
            shift = bounds.getX() + d;

        bounds.translate (-shift, 0);
        tip.x += shift;
    }

    setBounds (bounds);
}

void Tooltip::paint (juce::Graphics& g)
{
    // Drawn before clipping so the arrow outside content shows; the text then draws in content's
    // coordinates, 2 px down, one line.
    drawTooltipBubble (g, tip.toFloat(), content.toFloat(), getLookAndFeel());

    g.reduceClipRegion (content);
    g.setOrigin (content.getTopLeft());
    g.setFont (font);
    g.setColour (findColour (juce::TooltipWindow::textColourId));
    g.drawFittedText (text, 0, 2, content.getWidth(), content.getHeight() - 2, juce::Justification::centred, 1);
}

void Tooltip::timerCallback()
{
    // Nothing may touch members after the hide call, so the timer is stopped first.
    stopTimer();
    owner.hidePopupDisplay(); // destroys this tooltip
}

void drawTooltipBubble (juce::Graphics& g, juce::Point<float> tip, juce::Rectangle<float> body, juce::LookAndFeel& lookAndFeel)
{
    // Half a pixel in on each side puts the 1 px stroke on pixel centres.
    const juce::Rectangle<float> shrunk (body.getX() + 0.5f, body.getY() + 0.5f,
                                         juce::jmax (0.0f, body.getWidth() - 1.0f), juce::jmax (0.0f, body.getHeight() - 1.0f));
    const juce::Rectangle<float> tipArea (tip.x, tip.y, 1.0f, 1.0f);
    const auto maximum = shrunk.isEmpty() ? tipArea : shrunk.getUnion (tipArea);
    // The arrow base is at most 15 and a fifth of either side; e.g. a 67 by 23 body gives 4.6.
    const auto arrowBase = juce::jmin (15.0f, 0.2f * shrunk.getWidth(), 0.2f * shrunk.getHeight());

    juce::Path bubble;
    bubble.addBubble (shrunk, maximum, tip, 0.0f, arrowBase);

    g.setColour (lookAndFeel.findColour (juce::BubbleComponent::backgroundColourId));
    g.fillPath (bubble);
    g.setColour (lookAndFeel.findColour (juce::BubbleComponent::outlineColourId));
    g.strokePath (bubble, juce::PathStrokeType (1.0f));
}

void drawHudBubble (juce::Graphics& g, juce::Rectangle<float> body, juce::LookAndFeel& lookAndFeel)
{
    const juce::Rectangle<float> shrunk (body.getX() + 0.5f, body.getY() + 0.5f,
                                         juce::jmax (0.0f, body.getWidth() - 1.0f), juce::jmax (0.0f, body.getHeight() - 1.0f));
    // The corner radius comes from the unshrunk body: e.g. 100 by 30 gives 6.
    const auto corner = juce::jmin (15.0f, 0.2f * body.getWidth(), 0.2f * body.getHeight());

    g.setColour (lookAndFeel.findColour (juce::BubbleComponent::backgroundColourId));
    g.fillRoundedRectangle (shrunk, corner);
    g.setColour (lookAndFeel.findColour (juce::BubbleComponent::outlineColourId));
    g.drawRoundedRectangle (shrunk, corner, 1.0f);
}

juce::Font getValueHudFont()
{
    return juce::Font ("Helvetica", 12.0f, juce::Font::plain);
}
