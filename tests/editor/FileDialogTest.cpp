#include "core/PatchTestSupport.h"

#include "common/DataFolders.h"
#include "editor/EditorTestSupport.h"
#include "editor/TapeTrackPanel.h"
#include "editor/VornakiteAudioProcessorEditor.h"
#include "views/MissingSamplesComponent.h"
#include "views/RenameSamples.h"
#include "widgets/AudioFileNameDisplay.h"
#include "widgets/EditorDefaultLookAndFeel.h"
#include "widgets/FileDialog.h"
#include "widgets/GUIAssets.h"

#include <cstdlib>
#include <tuple>

#include <sys/stat.h>

using namespace patch_test;

namespace
{
    /** Sets (or, given nothing, removes) an environment variable for the object's life. */
    struct DialogVariable
    {
        DialogVariable (const char* variableName, std::optional<juce::String> value)
            : name (variableName)
        {
            if (const char* old = std::getenv (name))
                previous = juce::String (old);

            set (value);
        }

        ~DialogVariable() { set (previous); }

        DialogVariable (const DialogVariable&) = delete;
        DialogVariable& operator= (const DialogVariable&) = delete;

        void set (const std::optional<juce::String>& value) const
        {
            if (value.has_value())
                setenv (name, value->toRawUTF8(), 1);
            else
                unsetenv (name);
        }

        const char* name;
        std::optional<juce::String> previous;
    };

    /** Where the process works: the folder itself (device and inode) and its
        path, which is empty once the folder has been removed. */
    std::tuple<dev_t, ino_t, std::string> dialogTestWorkingFolder()
    {
        struct stat info = {};
        EXPECT_EQ (::stat (".", &info), 0);
        return {info.st_dev, info.st_ino, juce::File::getCurrentWorkingDirectory().getFullPathName().toStdString()};
    }

    /** The children of the test process, alive or defunct, as "pid (name) state". */
    juce::StringArray fileDialogTestChildren()
    {
        juce::StringArray children;

        for (const auto& task : juce::File ("/proc/self/task").findChildFiles (juce::File::findDirectories, false))
            for (const auto& pid : juce::StringArray::fromTokens (task.getChildFile ("children").loadFileAsString(), " \n", {}))
                if (pid.isNotEmpty())
                    children.add (juce::File ("/proc/" + pid + "/stat").loadFileAsString().upToFirstOccurrenceOf (")", true, false) + " " + juce::File ("/proc/" + pid + "/stat").loadFileAsString().fromFirstOccurrenceOf (") ", false, false).substring (0, 1));

        return children;
    }

    /** The real editor over a processor whose data folders, music folder and
        home are temporary; every dialog it opens is recorded, not shown. */
    struct FileDialogTest : PatchFixture
    {
        EditorDefaultLookAndFeel::Scope fonts;
        GUIAssets::ScopedArchiveOverride archive{juce::File (DRAVOLUNE_RESOURCE_ARCHIVE)};
        std::unique_ptr<DialogVariable> home;
        std::unique_ptr<VornakiteAudioProcessorEditor> editor;

        struct Shown
        {
            FileDialog::Request request;
            juce::Component* parent = nullptr;
            FileDialog::Callback answer;
        };
        std::vector<Shown> shown;
        std::unique_ptr<FileDialog::ScopedLauncher> launcher;

        juce::File homeFolder() const { return base.getChildFile ("home"); }
        juce::File musicFolder() const { return DataFolders::getRoots().userMusic; }

        void SetUp() override
        {
            PatchFixture::SetUp();
            homeFolder().createDirectory();
            home = std::make_unique<DialogVariable> ("HOME", homeFolder().getFullPathName());
            editor.reset (dynamic_cast<VornakiteAudioProcessorEditor*> (processor->createEditor()));
            ASSERT_NE (editor, nullptr);
            launcher = std::make_unique<FileDialog::ScopedLauncher> ([this] (const FileDialog::Request& r, juce::Component& parent, FileDialog::Callback answer)
                                                                     { shown.push_back ({r, &parent, std::move (answer)}); });
        }

        void TearDown() override
        {
            launcher.reset();
            editor.reset();
            home.reset();
            PatchFixture::TearDown();
        }

        MainArea& area() { return editor->getMainArea(); }

        AudioFileNameDisplay& nameDisplay (int track)
        {
            return dynamic_cast<TapeTrackPanel&> (*area().findChild ("trackPanel" + juce::String (track))).getNameDisplay();
        }

        MissingSamplesComponent& missingPage() { return *dynamic_cast<MissingSamplesComponent*> (area().findChild ("MissingSamplesComponent")); }
        RenameSamples& savePage() { return *dynamic_cast<RenameSamples*> (area().findChild ("RenameSamples")); }

        /** Opens one dialog the way the musician does and returns what it asked for. */
        Shown open (const juce::String& which, int track = 1)
        {
            shown.clear();

            if (which == "Browse")
                nameDisplay (track).browseSample();
            else if (which == "Find")
                missingPage().openFindChooser ("Find " + juce::String (track));
            else if (which == "LOAD")
                editor->getMenuArea().openCassetteChooser();
            else if (which == "SAVE")
                savePage().getSaveButton().triggerClick();

            testing_support::pumpUntil ([this]
                                        { return !shown.empty(); });
            EXPECT_EQ (shown.size(), 1u) << which;
            return shown.empty() ? Shown{} : shown.front();
        }
    };
} // namespace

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

