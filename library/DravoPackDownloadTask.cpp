/*
 * Downloads one catalogue item into a randomly named ".part" file inside the install folder,
 * checks its size and SHA-256 against the catalogue, then renames it onto its final name. run
 * drives a DravoPackHttpRequest that it hands to the Host so another thread can cancel it. Between
 * chunks, run asks the Host about cancel and exit. Once the temporary file is open, every early
 * return goes through discard, which closes the stream and deletes that file. A process-wide
 * StreamWrapper, swapped under a spin lock by ScopedStreamOverride, may wrap the file stream.
 * Hashing reads through StopAwareInputStream so a thread stop can cut it short.
 */
#include "DravoPackDownloadTask.h"

#include <juce_cryptography/juce_cryptography.h>

#include "DravoPackCatalogParser.h"
#include "DravoPackHttpRequest.h"

#include <utility>

namespace
{
    const juce::String downloadSubject ("the Dravopack download");
    const juce::String noTempFileMessage ("Unable to create temporary download file.");
    const juce::String readFailedMessage ("Download failed while reading data.");
    const juce::String writeFailedMessage ("Download failed while writing data.");
    const juce::String sizeMismatchMessage ("Downloaded file size does not match catalog.");
    const juce::String checksumMismatchMessage ("Downloaded file checksum does not match catalog.");
    const juce::String installFailedMessage ("Unable to install downloaded Dravopack.");

    // The install rename is tried up to 5 times with a 100 ms sleep before each retry, so at most
    // 4 sleeps (about 400 ms) before the task gives up.
    constexpr int installAttempts = 5;
    constexpr int installRetryDelayMs = 100;

    using Result = DravoPackDownloadTask::Result;
    using Outcome = DravoPackDownloadTask::Result::Outcome;

    bool isSha256Digest (const juce::String& text)
    {
        // Either letter case is accepted because the final comparison uses equalsIgnoreCase; any
        // other length or a non-hex character makes run fail before any network work.
        return text.length() == 64 && text.containsOnly ("0123456789abcdefABCDEF");
    }

    /** Reads another stream but reports its end as soon as the host's thread
        is asked to exit, so hashing a large file cannot hold up shutdown. */
    class StopAwareInputStream : public juce::InputStream
    {
    public:
        StopAwareInputStream (juce::InputStream& sourceToRead, DravoPackDownloadTask::Host& taskHost)
            : source (sourceToRead)
            , host (taskHost)
        {
        }

        juce::int64 getTotalLength() override { return source.getTotalLength(); }
        // Both isExhausted and read consult shouldExit, so the SHA256 constructor, which reads
        // until the stream ends, stops early; the digest of that prefix is thrown away because run
        // checks shouldExit right after hashing.
        bool isExhausted() override { return host.shouldExit() || source.isExhausted(); }
        juce::int64 getPosition() override { return source.getPosition(); }
        bool setPosition (juce::int64 position) override { return source.setPosition (position); }

        int read (void* destination, int maxBytes) override
        {
            return host.shouldExit() ? 0 : source.read (destination, maxBytes);
        }

    private:
        juce::InputStream& source;
        DravoPackDownloadTask::Host& host;
    };

    /** The file's SHA-256 as 64 lower-case hexadecimal digits; empty when the
        file cannot be read. */
    juce::String sha256Of (const juce::File& file, DravoPackDownloadTask::Host& host)
    {
        juce::FileInputStream in (file);

        if (!in.openedOk())
            return {};

        StopAwareInputStream stopAware (in, host);
        return juce::SHA256 (stopAware).toHexString();
    }

    Result failed (const juce::String& message) { return {Outcome::failed, message, {}}; }

    // One wrapper for the whole process, so an override affects every run that starts while it
    // lives; the spin lock covers only the swap and the copy, not the wrapper's use.
    juce::SpinLock downloadTaskWrapperLock;
    DravoPackDownloadTask::StreamWrapper downloadTaskStreamWrapper;

    DravoPackDownloadTask::StreamWrapper currentDownloadTaskStreamWrapper()
    {
        const juce::SpinLock::ScopedLockType sl (downloadTaskWrapperLock);
        // Returned by copy so the wrapper is called after the lock is released.
        return downloadTaskStreamWrapper;
    }
} // namespace

DravoPackDownloadTask::ScopedStreamOverride::ScopedStreamOverride (StreamWrapper wrapper)
{
    const juce::SpinLock::ScopedLockType sl (downloadTaskWrapperLock);
    // Keeps the replaced wrapper so that nested overrides restore in reverse order when destroyed.
    previous = std::exchange (downloadTaskStreamWrapper, std::move (wrapper));
}

DravoPackDownloadTask::ScopedStreamOverride::~ScopedStreamOverride()
{
    const juce::SpinLock::ScopedLockType sl (downloadTaskWrapperLock);
    downloadTaskStreamWrapper = std::move (previous);
}

