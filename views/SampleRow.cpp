/*
 * Shows one track's sample name on the save page and lets the user edit it inline. The edit is
 * committed by Return, by losing focus, by Tab, or by the page's SAVE. A legal name becomes the
 * track's display-name override, an empty one leaves the name as it was, and an illegal one keeps
 * the editor open and brings up an alert explaining why. Only samples whose location is a file or
 * a patch are renamable.
 */
#include "SampleRow.h"

#include "PageColours.h"
#include "RenameSamples.h"

#include "core/VornakiteAudioProcessor.h"

namespace
{
    const juce::Colour rowShade (0x1A000000);
    constexpr int renameButtonWidth = 80;
} // namespace

SampleRow::SampleRow (VornakiteAudioProcessor& p, RenameSamples& o, int number)
    : processor (p)
    , owner (o)
    , trackNumber (number)
{
    setName ("SampleRow" + juce::String (number));
    setLookAndFeel (&lookAndFeel);

    label.setInterceptsMouseClicks (false, false);
    label.setColour (juce::Label::backgroundColourId, rowShade);
    label.setFont (font);
    label.setJustificationType (juce::Justification::centredLeft);
    label.setBorderSize ({});
    addAndMakeVisible (label);

    renameButton.setMouseClickGrabsKeyboardFocus (false);
    renameButton.addListener (this);
    addChildComponent (renameButton);
}

SampleRow::~SampleRow()
{
    editor.reset();
    setLookAndFeel (nullptr);
}

bool SampleRow::isLegalName (const juce::String& name)
{
    // A name is legal when making it a legal file name leaves it unchanged.
    return juce::File::createLegalFileName (name) == name;
}

juce::String SampleRow::getRefusalMessage (const juce::String& name)
{
    if (isLegalName (name))
        return {};

    // The characters and the length the file-name rule above refuses.
    const juce::String forbidden ("\"#@,;:<>*^|?\\/");
    constexpr int longestName = 128;
    juce::StringArray found;

    // Each forbidden character is listed once, quoted, in the order it first appears.
    for (auto c : name)
        if (forbidden.containsChar (c))
            found.addIfNotAlreadyThere ("'" + juce::String::charToString (c) + "'");

    juce::StringArray sentences;

    if (!found.isEmpty())
    {
        const auto last = found[found.size() - 1];
        found.remove (found.size() - 1);
        // For example, found 'a', 'b', 'c' becomes "'a', 'b' or 'c'", while a single entry stands
        // alone.
        const auto list = found.isEmpty() ? last : found.joinIntoString (", ") + " or " + last;
        sentences.add ("Sample names cannot contain " + list + ", please choose another name.");
    }

    // The length counted is the one left after the forbidden characters are removed.
    if (name.removeCharacters (forbidden).length() > longestName)
        sentences.add ("Sample names can be at most " + juce::String (longestName) + " characters long, please choose a shorter name.");

    return sentences.joinIntoString ("\n");
}

//==============================================================================
void SampleRow::refresh()
{
    auto& track = processor.getTrack (trackNumber);
    const auto location = track.getLocation();
    // Pack samples and any other scheme are shown but cannot be renamed.
    renamable = location.scheme == SampleLocation::file || location.scheme == SampleLocation::patch;

    if (location.scheme == SampleLocation::pack)
        label.setText (track.getLocationDisplayName() + "   -- From Dravopack `" + location.base + juce::String::charToString (0x00B4),
                       juce::dontSendNotification);
    else
        label.setText (track.getDisplayName(), juce::dontSendNotification);

    label.setVisible (true);
    // Any open editor is dropped without committing, so refresh also serves as discard.
    closeEditor();
    renameButton.setVisible (renamable);
    resized();
    repaint();
}

void SampleRow::closeEditor()
{
    if (editor == nullptr)
        return;

    // The listener is removed first, so the editor's destruction reaches none of this row's
    // handlers.
    editor->removeListener (this);
    editor.reset();
    label.setVisible (true);
}

void SampleRow::setOverride (const juce::String& name)
{
    processor.getTrack (trackNumber).setDisplayNameOverride (name);
}

void SampleRow::openEditor()
{
    // With an editor already open, nothing happens. Callers wanting a fresh one must close it
    // first.
    if (editor != nullptr)
        return;

    editor = std::make_unique<RenameTextEditor>();
    editor->setLookAndFeel (&lookAndFeel);
    // The editor sits 4 px further left than the label, covering the label's inset from resized.
    editor->setBounds (label.getX() - 4, label.getY(), label.getWidth() + 4, label.getHeight());
    editor->onTab = [this] (bool forward)
    { tabToAdjacentEditor (forward); };
    editor->setFont (font);
    editor->setText (label.getText(), true);
    editor->setSelectAllWhenFocused (true);
    editor->addListener (this);
    addAndMakeVisible (*editor);

    label.setVisible (false);

    // The focus is only grabbed while the row is on screen.
    if (editor->isShowing())
        editor->grabKeyboardFocus();
}

