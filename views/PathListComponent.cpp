/*
 * Edits an ordered list of folders shown in a ListBox that uses this component as its model. The
 * list changes through add, remove and move buttons, the delete key, and drops of folders or pack
 * files. Every edit goes through insertFolder or paths.remove and then notifyChanged.
 * notifyChanged refreshes the list and the buttons and then calls pathListChanged on each
 * listener; a selection change calls pathSelectionChanged instead. Folders that are missing or
 * unreadable are drawn faded with a note.
 */
#include "PathListComponent.h"

#include "PackPageLayout.h"

#include "common/StrictUtf8.h"

namespace
{
    std::unique_ptr<juce::Drawable> makeArrow (juce::Line<float> line)
    {
        juce::Path arrow;
        // The line spans a 100 by 100 box, giving a shaft 40 wide and a head 100 wide and 50 long,
        // scaled down to the button.
        arrow.addArrow (line, 40.0f, 100.0f, 50.0f);
        auto drawable = std::make_unique<juce::DrawablePath>();
        drawable->setPath (arrow);
        drawable->setFill (juce::Colours::black);
        return drawable;
    }
} // namespace

PathListComponent::PathListComponent()
{
    listBox.setModel (this);
    listBox.setColour (juce::ListBox::backgroundColourId, juce::Colours::black.withAlpha (0.02f));
    listBox.setColour (juce::ListBox::outlineColourId, juce::Colours::black.withAlpha (0.1f));
    listBox.setOutlineThickness (1);
    addAndMakeVisible (listBox);

    const int allEdges = juce::Button::ConnectedOnLeft | juce::Button::ConnectedOnRight | juce::Button::ConnectedOnTop | juce::Button::ConnectedOnBottom;

    for (auto* button : {&addButton, &removeButton})
    {
        button->setConnectedEdges (allEdges);
        addAndMakeVisible (*button);
    }

    moveUpButton.setImages (makeArrow ({50.0f, 100.0f, 50.0f, 0.0f}).get());
    moveDownButton.setImages (makeArrow ({50.0f, 0.0f, 50.0f, 100.0f}).get());

    for (auto* button : {&moveUpButton, &moveDownButton})
    {
        // The arrows take no keyboard focus, so clicking them leaves the focus where it was.
        button->setWantsKeyboardFocus (false);
        addAndMakeVisible (*button);
    }

    addButton.onClick = [this]
    { addPath(); };
    removeButton.onClick = [this]
    { deleteKeyPressed (listBox.getSelectedRow()); };
    moveUpButton.onClick = [this]
    { moveSelectedPath (-1); };
    moveDownButton.onClick = [this]
    { moveSelectedPath (1); };

    updateButtons();
}

PathListComponent::~PathListComponent()
{
    listBox.setModel (nullptr);
}

void PathListComponent::addListener (Listener* listener)
{
    listeners.add (listener);
}

void PathListComponent::removeListener (Listener* listener)
{
    listeners.remove (listener);
}

juce::File PathListComponent::getSelectedFolder() const
{
    const auto row = listBox.getSelectedRow();
    return row >= 0 && row < paths.getNumPaths() ? paths[row] : juce::File();
}

void PathListComponent::addPath()
{
    FileDialog::Request request;
    request.title = "Add a folder...";
    // The chooser starts from the first folder in the list; with an empty list the only candidate
    // is an empty File.
    request.start = FileDialog::firstExistingFolder ({paths.getNumPaths() > 0 ? paths[0] : juce::File()});
    request.patterns = "*";
    request.flags = juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectDirectories;

    fileDialog.open (*this, request, [this] (const juce::File& result)
                     {
                         if (result == juce::File())
                             return;

                         const auto row = listBox.getSelectedRow();
                         // The new folder goes above the selected row, or at the end when nothing
                         // is selected: with three folders and row 1 selected, it becomes row 1
                         // and the old row 1 moves to row 2.
                         insertFolder (result, row >= 0 ? row : paths.getNumPaths());
                         notifyChanged(); });
}

void PathListComponent::insertFolder (const juce::File& folder, int index)
{
    // No check for repeats here: the page cleans the list after each edit.
    paths.add (folder, juce::jlimit (0, paths.getNumPaths(), index));
}

void PathListComponent::moveSelectedPath (int delta)
{
    const auto row = listBox.getSelectedRow();
    const auto count = paths.getNumPaths();

    if (row < 0 || row >= count)
        return;

    // The target is clamped to the list: moving the top row up gives target 0, equal to row, so
    // nothing changes and no listener is told.
    const auto target = juce::jlimit (0, count - 1, row + delta);

    if (target == row)
        return;

    const auto folder = paths[row];
    paths.remove (row);
    insertFolder (folder, target);
    // Selecting the target keeps the moved folder selected, so repeated presses keep moving it.
    listBox.selectRow (target);
    notifyChanged();
}

