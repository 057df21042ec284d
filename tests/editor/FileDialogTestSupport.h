/*
 * Gives editor tests a file-dialog fixture. The real editor runs over a patch fixture with HOME
 * pointed at a temporary folder. A scoped launcher replaces every file dialog with a recorder that
 * keeps the request, its parent and its callback. A test calls open() with one of four names: it
 * clicks the matching control, pumps the message loop until a request arrives, and returns what
 * was recorded, so the test can inspect the request and call the answer itself. SetUp builds the
 * environment, the editor and then the launcher. TearDown clears modal alerts, then releases them
 * in reverse order.
 */
#pragma once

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
#include <optional>

namespace file_dialog_test
{
    using namespace patch_test;

    /** Sets (or, given nothing, removes) an environment variable for the object's life. */
    struct DialogVariable
    {
        // Reads the variable's current value before overwriting it, so the destructor can put it
        // back; when the variable was unset, previous stays empty and the destructor removes it
        // again.
        DialogVariable (const char* variableName, std::optional<juce::String> value)
            : name (variableName)
        {
            if (const char* old = std::getenv (name))
                previous = juce::String (old);

            set (value);
        }

        ~DialogVariable() { set (previous); }

        // Not copyable: a copy would restore the old value a second time, after the original had
        // already done so.
        DialogVariable (const DialogVariable&) = delete;
        DialogVariable& operator= (const DialogVariable&) = delete;

        void set (const std::optional<juce::String>& value) const
        {
            if (value.has_value())
                setenv (name, value->toRawUTF8(), 1);
            else
                unsetenv (name);
        }

        // Points at the caller's string rather than copying it, so the name passed in must live as
        // long as this object; the fixture passes a literal.
        const char* name;
        std::optional<juce::String> previous;
    };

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

        // HOME is replaced before the editor is made, so whatever the editor reads from it during
        // construction already sees the temporary folder; the launcher comes last and is in place
        // before any test body opens a dialog.
        void SetUp() override
        {
            PatchFixture::SetUp();
            homeFolder().createDirectory();
            home = std::make_unique<DialogVariable> ("HOME", homeFolder().getFullPathName());
            editor.reset (dynamic_cast<VornakiteAudioProcessorEditor*> (processor->createEditor()));
            ASSERT_NE (editor, nullptr);
            // Nothing is shown: each request is appended to shown with its parent and its
            // callback, which is kept so a test can answer later.
            launcher = std::make_unique<FileDialog::ScopedLauncher> ([this] (const FileDialog::Request& r, juce::Component& parent, FileDialog::Callback answer)
                                                                     { shown.push_back ({r, &parent, std::move (answer)}); });
        }

        void TearDown() override
        {
            // An alert a case leaves up stays modal after its editor goes:
            // the next test in this process starts without it.
            juce::ModalComponentManager::getInstance()->cancelAllModalComponents();
            // Lets the message loop run briefly so the cancelled alerts finish going away, then
            // releases launcher, editor and HOME in the reverse of SetUp's order.
            testing_support::runMessageLoop (5);
            launcher.reset();
            editor.reset();
            home.reset();
            PatchFixture::TearDown();
        }

        MainArea& area() { return editor->getMainArea(); }

        // Finds the panel by the name "trackPanel" plus the number, so track 3 is "trackPanel3"; a
        // child of another type makes the reference cast throw std::bad_cast.
        AudioFileNameDisplay& nameDisplay (int track)
        {
            return dynamic_cast<TapeTrackPanel&> (*area().findChild ("trackPanel" + juce::String (track))).getNameDisplay();
        }

        // Both pages are found by component name and dereferenced without a check, so the page
        // must be a child of the main area.
        MissingSamplesComponent& missingPage() { return *dynamic_cast<MissingSamplesComponent*> (area().findChild ("MissingSamplesComponent")); }
        RenameSamples& savePage() { return *dynamic_cast<RenameSamples*> (area().findChild ("RenameSamples")); }

        /** Opens one dialog the way the musician does and returns what it asked for. */
        Shown open (const juce::String& which, int track = 1)
        {
            // Cleared first so the count checked below covers only what this call opened.
            shown.clear();

            // Any other name triggers nothing, so no request is recorded and the expectation below
            // fails with that name.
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
            // When nothing was recorded a default Shown is returned, so the caller never reads
            // from an empty vector.
            return shown.empty() ? Shown{} : shown.front();
        }
    };
} // namespace file_dialog_test