DravoPackDownloadTask::Result DravoPackDownloadTask::run (const DravoPackCatalogItem& item,
                                                          const juce::File& installFolder,
                                                          Host& host)
{
    // Without a digest to check against, nothing proves the file is the pack
    // the catalogue means; such a pack is never installed.
    if (!isSha256Digest (item.sha256))
        return failed (checksumMismatchMessage);

    // Comparing the parent rejects an install name that resolves anywhere but directly inside
    // installFolder, for instance one containing a path separator.
    const auto target = installFolder.getChildFile (DravoPackCatalogParser::makeInstallFileName (item));

    if (target.getParentDirectory() != installFolder)
        return failed (installFailedMessage);

    // The random int is cast to uint32 before widening so the hex has no sign, e.g. -1 gives
    // "ffffffff"; getNonexistentSibling then appends a number if that name is already taken.
    const auto randomPart = juce::String::toHexString ((juce::int64) (juce::uint32) juce::Random::getSystemRandom().nextInt());
    const auto temp = installFolder.getChildFile (target.getFileNameWithoutExtension() + "_temp" + randomPart + ".part")
                          .getNonexistentSibling (false);

    DravoPackHttpRequest request (item.downloadUrl, maxRedirects, connectionTimeoutMs);
    // Registered before open so a blocked connect can be cancelled; release, declared after
    // request, is destroyed first on every return, so the host never holds a dangling pointer.
    host.requestStarted (&request);

    struct RequestRelease
    {
        Host& host;
        ~RequestRelease() { host.requestStarted (nullptr); }
    } release{host};

    const bool opened = request.open();

    // Checked before opened so a failure caused by shutdown reports abandoned rather than failed.
    if (host.shouldExit())
        return {Outcome::abandoned, {}, {}};

    if (!opened)
        return failed (DravoPackHttpRequest::describeFailure (request.getStatusCode(), downloadSubject));

    // The temporary file is created only after a successful open, so a failed connect leaves
    // nothing on disk.
    auto file = std::make_unique<juce::FileOutputStream> (temp, fileBufferBytes);

    if (file->failedToOpen())
    {
        file.reset();
        temp.deleteFile();
        return failed (noTempFileMessage);
    }

    const auto* fileStatus = file.get(); // owned by out until out goes
    std::unique_ptr<juce::OutputStream> out = std::move (file);

    if (const auto wrapper = currentDownloadTaskStreamWrapper())
        out = wrapper (std::move (out));

    // Resets out first so the file handle is closed before deleteFile runs.
    const auto discard = [&] (Outcome outcome, const juce::String& message) -> Result
    {
        out.reset();
        temp.deleteFile();
        return {outcome, message, {}};
    };

    // A catalogue size of 0 or less means unknown; the cap is then maxUnsizedBytes, 16 GiB.
    const auto limit = item.sizeBytes > 0 ? item.sizeBytes : maxUnsizedBytes;
    juce::HeapBlock<char> buffer (chunkBytes);
    juce::int64 written = 0;
    auto& stream = *request.getStream();

    for (;;)
    {
        if (host.isCancelRequested())
            return discard (Outcome::cancelled, {});

        // Cancel is checked before this possibly blocking read and exit right after it, so either
        // is noticed within one chunk.
        const auto numRead = stream.read (buffer.get(), chunkBytes);

        if (host.shouldExit())
            return discard (Outcome::abandoned, {});

        // Zero bytes alone is a clean end of data; zero with a transfer error is a cut-short
        // download.
        if (numRead < 0 || (numRead == 0 && request.hasTransferError()))
            return discard (Outcome::failed, readFailedMessage);

        if (numRead == 0)
            break;

        // More data than the pack can have: stop before it fills the disk.
        if (written + numRead > limit)
            return discard (Outcome::failed, item.sizeBytes > 0 ? sizeMismatchMessage : readFailedMessage);

        if (!out->write (buffer.get(), (size_t) numRead))
            return discard (Outcome::failed, writeFailedMessage);

        written += numRead;
        host.bytesWritten (written);
    }

    // The file stream buffers fileBufferBytes, so a write error can first appear on flush; the
    // status is read before out.reset while the stream still exists.
    out->flush();

    if (fileStatus->getStatus().failed())
        return discard (Outcome::failed, writeFailedMessage);

    // Closed before the size and hash checks so every byte is on disk and the file can be renamed.
    out.reset();

    if (host.shouldExit())
        return discard (Outcome::abandoned, {});

    if (host.isCancelRequested())
        return discard (Outcome::cancelled, {});

    host.stageReached (Stage::verifying);

    // An item without a catalogue size skips this check and relies on the digest alone.
    if (item.sizeBytes > 0 && temp.getSize() != item.sizeBytes)
        return discard (Outcome::failed, sizeMismatchMessage);

    const auto digest = sha256Of (temp, host);

    if (host.shouldExit())
        return discard (Outcome::abandoned, {});

    // An empty digest means the file could not be reopened for reading.
    if (digest.isEmpty() || !digest.equalsIgnoreCase (item.sha256))
        return discard (Outcome::failed, checksumMismatchMessage);

    host.stageReached (Stage::installing);

    // Renaming within one folder replaces an older copy in one step.
    bool moved = false;

    for (int attempt = 0; attempt < installAttempts && !moved; ++attempt)
    {
        if (attempt > 0)
            juce::Thread::sleep (installRetryDelayMs);

        moved = temp.replaceFileIn (target);
    }

    if (!moved)
        return discard (Outcome::failed, installFailedMessage);

    // The temporary file became the target, so nothing is left to delete.
    return {Outcome::installed, {}, target};
}
