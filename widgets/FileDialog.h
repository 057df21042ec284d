#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "DesktopDialogProcess.h"

#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <vector>

class VornakiteAudioProcessor;
class SampleLocation;

/** The program's file dialogs: the one place that decides where a dialog
    sits and where it opens.

    A dialog belongs to the editor, the top of the plug-in's window, never to
    a page inside it, so it is never clipped:
    the desktop's own dialog (zenity or kdialog) when one is installed, else
    the framework's dialog box laid over the whole window, centred, kept
    inside it with its title and buttons, and modal. In that box a typed path
    to a file opens with one Return.

    Start folders never fall back to the process's working folder or to "/":
    each list below ends with the user's music folder and then home.

    The process's working folder is the host's and stays as it was: the
    framework's launcher moves it into the dialog's folder to start zenity
    there, and open() moves it back before it returns.

    A desktop dialog's process that is closed unanswered (the editor closes,
    another dialog replaces it) is killed and waited for, at most a second,
    so none is left behind under the host. Only the process that runs the
    dialog's program (zenity or kdialog) is waited for: another child of the
    host is left for the host to wait for, whenever it started.

    Tests put a Launcher in place (ScopedLauncher) to see each request and
    answer it themselves.

    Thread contract: message thread only.
*/
class FileDialog
{
public:
    struct Request
    {
        juce::String title;
        juce::File start; // the folder it opens in; in save mode the proposed file
        juce::String patterns;
        int flags = 0; // juce::FileBrowserComponent flags

        // A missing folder to open in is made for the dialog (the desktop's
        // dialogs open home instead of in a folder that does not exist) and
        // removed again once the dialog has been answered or closed, when
        // it is still empty then.
        bool makeFolder = false;
    };

    /** Gets the chosen file, or juce::File() when the dialog was dismissed. */
    using Callback = std::function<void (const juce::File&)>;

    /** Receives every request with the component the dialog would belong to. */
    using Launcher = std::function<void (const Request&, juce::Component& parent, Callback)>;

    FileDialog();
    ~FileDialog();

    FileDialog (const FileDialog&) = delete;
    FileDialog& operator= (const FileDialog&) = delete;

    /** Opens the dialog for the widget `opener`; any dialog this object still
        shows is closed first. The callback never runs after this object is gone. */
    void open (juce::Component& opener, Request request, Callback callback);

    /** Closes an open dialog without calling back. */
    void close();

    bool isOpen() const noexcept { return chooser != nullptr || box != nullptr; }

    /** The dialog box laid over the window while it shows (the framework's box). */
    juce::Component* getDialogBox() const noexcept;

    /** The component a dialog opened by `opener` belongs to: the plug-in's
        editor (its window), or the top-level component outside an editor. */
    static juce::Component& getParentFor (juce::Component& opener);

    /** The first of the candidates that is an existing folder; else the
        user's music folder if it exists; else home. */
    static juce::File firstExistingFolder (std::initializer_list<juce::File> candidates);

    /** The folder a sample location points into, when it has one: a file's
        folder, or a cassette's. */
    static juce::File folderOf (const SampleLocation& location);

    /** "Browse..." for a track: its sample's folder, the last sample folder. */
    static juce::File getSampleStartFolder (VornakiteAudioProcessor& processor, int track);

    /** LOAD: the last cassette folder, the cassettes folder. */
    static juce::File getCassetteLoadFolder (VornakiteAudioProcessor& processor);

    /** SAVE: the current cassette's folder, the last cassette folder, else
        the cassettes folder, which is not made here (even when missing: the
        dialog makes it while it shows, see Request::makeFolder). */
    static juce::File getCassetteSaveFolder (VornakiteAudioProcessor& processor);

    /** Routes every dialog to a test's launcher while it lives. */
    class ScopedLauncher
    {
    public:
        explicit ScopedLauncher (Launcher replacement);
        ~ScopedLauncher();

        ScopedLauncher (const ScopedLauncher&) = delete;
        ScopedLauncher& operator= (const ScopedLauncher&) = delete;

    private:
        Launcher previous;
    };

    /** Whether the desktop's own dialog may be used; tests keep the
        framework's box so that it can be looked at. */
    class ScopedNativeDialogs
    {
    public:
        explicit ScopedNativeDialogs (bool allowed);
        ~ScopedNativeDialogs();

    private:
        std::optional<bool> previous;
    };

private:
    class Box;
    class MadeFolders;

    void finish (const juce::File& result);

    std::unique_ptr<juce::FileChooser> chooser;
    std::unique_ptr<Box> box;
    int boxesShown = 0;
    Callback pending;
    std::shared_ptr<MadeFolders> madeFolders;   // made for the dialog that shows
    std::weak_ptr<MadeFolders> answeredFolders; // made for the one being answered now
    DesktopDialogProcess dialogProcess;         // the desktop dialog's, waited for on close
    std::shared_ptr<bool> alive = std::make_shared<bool> (true);
};
