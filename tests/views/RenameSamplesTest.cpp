/*
 * Tests the save page that renames samples before a cassette is written. The fixture loads tracks
 * 1 and 2 from sine files, gives track 3 a pack sample and leaves track 4 empty. It then builds a
 * real MainArea and opens the page as the menu bar's Save does. Alerts go to a presenter that only
 * records them, and the save dialog is replaced by a hook that records the proposed file. Helpers
 * press buttons with a direct mouse down and up, type into a row's editor, then pump the message
 * loop. Cassettes are checked by listing the archive through python3's zipfile.
 */
#include "core/PatchTestSupport.h"

#include "editor/EditorTestSupport.h"
#include "editor/MainArea.h"
#include "views/RenameSamples.h"
#include "widgets/EditorDefaultLookAndFeel.h"
#include "widgets/GUIAssets.h"

using namespace patch_test;

namespace
{
    // Keeps every alert it is given and never answers it, so a test can read the title, message
    // and icon of each box the page raised, in order.
    struct RenameAnsweringPresenter : AlertPresenter
    {
        // The answer callback is dropped: no box is ever answered, and a refused rename must leave
        // its editor open without waiting on a reply.
        void present (const Alert& alert, Answer) override { asked.push_back (alert); }
        std::vector<Alert> asked;
    };

    /** What python's zipfile lists in an archive. */
    juce::StringArray listWithPython (const juce::File& archive)
    {
        juce::ChildProcess python;

        // The script prints the archive's namelist one entry per line, with the archive's path as
        // its only argument; if python3 cannot be started the list is empty, so every contains
        // check then fails.
        if (!python.start (juce::StringArray{"python3", "-c", "import zipfile,sys\nprint('\\n'.join(zipfile.ZipFile(sys.argv[1]).namelist()))", archive.getFullPathName()}))
            return {};

        // The output is read before the wait; trimming drops the final newline, so the list has no
        // empty last entry.
        auto lines = juce::StringArray::fromLines (python.readAllProcessOutput().trim());
        // Waits at most 10000 ms for the process to end; the lines already read are returned
        // either way.
        python.waitForProcessToFinish (10000);
        return lines;
    }

    /** The real main area with the save page shown as the menu bar's Save does.
        Tracks 1 and 2 hold files, 3 a pack sample, 4 nothing. */
    struct RenameSamplesTest : PatchFixture
    {
        EditorDefaultLookAndFeel::Scope fonts;
        GUIAssets::ScopedArchiveOverride archive{juce::File (DRAVOLUNE_RESOURCE_ARCHIVE)};
        std::unique_ptr<MainArea> area;
        // Points into the component tree owned by area; it stays null until SetUp finds the page.
        RenameSamples* page = nullptr;
        RenameAnsweringPresenter presenter;
        // Set only by the replaced save dialog; save() clears it first, so a SAVE that stops
        // before the dialog leaves it without a value.
        std::optional<juce::File> proposed;

        void SetUp() override
        {
            // The base fixture runs first, so processor and files exist before any track is
            // loaded.
            PatchFixture::SetUp();
            auto& p = *processor;
            // The two sines differ in pitch and length, so the files are distinct samples with
            // distinct names.
            ASSERT_TRUE (loadAndWait (p, 1, fileLocation (writeSine (files.getChildFile ("a/kick.wav"), 441.0, 1.0))));
            ASSERT_TRUE (loadAndWait (p, 2, fileLocation (writeSine (files.getChildFile ("b/snare.wav"), 882.0, 0.5))));
            p.setSampleLocation (3, SampleLocation (SampleLocation::pack, "Drum Kit", "Kits/Pad.wav"), false);
            // The pack location is set without a load helper, so the test waits for track 3 to
            // settle before the rows are built.
            ASSERT_TRUE (waitForTrack (p, 3));

            // The area is built only after all four tracks hold their samples, so the page's rows
            // start from those names.
            area = std::make_unique<MainArea> (p, p.getParameterTree());
            // Looks the page up by component name; dynamic_cast yields null if that child is not a
            // RenameSamples, which the next line stops on.
            page = dynamic_cast<RenameSamples*> (area->findChild ("RenameSamples"));
            ASSERT_NE (page, nullptr);
            // Both hooks are replaced before open(), so no real message box or file chooser is
            // ever shown.
            page->alerts = &presenter;
            // The dialog only records the file it would propose; save() then hands a result to
            // handleSaveResult itself.
            page->showSaveDialog = [this] (const juce::File& f)
            { proposed = f; };
            open();
        }

