#pragma once

#include "common/GatedAsyncUpdater.h"
#include "common/LeavableThread.h"

#include <juce_events/juce_events.h>

#include "DravoPackCatalogItem.h"
#include "DravoPackDownloadHandler.h"

#include <memory>
#include <optional>
#include <vector>

/**
    Fetches the online catalogue of sample packs, downloads the packs the user
    picks, verifies each download and installs it into the handler's folder.

    A pack is installed only when the catalogue gives its SHA-256 digest and
    the downloaded file matches it (and its size, when the catalogue gives
    one). The file is written under a temporary name that does not end in
    ".dravopack", so a pack scan never sees a half-written pack, and it is
    moved onto its final name in one step. The final name is always a plain
    file name inside the install folder. The older copy of an updated pack
    that lies elsewhere is never removed here: a CleanupRequest is queued and
    the editor asks the user.

    Thread contract: the public operations run on the message thread;
    destruction on any thread. The worker thread "DravoPack Download Manager"
    starts when a command is posted and ends when none is left; it does all
    network and file work and calls the handler's getInstallFolder. One lock
    guards the catalogue, the jobs, the queues and the flags and is never held
    during network, file, handler or listener calls. Listeners and the
    handler's packInstalled are called on the message thread only.

    The destructor cancels the running request and waits for the worker at
    most stopTimeoutMs. The worker owns what it touches (the state it shares
    with the manager, the handler, which the manager shares too) and reaches
    the manager only through a gate the destructor closes: one held past the
    wait in a call the cancel cannot reach (a disk that stopped answering) is
    left to end on its own once that call returns (LeavableThread),
    abandoning its download.
*/
class DravoPackDownloadManager : private GatedAsyncUpdater
{
public:
    using CatalogItem = DravoPackCatalogItem;

    enum class JobState
    {
        queued = 1,
        downloading = 2,
        verifying = 3,
        installing = 4,
        installed = 5,
        failed = 6,
        cancelled = 7
    };

    struct DownloadJob
    {
        juce::String id; // the catalogue item's id
        juce::String packID;
        juce::String displayName;
        std::optional<juce::File> previousFile; // the installed copy an update replaces
        double progress = 0.0;
        JobState state = JobState::queued;
        juce::String message; // why it failed or was cancelled; empty otherwise
    };

    /** An update installed newFile while an older copy of the pack stays at
        previousFile, outside the download folder; the user decides about it. */
    struct CleanupRequest
    {
        juce::String packID;
        juce::String displayName;
        juce::File newFile;
        juce::File previousFile;
    };

    /** A copy of the manager's state for the GUI. */
    struct Snapshot
    {
        std::vector<CatalogItem> catalog;
        std::vector<DownloadJob> jobs;
        bool catalogLoading = false;
        bool catalogLoaded = false;
        juce::String catalogError;
        bool busy = false;
        bool cancelling = false;
    };

    class Listener
    {
    public:
        virtual ~Listener() = default;

        /** The catalogue, the jobs or the flags changed: read a snapshot. */
        virtual void downloadManagerChanged() = 0;
    };

    /** Where the catalogue is served from until setContentServer says otherwise. */
    static constexpr const char* defaultContentServer = "https://content.halvenmoor.example";
    static constexpr const char* catalogPath = "/api/dravolune/v1/dravopacks/catalog";

    static constexpr int connectionTimeoutMs = 10000;
    static constexpr int maxCatalogRedirects = 5;
    /** How long the destructor waits for the worker. Short: a close never
        waits on a disk or a network; the cancel ends a request at once, and
        a worker still in a call past the wait ends on its own. */
    static constexpr int stopTimeoutMs = 100;
    static constexpr juce::int64 maxCatalogBytes = 8 * 1024 * 1024;

    /** The handler is shared with the worker, which may outlive the manager. */
    explicit DravoPackDownloadManager (std::shared_ptr<DravoPackDownloadHandler> handler);
    ~DravoPackDownloadManager() override;

    void addListener (Listener* listener);
    void removeListener (Listener* listener);

    /** The content server's base address ("https://host[:port]"); the
        catalogue is fetched from it plus catalogPath. */
    void setContentServer (const juce::String& baseAddress);
    juce::String getContentServer() const;

    /** Starts fetching the catalogue unless it is loaded or loading; the
        listeners hear of the loading state at once. */
    void requestCatalog();

    /** Queues the download of a catalogue item, unless its job is queued or
        running already. previousFile is the installed copy an update replaces. */
    void startDownload (const juce::String& catalogId, std::optional<juce::File> previousFile = std::nullopt);

    /** A queued job is cancelled at once; a running one at the worker's next
        step (its temporary file is removed). */
    void cancelDownload (const juce::String& catalogId);

    Snapshot getSnapshot() const;

    /** Removes and returns the oldest clean-up request. */
    std::optional<CleanupRequest> popCleanupRequest();

private:
    enum class Command
    {
        none = 0,
        fetchCatalog = 1,
        processJobs = 2
    };

    struct Work;

    void handleAsyncUpdate() override;
    void postCommand (Command command);

    std::shared_ptr<Work> work; // shared with the worker thread
    LeavableThread worker;
    juce::ListenerList<Listener> listeners;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DravoPackDownloadManager)
};
