#pragma once

#include "CloudPlaceholderProbe.h"
#include "DravoPack.h"
#include "common/CallbackGate.h"
#include "common/GatedAsyncUpdater.h"
#include "common/LeavableThread.h"

#include <juce_events/juce_events.h>

#include <memory>
#include <vector>

/**
    Knows every sample pack the plug-in can use: one registry per process,
    shared by all plug-in instances through getInstance().

    A scan lists the ".dravopack" files directly inside the pack folders, in
    this order: the factory content folder, the per-user download folder
    ("Dravopacks"), then the user search folders (duplicates scanned once).
    It opens the local files, keeps one pack per pack identifier, orders the
    packs ("Dravolune Presets" first, then by identifier, case-sensitive),
    merges their trees into one "Patches" and one "Samples" tree and publishes
    the result as an immutable State. Listeners then hear packRegistryChanged
    on the message thread.

    Thread contract: every public operation may be called from any thread.
    Scans run on the thread "DravoPack Scanner", which starts with the first
    requestScan() and sleeps between scans until destruction, which waits for
    it at most scannerStopWaitMilliseconds. The scanner holds only what it
    shares with the registry (the environment, the folders, the result) and
    reaches the registry through a gate the destructor closes, so a scan held
    in a stalled disk past the wait is left to end on its own
    (LeavableThread) and publishes nothing. The lock guards only the state
    pointer, the folders and the flags and is never held during file work or
    listener calls; readers copy the state pointer and work on the copy. Not
    realtime-safe: nothing here may be called on the audio thread.
*/
class DravoPackRegistry : private GatedAsyncUpdater
{
public:
    /** Receives packRegistryChanged on the message thread after a new scan result is installed. */
    class Listener
    {
    public:
        virtual ~Listener() = default;
        virtual void packRegistryChanged() = 0;
    };

    /** One scan result; never changed once published. */
    struct State
    {
        std::vector<std::shared_ptr<const DravoPack>> packs;
        std::vector<DravoPackInfo> unavailablePacks;
        juce::ValueTree patches, samples;
    };

    /** Where the registry looks and how it recognises placeholders (tests pass temporary folders). */
    struct Environment
    {
        juce::File factoryFolder;
        juce::File downloadFolder;
        CloudPlaceholderProbe::Test isCloudPlaceholder = CloudPlaceholderProbe::isPlaceholder;

        /** The folders of this computer and the platform's placeholder test. */
        static Environment forThisSystem();
    };

    /** How long the destructor waits for the scanner. Short: a close never
        waits on a disk; a scan still in a file call ends on its own. */
    static constexpr int scannerStopWaitMilliseconds = 100;

    DravoPackRegistry();
    explicit DravoPackRegistry (Environment environment);
    ~DravoPackRegistry() override;

    /** The process-wide registry: the living one, or a new one when none is alive. */
    static std::shared_ptr<DravoPackRegistry> getInstance();

    void addListener (Listener* listener);
    void removeListener (Listener* listener);

    /** The user's search folders (the preference "path"), used from the next requestScan(). */
    void setUserSearchPath (const juce::FileSearchPath& searchPath);

    /** Rebuilds the folder list and asks the scanner thread for a scan. */
    void requestScan();

    /** requestScan() only when there is no result and no scan is requested or running. */
    void scanIfNeeded();

    bool hasScanResult() const;
    bool isScanning() const;

    /** The current scan result, or null before the first one. */
    std::shared_ptr<const State> getState() const;

    /** The opened pack with exactly this identifier, or null. */
    std::shared_ptr<const DravoPack> getPack (const juce::String& packID) const;

    /** Descriptions of the opened packs and of listed packs that could not be opened, in pack order. */
    std::vector<DravoPackInfo> getPackInfos() const;

    /** The merged trees (shared, not copied), or new empty trees before the first result. */
    juce::ValueTree getPatchesTree() const;
    juce::ValueTree getSamplesTree() const;

    /** The folders a scan reads, in order: factory, download, then the user folders. */
    juce::Array<juce::File> getScanFolders() const;

    /** The given folders without the factory and download folders and without duplicates. */
    static juce::FileSearchPath getUserSearchPaths (const juce::FileSearchPath& searchPath);

    static juce::File getFactoryFolder();
    static juce::File getDownloadFolder();
    static bool createDownloadFolder();

    /** Pack order: "Dravolune Presets" first, then ascending by code point. */
    static bool comesBefore (const juce::String& packA, const juce::String& packB);

private:
    void handleAsyncUpdate() override;

    struct Scans;
    struct ScanIndex;

    static void run (Scans& scans, const LeavableThread::Control& control);
    static std::shared_ptr<State> scan (const Environment& environment, const juce::Array<juce::File>& foldersToScan,
                                        const LeavableThread::Control& control);
    static void addListedFile (const Environment& environment, State& result, ScanIndex& index, const juce::File& file);
    static void keepBetterPack (std::vector<std::shared_ptr<const DravoPack>>& packs,
                                ScanIndex& index,
                                std::shared_ptr<const DravoPack> candidate);
    static juce::Array<juce::File> buildFolderList (const juce::File& factory,
                                                    const juce::File& download,
                                                    const juce::FileSearchPath& user);

    juce::ListenerList<Listener, juce::Array<Listener*, juce::CriticalSection>> listeners;
    std::shared_ptr<Scans> scans; // shared with the scanner thread
    LeavableThread scanner;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DravoPackRegistry)
};