bool SampleRow::commitEdit()
{
    if (editor != nullptr)
    {
        const auto text = editor->getText().trim();

        // A trimmed, non-empty, illegal name returns false and leaves the editor open, so callers
        // can show the refusal.
        if (text.isNotEmpty() && !isLegalName (text))
            return false;

        closeEditor();

        // An empty name keeps the current override, and refresh shows the name as it stands.
        if (text.isNotEmpty())
            setOverride (text);
    }

    refresh();
    return true;
}

void SampleRow::showRefusal()
{
    // The refusal is only shown while an editor is open, since the message is built from its text.
    if (editor == nullptr)
        return;

    AlertPresenter::Alert refusal;
    refusal.icon = juce::MessageBoxIconType::WarningIcon;
    refusal.title = refusalTitle;
    refusal.message = getRefusalMessage (editor->getText().trim());

    owner.alerts->present (refusal, [safe = juce::Component::SafePointer<SampleRow> (this)] (int)
                           {
                               auto* row = safe.getComponent();

                               // The box is answered after the user replies, by which time the row
                               // or its editor may be gone.
                               if (row == nullptr || row->editor == nullptr || !row->editor->isShowing())
                                   return;

                               // Back to the name, the caret after it, ready to be corrected.
                               row->editor->grabKeyboardFocus();
                               row->editor->setCaretPosition (row->editor->getTotalNumChars()); });
}

void SampleRow::tabToAdjacentEditor (bool forward)
{
    // The step runs later, because committing destroys the editor whose key handler is calling
    // this. The page and row are looked up again by number in case either has gone.
    juce::MessageManager::callAsync ([safe = juce::Component::SafePointer<RenameSamples> (&owner), number = trackNumber, forward]
                                     {
                                         auto* page = safe.getComponent();

                                         if (page == nullptr || !page->isVisible())
                                             return;

                                         auto* row = page->getRow (number);

                                         if (row == nullptr || !row->isEditing())
                                             return;

                                         if (!row->commitEdit())
                                         {
                                             row->showRefusal();
                                             return;
                                         }

                                         const int count = page->getNumRows();
                                         const int r = number - 1;

                                         for (int i = 1; i <= count; ++i)
                                         {
                                             // The search wraps around the rows. With four rows,
                                             // going back from row 1 (r = 0, i = 1) gives ((4 + 0
                                             // − 1) % 4 + 4) % 4 = 3, which is row 4. The last try
                                             // (i = count) is the row itself, so a single
                                             // renamable row reopens its own editor.
                                             const int index = ((count + r + (forward ? i : -i)) % count + count) % count;
                                             auto* next = page->getRow (index + 1);

                                             if (next != nullptr && next->isRenamable())
                                             {
                                                 next->openEditor();
                                                 return;
                                             }
                                         } });
}

//==============================================================================
void SampleRow::textEditorReturnKeyPressed (juce::TextEditor& source)
{
    if (&source != editor.get())
        return;

    const auto text = editor->getText();

    // An empty Return discards the edit and keeps the old name. Unlike commitEdit, this text is
    // not trimmed.
    if (text.isEmpty())
    {
        refresh();
        return;
    }

    if (isLegalName (text))
    {
        setOverride (text);
        refresh();
        return;
    }

    // Not a legal name: a fresh editor with the typed text, to go on editing, and why.
    closeEditor();
    openEditor();
    editor->setText (text, true);
    showRefusal();
}

void SampleRow::textEditorEscapeKeyPressed (juce::TextEditor& source)
{
    if (&source != editor.get())
        return;

    refresh();
}

void SampleRow::textEditorFocusLost (juce::TextEditor& source)
{
    if (&source != editor.get())
        return;

    const auto text = editor->getText();

    // A name that cannot be stored stays in the editor to be corrected (the
    // focus may have gone to the box that says why); confirming it says why.
    if (text.isNotEmpty() && !isLegalName (text))
        return;

    closeEditor();

    if (text.isNotEmpty())
        setOverride (text);

    refresh();
}

void SampleRow::buttonClicked (juce::Button*)
{
    openEditor();
}

void SampleRow::mouseDown (const juce::MouseEvent& e)
{
    // The label ignores clicks, so a click on it reaches the row and opens the editor.
    if (renamable && label.getBounds().contains (e.getPosition()))
        openEditor();
}

//==============================================================================
void SampleRow::resized()
{
    auto area = getLocalBounds();

    // The rename button takes the rightmost 80 px, or the whole row if it is narrower than that.
    renameButton.setBounds (area.removeFromRight (juce::jmin (renameButtonWidth, area.getWidth())));

    // The label is inset 4 px on each side, and its width never drops below zero.
    label.setBounds (area.getX() + 4, area.getY(), juce::jmax (0, area.getWidth() - 8), area.getHeight());
}

void SampleRow::paint (juce::Graphics& g)
{
    auto area = getLocalBounds();

    // The shade stops at the rename button while the button is shown.
    if (renameButton.isVisible())
        area.setRight (renameButton.getX());

    g.setColour (rowShade);
    g.fillRect (area);
}
