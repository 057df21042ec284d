/*
 * Tests where a Tooltip places its bubble for an owner inside a 400 × 300 parent, and the colours
 * it paints. Owner exposes the protected tooltip member, so each case creates the bubble, shows
 * text, and infers the chosen side from where the arrow tip lies relative to the content box. Each
 * case then checks the 15 px margin around the content, the arrow tip landing on the midpoint of
 * the owner's facing edge, and clamping at the parent's edges. Each case removes the bubble before
 * detaching the owner.
 */
#include "editor/EditorTestSupport.h"

#include "widgets/ContentWrapper.h"
#include "widgets/PopupLookAndFeel.h"
#include "widgets/Tooltip.h"

using namespace editor_testing;

namespace
{
    struct Owner : TooltipOwner
    {
        using TooltipOwner::tooltip; // the test places and drops the bubble itself
    };

    enum class Side
    {
        above,
        below,
        left,
        right
    };

    // The arrow tip lies outside the content box on the owner's side. A tip above the content
    // therefore means the bubble sits below the owner, and a tip to the right means the bubble
    // sits to the owner's left.
    Side sideOf (const Tooltip& t)
    {
        const auto tip = t.getArrowTip();
        const auto content = t.getContentBounds();

        if (tip.y < content.getY())
            return Side::below;
        if (tip.y > content.getBottom())
            return Side::above;
        return tip.x > content.getRight() ? Side::left : Side::right;
    }

    // placement is a mask of Tooltip side flags. Two cases pass the raw value 15 instead of named
    // flags.
    struct PlacementCase
    {
        const char* name;
        juce::Rectangle<int> owner;
        int placement;
        juce::String text;
        Side side;
    };
} // namespace

TEST (Tooltips, PlacementTable)
{
    EditorDefaultLookAndFeel::Scope fonts;
    PopupLookAndFeel lookAndFeel;
    ContentWrapper parent;
    parent.setBounds (0, 0, 400, 300);

    const PlacementCase cases[] = {
        {"below however little room", {180, 280, 40, 15}, Tooltip::below, "Level: 0 dB", Side::below},
        {"beside: tie goes right", {180, 140, 40, 20}, Tooltip::left | Tooltip::right, "Pan: C", Side::right},
        {"beside: more room left", {300, 140, 40, 20}, Tooltip::left | Tooltip::right, "Pan: C", Side::left},
        {"near the left edge", {0, 100, 20, 20}, Tooltip::below, "A rather long tooltip text", Side::below},
        {"near the right edge", {390, 100, 10, 20}, Tooltip::below, "A rather long tooltip text", Side::below},
        {"empty text", {180, 100, 40, 20}, Tooltip::below, "", Side::below},
        {"above or below: more room below", {180, 10, 40, 20}, Tooltip::above | Tooltip::below, "x", Side::below},
        {"wide target prefers above", {100, 140, 200, 20}, 15, "x", Side::above},
        {"tall target prefers beside", {100, 20, 10, 200}, 15, "x", Side::right},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Owner owner;
        owner.setLookAndFeel (&lookAndFeel);
        parent.addAndMakeVisible (owner);
        owner.setBounds (c.owner);

        // The tooltip attaches itself to the owner's parent, not to the owner, which the next
        // assertion checks.
        owner.tooltip = std::make_unique<Tooltip> (owner, c.placement);
        auto& t = *owner.tooltip;
        ASSERT_EQ (t.getParentComponent(), &parent);
        t.showText (c.text);

        EXPECT_EQ (sideOf (t), c.side);
        // The content box always starts 15 px in and is 24 px tall. The bubble is 30 px wider than
        // its content, so the margin is 15 px on each side and holds the arrow.
        EXPECT_EQ (t.getContentBounds().getTopLeft(), juce::Point<int> (15, 15));
        EXPECT_EQ (t.getContentBounds().getHeight(), 24);
        EXPECT_EQ (t.getWidth(), t.getContentBounds().getWidth() + 30);

        // The arrow points at the middle of the owner's facing edge.
        const auto tip = t.getPosition() + t.getArrowTip();
        switch (c.side)
        {
            case Side::below:
                EXPECT_EQ (tip, juce::Point<int> (c.owner.getCentreX(), c.owner.getBottom()));
                break;
            case Side::above:
                EXPECT_EQ (tip, juce::Point<int> (c.owner.getCentreX(), c.owner.getY()));
                break;
            case Side::left:
                EXPECT_EQ (tip, juce::Point<int> (c.owner.getX(), c.owner.getCentreY()));
                break;
            case Side::right:
                EXPECT_EQ (tip, juce::Point<int> (c.owner.getRight(), c.owner.getCentreY()));
                break;
        }

        if (c.side == Side::below)
        {
            // For a bubble below the owner, the arrow tip is at y 5, which is 10 px above the
            // content's top edge at 15.
            EXPECT_EQ (t.getArrowTip().y, 5);
        }

        if (c.text.isEmpty())
        {
            // Empty text still gives an 18 px wide content box.
            EXPECT_EQ (t.getContentBounds().getWidth(), 18);
        }

        if (juce::String (c.name) == "near the left edge")
        {
            EXPECT_EQ (t.getX(), -15); // the text box starts at the parent's left edge
        }

        if (juce::String (c.name) == "near the right edge")
        {
            EXPECT_EQ (t.getRight() - 15, 400); // the text box ends at the parent's right edge
        }

        // The bubble is destroyed before the owner leaves the parent, and the look-and-feel is
        // detached last.
        owner.tooltip.reset();
        parent.removeChildComponent (&owner);
        owner.setLookAndFeel (nullptr);
    }
}

// The pixel 3 px inside the content is the tooltip background, 0xffffffe0 in the popup palette.
// The top row of the content is the opaque black outline. (1, 1) lies in the transparent margin.
TEST (Tooltips, PaintsTheBubbleInThePopupColours)
{
    EditorDefaultLookAndFeel::Scope fonts;
    PopupLookAndFeel lookAndFeel;
    ContentWrapper parent;
    parent.setBounds (0, 0, 400, 300);
    Owner owner;
    owner.setLookAndFeel (&lookAndFeel);
    parent.addAndMakeVisible (owner);
    owner.setBounds (180, 100, 40, 20);

    owner.tooltip = std::make_unique<Tooltip> (owner, Tooltip::below);
    owner.tooltip->showText ("Level");
    const auto image = owner.tooltip->createComponentSnapshot (owner.tooltip->getLocalBounds(), true, 1.0f);
    const auto content = owner.tooltip->getContentBounds();

    EXPECT_EQ (image.getPixelAt (content.getX() + 3, content.getY() + 3).getARGB(), 0xffffffe0u);
    EXPECT_EQ (image.getPixelAt (content.getX() + 3, content.getY()).getARGB(), 0xff000000u);
    EXPECT_EQ (image.getPixelAt (1, 1).getAlpha(), 0);

    owner.tooltip.reset();
    owner.setLookAndFeel (nullptr);
}
