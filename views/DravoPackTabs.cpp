/*
 * Draws three trapezoid tabs along the bottom of the bar and maps hovers and clicks to them. Each
 * tab has a fixed page number, left edge and label, and its box is derived from the bar's height.
 * Neighbouring tabs overlap, so hit-testing tries the current tab first and then the others in
 * reverse paint order, letting the tab drawn on top win. Painting goes in this order: the other
 * tabs, then a baseline left open under the tabs, then the current tab last so it stands above the
 * rest.
 */
#include "DravoPackTabs.h"

#include "PackPageLayout.h"

namespace
{
    using Tab = DravoPackTabs::Tab;
    // Paint order for the tabs that are not current; later tabs are drawn over earlier ones where
    // they overlap.
    constexpr Tab leftToRight[]{Tab::installed, Tab::downloads, Tab::userFolders};
    // The reverse of leftToRight, so a point in an overlap picks the tab painted on top, e.g.
    // downloads rather than installed.
    constexpr Tab hitOrder[]{Tab::userFolders, Tab::downloads, Tab::installed};
} // namespace

DravoPackTabs::DravoPackTabs()
{
    setWantsKeyboardFocus (false);
}

int DravoPackTabs::pageOf (Tab tab)
{
    switch (tab)
    {
        case Tab::downloads:
            // Downloads is page 6, user folders page 2, installed page 5. tabForPage must stay the
            // inverse of this mapping.
            return 6;
        case Tab::userFolders:
            return 2;
        case Tab::installed:
            break;
    }

    return 5;
}

DravoPackTabs::Tab DravoPackTabs::tabForPage (int page)
{
    // Any page other than 6 or 2 raises the installed tab, not just page 5.
    return page == 6 ? Tab::downloads : page == 2 ? Tab::userFolders
                                                  : Tab::installed;
}

int DravoPackTabs::leftEdgeOf (Tab tab)
{
    switch (tab)
    {
        case Tab::downloads:
            // Left edges lie 108 px apart while tabs are 116 px wide, so neighbours overlap by 8
            // px. For example, installed spans 180 to 296 and downloads begins at 288.
            return 288;
        case Tab::userFolders:
            return 396;
        case Tab::installed:
            break;
    }

    return 180;
}

juce::String DravoPackTabs::labelOf (Tab tab)
{
    switch (tab)
    {
        case Tab::downloads:
            return "Downloads";
        case Tab::userFolders:
            return "User Folders";
        case Tab::installed:
            break;
    }

    return "Installed";
}

void DravoPackTabs::setCurrentTab (Tab tab)
{
    if (tab == currentTab)
        return;

    currentTab = tab;
    repaint();
}

juce::Rectangle<float> DravoPackTabs::getTabBox (Tab tab) const
{
    const auto barHeight = (float) getHeight();
    // The current tab stands 5 px taller. The +1 and -2 keep both tab heights ending at the
    // baseline row. For example, a 30 px bar gives the current tab y 2 and height 27, and the
    // others y 7 and height 22, both with bottom 29.
    const auto h = tab == currentTab ? 29.0f : 24.0f;
    return {(float) leftEdgeOf (tab) + 1.0f, barHeight - h + 1.0f, (float) tabWidth, h - 2.0f};
}

juce::Path DravoPackTabs::makeShape (Tab tab, float extendBottom) const
{
    const auto box = getTabBox (tab);
    // extendBottom lets a fill reach below the box, over the baseline at the bar's last pixel row.
    const auto bottom = box.getBottom() + extendBottom;
    juce::Path shape;
    shape.startNewSubPath (box.getX(), bottom);
    shape.lineTo (box.getX() + slant, box.getY());
    shape.lineTo (box.getX() + tabWidth - slant, box.getY());
    shape.lineTo (box.getX() + tabWidth, bottom);
    shape.closeSubPath();
    return shape;
}

std::optional<DravoPackTabs::Tab> DravoPackTabs::getTabAt (juce::Point<float> point) const
{
    if (makeShape (currentTab).contains (point, 1.0f))
        return currentTab;

    for (auto tab : hitOrder)
        if (tab != currentTab && makeShape (tab).contains (point, 1.0f))
            return tab;

    return std::nullopt;
}

