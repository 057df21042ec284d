/*
 * Shows a vector of pack infos as a painted list box. The component is its own list box model, so
 * rows are drawn text rather than child components. describe turns one pack into column texts and
 * an alpha, and paintListBoxItem places them at the PackListColumns offsets. Selection changes go
 * out through onSelectionChanged as a copy of the pack, or as empty.
 */
#include "DravoPackListComponent.h"

#include "PackPageLayout.h"
#include "widgets/EditorHelpers.h"

DravoPackListComponent::DravoPackListComponent()
{
    listBox.setModel (this);
    listBox.setRowHeight (24);
    listBox.setColour (juce::ListBox::backgroundColourId, juce::Colours::transparentBlack);
    listBox.setColour (juce::ListBox::outlineColourId, juce::Colours::transparentBlack);
    listBox.setOutlineThickness (0);
    addAndMakeVisible (listBox);
}

DravoPackListComponent::~DravoPackListComponent()
{
    // The model pointer is cleared before the packs go, so the list box cannot call back into a
    // destroyed model.
    listBox.setModel (nullptr);
}

DravoPackListComponent::RowTexts DravoPackListComponent::describe (const DravoPackInfo& pack)
{
    RowTexts texts;
    const bool local = pack.availability == DravoPackInfo::Availability::local;
    // Half alpha when the format is unsupported or the pack is not local. For example, an
    // online-only pack in a supported format still draws at 0.5.
    texts.alpha = (!pack.formatSupported || !local) ? 0.5f : 1.0f;
    texts.name = pack.name + (pack.formatSupported ? "" : "  [UNSUPPORTED]");

    if (local)
    {
        texts.maker = pack.developer.value_or (juce::String());
        texts.version = pack.version.value_or (juce::String());
    }
    else
    {
        // Any non-local availability other than onlineOnly reads "Not available". This text
        // replaces both maker and version in the row.
        texts.availabilityText = pack.availability == DravoPackInfo::Availability::onlineOnly ? "Online only" : "Not available";
    }

    // A pack with no known size shows placeholder text instead of a formatted byte count.
    texts.size = pack.fileSize.has_value() ? formatByteSize (*pack.fileSize) : juce::String ("??? MB");
    return texts;
}

void DravoPackListComponent::setPacks (std::vector<DravoPackInfo> newPacks)
{
    packs = std::move (newPacks);
    listBox.updateContent();

    // Shrinking the list can leave the selection past the end, e.g. row 4 selected with only 3
    // packs left. No selection gives -1 and is left alone.
    if (listBox.getSelectedRow() >= (int) packs.size())
    {
        listBox.deselectAllRows();

        if (onSelectionChanged)
            onSelectionChanged (std::nullopt);
    }

    listBox.repaint();
}

void DravoPackListComponent::paint (juce::Graphics& g)
{
    g.setColour (juce::Colours::black);
    g.drawRect (getLocalBounds(), 1);
}

void DravoPackListComponent::resized()
{
    listBox.setBounds (getLocalBounds().reduced (2));
}

int DravoPackListComponent::getNumRows()
{
    return (int) packs.size();
}

void DravoPackListComponent::paintListBoxItem (int row, juce::Graphics& g, int width, int height, bool selected)
{
    // The list box may ask for rows beyond getNumRows when painting the space below the last row.
    if (row < 0 || row >= (int) packs.size())
        return;

    if (selected)
        g.fillAll (juce::Colours::black.withAlpha (0.1f));

    const auto texts = describe (packs[(size_t) row]);
    g.setColour (juce::Colours::black.withAlpha (texts.alpha));
    g.setFont (packPageFont (14.0f));

    using C = PackListColumns;
    // Each column is as wide as the gap to the next column's left edge less 8 px. Text that does
    // not fit is cut with an ellipsis.
    g.drawText (texts.name, C::name, 0, C::maker - C::name - 8, height, juce::Justification::centredLeft, true);

    if (texts.availabilityText.isNotEmpty())
    {
        g.drawText (texts.availabilityText, C::maker, 0, C::size - C::maker - 8, height, juce::Justification::centredLeft, true);
    }
    else
    {
        g.drawText (texts.maker, C::maker, 0, C::version - C::maker - 8, height, juce::Justification::centredLeft, true);
        g.drawText (texts.version, C::version, 0, C::size - C::version - 8, height, juce::Justification::centredLeft, true);
    }

    // The size column ends 10 px short of the row's right edge and is right-aligned.
    g.drawText (texts.size, C::size, 0, width - C::size - 10, height, juce::Justification::centredRight, true);
}

juce::Component* DravoPackListComponent::refreshComponentForRow (int, bool, juce::Component* existing)
{
    // Rows never use components. Anything the list box hands back must be deleted here, since
    // returning null means it is not reused.
    delete existing;
    return nullptr;
}

void DravoPackListComponent::selectedRowsChanged (int lastRowSelected)
{
    if (!onSelectionChanged)
        return;

    // lastRowSelected is -1 when nothing is selected. That and any out-of-range row report empty.
    if (lastRowSelected >= 0 && lastRowSelected < (int) packs.size())
        onSelectionChanged (packs[(size_t) lastRowSelected]);
    else
        onSelectionChanged (std::nullopt);
}
