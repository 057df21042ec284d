#include "FileDialog.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include "common/DataFolders.h"
#include "core/VornakiteAudioProcessor.h"
#include "engine/SampleLocation.h"

#include <utility>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

namespace
{
    FileDialog::Launcher& testLauncher()
    {
        static FileDialog::Launcher launcher;
        return launcher;
    }

    std::optional<bool>& nativeDialogsOverride()
    {
        static std::optional<bool> allowed;
        return allowed;
    }

    bool useNativeDialogs()
    {
        if (const auto allowed = nativeDialogsOverride(); allowed.has_value())
            return *allowed && juce::FileChooser::isPlatformDialogAvailable();

        return juce::FileChooser::isPlatformDialogAvailable();
    }

    bool isUsableFolder (const juce::File& folder)
    {
        return folder.getFullPathName().isNotEmpty() && folder.isDirectory() && folder != juce::File ("/");
    }

    /** Puts the process's working folder back when it goes. The framework's
        launcher moves the whole process into the dialog's folder for zenity
        (which opens in the folder it is started in) and never moves it back;
        the folder is the host's, so it returns to what it was.

        The folder is held open rather than named: the process returns to the
        very folder it was in, even when that has been renamed or removed
        meanwhile, as if no dialog had opened. A process out of descriptors
        returns to the folder's path instead. */
    class DialogWorkingFolder
    {
    public:
        DialogWorkingFolder() = default;

        ~DialogWorkingFolder()
        {
            if (held >= 0)
            {
                [[maybe_unused]] const bool back = ::fchdir (held) == 0;
                ::close (held);
            }
            else if (path != juce::File())
            {
                path.setAsCurrentWorkingDirectory();
            }
        }

        DialogWorkingFolder (const DialogWorkingFolder&) = delete;
        DialogWorkingFolder& operator= (const DialogWorkingFolder&) = delete;

    private:
        const int held = ::open (".", O_PATH | O_DIRECTORY | O_CLOEXEC);
        const juce::File path = held < 0 ? juce::File::getCurrentWorkingDirectory() : juce::File();
    };

    /** The framework's default box size, shrunk to fit the window with a margin. */
    constexpr int boxWidth = 600, boxHeight = 500, boxMargin = 12;
} // namespace

//==============================================================================
/** The framework's dialog box over the window, with a typed path opening at
    the first Return. */
class FileDialog::Box
{
public:
    Box (const Request& request, juce::Component& parent)
        : filter (request.patterns.isNotEmpty() ? request.patterns : juce::String ("*"), "*", {})
        , browser (request.flags, request.start, &filter, nullptr)
        , dialog (request.title, {}, browser, (request.flags & juce::FileBrowserComponent::warnAboutOverwriting) != 0,
                  browser.findColour (juce::AlertWindow::backgroundColourId), &parent)
    {
        // The file name box navigates on Return when the text holds a path;
        // a path to a file is then taken at once instead of at a second Return.
        for (auto* child : browser.getChildren())
        {
            if (auto* nameBox = dynamic_cast<juce::TextEditor*> (child))
            {
                auto navigate = nameBox->onReturnKey;
                nameBox->onReturnKey = [this, nameBox, navigate]
                {
                    const auto typed = nameBox->getText().trim();

                    if (navigate)
                        navigate();

                    if (!typed.containsChar (juce::File::getSeparatorChar()))
                        return;

                    const auto file = browser.getRoot().getChildFile (typed);
                    const bool saving = browser.isSaveMode();

                    if (!file.isDirectory() && (saving || file.existsAsFile()))
                        browser.fileDoubleClicked (file);
                };
            }
        }

        const auto area = parent.getLocalBounds().reduced (boxMargin);
        dialog.setBounds (area.withSizeKeepingCentre (juce::jmin (boxWidth, area.getWidth()), juce::jmin (boxHeight, area.getHeight())));
        dialog.toFront (parent.isShowing()); // focus only where there is a screen
    }

    ~Box() { dialog.exitModalState (0); }

    void launch (std::function<void (int)> finished)
    {
        dialog.enterModalState (dialog.isShowing(), juce::ModalCallbackFunction::create (std::move (finished)), false);
    }

    juce::File getResult() const { return browser.getNumSelectedFiles() > 0 ? browser.getSelectedFile (0) : juce::File(); }

    juce::Component& getComponent() noexcept { return dialog; }

private:
    juce::WildcardFileFilter filter;
    juce::FileBrowserComponent browser;
    juce::FileChooserDialogBox dialog;
};

//==============================================================================
/** The folders made for one dialog, innermost first. When the last holder
    lets go, those still empty are removed again, innermost first. */
class FileDialog::MadeFolders
{
public:
    /** Makes `folder` with the missing folders above it; `earlier` are the
        folders of a dialog being answered, kept while this one shows. */
    MadeFolders (const juce::File& folder, std::shared_ptr<MadeFolders> earlierToKeep)
        : earlier (std::move (earlierToKeep))
    {
        std::vector<juce::File> missing;

        for (auto f = folder; f.getFullPathName().isNotEmpty() && !f.exists(); f = f.getParentDirectory())
        {
            missing.push_back (f);

            if (f.getParentDirectory() == f)
                break;
        }

        if (!missing.empty() && folder.createDirectory().wasOk())
            made = std::move (missing);
    }

    ~MadeFolders()
    {
        for (const auto& folder : made)
        {
            if (!folder.isDirectory())
                continue; // gone already; its parent may still be empty

            // A folder anything was put into stays, and with it every folder above.
            if (folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories) > 0 || !folder.deleteFile())
                break;
        }
    }

    MadeFolders (const MadeFolders&) = delete;
    MadeFolders& operator= (const MadeFolders&) = delete;

