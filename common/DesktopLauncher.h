#pragma once

#include <juce_events/juce_events.h>

#include <functional>
#include <vector>

/**
    The program's one way to hand something to the desktop: a web address to
    the default browser, a folder to the file manager. It runs "xdg-open"
    directly with the target as its single argument, never through a shell,
    so no text from a pack or the catalogue can become a command.

    Only "http:" and "https:" addresses without blanks or control characters
    are opened, and only folders that exist (for a file, the folder holding
    it). A launch reports whether the program really started, so a missing
    opener is not mistaken for an opened link; it never waits for the program
    to finish: finished programs are reaped by a short timer, so none is left
    as a zombie.

    Tests replace the starter (ScopedStarter) to record what would be run.

    Thread contract: message thread only.
*/
class DesktopLauncher : private juce::Timer
{
public:
    /** Receives the program and its arguments; true when it was started. */
    using Starter = std::function<bool (const juce::StringArray& arguments)>;

    static constexpr const char* programName = "xdg-open";

    /** Opens an http or https address (or a bare "www." one, as https) in the
        default browser; false when refused or when the opener could not be started. */
    static bool openLink (const juce::String& address);

    /** Opens a folder, or the folder holding a file, in the file manager; false when it does not exist. */
    static bool openFolder (const juce::File& target);

    static bool isOpenableLink (const juce::String& address);

    /** The address openLink would hand to the browser: the address itself
        when it is openable, a bare "www." address as "https://" followed by
        it, and empty for anything else (mail, files, other schemes, blanks). */
    static juce::String toOpenableLink (const juce::String& address);

    /** Starts the program without a shell, its output going nowhere, and keeps
        it until it has ended. False when it could not be started: no such
        program (a bare name is looked for in the folders of PATH), or one the
        system refused to run (the child reports its failed exec back before
        this returns). */
    static bool startDetached (const juce::StringArray& arguments);

    /** The program a bare name runs: the first executable file of that name in
        the absolute folders of PATH; a name with a slash is taken as it is.
        Empty when there is none. */
    static juce::String findProgram (const juce::String& name);

    /** Programs started by startDetached that have not been reaped yet. */
    static int getNumUnreaped();

    /** Routes every launch to another starter while it lives. */
    class ScopedStarter
    {
    public:
        explicit ScopedStarter (Starter replacement);
        ~ScopedStarter();

        ScopedStarter (const ScopedStarter&) = delete;
        ScopedStarter& operator= (const ScopedStarter&) = delete;

    private:
        Starter previous;
    };

private:
    DesktopLauncher() = default;
    static DesktopLauncher& get();
    static bool launch (const juce::String& target);

    void timerCallback() override;
    void reap();

    Starter starter;
    std::vector<int> children; // process ids not yet waited for
};
