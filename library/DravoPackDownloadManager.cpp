#include "DravoPackDownloadManager.h"

#include <juce_cryptography/juce_cryptography.h>

#include "DravoPackCatalogParser.h"
#include "DravoPackHttpRequest.h"

namespace
{
    const juce::String catalogSubject ("the Dravopack catalog");
    const juce::String downloadSubject ("the Dravopack download");

    const juce::String invalidCatalogMessage ("Invalid catalog.");
    const juce::String itemGoneMessage ("Catalog item is no longer available.");
    const juce::String noInstallFolderMessage ("Unable to prepare Dravopack install folder.");
    const juce::String noTempFileMessage ("Unable to create temporary download file.");
    const juce::String readFailedMessage ("Download failed while reading data.");
    const juce::String writeFailedMessage ("Download failed while writing data.");
    const juce::String sizeMismatchMessage ("Downloaded file size does not match catalog.");
    const juce::String checksumMismatchMessage ("Downloaded file checksum does not match catalog.");
    const juce::String installFailedMessage ("Unable to install downloaded Dravopack.");
    const juce::String cancelledMessage ("Download cancelled.");

    constexpr int installAttempts = 5;
    constexpr int installRetryDelayMs = 100;

    bool isRunningState (DravoPackDownloadManager::JobState state)
    {
        using S = DravoPackDownloadManager::JobState;
        return state == S::downloading || state == S::verifying || state == S::installing;
    }

    bool isSha256Digest (const juce::String& text)
    {
        return text.length() == 64 && text.containsOnly ("0123456789abcdefABCDEF");
    }

    /** Reads another stream but reports its end as soon as the calling thread
        is asked to exit, so hashing a large file cannot hold up shutdown. */
    class StopAwareInputStream : public juce::InputStream
    {
    public:
        explicit StopAwareInputStream (juce::InputStream& sourceToRead) : source (sourceToRead) {}

        juce::int64 getTotalLength() override { return source.getTotalLength(); }
        bool isExhausted() override { return juce::Thread::currentThreadShouldExit() || source.isExhausted(); }
        juce::int64 getPosition() override { return source.getPosition(); }
        bool setPosition (juce::int64 position) override { return source.setPosition (position); }

        int read (void* destination, int maxBytes) override
        {
            return juce::Thread::currentThreadShouldExit() ? 0 : source.read (destination, maxBytes);
        }

    private:
        juce::InputStream& source;
    };

    /** The file's SHA-256 as 64 lower-case hexadecimal digits; empty when the
        file cannot be read. */
    juce::String sha256Of (const juce::File& file)
    {
        juce::FileInputStream in (file);

        if (! in.openedOk())
            return {};

        StopAwareInputStream stopAware (in);
        return juce::SHA256 (stopAware).toHexString();
    }
} // namespace

DravoPackDownloadManager::DravoPackDownloadManager (DravoPackDownloadHandler* handlerToUse)
    : juce::Thread ("DravoPack Download Manager"),
      handler (handlerToUse)
{
}