        void TearDown() override
        {
            // The editor goes before the base TearDown, so no component is left pointing at a
            // processor that is being destroyed.
            area.reset();
            PatchFixture::TearDown();
        }

        void open()
        {
            // Opens the page through the processor's modal page, as the menu's Save does.
            // refreshRows then reads the tracks' names again, which matters when open() is called
            // again after a cancel or a save.
            processor->showModalPage (VornakiteAudioProcessor::cassetteSavePage);
            ASSERT_TRUE (page->isVisible());
            page->refreshRows();
        }

        SampleRow& row (int n) { return *page->getRow (n); }
        juce::String nameOf (int track) { return processor->getTrack (track).getDisplayName(); }

        void click (juce::Component& button)
        {
            // Events go straight to the button at its centre, a down then an up, without the
            // desktop's mouse queue.
            const auto centre = button.getLocalBounds().getCentre().toFloat();
            button.mouseDown (editor_testing::mouseAt (button, centre));
            button.mouseUp (editor_testing::mouseAt (button, centre));
        }

        /** Types into the open editor of a row and presses a key there. */
        void type (int track, const juce::String& text, const juce::KeyPress& key)
        {
            auto* editor = row (track).getEditor();
            ASSERT_NE (editor, nullptr) << track;
            // The true argument sends the change notification, then the key goes to the editor;
            // the 20 ms message loop lets any handlers queued by the key run before the test
            // checks.
            editor->setText (text, true);
            editor->keyPressed (key);
            testing_support::runMessageLoop (20);
        }

        void rename (int track, const juce::String& text)
        {
            // Rename opens the row's editor; Return then asks the page to apply the typed name.
            click (row (track).getRenameButton());
            type (track, text, juce::KeyPress (juce::KeyPress::returnKey));
        }

        /** SAVE, with the dialog answered by `file`. */
        void save (const juce::File& file)
        {
            proposed.reset();
            click (page->getSaveButton());
            // Fails here if SAVE stopped before the dialog, for example on a refused name in an
            // open editor.
            ASSERT_TRUE (proposed.has_value());
            page->handleSaveResult (file);
        }

        // Returns the first of rows 1 to 4 with an open editor, or 0 when none is open.
        int editingRow()
        {
            for (int n = 1; n <= 4; ++n)
                if (row (n).isEditing())
                    return n;
            return 0;
        }
    };
} // namespace

TEST_F (RenameSamplesTest, RowsNameTheirSamplesAndOnlyFileAndCassetteSamplesRename)
{
    struct Case
    {
        int track;
        juce::String text;
        bool renamable;
    };
    // The pack row's label joins the sample's name with the pack's name; only file-backed rows
    // offer Rename.
    const Case cases[] = {
        {1, "kick", true},
        {2, "snare", true},
        {3, juce::String::fromUTF8 ("Pad   -- From Dravopack `Drum Kit\xc2\xb4"), false},
        {4, "", false},
    };

    for (const auto& c : cases)
    {
        EXPECT_EQ (row (c.track).getLabel().getText(), c.text) << c.track;
        EXPECT_EQ (row (c.track).isRenamable(), c.renamable) << c.track;
        EXPECT_EQ (row (c.track).getRenameButton().isVisible(), c.renamable) << c.track;
        // Rows are 30 px apart from y 125, so track 3 lies at (350, 185) and track 4 at (350,
        // 215), each 540 by 20.
        EXPECT_EQ (row (c.track).getBounds(), juce::Rectangle<int> (350, 125 + 30 * (c.track - 1), 540, 20));
    }

    EXPECT_EQ (row (1).getRenameButton().getBounds(), juce::Rectangle<int> (460, 0, 80, 20));
    EXPECT_EQ (row (1).getLabel().getBounds(), juce::Rectangle<int> (4, 0, 452, 20));
    EXPECT_EQ (page->getSaveButton().getBounds(), juce::Rectangle<int> (810, 320, 80, 30));

    // A click on a pack row's name opens nothing.
    row (3).mouseDown (editor_testing::mouseAt (row (3), {20.0f, 10.0f}));
    // A press on a row that cannot rename must not open an editor.
    EXPECT_FALSE (row (3).isEditing());
}

