#pragma once

#include "DravoPackDownloadManager.h"
#include "common/CallbackGate.h"

class DravoPackHttpRequest;

/** Everything the worker thread touches, shared by the manager and the
    worker, which holds it while it runs: a worker left behind reaches
    nothing of the manager but through the gate its destructor closes. */
struct DravoPackDownloadManager::Work
{
    Work (DravoPackDownloadManager& manager, std::shared_ptr<DravoPackDownloadHandler> handlerToUse)
        : handler (std::move (handlerToUse))
        , owner (manager)
    {
    }

    const std::shared_ptr<DravoPackDownloadHandler> handler;

    juce::CriticalSection lock;
    std::vector<CatalogItem> catalog;
    std::vector<DownloadJob> jobs;
    std::vector<juce::File> installedFiles;
    std::vector<CleanupRequest> cleanupRequests;
    bool catalogLoading = false;
    bool catalogLoaded = false;
    juce::String catalogError;
    bool busy = false;
    bool cancelling = false;
    bool abortRequested = false;
    Command pendingCommand = Command::none;
    bool workerActive = false; // the worker has not yet decided to end
    bool shuttingDown = false;
    juce::String contentServer{defaultContentServer};

    juce::CriticalSection requestLock; // guards activeRequest for the destructor
    DravoPackHttpRequest* activeRequest = nullptr;

    // The manager, reached only through the gate, which its destructor closes.
    std::shared_ptr<CallbackGate> ownerGate = CallbackGate::create();
    DravoPackDownloadManager& owner;

    /** The text a cancelled job shows. */
    static constexpr const char* cancelledMessage = "Download cancelled.";

    static bool isRunningState (JobState state)
    {
        return state == JobState::downloading || state == JobState::verifying || state == JobState::installing;
    }

    // The worker's part (worker thread; see DravoPackDownloadManagerWorker.cpp).
    void run (const LeavableThread::Control& control);
    void fetchCatalog (const LeavableThread::Control& control);
    void setCatalogError (const juce::String& text);
    void processJob (const CatalogItem& item, const LeavableThread::Control& control);
    void failJob (const juce::String& id, const juce::String& message);
    bool isCancelRequested() const;
    bool cancelJobIfRequested (const juce::String& id);
    void setJobState (const juce::String& id, JobState state, double progress);

    /** Has the manager tell its listeners (on the message thread) while it lives. */
    void tellOwner();

    /** Makes the running HTTP request reachable for the destructor, which
        cancels it so that a stalled server cannot hold up shutdown. */
    void setActiveRequest (DravoPackHttpRequest* request, const LeavableThread::Control& control);

    // Everything below runs under lock.
    DownloadJob* findJob (const juce::String& id);
    const CatalogItem* findItem (const juce::String& id) const;
    void recomputeBusy();

    JUCE_DECLARE_NON_COPYABLE (Work)
};
