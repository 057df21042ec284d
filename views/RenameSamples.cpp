/*
 * Runs the "Save Cassette" page, holding four SampleRow objects for tracks 1 to 4. Showing the
 * page records each track's name override, and hiding it writes those back, so a rename only lasts
 * if a save records the new names first. SAVE commits every row's edit and then opens a save
 * dialog, either the one a test supplies or the native chooser. handleSaveResult either closes the
 * page or reports the failure through the alert presenter.
 */
#include "RenameSamples.h"

#include "PageColours.h"

#include "core/VornakiteAudioProcessor.h"

RenameSamples::RenameSamples (VornakiteAudioProcessor& p)
    : OverlayPage ("RenameSamples")
    , processor (p)
{
    setLookAndFeel (&lookAndFeel);
    setWantsKeyboardFocus (true);

    title.setText ("Save Cassette", juce::dontSendNotification);
    title.setFont (juce::Font ("Arial", 20.0f, juce::Font::bold));
    explanation.setText ("Here you have the chance to rename your samples (unless they are from a Dravopack) before you save your cassette.\n\n"
                         "The samples are saved inside the cassette file so you can easily share the patch or move it between different computers.",
                         juce::dontSendNotification);
    explanation.setFont (juce::Font ("Arial", 14.0f, juce::Font::plain));
    explanation.setJustificationType (juce::Justification::topLeft);

    for (auto* label : {&title, &explanation})
    {
        label->setInterceptsMouseClicks (false, false);
        addAndMakeVisible (*label);
    }

    for (int n = 1; n <= 4; ++n)
    {
        // Each row takes its track number (1 to 4), which getRow and the rows' Tab step use to
        // find it again.
        rows.push_back (std::make_unique<SampleRow> (processor, *this, n));
        addAndMakeVisible (*rows.back());
    }

    for (auto* button : {&cancelButton, &saveButton})
    {
        button->setMouseClickGrabsKeyboardFocus (false);
        button->addListener (this);
        addAndMakeVisible (*button);
    }

    refreshRows();
    resized();
}

RenameSamples::~RenameSamples()
{
    // The editor closing on the open page is a CANCEL: the names go back and the page closes.
    if (isVisible())
    {
        // The page is closing while the names may still be the edited ones, so they go back to
        // those found when it was shown.
        restoreNameOverrides();
        processor.closeModalPage (VornakiteAudioProcessor::cassetteSavePage);
    }

    fileDialog.close();
    rows.clear();
    setLookAndFeel (nullptr);
}

SampleRow* RenameSamples::getRow (int trackNumber) const
{
    // Track numbers are 1-based. With four rows, track 1 maps to rows[0], while 0 or 5 gives
    // nullptr.
    return trackNumber >= 1 && trackNumber <= (int) rows.size() ? rows[(size_t) trackNumber - 1].get() : nullptr;
}

void RenameSamples::resized()
{
    title.setBounds (50, 90, 225, 30);
    explanation.setBounds (50, 125, 225, 160);

    for (size_t i = 0; i < rows.size(); ++i)
        rows[i]->setBounds (350, 125 + 30 * (int) i, 540, 20);

    cancelButton.setBounds (728, 320, 80, 30);
    saveButton.setBounds (810, 320, 80, 30);
}

//==============================================================================
void RenameSamples::refreshRows()
{
    for (auto& row : rows)
        row->refresh();
}

void RenameSamples::captureNameOverrides()
{
    for (int n = 1; n <= 4; ++n)
        rememberedOverrides[(size_t) n - 1] = processor.getTrack (n).getDisplayNameOverride();
}

void RenameSamples::restoreNameOverrides()
{
    for (int n = 1; n <= 4; ++n)
        processor.getTrack (n).setDisplayNameOverride (rememberedOverrides[(size_t) n - 1]);
}

void RenameSamples::visibilityChanged()
{
    if (isVisible())
    {
        // The rows show the tracks as they are now, whoever opened the page.
        refreshRows();
        // The names must be captured after the rows refresh and before any edit, because this
        // capture is what hiding the page (and the destructor) restores.
        captureNameOverrides();

        if (isShowing())
            grabKeyboardFocus();
    }
    else
    {
        restoreNameOverrides();
    }
}