DravoPackDownloadManager::~DravoPackDownloadManager()
{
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

    stopThread (stopTimeoutMs);
    cancelPendingUpdate();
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

    listeners.call ([] (Listener& l) { l.downloadManagerChanged(); });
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
    return { catalog, jobs, catalogLoading, catalogLoaded, catalogError, busy, cancelling };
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
        mustStart = ! workerActive;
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
    while (! threadShouldExit())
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

        while (! threadShouldExit())
        {
            CatalogItem item;

            {
                const juce::ScopedLock sl (lock);
                auto queued = std::find_if (jobs.begin(), jobs.end(),
                                            [] (const DownloadJob& j) { return j.state == JobState::queued; });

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

    listeners.call ([] (Listener& l) { l.downloadManagerChanged(); });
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

    if (! threadShouldExit())
    {
        if (! opened)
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

    auto items = DravoPackCatalogParser::parse (juce::String::fromUTF8 (static_cast<const char*> (body.getData()),
                                                                        (int) body.getSize()));

    if (! items.has_value())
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
    // Without a digest to check against, nothing proves the file is the pack
    // the catalogue means; such a pack is never installed.
    if (! isSha256Digest (item.sha256))
    {
        failJob (item.id, checksumMismatchMessage);
        return;
    }

    const auto installFolder = handler != nullptr ? handler->getInstallFolder() : std::nullopt;

    if (! installFolder.has_value() || ! installFolder->isDirectory())
    {
        failJob (item.id, noInstallFolderMessage);
        return;
    }

    const auto target = installFolder->getChildFile (DravoPackCatalogParser::makeInstallFileName (item));

    if (target.getParentDirectory() != *installFolder)
    {
        failJob (item.id, installFailedMessage);
        return;
    }

    // The temporary name does not end in ".dravopack", so a pack scan running
    // meanwhile never takes a half-written file for a pack.
    const auto randomPart = juce::String::toHexString ((juce::int64) (juce::uint32) juce::Random::getSystemRandom().nextInt());
    const auto temp = installFolder->getChildFile (target.getFileNameWithoutExtension() + "_temp" + randomPart + ".part")
                          .getNonexistentSibling (false);

    DravoPackHttpRequest request (item.downloadUrl, maxDownloadRedirects, connectionTimeoutMs);
    setActiveRequest (&request);

    struct RequestRelease
    {
        DravoPackDownloadManager& owner;
        ~RequestRelease() { owner.setActiveRequest (nullptr); }
    } release { *this };

    const bool opened = request.open();

    if (threadShouldExit())
        return;

    if (! opened)
    {
        failJob (item.id, DravoPackHttpRequest::describeFailure (request.getStatusCode(), downloadSubject));
        return;
    }

    auto out = std::make_unique<juce::FileOutputStream> (temp, fileBufferBytes);

    if (out->failedToOpen())
    {
        out.reset();
        temp.deleteFile();
        failJob (item.id, noTempFileMessage);
        return;
    }

    const auto discardWith = [&] (const juce::String& message)
    {
        out.reset();
        temp.deleteFile();

        if (message.isNotEmpty())
            failJob (item.id, message);
    };

    const auto limit = item.sizeBytes > 0 ? item.sizeBytes : maxUnsizedDownloadBytes;
    juce::HeapBlock<char> buffer (chunkBytes);
    juce::int64 written = 0;
    auto& stream = *request.getStream();

    for (;;)
    {
        if (cancelJobIfRequested (item.id))
            return discardWith ({});

        const auto numRead = stream.read (buffer.get(), chunkBytes);

        if (threadShouldExit())
            return discardWith ({});

        if (numRead < 0 || (numRead == 0 && request.hasTransferError()))
            return discardWith (readFailedMessage);

        if (numRead == 0)
            break;

        // More data than the pack can have: stop before it fills the disk.
        if (written + numRead > limit)
            return discardWith (item.sizeBytes > 0 ? sizeMismatchMessage : readFailedMessage);

        if (! out->write (buffer.get(), (size_t) numRead))
            return discardWith (writeFailedMessage);

        written += numRead;

        {
            const juce::ScopedLock sl (lock);

            if (auto* job = findJob (item.id))
                job->progress = item.sizeBytes >= 1 ? juce::jlimit (0.0, 1.0, (double) written / (double) item.sizeBytes)
                                                    : 0.0;
        }

        triggerAsyncUpdate();

        if (threadShouldExit())
            break;
    }

    out->flush();

    if (out->getStatus().failed())
        return discardWith (writeFailedMessage);

    out.reset();

    if (threadShouldExit() || cancelJobIfRequested (item.id))
        return discardWith ({});

    setJobState (item.id, JobState::verifying, 1.0);

    if (item.sizeBytes > 0 && temp.getSize() != item.sizeBytes)
        return discardWith (sizeMismatchMessage);

    const auto digest = sha256Of (temp);

    if (threadShouldExit())
        return discardWith ({});

    if (digest.isEmpty() || ! digest.equalsIgnoreCase (item.sha256))
        return discardWith (checksumMismatchMessage);

    setJobState (item.id, JobState::installing, 1.0);

    // Renaming within one folder replaces an older copy in one step, so the old
    // file stays whole until the new one is in place.
    bool moved = false;

    for (int attempt = 0; attempt < installAttempts && ! moved; ++attempt)
    {
        if (attempt > 0)
            juce::Thread::sleep (installRetryDelayMs);

        moved = temp.replaceFileIn (target);
    }

    if (! moved)
        return discardWith (installFailedMessage);

    {
        const juce::ScopedLock sl (lock);

        if (auto* job = findJob (item.id))
        {
            job->state = JobState::installed;
            job->progress = 1.0;
            job->message.clear();

            if (job->previousFile.has_value() && *job->previousFile != target)
                cleanupRequests.push_back ({ item.packID, item.displayName, target, *job->previousFile });
        }

        cancelling = false;
        abortRequested = false;
        installedFiles.push_back (target);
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

bool DravoPackDownloadManager::cancelJobIfRequested (const juce::String& id)
{
    {
        const juce::ScopedLock sl (lock);

        if (! abortRequested || shuttingDown)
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
    busy = std::any_of (jobs.begin(), jobs.end(), [] (const DownloadJob& j) { return isRunningState (j.state); });

    if (! busy)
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
