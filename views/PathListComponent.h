#pragma once

#include "widgets/FileDialog.h"
#include "widgets/NonFocusableTextButton.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

/**
    An editable list of folders: add through a folder chooser ("+"), remove
    ("-" or the delete key), move up and down, or drag folders and pack files
    in from the file manager. Folders that are missing or unreadable stay
    listed, greyed and marked.

    Thread contract: message thread only; listeners are called there.
*/
class PathListComponent : public juce::Component,
                          public juce::SettableTooltipClient,
                          public juce::FileDragAndDropTarget,
                          private juce::ListBoxModel
{
public:
    /** Told of edits and selection changes, on the message thread. */
    class Listener
    {
    public:
        virtual ~Listener() = default;
        virtual void pathListChanged (PathListComponent&) = 0;
        virtual void pathSelectionChanged (PathListComponent&) = 0;
    };

    PathListComponent();
    ~PathListComponent() override;

    void addListener (Listener* listener);
    void removeListener (Listener* listener);

    const juce::FileSearchPath& getPaths() const noexcept { return paths; }

    /** Replaces the folders without telling anyone; call notifyChanged after. */
    void setPaths (const juce::FileSearchPath& newPaths) { paths = newPaths; }

    /** The selected row's folder, or an empty file when none is selected. */
    juce::File getSelectedFolder() const;

    /** Opens the folder chooser; a chosen folder goes before the selected row, or at the end. */
    void addPath();

    /** -1 moves the selected folder up, +1 down. */
    void moveSelectedPath (int delta);

    /** After any edit: refreshes the rows and buttons and tells the listeners. */
    void notifyChanged();

    void updateButtons();

    juce::ListBox& getListBox() noexcept { return listBox; }
    juce::Button& getAddButton() noexcept { return addButton; }
    juce::Button& getRemoveButton() noexcept { return removeButton; }
    juce::Button& getMoveUpButton() noexcept { return moveUpButton; }
    juce::Button& getMoveDownButton() noexcept { return moveDownButton; }

    /** What a row shows and how strongly. */
    static std::pair<juce::String, float> describe (const juce::File& folder);

    void paint (juce::Graphics& g) override;
    void resized() override;
    bool isInterestedInFileDrag (const juce::StringArray& files) override;
    void filesDropped (const juce::StringArray& files, int x, int y) override;

private:
    int getNumRows() override;
    void paintListBoxItem (int row, juce::Graphics& g, int width, int height, bool selected) override;
    void selectedRowsChanged (int lastRowSelected) override;
    void deleteKeyPressed (int lastRowSelected) override;

    void insertFolder (const juce::File& folder, int index);

    juce::FileSearchPath paths;
    FileDialog fileDialog;
    juce::ListBox listBox;
    NonFocusableTextButton addButton{"+"}, removeButton{"-"};
    juce::DrawableButton moveUpButton{"up", juce::DrawableButton::ImageOnButtonBackground};
    juce::DrawableButton moveDownButton{"down", juce::DrawableButton::ImageOnButtonBackground};
    juce::ListenerList<Listener> listeners;
};