bool RenameSamples::keyPressed (const juce::KeyPress& key)
{
    const auto mods = key.getModifiers();

    // Only a bare Tab is handled here; a modified Tab goes on to other handlers.
    if (key.getKeyCode() != juce::KeyPress::tabKey || mods.isShiftDown() || mods.isCtrlDown() || mods.isAltDown())
        return false;

    // A row that is editing gets its Tab handled by its own editor, so the page stays out of it.
    if (std::any_of (rows.begin(), rows.end(), [] (const auto& row)
                     { return row->isEditing(); }))
        return false;

    for (auto& row : rows)
    {
        if (row->isRenamable())
        {
            row->openEditor();
            return true;
        }
    }

    // Tab is consumed even when no row is renamable, so it never moves the focus off the page.
    return true;
}

//==============================================================================
juce::File RenameSamples::getProposedSaveFile() const
{
    auto name = processor.getProgramName (0).trim();

    // A blank or all-space patch name gives "Untitled.cassette".
    if (name.isEmpty())
        name = "Untitled";

    return FileDialog::getCassetteSaveFolder (processor).getChildFile (name + ".cassette");
}

void RenameSamples::buttonClicked (juce::Button* button)
{
    if (button == &cancelButton)
    {
        // Refreshing closes any open editor without committing its text. Closing the page then
        // hides it, and that puts the remembered names back.
        refreshRows();
        fileDialog.close();
        processor.closeModalPage (VornakiteAudioProcessor::cassetteSavePage);
        return;
    }

    // A name the cassette cannot store stops the save where it can be corrected.
    SampleRow* refused = nullptr;

    // Every row is committed, not just those before the first refusal. Only the first row that
    // refuses is remembered and shown.
    for (auto& row : rows)
        if (!row->commitEdit() && refused == nullptr)
            refused = row.get();

    if (refused != nullptr)
    {
        refused->showRefusal();
        return;
    }

    if (showSaveDialog)
        showSaveDialog (getProposedSaveFile());
    else
        launchSaveChooser (getProposedSaveFile());
}

void RenameSamples::launchSaveChooser (const juce::File& proposed)
{
    // The dialog asks before it replaces a file: a cassette is never overwritten unseen.
    FileDialog::Request request;
    request.title = "Save cassette";
    request.start = proposed;
    request.patterns = "*.cassette";
    request.flags = juce::FileBrowserComponent::saveMode | juce::FileBrowserComponent::canSelectFiles | juce::FileBrowserComponent::warnAboutOverwriting;
    request.makeFolder = true; // the first save proposes the cassettes folder before it exists

    fileDialog.open (*this, request, [this] (const juce::File& file)
                     {
                         // An empty File means the chooser returned no file, and nothing is saved.
                         if (file != juce::File())
                             handleSaveResult (file); });
}

void RenameSamples::handleSaveResult (const juce::File& file)
{
    if (processor.saveCassette (file))
    {
        // A picture never costs the save; the musician hears why it went without it.
        if (const auto leftOut = processor.getCassetteArtworkLeftOut(); leftOut.isNotEmpty())
        {
            AlertPresenter::Alert notice;
            notice.icon = juce::MessageBoxIconType::InfoIcon;
            notice.title = "Cassette saved without its artwork";
            // The first character is upper-cased and a full stop is added, so the processor's
            // phrase reads as a sentence.
            notice.message = leftOut.substring (0, 1).toUpperCase() + leftOut.substring (1) + ".";
            alerts->present (notice, nullptr);
        }

        // Closing the page hides it, which restores the remembered names. Capturing the saved
        // names first makes that restore keep them.
        captureNameOverrides();
        closeAfterSave();
        return;
    }

    AlertPresenter::Alert failure;
    failure.icon = juce::MessageBoxIconType::WarningIcon;
    failure.title = "Failed to save cassette";
    failure.message = "Something went wrong trying to save your cassette, please check file names and samples.";
    alerts->present (failure, nullptr);
}

void RenameSamples::closeAfterSave()
{
    fileDialog.close();
    processor.closeModalPage (VornakiteAudioProcessor::cassetteSavePage);
}
