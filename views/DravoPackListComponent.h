#pragma once

#include "library/DravoPackInfo.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <optional>
#include <vector>

/**
    The installed packs as a list: name, maker, version and size per row,
    greyed and marked when the pack cannot be used or is not on the disk.

    Thread contract: message thread only.
*/
class DravoPackListComponent : public juce::Component,
                               private juce::ListBoxModel
{
public:
    DravoPackListComponent();
    ~DravoPackListComponent() override;

    /** Told of every selection change; empty when nothing is selected. */
    std::function<void (std::optional<DravoPackInfo>)> onSelectionChanged;

    /** Replaces the rows; a selection past the new end is cleared and reported. */
    void setPacks (std::vector<DravoPackInfo> newPacks);

    const std::vector<DravoPackInfo>& getPacks() const noexcept { return packs; }
    juce::ListBox& getListBox() noexcept { return listBox; }

    /** What a row shows in its columns, and how strongly. */
    struct RowTexts
    {
        juce::String name, maker, version, size;
        juce::String availabilityText; // spans Maker and Version when not empty
        float alpha = 1.0f;
    };

    static RowTexts describe (const DravoPackInfo& pack);

    void paint (juce::Graphics& g) override;
    void resized() override;

private:
    int getNumRows() override;
    void paintListBoxItem (int row, juce::Graphics& g, int width, int height, bool selected) override;
    juce::Component* refreshComponentForRow (int row, bool selected, juce::Component* existing) override;
    void selectedRowsChanged (int lastRowSelected) override;

    std::vector<DravoPackInfo> packs;
    juce::ListBox listBox;
};
