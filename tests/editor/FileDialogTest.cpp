#include "editor/FileDialogTestSupport.h"

using namespace file_dialog_test;

TEST_F (FileDialogTest, EachDialogBelongsToTheWindowAndOpensInTheFolderTheMusicianExpects)
{
    const auto cassettes = DataFolders::getCassettesFolder();
    const auto kickFolder = files.getChildFile ("a");
    const auto goneFolder = files.getChildFile ("gone");
    const auto tapes = files.getChildFile ("tapes");

    struct Case
    {
        const char* step;   // what changed before the dialog opened
        const char* dialog; // Browse, Find, LOAD or SAVE
        int track;
        std::function<void()> before;
        std::function<juce::File()> expected;
    };

    const auto nothing = [] {};

    const Case cases[] = {
        // A new instance: no folder remembered, no music folder: home.
        {"new instance", "Browse", 1, nothing, [&]
         { return homeFolder(); }},
        {"new instance", "Find", 1, nothing, [&]
         { return homeFolder(); }},
        {"new instance", "LOAD", 0, nothing, [&]
         { return homeFolder(); }},
        // With a music folder it comes before home, and the cassettes folder before both.
        {"music folder made", "Browse", 1, [&]
         { musicFolder().createDirectory(); },
         [&]
         { return musicFolder(); }},
        {"music folder made", "LOAD", 0, nothing, [&]
         { return musicFolder(); }},
        {"cassettes folder exists", "LOAD", 0, [&]
         { cassettes.createDirectory(); },
         [&]
         { return cassettes; }},
        // A sample loaded on track 2: its folder, and the last sample folder for the empty track 1.
        {"kick on track 2", "Browse", 2, [&]
         { ASSERT_TRUE (loadAndWait (*processor, 2, fileLocation (writeSine (kickFolder.getChildFile ("kick.wav"), 441.0, 0.2)))); },
         [&]
         { return kickFolder; }},
        {"kick on track 2", "Browse", 1, nothing, [&]
         { return kickFolder; }},
        // A missing sample whose folder is gone: the last sample folder; once the folder is back, there.
        {"snare missing", "Find", 3, [&]
         {
             processor->setSampleLocation (3, SampleLocation (SampleLocation::file, {}, goneFolder.getChildFile ("snare.wav").getFullPathName()), false);
             ASSERT_TRUE (waitForTrack (*processor, 3)); },
         [&]
         { return kickFolder; }},
        {"snare missing", "Browse", 3, nothing, [&]
         { return kickFolder; }},
        {"snare's folder back", "Find", 3, [&]
         { goneFolder.createDirectory(); },
         [&]
         { return goneFolder; }},
        // A saved cassette: LOAD in the last cassette folder.
        {"cassette saved", "LOAD", 0, [&]
         {
             processor->removeSample (3); // a missing sample cannot be stored
             ASSERT_TRUE (waitForTrack (*processor, 3));
             tapes.createDirectory();
             ASSERT_TRUE (processor->saveCassette (tapes.getChildFile ("Mine.cassette"))); },
         [&]
         { return tapes; }},
        // Its folder removed: back to the cassettes folder.
        {"cassette folder removed", "LOAD", 0, [&]
         { tapes.deleteRecursively(); },
         [&]
         { return cassettes; }},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.step) + ": " + c.dialog + (c.track > 0 ? " track " + juce::String (c.track) : juce::String()));
        c.before();
        const auto dialog = open (c.dialog, c.track);
        const auto folder = dialog.request.start;

        EXPECT_EQ (dialog.parent, editor.get()); // the window, never a page
        EXPECT_EQ (folder, c.expected());
        EXPECT_TRUE (folder.isDirectory());
        EXPECT_NE (folder, juce::File::getCurrentWorkingDirectory());
        EXPECT_NE (folder, juce::File ("/"));

        if (dialog.answer)
            dialog.answer ({}); // dismissed
    }
}

