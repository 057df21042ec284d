#include "DravoPackDownloadManager.h"

#include "DravoPackCatalogParser.h"
#include "DravoPackDownloadTask.h"
#include "DravoPackHttpRequest.h"
#include "common/ModulePin.h"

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

DravoPackDownloadManager::DravoPackDownloadManager (DravoPackDownloadHandler* handlerToUse)
    : juce::Thread ("DravoPack Download Manager")
    , handler (handlerToUse)
{
}

DravoPackDownloadManager::~DravoPackDownloadManager()
{
    // Its processor may go on a host's thread while the message thread
    // delivers news of a download: that call is waited for.
    stopUpdates();

    {
        const juce::ScopedLock sl (lock);
        abortRequested = true;
        shuttingDown = true;
    }

    signalThreadShouldExit();

    {
        const juce::ScopedLock sl (requestLock);

        if (activeRequest != nullptr)
            activeRequest->cancel();
    }

    // A worker held past the wait is cancelled and runs on until its call
    // returns: the library stays mapped for it.
    if (!stopThread (stopTimeoutMs))
        ModulePin::holdForLeftThread();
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
    const juce::ScopedLock sl (lock);
    contentServer = baseAddress.trim();
}

juce::String DravoPackDownloadManager::getContentServer() const
{
    const juce::ScopedLock sl (lock);
    return contentServer;
}

void DravoPackDownloadManager::requestCatalog()
{
    {
        const juce::ScopedLock sl (lock);

        if (catalogLoaded || catalogLoading)
            return;

        catalogLoading = true;
        catalogError.clear();
    }

    listeners.call ([] (Listener& l)
                    { l.downloadManagerChanged(); });
    postCommand (Command::fetchCatalog);
}

void DravoPackDownloadManager::startDownload (const juce::String& catalogId, std::optional<juce::File> previousFile)
{
    {
        const juce::ScopedLock sl (lock);
        const auto* item = findItem (catalogId);

        if (item == nullptr)
            return;

        auto* job = findJob (catalogId);

        if (job != nullptr && (job->state == JobState::queued || isRunningState (job->state)))
            return;

        if (job == nullptr)
        {
            jobs.push_back ({});
            job = &jobs.back();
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
        recomputeBusy();
    }

    triggerAsyncUpdate();
    postCommand (Command::processJobs);
}

void DravoPackDownloadManager::cancelDownload (const juce::String& catalogId)
{
    {
        const juce::ScopedLock sl (lock);
        auto* job = findJob (catalogId);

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
            cancelling = true;
            abortRequested = true;
        }

        recomputeBusy();
    }

    triggerAsyncUpdate();
}

DravoPackDownloadManager::Snapshot DravoPackDownloadManager::getSnapshot() const
{
    const juce::ScopedLock sl (lock);
    return {catalog, jobs, catalogLoading, catalogLoaded, catalogError, busy, cancelling};
}

std::optional<DravoPackDownloadManager::CleanupRequest> DravoPackDownloadManager::popCleanupRequest()
{
    const juce::ScopedLock sl (lock);

    if (cleanupRequests.empty())
        return std::nullopt;

    auto request = cleanupRequests.front();
    cleanupRequests.erase (cleanupRequests.begin());
    return request;
}

//==============================================================================
void DravoPackDownloadManager::postCommand (Command command)
{
    bool mustStart = false;

    {
        const juce::ScopedLock sl (lock);

        if (shuttingDown)
            return;

        pendingCommand = command;
        mustStart = !workerActive;
        workerActive = true;
    }

    if (mustStart)
    {
        // A worker that has just decided to end may still be returning; it
        // takes no more commands, so wait for it and start a fresh one.
        waitForThreadToExit (stopTimeoutMs);
        startThread();
    }
}

void DravoPackDownloadManager::run()
{
    while (!threadShouldExit())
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
            fetchCatalog();
            continue;
        }

        while (!threadShouldExit())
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
                    triggerAsyncUpdate();
                    continue;
                }

                item = *found;
                queued->state = JobState::downloading;
                queued->progress = 0.0;
                queued->message.clear();
                abortRequested = false;
                recomputeBusy();
            }

            triggerAsyncUpdate();
            processJob (item);
        }

        {
            const juce::ScopedLock sl (lock);
            recomputeBusy();
        }

        triggerAsyncUpdate();
    }

    const juce::ScopedLock sl (lock);
    workerActive = false;
}