void DravoPackTabs::mouseMove (const juce::MouseEvent& e)
{
    const auto tab = getTabAt (e.position);

    // Repaints only when the hovered tab changes, not on every move within one tab.
    if (tab != hoveredTab)
    {
        hoveredTab = tab;
        repaint();
    }
}

void DravoPackTabs::mouseExit (const juce::MouseEvent&)
{
    if (hoveredTab.has_value())
    {
        hoveredTab.reset();
        repaint();
    }
}

void DravoPackTabs::mouseDown (const juce::MouseEvent& e)
{
    // A click on the current tab is ignored. For other tabs the bar only reports the click; it
    // does not switch itself.
    if (const auto tab = getTabAt (e.position); tab.has_value() && *tab != currentTab && onTabSelected)
        onTabSelected (*tab);
}

void DravoPackTabs::drawLabel (juce::Graphics& g, Tab tab, float alpha) const
{
    const auto box = getTabBox (tab);
    g.setColour (juce::Colours::black.withAlpha (alpha));
    g.setFont (packPageFont (13.0f, true));
    // The label is centred in the box with the slanted sides trimmed off, so it stays within the
    // flat top.
    g.drawText (labelOf (tab), box.withTrimmedLeft (slant).withTrimmedRight (slant), juce::Justification::centred, true);
}

void DravoPackTabs::paint (juce::Graphics& g)
{
    const juce::Colour accent (packAccentGreen);

    for (auto tab : leftToRight)
    {
        if (tab == currentTab)
            continue;

        const bool hovered = hoveredTab == tab;
        // Hovered tabs get a lighter fill and a darker outline than idle ones.
        const auto fill = accent.darker (hovered ? 0.12f : 0.2f);
        const auto shape = makeShape (tab);
        g.setColour (fill);
        g.fillPath (shape);
        g.setColour (fill.interpolatedWith (juce::Colours::black, hovered ? 0.9f : 0.7f));
        g.strokePath (shape, juce::PathStrokeType (1.0f));
        drawLabel (g, tab, hovered ? 1.0f : 0.75f);
    }

    // The baseline, only where no tab stands.
    const auto lineY = (float) getHeight() - 1.0f;
    g.setColour (accent.interpolatedWith (juce::Colours::black, 0.7f));
    // Left part of the baseline: from 0 up to the first tab's left edge.
    float reached = getTabBox (leftToRight[0]).getX();
    g.fillRect (juce::Rectangle<float> (0.0f, lineY, reached, 1.0f));

    // The right part starts at the rightmost tab edge, e.g. user folders at 397 + 116 = 513.
    // Between the two parts the tabs stand, so no line is drawn there.
    for (auto tab : leftToRight)
        reached = juce::jmax (reached, getTabBox (tab).getRight());

    // jmax keeps the width from going negative when the bar is narrower than the tabs.
    g.fillRect (juce::Rectangle<float> (reached, lineY, juce::jmax (0.0f, (float) getWidth() - reached), 1.0f));

    // The current tab stands over the baseline.
    g.setColour (accent);
    // The shape is filled twice: first stretched 2 px down to cover the baseline under it, then
    // exactly, so the slanted edges keep their proper angle.
    g.fillPath (makeShape (currentTab, 2.0f));
    g.fillPath (makeShape (currentTab));

    const auto box = getTabBox (currentTab);
    // The outline is left open along the bottom, so the current tab reads as joined to the page
    // below.
    juce::Path outline;
    outline.startNewSubPath (box.getX(), box.getBottom());
    outline.lineTo (box.getX() + slant, box.getY());
    outline.lineTo (box.getRight() - slant, box.getY());
    outline.lineTo (box.getRight(), box.getBottom());
    g.setColour (juce::Colours::black);
    g.strokePath (outline, juce::PathStrokeType (1.0f));
    drawLabel (g, currentTab, 1.0f);
}
