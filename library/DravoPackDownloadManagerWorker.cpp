// The download manager's worker thread: the catalogue's fetch and the jobs,
// on the state it shares with the manager (DravoPackDownloadWork.h).

#include "DravoPackDownloadWork.h"

#include "DravoPackCatalogParser.h"
#include "DravoPackDownloadTask.h"
#include "DravoPackHttpRequest.h"

#include <algorithm>

namespace
{
    const juce::String catalogSubject ("the Dravopack catalog");
    const juce::String invalidCatalogMessage ("Invalid catalog.");
    const juce::String itemGoneMessage ("Catalog item is no longer available.");
    const juce::String noInstallFolderMessage ("Unable to prepare Dravopack install folder.");
} // namespace

void DravoPackDownloadManager::Work::run (const LeavableThread::Control& control)
{
    // Each pass takes the single pending command and clears the slot.
    while (!control.threadShouldExit())
    {
        Command command = Command::none;

        {
            const juce::ScopedLock sl (lock);
            command = pendingCommand;
            pendingCommand = Command::none;

            // Ending and clearing workerActive happen under the lock postCommand checks. A
            // concurrent post is therefore either taken on the next pass or starts a fresh thread.
            if (command == Command::none)
            {
                workerActive = false;
                return;
            }
        }

        if (command == Command::fetchCatalog)
        {
            fetchCatalog (control);
            // The loop goes round again to pick up a command posted during the fetch, such as
            // processJobs.
            continue;
        }

        // Any command other than fetchCatalog lands here. Queued jobs run one at a time, first
        // queued entry first, until none is left or exit is signalled.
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

                // The item has left the catalogue, so the job fails instead of running. continue
                // then looks for the next queued job.
                if (found == nullptr)
                {
                    queued->state = JobState::failed;
                    queued->progress = 0.0;
                    queued->message = itemGoneMessage;
                    // The abort flag is cleared whenever a job is taken, so a cancel meant for an
                    // earlier job does not stop this one.
                    abortRequested = false;
                    recomputeBusy();
                    tellOwner();
                    continue;
                }

                // The item is copied so processJob can use it without holding the lock.
                item = *found;
                queued->state = JobState::downloading;
                queued->progress = 0.0;
                queued->message.clear();
                abortRequested = false;
                recomputeBusy();
            }

            // tellOwner is called only after the lock is released.
            tellOwner();
            processJob (item, control);
        }

        {
            const juce::ScopedLock sl (lock);
            // Busy is recomputed once the queue is drained or exit is signalled, and the GUI is
            // told.
            recomputeBusy();
        }

        tellOwner();
    }

    // This is reached only when exit is signalled mid-work.
    const juce::ScopedLock sl (lock);
    workerActive = false;
}

void DravoPackDownloadManager::Work::tellOwner()
{
    // Once the destructor closes the gate, the call does not reach the owner.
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
    // The request is registered before open, so the destructor can cancel a blocking connect.
    setActiveRequest (&request, control);
    const bool opened = request.open();

    juce::String error;
    juce::MemoryBlock body;

    // When exit is signalled, the response is neither read nor reported.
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

            // A body of 8,388,608 bytes passes; one byte more makes the catalogue invalid.
            if ((juce::int64) body.getSize() > maxCatalogBytes)
                error = invalidCatalogMessage;
        }
    }

    // The request is a local, so it is unregistered before it goes out of scope.
    setActiveRequest (nullptr, control);

    // On shutdown nothing is written, and catalogLoading stays as it was.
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
        // catalogLoaded now stops requestCatalog from fetching again.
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
        // catalogLoaded is left untouched, so a failure never hides a catalogue that was already
        // loaded.
        catalog.clear();
        catalogLoading = false;
        catalogError = text;
    }

    tellOwner();
}

void DravoPackDownloadManager::Work::processJob (const CatalogItem& item, const LeavableThread::Control& control)
{
    // With no handler there is no folder, and the job fails.
    const auto installFolder = handler != nullptr ? handler->getInstallFolder() : std::nullopt;

    if (!installFolder.has_value() || !installFolder->isDirectory())
    {
        failJob (item.id, noInstallFolderMessage);
        return;
    }

    // The task's reports land in this job's entry, under the lock.
    struct JobHost : DravoPackDownloadTask::Host
    {
        // The host holds references that are valid only for the duration of
        // DravoPackDownloadTask::run below.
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

                // With sizeBytes 1,048,576 and total 524,288, progress is 0.5. With a size of 0
                // (unknown), progress stays 0. Bytes beyond the announced size are capped at 1.0.
                if (auto* job = work.findJob (item.id))
                    job->progress = item.sizeBytes >= 1 ? juce::jlimit (0.0, 1.0, (double) total / (double) item.sizeBytes)
                                                        : 0.0;
            }

            work.tellOwner();
        }

        void stageReached (DravoPackDownloadTask::Stage stage) override
        {
            // Every stage other than verifying maps to installing. The download is complete by
            // then, so progress is 1.0.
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

    // The job is marked cancelled only if a user cancel is pending and shutdown has not begun.
    // Otherwise it keeps its running state.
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

            // A request is queued only when the update landed at a different path than the old
            // copy.
            if (job->previousFile.has_value() && *job->previousFile != result.target)
                cleanupRequests.push_back ({item.packID, item.displayName, result.target, *job->previousFile});
        }

        // A cancel that came too late to stop the install is dropped here.
        cancelling = false;
        abortRequested = false;
        // handleAsyncUpdate drains this list to the handler's packInstalled.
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

        // Clearing the flag makes a cancel that raced this failure end with this job.
        abortRequested = false;
        recomputeBusy();
    }

    tellOwner();
}

bool DravoPackDownloadManager::Work::isCancelRequested() const
{
    const juce::ScopedLock sl (lock);
    // During shutdown the task ends through shouldExit rather than as a user cancel.
    return abortRequested && !shuttingDown;
}

bool DravoPackDownloadManager::Work::cancelJobIfRequested (const juce::String& id)
{
    {
        const juce::ScopedLock sl (lock);

        // Returning false leaves the job in its running state.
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
    // A returned pointer stays valid only until the next push_back on jobs, so callers use it
    // under the lock.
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
    // busy is true while any job is in a running state.
    busy = std::any_of (jobs.begin(), jobs.end(), [] (const DownloadJob& j)
                        { return isRunningState (j.state); });

    // A cancel that arrived after the job ended has nothing left to stop, so it is cleared.
    if (!busy)
        cancelling = false;
}

void DravoPackDownloadManager::Work::setActiveRequest (DravoPackHttpRequest* request, const LeavableThread::Control& control)
{
    const juce::ScopedLock sl (requestLock);
    // The pointer refers to a stack request, and its owner clears it before that request is
    // destroyed.
    activeRequest = request;

    // The destructor may have looked for a request to cancel just before this one began.
    if (request != nullptr && control.threadShouldExit())
        request->cancel();
}