void DravoPackDownloadManager::handleAsyncUpdate()
{
    std::vector<juce::File> installed;

    {
        const juce::ScopedLock sl (lock);
        installed.swap (installedFiles);
    }

    if (handler != nullptr)
        for (auto& file : installed)
            handler->packInstalled (file);

    listeners.call ([] (Listener& l)
                    { l.downloadManagerChanged(); });
}

//==============================================================================
void DravoPackDownloadManager::fetchCatalog()
{
    auto base = getContentServer();

    while (base.endsWithChar ('/'))
        base = base.dropLastCharacters (1);

    DravoPackHttpRequest request (juce::URL (base + catalogPath), maxCatalogRedirects, connectionTimeoutMs);
    setActiveRequest (&request);
    const bool opened = request.open();

    juce::String error;
    juce::MemoryBlock body;

    if (!threadShouldExit())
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

    setActiveRequest (nullptr);

    if (threadShouldExit())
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

    triggerAsyncUpdate();
}

void DravoPackDownloadManager::setCatalogError (const juce::String& text)
{
    {
        const juce::ScopedLock sl (lock);
        catalog.clear();
        catalogLoading = false;
        catalogError = text;
    }

    triggerAsyncUpdate();
}

void DravoPackDownloadManager::processJob (const CatalogItem& item)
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
        JobHost (DravoPackDownloadManager& m, const CatalogItem& i)
            : owner (m)
            , item (i)
        {
        }

        bool isCancelRequested() override { return owner.isCancelRequested(); }
        bool shouldExit() override { return owner.threadShouldExit(); }
        void requestStarted (DravoPackHttpRequest* request) override { owner.setActiveRequest (request); }

        void bytesWritten (juce::int64 total) override
        {
            {
                const juce::ScopedLock sl (owner.lock);

                if (auto* job = owner.findJob (item.id))
                    job->progress = item.sizeBytes >= 1 ? juce::jlimit (0.0, 1.0, (double) total / (double) item.sizeBytes)
                                                        : 0.0;
            }

            owner.triggerAsyncUpdate();
        }

        void stageReached (DravoPackDownloadTask::Stage stage) override
        {
            owner.setJobState (item.id,
                               stage == DravoPackDownloadTask::Stage::verifying ? JobState::verifying : JobState::installing,
                               1.0);
        }

        DravoPackDownloadManager& owner;
        const CatalogItem& item;
    } host (*this, item);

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

    triggerAsyncUpdate();
}

void DravoPackDownloadManager::failJob (const juce::String& id, const juce::String& message)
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

    triggerAsyncUpdate();
}

bool DravoPackDownloadManager::isCancelRequested() const
{
    const juce::ScopedLock sl (lock);
    return abortRequested && !shuttingDown;
}

bool DravoPackDownloadManager::cancelJobIfRequested (const juce::String& id)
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

    triggerAsyncUpdate();
    return true;
}

void DravoPackDownloadManager::setJobState (const juce::String& id, JobState state, double progress)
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

    triggerAsyncUpdate();
}

//==============================================================================
DravoPackDownloadManager::DownloadJob* DravoPackDownloadManager::findJob (const juce::String& id)
{
    for (auto& job : jobs)
        if (job.id == id)
            return &job;

    return nullptr;
}

const DravoPackDownloadManager::CatalogItem* DravoPackDownloadManager::findItem (const juce::String& id) const
{
    for (auto& item : catalog)
        if (item.id == id)
            return &item;

    return nullptr;
}

void DravoPackDownloadManager::recomputeBusy()
{
    busy = std::any_of (jobs.begin(), jobs.end(), [] (const DownloadJob& j)
                        { return isRunningState (j.state); });

    if (!busy)
        cancelling = false;
}

void DravoPackDownloadManager::setActiveRequest (DravoPackHttpRequest* request)
{
    const juce::ScopedLock sl (requestLock);
    activeRequest = request;

    // The destructor may have looked for a request to cancel just before this one began.
    if (request != nullptr && threadShouldExit())
        request->cancel();
}
