#pragma once

#include "PageColours.h"
#include "RenameTextEditor.h"

#include "widgets/NonFocusableTextButton.h"
#include "widgets/PopupLookAndFeel.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

class VornakiteAudioProcessor;
class RenameSamples;

/** One track's line on the save page: the name the sample will be stored
    under and, for a file or cassette sample, a RENAME button. Renaming sets
    the track's display-name override; a pack sample shows where it comes from
    and cannot be renamed. A name the cassette cannot store is never dropped
    unseen: it stays in the editor, and confirming it says why.

    Thread contract: message thread only.
*/
class SampleRow : public juce::Component,
                  private juce::TextEditor::Listener,
                  private juce::Button::Listener
{
public:
    SampleRow (VornakiteAudioProcessor& processor, RenameSamples& owner, int trackNumber);
    ~SampleRow() override;

    /** True when a name is legal as a stored sample's file name. */
    static bool isLegalName (const juce::String& name);

    /** Why a name cannot be a stored sample's name, in one or two sentences;
        empty for a legal name. */
    static juce::String getRefusalMessage (const juce::String& name);
    static constexpr const char* refusalTitle = "Cannot rename sample";

    void refresh();
    void openEditor();

    /** Applies an open editor's text and closes it. A name that cannot be
        used keeps the editor open with its text and returns false; the caller
        then says why (showRefusal). */
    bool commitEdit();

    /** Tells why the open editor's name is refused, then gives the editor
        back the keyboard focus so the name can be corrected. */
    void showRefusal();

    void tabToAdjacentEditor (bool forward);

    bool isRenamable() const noexcept { return renamable; }
    bool isEditing() const noexcept { return editor != nullptr; }
    RenameTextEditor* getEditor() const noexcept { return editor.get(); }
    juce::Label& getLabel() noexcept { return label; }
    juce::TextButton& getRenameButton() noexcept { return renameButton; }
    int getTrackNumber() const noexcept { return trackNumber; }

    void mouseDown (const juce::MouseEvent& e) override;
    void paint (juce::Graphics& g) override;
    void resized() override;

private:
    void buttonClicked (juce::Button*) override;
    void textEditorReturnKeyPressed (juce::TextEditor&) override;
    void textEditorEscapeKeyPressed (juce::TextEditor&) override;
    void textEditorFocusLost (juce::TextEditor&) override;

    void closeEditor();
    void setOverride (const juce::String& name);

    VornakiteAudioProcessor& processor;
    RenameSamples& owner;
    PageLookAndFeel lookAndFeel;
    int trackNumber;
    juce::Label label;
    juce::Font font{"Arial", 15.0f, juce::Font::plain};
    NonFocusableTextButton renameButton{"RENAME"};
    bool renamable = false;
    std::unique_ptr<RenameTextEditor> editor;
};
