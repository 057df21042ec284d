#include "DravoPackDownloadManager.h"

#include "DravoPackCatalogParser.h"
#include "DravoPackDownloadTask.h"
#include "DravoPackHttpRequest.h"
#include "common/CallbackGate.h"

#include <algorithm>

namespace
{
    const juce::String catalogSubject ("the Dravopack catalog");
    const juce::String invalidCatalogMessage ("Invalid catalog.");
    const juce::String itemGoneMessage ("Catalog item is no longer available.");
    const juce::String noInstallFolderMessage ("Unable to prepare Dravopack install folder.");
    const juce::String cancelledMessage ("Download cancelled.");

    bool isRunningState (DravoPackDownloadManager::JobState state)
    {
        using S = DravoPackDownloadManager::JobState;
        return state == S::downloading || state == S::verifying || state == S::installing;
    }
} // namespace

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

    // The worker's part (worker thread).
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

DravoPackDownloadManager::DravoPackDownloadManager (std::shared_ptr<DravoPackDownloadHandler> handlerToUse)
    : work (std::make_shared<Work> (*this, std::move (handlerToUse)))
    , worker ("DravoPack Download Manager", [w = work] (const LeavableThread::Control& control)
              { w->run (control); })
{
}

DravoPackDownloadManager::~DravoPackDownloadManager()
{
    // Its processor may go on a host's thread while the message thread
    // delivers news of a download: that call is waited for.
    stopUpdates();

    {
        const juce::ScopedLock sl (work->lock);
        work->abortRequested = true;
        work->shuttingDown = true;
    }

    worker.signalThreadShouldExit();
    work->ownerGate->close();

    {
        const juce::ScopedLock sl (work->requestLock);

        if (work->activeRequest != nullptr)
            work->activeRequest->cancel();
    }

    // A worker held past the wait ends on its own once its call returns.
    worker.stopOrLeaveBehind (stopTimeoutMs);
}

//==============================================================================
void DravoPackDownloadManager::addListener (Listener* listener)
{
    if (listener != nullptr)
        listeners.add (listener); // the list ignores duplicates
}

void DravoPackDownloadManager::removeListener (Listener* listener)
{
    listeners.remove (listener);
}

void DravoPackDownloadManager::setContentServer (const juce::String& baseAddress)
{
    const juce::ScopedLock sl (work->lock);
    work->contentServer = baseAddress.trim();
}

juce::String DravoPackDownloadManager::getContentServer() const
{
    const juce::ScopedLock sl (work->lock);
    return work->contentServer;
}

void DravoPackDownloadManager::requestCatalog()
{
    {
        const juce::ScopedLock sl (work->lock);

        if (work->catalogLoaded || work->catalogLoading)
            return;

        work->catalogLoading = true;
        work->catalogError.clear();
    }

    listeners.call ([] (Listener& l)
                    { l.downloadManagerChanged(); });
    postCommand (Command::fetchCatalog);
}

void DravoPackDownloadManager::startDownload (const juce::String& catalogId, std::optional<juce::File> previousFile)
{
    {
        const juce::ScopedLock sl (work->lock);
        const auto* item = work->findItem (catalogId);

        if (item == nullptr)
            return;

        auto* job = work->findJob (catalogId);

        if (job != nullptr && (job->state == JobState::queued || isRunningState (job->state)))
            return;

        if (job == nullptr)
        {
            work->jobs.push_back ({});
            job = &work->jobs.back();
            job->id = catalogId;
        }

        job->packID = item->packID;
        job->displayName = item->displayName;
        job->previousFile = previousFile.has_value() && previousFile->getFullPathName().isNotEmpty()
                                ? previousFile
                                : std::nullopt;
        job->progress = 0.0;
        job->state = JobState::queued;
        job->message.clear();
        work->recomputeBusy();
    }

    triggerAsyncUpdate();
    postCommand (Command::processJobs);
}

void DravoPackDownloadManager::cancelDownload (const juce::String& catalogId)
{
    {
        const juce::ScopedLock sl (work->lock);
        auto* job = work->findJob (catalogId);

        if (job == nullptr)
            return;

        if (job->state == JobState::queued)
        {
            job->state = JobState::cancelled;
            job->progress = 0.0;
            job->message = cancelledMessage;
        }
        else if (isRunningState (job->state))
        {
            work->cancelling = true;
            work->abortRequested = true;
        }

        work->recomputeBusy();
    }

    triggerAsyncUpdate();
}

DravoPackDownloadManager::Snapshot DravoPackDownloadManager::getSnapshot() const
{
    const juce::ScopedLock sl (work->lock);
    return {work->catalog, work->jobs, work->catalogLoading, work->catalogLoaded, work->catalogError, work->busy, work->cancelling};
}