TEST_F (RenameSamplesTest, ReturnRenamesCancelRestoresAndAnIllegalNameStaysInTheEditor)
{
    rename (1, "Kick 2");
    EXPECT_FALSE (row (1).isEditing());
    EXPECT_EQ (nameOf (1), "Kick 2");
    EXPECT_EQ (row (1).getLabel().getText(), "Kick 2");

    // Cancel undoes this visit's renames: track 1 is "kick" again though the rename was applied.
    click (page->getCancelButton());
    EXPECT_FALSE (page->isVisible());
    EXPECT_EQ (nameOf (1), "kick");

    open();
    // ':' is refused, so the editor stays open with the typed text and the track keeps its name.
    rename (2, "a:b");
    ASSERT_TRUE (row (2).isEditing());
    EXPECT_EQ (row (2).getEditor()->getText(), "a:b");
    EXPECT_EQ (nameOf (2), "snare");

    // Escape closes the editor and shows the track's name again.
    type (2, "a:b", juce::KeyPress (juce::KeyPress::escapeKey));
    EXPECT_FALSE (row (2).isEditing());
    EXPECT_EQ (row (2).getLabel().getText(), "snare");

    // An empty name keeps the old one.
    rename (2, "");
    EXPECT_FALSE (row (2).isEditing());
    EXPECT_EQ (nameOf (2), "snare");
}

TEST_F (RenameSamplesTest, ARefusedNameSaysWhyAndStaysInTheEditor)
{
    // One character past the 128 allowed; the 128-character case below is accepted.
    const juce::String longName = juce::String::repeatedString ("a", 129);

    struct Case
    {
        juce::String name;
        juce::String message; // empty: the name is taken
    };

    // Each broken rule gives its own line, the separator line before the length line, and the
    // forbidden characters are listed in the order they first appear in the name.
    const Case cases[] = {
        {"../Kick", "Sample names cannot contain '/', please choose another name."},
        {"Kick:2", "Sample names cannot contain ':', please choose another name."},
        {"a\\b/c\\d", "Sample names cannot contain '\\' or '/', please choose another name."},
        {"\"Hit\" #1 @ 120?", "Sample names cannot contain '\"', '#', '@' or '?', please choose another name."},
        {"<>*^|;,", "Sample names cannot contain '<', '>', '*', '^', '|', ';' or ',', please choose another name."},
        {longName, "Sample names can be at most 128 characters long, please choose a shorter name."},
        {longName + "/", "Sample names cannot contain '/', please choose another name.\nSample names can be at most 128 characters long, please choose a shorter name."},
        {juce::String::repeatedString ("a", 128), ""},
        {"..", ""},
        {"Snare (dry) - take 2.final", ""},
    };

    for (const auto& c : cases)
    {
        presenter.asked.clear();
        rename (1, c.name);

        // An empty message marks a name that must be taken at once, without any box.
        if (c.message.isEmpty())
        {
            EXPECT_TRUE (presenter.asked.empty()) << c.name;
            EXPECT_FALSE (row (1).isEditing()) << c.name;
            EXPECT_EQ (nameOf (1), c.name);
            continue;
        }

        ASSERT_EQ (presenter.asked.size(), 1u) << c.name;
        EXPECT_EQ (presenter.asked[0].title, "Cannot rename sample");
        EXPECT_EQ (presenter.asked[0].message, c.message) << c.name;
        EXPECT_EQ (presenter.asked[0].icon, juce::MessageBoxIconType::WarningIcon);
        ASSERT_TRUE (row (1).isEditing()) << c.name;
        EXPECT_EQ (row (1).getEditor()->getText(), c.name);
        EXPECT_NE (nameOf (1), c.name);
        // Escape closes the editor, so the next case's rename starts from a closed row.
        type (1, c.name, juce::KeyPress (juce::KeyPress::escapeKey));
    }
}