private:
    std::vector<juce::File> made;
    std::shared_ptr<MadeFolders> earlier;
};

//==============================================================================
FileDialog::FileDialog() = default;

FileDialog::~FileDialog()
{
    *alive = false;
    close();
}

juce::Component& FileDialog::getParentFor (juce::Component& opener)
{
    // The editor is the top of the plug-in's own window (the host's frame
    // lies above it); a box drawn beside it would lie under its OpenGL surface.
    if (auto* editor = opener.findParentComponentOfClass<juce::AudioProcessorEditor>())
        return *editor;

    return *opener.getTopLevelComponent();
}

juce::Component* FileDialog::getDialogBox() const noexcept
{
    return box != nullptr ? &box->getComponent() : nullptr;
}

void FileDialog::close()
{
    pending = nullptr;

    dialogProcess.keepOnlyOwn(); // told apart before the framework kills it
    chooser.reset();             // kills a desktop dialog still open
    box.reset();
    madeFolders.reset();
    dialogProcess.reap();
}

void FileDialog::finish (const juce::File& result)
{
    auto callback = std::move (pending);
    pending = nullptr;

    // A folder made for the dialog stays until the answer has been acted on
    // (a save writes into it); this object may be gone by then.
    const auto folders = std::move (madeFolders);
    answeredFolders = folders;

    if (callback)
        callback (result);
}

void FileDialog::open (juce::Component& opener, Request request, Callback callback)
{
    // The desktop's dialog has started in its folder by the time this
    // returns; the host's process is back in its own folder from then on,
    // however the dialog ends.
    const DialogWorkingFolder hostsFolder;
    close();
    auto& parent = getParentFor (opener);
    pending = std::move (callback);

    if (request.makeFolder)
    {
        const bool saving = (request.flags & juce::FileBrowserComponent::saveMode) != 0;
        madeFolders = std::make_shared<MadeFolders> (saving ? request.start.getParentDirectory() : request.start, answeredFolders.lock());
    }
    const std::weak_ptr<bool> living (alive);

    const auto answer = [this, living] (const juce::File& result)
    {
        if (const auto still = living.lock(); still != nullptr && *still)
            finish (result);
    };

    if (auto& launcher = testLauncher())
    {
        launcher (request, parent, answer);
        return;
    }

    if (useNativeDialogs())
    {
        // The framework starts the desktop's dialog as a child of this thread;
        // when the dialog is closed unanswered it kills it but never waits for
        // it, so it is waited for here (close()).
        dialogProcess.launch ([&]
                              {
                                  chooser = std::make_unique<juce::FileChooser> (request.title, request.start, request.patterns, true, false, &parent);
                                  chooser->launchAsync (request.flags, [answer] (const juce::FileChooser& fc)
                                                        { answer (fc.getResult()); }); });
        return;
    }

    box = std::make_unique<Box> (request, parent);
    box->launch ([this, living, shown = ++boxesShown] (int returnValue)
                 {
                     // A box closed or replaced answers nothing.
                     if (const auto still = living.lock(); still == nullptr || !*still || box == nullptr || shown != boxesShown)
                         return;

                     const auto result = returnValue != 0 ? box->getResult() : juce::File();
                     const auto finished = std::move (box); // the box leaves the window
                     finish (result); });
}

//==============================================================================
juce::File FileDialog::firstExistingFolder (std::initializer_list<juce::File> candidates)
{
    for (const auto& folder : candidates)
        if (isUsableFolder (folder))
            return folder;

    if (const auto music = DataFolders::getRoots().userMusic; isUsableFolder (music))
        return music;

    return juce::File::getSpecialLocation (juce::File::userHomeDirectory);
}

juce::File FileDialog::folderOf (const SampleLocation& location)
{
    if (location.scheme == SampleLocation::file && juce::File::isAbsolutePath (location.path))
        return juce::File (location.path).getParentDirectory();

    if (location.scheme == SampleLocation::patch && juce::File::isAbsolutePath (location.base))
        return juce::File (location.base).getParentDirectory();

    return {};
}

juce::File FileDialog::getSampleStartFolder (VornakiteAudioProcessor& processor, int track)
{
    return firstExistingFolder ({folderOf (processor.getTrack (track).getLocation()), processor.getLastSampleFolder()});
}

juce::File FileDialog::getCassetteLoadFolder (VornakiteAudioProcessor& processor)
{
    return firstExistingFolder ({processor.getLastCassetteFolder(), DataFolders::getCassettesFolder()});
}

juce::File FileDialog::getCassetteSaveFolder (VornakiteAudioProcessor& processor)
{
    juce::File current;

    if (processor.getPatchLocationType() == 1 && juce::File::isAbsolutePath (processor.getPatchLocationBase()))
        current = juce::File (processor.getPatchLocationBase()).getParentDirectory();

    for (const auto& folder : {current, processor.getLastCassetteFolder()})
        if (isUsableFolder (folder))
            return folder;

    // Proposed even before it exists: saving the first cassette there makes it.
    return DataFolders::getCassettesFolder();
}

//==============================================================================
FileDialog::ScopedLauncher::ScopedLauncher (Launcher replacement)
    : previous (std::exchange (testLauncher(), std::move (replacement)))
{
}

FileDialog::ScopedLauncher::~ScopedLauncher()
{
    testLauncher() = std::move (previous);
}

FileDialog::ScopedNativeDialogs::ScopedNativeDialogs (bool allowed)
    : previous (std::exchange (nativeDialogsOverride(), std::optional<bool> (allowed)))
{
}

FileDialog::ScopedNativeDialogs::~ScopedNativeDialogs()
{
    nativeDialogsOverride() = previous;
}