std::optional<DravoPackDownloadManager::CleanupRequest> DravoPackDownloadManager::popCleanupRequest()
{
    const juce::ScopedLock sl (work->lock);
    auto& requests = work->cleanupRequests;

    if (requests.empty())
        return std::nullopt;

    auto request = requests.front();
    requests.erase (requests.begin());
    return request;
}

//==============================================================================
void DravoPackDownloadManager::postCommand (Command command)
{
    bool mustStart = false;

    {
        const juce::ScopedLock sl (work->lock);

        if (work->shuttingDown)
            return;

        work->pendingCommand = command;
        mustStart = !work->workerActive;
        work->workerActive = true;
    }

    // A worker that has just decided to end takes no more commands and may
    // still be returning: a fresh one starts beside it.
    if (mustStart && !worker.startThread())
    {
        const juce::ScopedLock sl (work->lock);
        work->workerActive = false;
    }
}

void DravoPackDownloadManager::handleAsyncUpdate()
{
    std::vector<juce::File> installed;

    {
        const juce::ScopedLock sl (work->lock);
        installed.swap (work->installedFiles);
    }

    if (work->handler != nullptr)
        for (auto& file : installed)
            work->handler->packInstalled (file);

    listeners.call ([] (Listener& l)
                    { l.downloadManagerChanged(); });
}

//==============================================================================
void DravoPackDownloadManager::Work::run (const LeavableThread::Control& control)
{
    while (!control.threadShouldExit())
    {
        Command command = Command::none;

        {
            const juce::ScopedLock sl (lock);
            command = pendingCommand;
            pendingCommand = Command::none;

            if (command == Command::none)
            {
                workerActive = false;
                return;
            }
        }

        if (command == Command::fetchCatalog)
        {
            fetchCatalog (control);
            continue;
        }

        while (!control.threadShouldExit())
        {
            CatalogItem item;

            {
                const juce::ScopedLock sl (lock);
                auto queued = std::find_if (jobs.begin(), jobs.end(),
                                            [] (const DownloadJob& j)
                                            { return j.state == JobState::queued; });

                if (queued == jobs.end())
                    break;

                const auto* found = findItem (queued->id);

                if (found == nullptr)
                {
                    queued->state = JobState::failed;
                    queued->progress = 0.0;
                    queued->message = itemGoneMessage;
                    abortRequested = false;
                    recomputeBusy();
                    tellOwner();
                    continue;
                }

                item = *found;
                queued->state = JobState::downloading;
                queued->progress = 0.0;
                queued->message.clear();
                abortRequested = false;
                recomputeBusy();
            }

            tellOwner();
            processJob (item, control);
        }

        {
            const juce::ScopedLock sl (lock);
            recomputeBusy();
        }

        tellOwner();
    }

    const juce::ScopedLock sl (lock);
    workerActive = false;
}

void DravoPackDownloadManager::Work::tellOwner()
{
    ownerGate->call ([this]
                     { owner.triggerAsyncUpdate(); });
}

//==============================================================================
void DravoPackDownloadManager::Work::fetchCatalog (const LeavableThread::Control& control)
{
    juce::String base;

    {
        const juce::ScopedLock sl (lock);
        base = contentServer;
    }

    while (base.endsWithChar ('/'))
        base = base.dropLastCharacters (1);

    DravoPackHttpRequest request (juce::URL (base + catalogPath), maxCatalogRedirects, connectionTimeoutMs);
    setActiveRequest (&request, control);
    const bool opened = request.open();

    juce::String error;
    juce::MemoryBlock body;

    if (!control.threadShouldExit())
    {
        if (!opened)
        {
            error = DravoPackHttpRequest::describeFailure (request.getStatusCode(), catalogSubject);
        }
        else
        {
            // Read one byte past the cap to tell an oversized document apart.
            request.getStream()->readIntoMemoryBlock (body, maxCatalogBytes + 1);

            if ((juce::int64) body.getSize() > maxCatalogBytes)
                error = invalidCatalogMessage;
        }
    }

    setActiveRequest (nullptr, control);

    if (control.threadShouldExit())
        return;

    if (error.isNotEmpty())
    {
        setCatalogError (error);
        return;
    }

    auto items = DravoPackCatalogParser::parse (body.getData(), body.getSize());

    if (!items.has_value())
    {
        setCatalogError (invalidCatalogMessage);
        return;
    }

    {
        const juce::ScopedLock sl (lock);
        catalog = std::move (*items);
        catalogLoading = false;
        catalogLoaded = true;
        catalogError.clear();
    }

    tellOwner();
}

void DravoPackDownloadManager::Work::setCatalogError (const juce::String& text)
{
    {
        const juce::ScopedLock sl (lock);
        catalog.clear();
        catalogLoading = false;
        catalogError = text;
    }

    tellOwner();
}