TEST_F (RenameSamplesTest, ARefusedNameIsKeptThroughTabFocusLossAndSave)
{
    // Tab stays on the row and says why.
    click (row (1).getRenameButton());
    type (1, "../Kick", juce::KeyPress (juce::KeyPress::tabKey));
    // The alert is awaited by pumping, since Tab may raise it after the key returns.
    ASSERT_TRUE (editor_testing::pumpUntil ([&]
                                            { return !presenter.asked.empty(); }));
    EXPECT_EQ (presenter.asked.back().message, "Sample names cannot contain '/', please choose another name.");
    EXPECT_EQ (editingRow(), 1);
    EXPECT_EQ (row (1).getEditor()->getText(), "../Kick");
    EXPECT_EQ (nameOf (1), "kick");

    // Leaving the field keeps the name in it, unapplied, without a box; a good name leaving its field is taken.
    presenter.asked.clear();
    click (row (2).getRenameButton());
    row (2).getEditor()->setText ("Snare Top", true);

    // Both editors lose focus at once: the refused one stays open with its text, the good one is
    // applied and closed.
    for (int n : {1, 2})
        row (n).getEditor()->focusLost (juce::Component::focusChangedDirectly);

    testing_support::runMessageLoop (20);
    EXPECT_TRUE (presenter.asked.empty());
    ASSERT_TRUE (row (1).isEditing());
    EXPECT_EQ (row (1).getEditor()->getText(), "../Kick");
    EXPECT_FALSE (row (2).isEditing());
    EXPECT_EQ (nameOf (2), "Snare Top");

    // SAVE stops before the dialog and says why; the other rows' edits are applied.
    click (row (2).getRenameButton());
    row (2).getEditor()->setText ("Snare Bottom", true);
    proposed.reset();
    // With row 1 still refused, SAVE raises one box and proposes no file, but row 2's open edit is
    // applied first.
    click (page->getSaveButton());
    EXPECT_FALSE (proposed.has_value());
    ASSERT_EQ (presenter.asked.size(), 1u);
    EXPECT_EQ (presenter.asked[0].title, "Cannot rename sample");
    ASSERT_TRUE (row (1).isEditing());
    EXPECT_EQ (row (1).getEditor()->getText(), "../Kick");
    EXPECT_EQ (nameOf (2), "Snare Bottom");
    EXPECT_TRUE (page->isVisible());

    // Corrected, the same SAVE goes ahead with the new name.
    row (1).getEditor()->setText ("Kick", true);
    // Once row 1 holds a legal name, the same SAVE goes through and stores the sample under that
    // name.
    save (files.getChildFile ("Fixed.cassette"));
    EXPECT_EQ (nameOf (1), "Kick");
    EXPECT_TRUE (listWithPython (files.getChildFile ("Fixed.cassette")).contains ("Samples/Kick.wav"));
}