TEST_F (FileDialogTest, TheHostKeepsItsWorkingFolderHoweverADesktopDialogEnds)
{
    // A stand-in zenity first on PATH: the framework's own launcher starts it
    // (moving the process into the dialog's folder on the way, as it does for
    // zenity); it notes the folder it was started in, then answers.
    launcher.reset();
    const auto bin = base.getChildFile ("bin");
    const auto zenity = bin.getChildFile ("zenity");
    const auto startedIn = base.getChildFile ("zenity-started-in");
    ASSERT_TRUE (bin.createDirectory().wasOk());
    ASSERT_TRUE (zenity.replaceWithText ("#!/bin/sh\nexit 1\n", false, false, "\n"));
    ASSERT_TRUE (zenity.setExecutePermission (true)); // for the framework's look on PATH
    const DialogVariable path ("PATH", bin.getFullPathName() + ":" + juce::SystemStats::getEnvironmentVariable ("PATH", {}));
    const DialogVariable desktop ("KDE_FULL_SESSION", std::nullopt); // zenity, never a kdialog of the machine's
    ASSERT_TRUE (juce::FileChooser::isPlatformDialogAvailable()) << "asked before the stand-in was on PATH";

    // The host's working folder; the test's own is put back at the end.
    const auto hostFolder = files.getChildFile ("host");
    struct BackToTestFolder
    {
        juce::File folder = juce::File::getCurrentWorkingDirectory();
        ~BackToTestFolder() { folder.setAsCurrentWorkingDirectory(); }
    } backToTestFolder;

    const auto cassettes = DataFolders::getCassettesFolder();
    const auto saved = cassettes.getChildFile ("Mine.cassette");
    const auto loadButton = [this]() -> HMButton&
    { return editor->getMenuArea().getButton (MenuArea::Control::load); };

    enum class Ending
    {
        answered,
        editorClosed
    };

    struct Case
    {
        const char* what;
        bool saving;         // SAVE, else LOAD
        const char* standIn; // what the stand-in does once started
        Ending ending;
        bool hostFolderRemoved; // before the dialog opens
        std::function<bool()> answered;
        bool cassettesFolderStays;
    };

    const auto loadAnswered = [&]
    { return !loadButton().isOn(); };

    const Case cases[] = {
        {"LOAD cancelled", false, "exit 1", Ending::answered, false, loadAnswered, false},
        // The cassettes folder is made for the dialog and removed after it.
        {"the first SAVE cancelled", true, "exit 1", Ending::answered, false, [&]
         { return !cassettes.exists(); },
         false},
        {"the first SAVE open as the editor closes", true, "exec sleep 60", Ending::editorClosed, false, nullptr, false},
        {"SAVE chosen", true, "echo \"$(pwd -P)/Mine.cassette\"", Ending::answered, false, [&]
         { return saved.existsAsFile() && !savePage().isVisible(); },
         true},
        {"LOAD open as the editor closes", false, "exec sleep 60", Ending::editorClosed, false, nullptr, true},
        // Left as it is, in the very folder, not moved to one that exists.
        {"LOAD cancelled while the host works in a removed folder", false, "exit 1", Ending::answered, true, loadAnswered, true},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);

        if (editor == nullptr)
            editor.reset (dynamic_cast<VornakiteAudioProcessorEditor*> (processor->createEditor()));

        ASSERT_TRUE (hostFolder.createDirectory().wasOk());
        ASSERT_TRUE (hostFolder.setAsCurrentWorkingDirectory());

        if (c.hostFolderRemoved)
        {
            ASSERT_TRUE (hostFolder.deleteFile());
        }

        const auto before = dialogTestWorkingFolder();
        ASSERT_TRUE (zenity.replaceWithText ("#!/bin/sh\npwd -P > '" + startedIn.getFullPathName() + "'\n" + c.standIn + "\n", false, false, "\n"));
        ASSERT_TRUE (zenity.setExecutePermission (true));
        ASSERT_TRUE (startedIn.deleteFile());

        const auto dialogFolder = c.saving ? FileDialog::getCassetteSaveFolder (*processor) : FileDialog::getCassetteLoadFolder (*processor);

        if (c.saving)
        {
            processor->showModalPage (VornakiteAudioProcessor::cassetteSavePage);
            savePage().getSaveButton().triggerClick();
        }
        else
        {
            editor->getMenuArea().openCassetteChooser();
            ASSERT_TRUE (loadButton().isOn());
        }

        // The dialog opens in its folder; the host stays where it was meanwhile.
        ASSERT_TRUE (testing_support::pumpUntil ([&]
                                                 { return startedIn.loadFileAsString().endsWithChar ('\n'); },
                                                 30000));
        EXPECT_EQ (startedIn.loadFileAsString().trim(), dialogFolder.getFullPathName());
        EXPECT_EQ (dialogTestWorkingFolder(), before);

        if (c.ending == Ending::editorClosed)
        {
            editor.reset(); // the dialog goes with it, and so does its process
            const auto left = fileDialogTestChildren();
            EXPECT_TRUE (left.isEmpty()) << "left alive or defunct: " << left.joinIntoString (", ");
        }
        else
            ASSERT_TRUE (testing_support::pumpUntil (c.answered, 30000));

        EXPECT_EQ (dialogTestWorkingFolder(), before);
        EXPECT_EQ (cassettes.isDirectory(), c.cassettesFolderStays);

        if (editor != nullptr)
            processor->closeModalPage (VornakiteAudioProcessor::cassetteSavePage);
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
