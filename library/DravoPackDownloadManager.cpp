/*
 * The message-thread side of the manager. Public calls change the shared Work state under its
 * lock, then either post a command that wakes the worker or schedule an async update for the GUI.
 * postCommand starts the LeavableThread only when no worker is marked active, and the worker
 * clears that mark itself once nothing is pending. handleAsyncUpdate hands installed files to the
 * handler and then notifies listeners. The destructor raises the abort and shutdown flags, closes
 * the owner gate, cancels any live request and waits briefly.
 */
#include "DravoPackDownloadManager.h"

#include "DravoPackDownloadWork.h"
#include "DravoPackHttpRequest.h"

// The lambda captures its own copy of the work pointer, so the shared state lives as long as the
// worker does, even past the manager.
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
        // With shuttingDown set, isCancelRequested and cancelJobIfRequested return false and
        // postCommand refuses new commands.
        work->abortRequested = true;
        work->shuttingDown = true;
    }

    worker.signalThreadShouldExit();
    // After this, tellOwner no longer reaches this object, but the worker keeps running on Work
    // alone.
    work->ownerGate->close();

    {
        // setActiveRequest takes this same lock. A request is either seen here and cancelled, or
        // it is registered later and cancelled there, because threadShouldExit is already set.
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

        // A failed fetch leaves both flags false, so asking again retries. A loaded catalogue is
        // never fetched again.
        if (work->catalogLoaded || work->catalogLoading)
            return;

        work->catalogLoading = true;
        work->catalogError.clear();
    }

    // Listeners hear of the loading state before the worker has started.
    listeners.call ([] (Listener& l)
                    { l.downloadManagerChanged(); });
    postCommand (Command::fetchCatalog);
}

void DravoPackDownloadManager::startDownload (const juce::String& catalogId, std::optional<juce::File> previousFile)
{
    {
        const juce::ScopedLock sl (work->lock);
        const auto* item = work->findItem (catalogId);

        // Only items in the loaded catalogue can be queued; an unknown id is ignored.
        if (item == nullptr)
            return;

        auto* job = work->findJob (catalogId);

        // An ended job (installed, failed or cancelled) has its entry reset rather than
        // duplicated, so jobs holds at most one entry per catalogue id.
        if (job != nullptr && (job->state == JobState::queued || Work::isRunningState (job->state)))
            return;

        if (job == nullptr)
        {
            work->jobs.push_back ({});
            job = &work->jobs.back();
            job->id = catalogId;
        }

        job->packID = item->packID;
        job->displayName = item->displayName;
        // A previous file with an empty path counts as none.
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

        // The worker has not taken a queued job yet, so it is cancelled here. A running job is
        // only flagged; the worker marks it once the task reports cancellation.
        if (job->state == JobState::queued)
        {
            job->state = JobState::cancelled;
            job->progress = 0.0;
            job->message = Work::cancelledMessage;
        }
        else if (Work::isRunningState (job->state))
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

        // The slot holds one command, so a newer post replaces one the worker has not taken yet.
        work->pendingCommand = command;
        // The worker clears workerActive under this lock just before it returns. A post after that
        // point starts a new thread.
        mustStart = !work->workerActive;
        work->workerActive = true;
    }

    // A worker that has just decided to end takes no more commands and may
    // still be returning: a fresh one starts beside it.
    if (mustStart && !worker.startThread())
    {
        const juce::ScopedLock sl (work->lock);
        // The command stays pending, and the next post tries to start the thread again.
        work->workerActive = false;
    }
}

void DravoPackDownloadManager::handleAsyncUpdate()
{
    std::vector<juce::File> installed;

    {
        const juce::ScopedLock sl (work->lock);
        // The list is taken under the lock; the handler is called without it.
        installed.swap (work->installedFiles);
    }

    if (work->handler != nullptr)
        for (auto& file : installed)
            work->handler->packInstalled (file);

    listeners.call ([] (Listener& l)
                    { l.downloadManagerChanged(); });
}