TEST_F (RenameSamplesTest, TabMovesBetweenTheRenamableRows)
{
    // No editor open: Tab starts with the first renamable row.
    EXPECT_TRUE (page->keyPressed (juce::KeyPress (juce::KeyPress::tabKey)));
    EXPECT_EQ (editingRow(), 1);

    struct Step
    {
        juce::ModifierKeys mods;
        int expected;
    };
    // Only rows 1 and 2 rename, so each step wraps between them, forward and with Shift backwards,
    // skipping rows 3 and 4.
    const Step steps[] = {
        {{}, 2},                                // forward
        {{}, 1},                                // past the pack and empty rows, round to the first
        {juce::ModifierKeys::shiftModifier, 2}, // backwards wraps too
        {juce::ModifierKeys::shiftModifier, 1},
    };

    for (const auto& s : steps)
    {
        const int from = editingRow();
        // The key goes to the open editor with the step's modifiers; the move is awaited since the
        // next editor opens asynchronously.
        row (from).getEditor()->keyPressed (juce::KeyPress (juce::KeyPress::tabKey, s.mods, 0));
        ASSERT_TRUE (editor_testing::pumpUntil ([&]
                                                { return editingRow() == s.expected; }))
            << from;
    }

    // With an editor open the page leaves Tab to it; what was typed is kept on the way.
    EXPECT_FALSE (page->keyPressed (juce::KeyPress (juce::KeyPress::tabKey)));
    row (1).getEditor()->setText ("Moved", true);
    // Tab applies "Moved" before moving on to row 2.
    row (1).getEditor()->keyPressed (juce::KeyPress (juce::KeyPress::tabKey));
    ASSERT_TRUE (editor_testing::pumpUntil ([&]
                                            { return editingRow() == 2; }));
    EXPECT_EQ (nameOf (1), "Moved");
}

TEST_F (RenameSamplesTest, SaveStoresTheRenamedSampleAndKeepsTheName)
{
    EXPECT_EQ (proposed, std::nullopt);
    click (row (1).getRenameButton());
    // The rename is never confirmed; SAVE must apply it before writing.
    row (1).getEditor()->setText ("Kick 2", true); // still in the editor when SAVE is pressed

    const auto cassette = files.getChildFile ("Mine.cassette");
    save (cassette);
    // The dialog's first proposal is Untitled.cassette, since the patch has not been saved yet.
    EXPECT_EQ (proposed->getFileName(), "Untitled.cassette");
    EXPECT_TRUE (presenter.asked.empty());
    EXPECT_FALSE (page->isVisible());
    EXPECT_EQ (nameOf (1), "Kick 2");

    const auto names = listWithPython (cassette);
    EXPECT_TRUE (names.contains ("Samples/Kick 2.wav")) << names.joinIntoString (",");
    EXPECT_TRUE (names.contains ("Patch.dravo")) << names.joinIntoString (",");

    // Saving again over the cassette the samples now come from.
    for (int t : {1, 2})
        ASSERT_TRUE (waitForTrack (*processor, t));

    open();
    rename (2, "Snare Top");
    // Saving over the cassette the samples now come from must keep both stored samples readable.
    save (*proposed);
    // On a second save the dialog proposes the cassette saved last.
    EXPECT_EQ (proposed->getFullPathName(), cassette.getFullPathName());
    EXPECT_TRUE (presenter.asked.empty());
    EXPECT_TRUE (listWithPython (cassette).contains ("Samples/Snare Top.wav"));
    EXPECT_TRUE (listWithPython (cassette).contains ("Samples/Kick 2.wav"));

    for (int t : {1, 2})
    {
        ASSERT_TRUE (waitForTrack (*processor, t));
        EXPECT_FALSE (processor->getTrack (t).isSampleMissing()) << t;
    }
}

TEST_F (RenameSamplesTest, AFailedSaveShowsTheMessageAndKeepsThePageAndNames)
{
    rename (1, "Renamed");
    // A result whose name is "?.cassette" makes the save fail; the page stays open and the applied
    // rename is kept.
    page->handleSaveResult (files.getChildFile ("?.cassette"));

    ASSERT_EQ (presenter.asked.size(), 1u);
    EXPECT_EQ (presenter.asked[0].title, "Failed to save cassette");
    EXPECT_EQ (presenter.asked[0].message, "Something went wrong trying to save your cassette, please check file names and samples.");
    EXPECT_TRUE (page->isVisible());
    EXPECT_EQ (nameOf (1), "Renamed");
}