void PathListComponent::notifyChanged()
{
    // updateContent makes the ListBox read getNumRows again before the listeners see the new list.
    listBox.updateContent();
    repaint();
    updateButtons();
    listeners.call ([this] (Listener& l)
                    { l.pathListChanged (*this); });
}

void PathListComponent::updateButtons()
{
    // A selection counts only when it points at an existing row; add is always enabled.
    const bool selected = listBox.getSelectedRow() >= 0 && listBox.getSelectedRow() < paths.getNumPaths();
    addButton.setEnabled (true);
    removeButton.setEnabled (selected);
    moveUpButton.setEnabled (selected);
    moveDownButton.setEnabled (selected);
}

std::pair<juce::String, float> PathListComponent::describe (const juce::File& folder)
{
    const auto path = folder.getFullPathName();

    // Existence is checked before access, so a missing folder reads NOT FOUND rather than NO
    // ACCESS; paintListBoxItem draws both cases at half alpha.
    if (!folder.exists())
        return {path + "  [NOT FOUND]", 0.5f};

    if (!folder.hasReadAccess())
        return {path + "  [NO ACCESS]", 0.5f};

    return {path, 1.0f};
}

void PathListComponent::paint (juce::Graphics& g)
{
    g.setColour (juce::Colours::black);
    g.drawRect (getLocalBounds(), 1);
}

void PathListComponent::resized()
{
    const int w = getWidth(), h = getHeight();
    // The list fills the frame less a 2-pixel margin and a strip at the bottom where the buttons
    // sit: add and remove on the left, the two arrows on the right.
    listBox.setBounds (2, 2, w - 4, h - 31);
    const int y = h - 26;
    addButton.setBounds (5, y, 22, 22);
    removeButton.setBounds (27, y, 22, 22);
    moveDownButton.setBounds (w - 5 - 44, y, 44, 22);
    moveUpButton.setBounds (moveDownButton.getX() - 4 - 44, y, 44, 22);
}

bool PathListComponent::isInterestedInFileDrag (const juce::StringArray&)
{
    // Every drag is accepted, and filesDropped decides which names it keeps.
    return true;
}

void PathListComponent::filesDropped (const juce::StringArray& files, int, int y)
{
    // The files are walked from last to first and each is inserted at the same drop row, so they
    // keep the dropped order: A and B dropped on row 2 put A at row 2 and B at row 3.
    for (int i = files.size(); --i >= 0;)
    {
        // A dropped name is bytes from outside: names that are not strict
        // UTF-8 absolute paths are ignored.
        if (!StrictUtf8::isValid (files[i]) || !juce::File::isAbsolutePath (files[i]))
            continue;

        const juce::File file (files[i]);
        juce::File folder;

        // A folder is added as itself, a pack file adds the folder that holds it, and anything
        // else is skipped.
        if (file.isDirectory())
            folder = file;
        else if (file.getFileExtension() == ".dravopack") // exactly: a pack in capitals is no pack
            folder = file.getParentDirectory();
        else
            continue;

        // The drop's y is in this component's coordinates, so the list's top is subtracted before
        // finding the row; a drop below the rows appends.
        const auto row = listBox.getRowContainingPosition (0, y - listBox.getY());
        insertFolder (folder, row >= 0 && row < paths.getNumPaths() ? row : paths.getNumPaths());
        notifyChanged();
    }
}

int PathListComponent::getNumRows()
{
    return paths.getNumPaths();
}

void PathListComponent::paintListBoxItem (int row, juce::Graphics& g, int width, int height, bool selected)
{
    if (row < 0 || row >= paths.getNumPaths())
        return;

    if (selected)
        g.fillAll (juce::Colours::black.withAlpha (0.1f));

    const auto [text, alpha] = describe (paths[row]);
    g.setColour (juce::Colours::black.withAlpha (alpha));
    g.setFont (packPageFont (14.0f));
    g.drawText (text, 4, 0, width - 6, height, juce::Justification::centredLeft, true);
}

void PathListComponent::selectedRowsChanged (int)
{
    updateButtons();
    listeners.call ([this] (Listener& l)
                    { l.pathSelectionChanged (*this); });
}

void PathListComponent::deleteKeyPressed (int row)
{
    if (row < 0 || row >= paths.getNumPaths())
        return;

    paths.remove (row);
    notifyChanged();
}