TEST_F (FileDialogTest, SaveProposesTheCurrentCassetteFolderThenTheLastThenTheCassettesFolder)
{
    const auto cassettes = DataFolders::getCassettesFolder();
    const auto mine = files.getChildFile ("mine");
    const auto other = files.getChildFile ("other");

    // A load that fails still makes its folder the last cassette folder.
    const auto tryBrokenCassetteInOther = [&]
    {
        other.createDirectory();
        ASSERT_TRUE (other.getChildFile ("Broken.cassette").replaceWithText ("no archive"));
        EXPECT_EQ (processor->loadCassette (other.getChildFile ("Broken.cassette")).status, LoadResult::invalid);
    };

    struct Case
    {
        const char* step; // what changed before SAVE was pressed
        std::function<void()> before;
        juce::File expected;
    };

    const Case cases[] = {
        // Neither: the cassettes folder, proposed before it exists.
        {"new instance", [] {}, cassettes},
        {"music folder made", [&]
         { musicFolder().createDirectory(); },
         cassettes},
        // The current cassette's folder comes first, the last visited one after it.
        {"cassette saved in mine", [&]
         {
             mine.createDirectory();
             ASSERT_TRUE (processor->saveCassette (mine.getChildFile ("Mine.cassette"))); },
         mine},
        {"broken cassette tried in other", tryBrokenCassetteInOther, mine},
        {"new cassette", [&]
         { processor->newCassette(); },
         other},
        {"cassette loaded from mine", [&]
         { ASSERT_EQ (processor->loadCassette (mine.getChildFile ("Mine.cassette")).status, LoadResult::loaded); },
         mine},
        {"broken cassette tried in other, mine removed", [&]
         {
             tryBrokenCassetteInOther();
             mine.deleteRecursively(); },
         other},
        {"other removed too", [&]
         { other.deleteRecursively(); },
         cassettes},
    };

    Shown dialog;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.step);
        c.before();
        processor->showModalPage (VornakiteAudioProcessor::cassetteSavePage);
        dialog = open ("SAVE");

        EXPECT_EQ (dialog.parent, editor.get());
        EXPECT_EQ (dialog.request.start.getParentDirectory(), c.expected);
        ASSERT_TRUE (dialog.answer);

        if (&c == &cases[std::size (cases) - 1])
            break; // answered below

        dialog.answer ({}); // dismissed
        processor->closeModalPage (VornakiteAudioProcessor::cassetteSavePage);

        // A dismissed dialog leaves no empty cassettes folder behind.
        EXPECT_FALSE (cassettes.exists());
    }

    // Made for the dialog; the first cassette saved there keeps it.
    ASSERT_TRUE (cassettes.isDirectory());
    dialog.answer (dialog.request.start);
    EXPECT_TRUE (dialog.request.start.existsAsFile());
    EXPECT_EQ (dialog.request.start.getParentDirectory(), cassettes);
    EXPECT_FALSE (savePage().isVisible());
    EXPECT_EQ (processor->loadCassette (dialog.request.start).status, LoadResult::loaded);
}

TEST_F (FileDialogTest, TheFirstSaveOpensInTheCassettesFolderWithADesktopDialogAndLeavesNoEmptyFolderBehind)
{
    // A stand-in for zenity or kdialog: like them it opens home when the
    // folder it is given does not exist, and answers with a file in the
    // folder it opened in (or elsewhere, or not at all).
    juce::File openedIn;
    FileDialog::Callback answer;
    launcher.reset(); // before its replacement, which would otherwise be undone
    launcher = std::make_unique<FileDialog::ScopedLauncher> ([&] (const FileDialog::Request& r, juce::Component&, FileDialog::Callback a)
                                                             {
                                                                 const auto folder = r.start.getParentDirectory();
                                                                 openedIn = folder.isDirectory() ? folder : homeFolder();
                                                                 answer = std::move (a); });

    const auto cassettes = DataFolders::getCassettesFolder();
    const auto elsewhere = files.getChildFile ("elsewhere");
    ASSERT_FALSE (musicFolder().exists());

    enum class Ending
    {
        dismissed,
        savedElsewhere,
        saveFailed,
        editorClosed,
        savedThere
    };

    struct Case
    {
        const char* what;
        Ending ending;
        bool folderStays;
    };

    const Case cases[] = {
        {"dismissed", Ending::dismissed, false},
        {"saved in another folder", Ending::savedElsewhere, false},
        {"saved under a name that is empty once made legal", Ending::saveFailed, false},
        {"the editor closed while the dialog shows", Ending::editorClosed, false},
        {"saved in the folder offered", Ending::savedThere, true},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        processor->newCassette();
        elsewhere.deleteRecursively();
        answer = nullptr;

        if (editor == nullptr)
            editor.reset (dynamic_cast<VornakiteAudioProcessorEditor*> (processor->createEditor()));

        processor->showModalPage (VornakiteAudioProcessor::cassetteSavePage);
        savePage().getSaveButton().triggerClick();
        ASSERT_TRUE (testing_support::pumpUntil ([&]
                                                 { return answer != nullptr; }));

        // The desktop's dialog opens in the cassettes folder, not home.
        EXPECT_EQ (openedIn, cassettes);

        switch (c.ending)
        {
            case Ending::dismissed:
                answer ({});
                break;
            case Ending::savedElsewhere:
                ASSERT_TRUE (elsewhere.createDirectory().wasOk());
                answer (elsewhere.getChildFile ("Mine.cassette"));
                EXPECT_TRUE (elsewhere.getChildFile ("Mine.cassette").existsAsFile());
                EXPECT_EQ (processor->getLastCassetteFolder(), elsewhere);
                break;
            case Ending::saveFailed:
                answer (openedIn.getChildFile ("?.cassette"));
                break;
            case Ending::editorClosed:
                editor.reset();
                answer ({}); // too late: nobody listens
                break;
            case Ending::savedThere:
                answer (openedIn.getChildFile ("Untitled.cassette"));
                EXPECT_TRUE (cassettes.getChildFile ("Untitled.cassette").existsAsFile());
                EXPECT_EQ (processor->getLastCassetteFolder(), cassettes);
                break;
        }

        // Dismissed alerts and pages do not matter here; the folders do.
        if (editor != nullptr)
            processor->closeModalPage (VornakiteAudioProcessor::cassetteSavePage);

        EXPECT_EQ (cassettes.isDirectory(), c.folderStays);

        // The folders above it that the dialog made go with it.
        EXPECT_EQ (musicFolder().exists(), c.folderStays);
    }
}

