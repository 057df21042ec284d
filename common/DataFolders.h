#pragma once

#include <juce_core/juce_core.h>

#include <optional>

/*  The folders and files the program reads and writes outside a plug-in
    instance's state, all derived from three platform roots:

    - the shared application-data folder (factory packs, the resource archive):
      common application data / "Halvenmoor" / "Dravolune";
    - the per-user application-data folder (preferences, downloaded packs):
      user application data / "Halvenmoor" / "Dravolune";
    - the user's music folder (recordings, cassettes): music / "Dravolune" /
      "Recordings" and "Cassettes".

    Tests redirect the roots to temporary folders with a ScopedOverride; the
    program itself never installs one.

    Thread contract: the getters are safe on any thread (a spin lock guards the
    roots while they are read), also while the process's static objects go
    (what they read is never destroyed). Install and remove an override only while no
    other thread is asking for folders, and before creating the objects that
    remember a folder (the shared Preferences reads its file once).
*/
class DataFolders
{
public:
    struct Roots
    {
        juce::File commonApplicationData;
        juce::File userApplicationData;
        juce::File userMusic;
    };

    /** The platform's roots, or the override's while one is installed. */
    static Roots getRoots();

    /** The platform's own roots, whatever override is installed. */
    static Roots getPlatformRoots();

    /** Common application data / Halvenmoor / Dravolune. */
    static juce::File getSharedDataFolder();

    /** The shared data folder's full path with a trailing separator: the
        default sample-pack search path and the factory content folder. */
    static juce::String getSharedDataFolderPath();

    /** User application data / Halvenmoor / Dravolune. */
    static juce::File getUserDataFolder();

    /** The preferences file: the user data folder / "Dravolune.prefs". */
    static juce::File getPreferencesFile();

    /** Where downloaded packs go: the user data folder / "Dravopacks". */
    static juce::File getDravopacksFolder();

    /** The interface images: the shared data folder / "Resources.dat". */
    static juce::File getResourceArchiveFile();

    /** Take files: music / "Dravolune" / "Recordings". */
    static juce::File getRecordingsFolder();

    /** Where cassette dialogs open when no cassette folder is known yet:
        music / "Dravolune" / "Cassettes". */
    static juce::File getCassettesFolder();

    /** Points every root somewhere else for the override's lifetime. */
    class ScopedOverride
    {
    public:
        explicit ScopedOverride (Roots replacement);

        /** Uses base/"common", base/"user" and base/"music" as the three roots. */
        explicit ScopedOverride (const juce::File& base);

        ~ScopedOverride();

        ScopedOverride (const ScopedOverride&) = delete;
        ScopedOverride& operator= (const ScopedOverride&) = delete;

    private:
        std::optional<Roots> previous;
    };

private:
    static std::optional<Roots> exchangeOverride (std::optional<Roots> replacement);
};