TEST_F (RenameSamplesTest, ASaveWithoutItsPictureSaysWhyInOneLineAndAKeptPictureSaysNothing)
{
    // GIF bytes under a PNG name: the cassette is written without them.
    const auto gif = files.getChildFile ("art/Cover.png");
    ASSERT_TRUE (gif.getParentDirectory().createDirectory());
    // The bytes start like a GIF while the name says PNG, so the picture is left out of the
    // cassette and a box says so.
    ASSERT_TRUE (gif.replaceWithText ("GIF89a\x01\x00\x01\x00"));
    processor->setArtworkLocation ("file://" + gif.getFullPathName(), false);

    const auto cassette = files.getChildFile ("out/Gif.cassette");
    ASSERT_TRUE (cassette.getParentDirectory().createDirectory());
    save (cassette);

    ASSERT_TRUE (cassette.existsAsFile());
    EXPECT_FALSE (page->isVisible());
    ASSERT_EQ (presenter.asked.size(), 1u);
    EXPECT_EQ (presenter.asked[0].title, "Cassette saved without its artwork");
    EXPECT_EQ (presenter.asked[0].message, "The picture \"Cover.png\" is no PNG or JPEG picture, or is damaged.");
    // The message is one line, with no carriage return or line feed in it.
    EXPECT_FALSE (presenter.asked[0].message.containsAnyOf ("\r\n"));

    // A built-in artwork goes with the cassette and needs no word.
    for (int t : {1, 2})
        ASSERT_TRUE (waitForTrack (*processor, t));

    presenter.asked.clear();
    processor->setArtworkLocation ("preset://4", false);
    open();
    save (files.getChildFile ("out/Preset.cassette"));
    EXPECT_TRUE (presenter.asked.empty());
}

TEST_F (RenameSamplesTest, TwoDifferentSamplesOfOneNameBothComeBackAndClosingMidRenameRestoresNames)
{
    auto& p = *processor;
    // Two different files both named Tone.wav; track 3 then takes the same file as track 1.
    ASSERT_TRUE (loadAndWait (p, 1, fileLocation (writeSine (files.getChildFile ("x/Tone.wav"), 441.0, 1.5))));
    ASSERT_TRUE (loadAndWait (p, 2, fileLocation (writeSine (files.getChildFile ("y/Tone.wav"), 882.0, 0.5))));
    ASSERT_TRUE (loadAndWait (p, 3, fileLocation (files.getChildFile ("x/Tone.wav"))));
    open();

    const auto cassette = files.getChildFile ("Tones.cassette");
    save (cassette);

    // The second sample gets the next free name; one source on two tracks is stored once.
    juce::StringArray samples;

    for (const auto& name : listWithPython (cassette))
        if (name.startsWith ("Samples/"))
            samples.add (name);

    // The second source gets the next free name, "Tone 2"; track 3's shared source is stored only
    // once.
    EXPECT_EQ (samples, juce::StringArray ({"Samples/Tone.wav", "Samples/Tone 2.wav"}));

    auto fresh = makeProcessor();
    // A fresh processor loads the cassette to show that each track finds its own sample again.
    ASSERT_EQ (fresh->loadCassette (cassette).status, LoadResult::loaded);

    for (int t : {1, 2, 3})
    {
        ASSERT_TRUE (waitForTrack (*fresh, t));
        EXPECT_FALSE (fresh->getTrack (t).isSampleMissing()) << t;
    }

    // Lengths tell the two samples apart: 1.5 s for tracks 1 and 3, 0.5 s for track 2.
    EXPECT_NEAR (fresh->getTrack (1).getSampleLengthInSeconds(), 1.5f, 0.01f);
    EXPECT_NEAR (fresh->getTrack (3).getSampleLengthInSeconds(), 1.5f, 0.01f);
    EXPECT_NEAR (fresh->getTrack (2).getSampleLengthInSeconds(), 0.5f, 0.01f);

    // The editor closes while a rename is under way: the names go back, the page closes.
    open();
    const auto before = nameOf (1);
    rename (1, "Changed");
    click (row (2).getRenameButton());
    // Destroying the area while a rename is applied and another editor is open must undo the
    // renames and take the save page away.
    area.reset();
    EXPECT_EQ (nameOf (1), before);
    EXPECT_NE (processor->getOverlayPage(), (int) VornakiteAudioProcessor::cassetteSavePage);
}