TEST_F (FileDialogTest, TheFindDialogLiesWhollyInsideTheWindowWithItsTitleAndButtons)
{
    launcher.reset(); // the real dialog this time
    FileDialog::ScopedNativeDialogs frameworkBox (false);
    editor->setBounds (0, 0, 950, 679);

    processor->setSampleLocation (1, SampleLocation (SampleLocation::file, {}, files.getChildFile ("gone/kick.wav").getFullPathName()), false);
    ASSERT_TRUE (waitForTrack (*processor, 1));
    processor->showModalPage (VornakiteAudioProcessor::missingSamplesPage);
    auto& page = missingPage();
    page.openFindChooser ("Find 1");

    auto* box = page.getFileDialog().getDialogBox();
    ASSERT_NE (box, nullptr);
    EXPECT_EQ (box->getParentComponent(), editor.get());
    EXPECT_TRUE (box->isVisible());
    EXPECT_EQ (box->getName(), "Find missing sample");
    EXPECT_TRUE (editor->getLocalBounds().contains (box->getBounds())) << box->getBounds().toString();
    EXPECT_GE (box->getWidth(), 300);
    EXPECT_GE (box->getHeight(), 300);

    // Open and Cancel are there, whole, inside the window.
    juce::StringArray buttons;
    std::function<void (juce::Component&)> visit = [&] (juce::Component& c)
    {
        for (auto* child : c.getChildren())
        {
            if (auto* button = dynamic_cast<juce::TextButton*> (child); button != nullptr && button->isVisible())
            {
                const auto inWindow = editor->getLocalArea (button, button->getLocalBounds());
                EXPECT_TRUE (editor->getLocalBounds().contains (inWindow)) << button->getButtonText() << " " << inWindow.toString();
                EXPECT_FALSE (inWindow.isEmpty()) << button->getButtonText();
                buttons.add (button->getButtonText());
            }

            visit (*child);
        }
    };
    visit (*box);
    EXPECT_TRUE (buttons.contains ("Open")) << buttons.joinIntoString (", ");
    EXPECT_TRUE (buttons.contains ("Cancel")) << buttons.joinIntoString (", ");

    page.getFileDialog().close();
    EXPECT_EQ (page.getFileDialog().getDialogBox(), nullptr);
    EXPECT_FALSE (editor->getChildren().contains (box));
}

TEST_F (FileDialogTest, OneReturnOpensATypedPath)
{
    launcher.reset();
    FileDialog::ScopedNativeDialogs frameworkBox (false);
    editor->setBounds (0, 0, 950, 679);
    const auto sample = writeSine (files.getChildFile ("typed/one.wav"), 441.0, 0.1);

    struct Case
    {
        int flags;
        juce::File typed;
        bool opens; // at the first Return
    };

    const auto open = juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles;
    const auto save = juce::FileBrowserComponent::saveMode | juce::FileBrowserComponent::canSelectFiles;
    const Case cases[] = {
        {open, sample, true},
        {open, files.getChildFile ("typed/none.wav"), false}, // nothing there to open
        {open, files.getChildFile ("typed"), false},          // a folder: the dialog goes there
        {save, files.getChildFile ("typed/new.cassette"), true},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.typed.getFullPathName());
        FileDialog dialog;
        std::optional<juce::File> result;
        dialog.open (area(), {"Typed", homeFolder(), "*", c.flags}, [&] (const juce::File& f)
                     { result = f; });

        auto* box = dialog.getDialogBox();
        ASSERT_NE (box, nullptr);
        juce::TextEditor* nameBox = nullptr;
        std::function<void (juce::Component&)> find = [&] (juce::Component& comp)
        {
            for (auto* child : comp.getChildren())
            {
                // The file name box is the text box directly inside the browser.
                if (dynamic_cast<juce::FileBrowserComponent*> (&comp) != nullptr && dynamic_cast<juce::TextEditor*> (child) != nullptr)
                    nameBox = dynamic_cast<juce::TextEditor*> (child);

                find (*child);
            }
        };
        find (*box);
        ASSERT_NE (nameBox, nullptr);

        nameBox->setText (c.typed.getFullPathName());
        nameBox->keyPressed (juce::KeyPress (juce::KeyPress::returnKey));

        if (c.opens)
        {
            ASSERT_TRUE (testing_support::pumpUntil ([&]
                                                     { return result.has_value(); }));
            EXPECT_EQ (*result, c.typed);
            EXPECT_EQ (dialog.getDialogBox(), nullptr); // the box has left the window
        }
        else
        {
            testing_support::runMessageLoop (50);
            EXPECT_FALSE (result.has_value());
            EXPECT_NE (dialog.getDialogBox(), nullptr);
        }
    }
}