void DravoPackDownloadManager::Work::processJob (const CatalogItem& item, const LeavableThread::Control& control)
{
    const auto installFolder = handler != nullptr ? handler->getInstallFolder() : std::nullopt;

    if (!installFolder.has_value() || !installFolder->isDirectory())
    {
        failJob (item.id, noInstallFolderMessage);
        return;
    }

    // The task's reports land in this job's entry, under the lock.
    struct JobHost : DravoPackDownloadTask::Host
    {
        JobHost (Work& w, const CatalogItem& i, const LeavableThread::Control& c)
            : work (w)
            , item (i)
            , control (c)
        {
        }

        bool isCancelRequested() override { return work.isCancelRequested(); }
        bool shouldExit() override { return control.threadShouldExit(); }
        void requestStarted (DravoPackHttpRequest* request) override { work.setActiveRequest (request, control); }

        void bytesWritten (juce::int64 total) override
        {
            {
                const juce::ScopedLock sl (work.lock);

                if (auto* job = work.findJob (item.id))
                    job->progress = item.sizeBytes >= 1 ? juce::jlimit (0.0, 1.0, (double) total / (double) item.sizeBytes)
                                                        : 0.0;
            }

            work.tellOwner();
        }

        void stageReached (DravoPackDownloadTask::Stage stage) override
        {
            work.setJobState (item.id,
                              stage == DravoPackDownloadTask::Stage::verifying ? JobState::verifying : JobState::installing,
                              1.0);
        }

        Work& work;
        const CatalogItem& item;
        const LeavableThread::Control& control;
    } host (*this, item, control);

    const auto result = DravoPackDownloadTask::run (item, *installFolder, host);

    if (result.outcome == DravoPackDownloadTask::Result::Outcome::failed)
        failJob (item.id, result.message);

    if (result.outcome == DravoPackDownloadTask::Result::Outcome::cancelled)
        cancelJobIfRequested (item.id);

    if (result.outcome != DravoPackDownloadTask::Result::Outcome::installed)
        return;

    {
        const juce::ScopedLock sl (lock);

        if (auto* job = findJob (item.id))
        {
            job->state = JobState::installed;
            job->progress = 1.0;
            job->message.clear();

            if (job->previousFile.has_value() && *job->previousFile != result.target)
                cleanupRequests.push_back ({item.packID, item.displayName, result.target, *job->previousFile});
        }

        cancelling = false;
        abortRequested = false;
        installedFiles.push_back (result.target);
        recomputeBusy();
    }

    tellOwner();
}

void DravoPackDownloadManager::Work::failJob (const juce::String& id, const juce::String& message)
{
    {
        const juce::ScopedLock sl (lock);

        if (auto* job = findJob (id))
        {
            job->state = JobState::failed;
            job->progress = 0.0;
            job->message = message;
        }

        abortRequested = false;
        recomputeBusy();
    }

    tellOwner();
}

bool DravoPackDownloadManager::Work::isCancelRequested() const
{
    const juce::ScopedLock sl (lock);
    return abortRequested && !shuttingDown;
}

bool DravoPackDownloadManager::Work::cancelJobIfRequested (const juce::String& id)
{
    {
        const juce::ScopedLock sl (lock);

        if (!abortRequested || shuttingDown)
            return false;

        if (auto* job = findJob (id))
        {
            job->state = JobState::cancelled;
            job->progress = 0.0;
            job->message = cancelledMessage;
        }

        cancelling = false;
        abortRequested = false;
        recomputeBusy();
    }

    tellOwner();
    return true;
}

void DravoPackDownloadManager::Work::setJobState (const juce::String& id, JobState state, double progress)
{
    {
        const juce::ScopedLock sl (lock);

        if (auto* job = findJob (id))
        {
            job->state = state;
            job->progress = progress;
        }

        recomputeBusy();
    }

    tellOwner();
}

//==============================================================================
DravoPackDownloadManager::DownloadJob* DravoPackDownloadManager::Work::findJob (const juce::String& id)
{
    for (auto& job : jobs)
        if (job.id == id)
            return &job;

    return nullptr;
}

const DravoPackDownloadManager::CatalogItem* DravoPackDownloadManager::Work::findItem (const juce::String& id) const
{
    for (auto& item : catalog)
        if (item.id == id)
            return &item;

    return nullptr;
}

void DravoPackDownloadManager::Work::recomputeBusy()
{
    busy = std::any_of (jobs.begin(), jobs.end(), [] (const DownloadJob& j)
                        { return isRunningState (j.state); });

    if (!busy)
        cancelling = false;
}

void DravoPackDownloadManager::Work::setActiveRequest (DravoPackHttpRequest* request, const LeavableThread::Control& control)
{
    const juce::ScopedLock sl (requestLock);
    activeRequest = request;

    // The destructor may have looked for a request to cancel just before this one began.
    if (request != nullptr && control.threadShouldExit())
        request->cancel();
}
