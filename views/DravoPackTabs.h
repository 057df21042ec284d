#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <optional>

/**
    The tab bar of the pack overlay: "Installed", "Downloads" and "User
    Folders" as slanted tabs that overlap by their 10 px sides. A click on a
    tab other than the current one reports it; the bar changes its current
    tab only when told (setCurrentTab), after the processor has switched pages.

    Thread contract: message thread only.
*/
class DravoPackTabs : public juce::Component
{
public:
    enum class Tab
    {
        installed = 0,
        userFolders = 1,
        downloads = 2
    };

    static constexpr int tabWidth = 116;
    static constexpr int slant = 10;

    DravoPackTabs();

    std::function<void (Tab)> onTabSelected;

    /** The overlay page a tab shows and the tab a page raises. */
    static int pageOf (Tab tab);
    static Tab tabForPage (int page);
    static int leftEdgeOf (Tab tab);
    static juce::String labelOf (Tab tab);

    Tab getCurrentTab() const noexcept { return currentTab; }
    std::optional<Tab> getHoveredTab() const noexcept { return hoveredTab; }

    /** Repaints only when the tab changes. */
    void setCurrentTab (Tab tab);

    /** The current tab when its shape holds the point, else the first other tab that does. */
    std::optional<Tab> getTabAt (juce::Point<float> point) const;

    /** A tab's box for the bar's height. */
    juce::Rectangle<float> getTabBox (Tab tab) const;

    void mouseMove (const juce::MouseEvent& e) override;
    void mouseExit (const juce::MouseEvent& e) override;
    void mouseDown (const juce::MouseEvent& e) override;
    void paint (juce::Graphics& g) override;

private:
    juce::Path makeShape (Tab tab, float extendBottom = 0.0f) const;
    void drawLabel (juce::Graphics& g, Tab tab, float alpha) const;

    Tab currentTab = Tab::installed;
    std::optional<Tab> hoveredTab;
};
