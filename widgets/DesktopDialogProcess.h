#pragma once

#include <juce_core/juce_core.h>

#include <functional>
#include <vector>

/** The process of a desktop file dialog (zenity or kdialog) that the
    framework's chooser starts as a child of the message thread. The framework
    kills it when the dialog is closed unanswered but never waits for it; this
    waits for it, so that none is left behind under the host.

    Only the dialog's own process is waited for: of the children new to the
    thread while the dialog starts (each held by a pidfd), the one that runs
    the program the framework picks for the dialog. Any other is the host's
    (or the framework's own look on PATH, which it waits for itself) and is
    left alone.

    Thread contract: message thread only, the thread that starts the dialog.
*/
class DesktopDialogProcess
{
public:
    DesktopDialogProcess() = default;
    ~DesktopDialogProcess(); // lets go of what is noted, without waiting

    DesktopDialogProcess (const DesktopDialogProcess&) = delete;
    DesktopDialogProcess& operator= (const DesktopDialogProcess&) = delete;

    /** Runs `start`, which has the framework start the dialog, and notes the
        children new to this thread meanwhile. */
    void launch (const std::function<void()>& start);

    /** Keeps only the dialog's own process of those noted. Called before the
        framework kills it: a process that has ended shows no program. One
        that has not started the dialog's program yet (it still runs the
        host's) is not kept either. */
    void keepOnlyOwn();

    /** Waits for the process kept, at most a second, once the framework has
        killed it (or waited for it itself), and lets go of everything noted. */
    void reap();

private:
    struct Child
    {
        int pid = 0;
        int pidfd = -1; // tells whether that very process is still there
    };

    std::vector<Child> noted;
    juce::File program; // what the framework starts for the dialog
};
