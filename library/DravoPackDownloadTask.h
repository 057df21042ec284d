#pragma once

#include "DravoPackCatalogItem.h"

#include <functional>
#include <memory>

class DravoPackHttpRequest;

/**
    One pack download from start to end: fetch the item's file into a
    temporary file in the install folder, check its size and SHA-256 digest
    against the catalogue, and move it onto its final name.

    The temporary name ends in ".part", never in ".dravopack", so a pack scan
    running meanwhile does not take a half-written file for a pack; whatever
    way the task ends other than installed, the temporary file is gone. The
    move replaces an older copy of the same name in one step, so that copy
    stays whole unless the new one is in place.

    Thread contract: run blocks on network and file work and belongs to the
    download manager's worker thread; the Host's operations are called on that
    same thread.
*/
class DravoPackDownloadTask
{
public:
    enum class Stage
    {
        verifying,
        installing
    };

    /** What the task reports back and asks while it runs. */
    class Host
    {
    public:
        virtual ~Host() = default;

        /** True when the user asked to cancel. The task then removes its
            temporary file and returns Outcome::cancelled; the host marks the
            job cancelled only after that, so a cancelled job never has a
            temporary file left. */
        virtual bool isCancelRequested() = 0;

        /** The thread is being stopped: give up quietly. */
        virtual bool shouldExit() = 0;

        virtual void bytesWritten (juce::int64 total) = 0;
        virtual void stageReached (Stage stage) = 0;

        /** The HTTP request now running (null once it ends), so the owner can
            cancel it from another thread. */
        virtual void requestStarted (DravoPackHttpRequest* request) = 0;
    };

    struct Result
    {
        enum class Outcome
        {
            installed,
            failed,
            cancelled, // the host marked the job cancelled
            abandoned  // the thread is stopping
        };

        Outcome outcome = Outcome::failed;
        juce::String message; // the failure's text
        juce::File target;    // the installed file
    };

    static constexpr int connectionTimeoutMs = 10000;
    static constexpr int maxRedirects = 10;
    static constexpr int chunkBytes = 131072;
    static constexpr int fileBufferBytes = 16384;

    /** Ceiling for a pack whose size the catalogue does not give. */
    static constexpr juce::int64 maxUnsizedBytes = juce::int64 (16) * 1024 * 1024 * 1024;

    static Result run (const DravoPackCatalogItem& item, const juce::File& installFolder, Host& host);

    /** Wraps the temporary file's opened stream in one of a test's own. */
    using StreamWrapper = std::function<std::unique_ptr<juce::OutputStream> (std::unique_ptr<juce::OutputStream> fileStream)>;

    /** While it lives, tests put a stream of their own between the task and
        its temporary file (a disk that stops answering in a write, say); the
        program itself never installs one. Install and remove it only while
        no download runs. */
    class ScopedStreamOverride
    {
    public:
        explicit ScopedStreamOverride (StreamWrapper wrapper);
        ~ScopedStreamOverride();

        ScopedStreamOverride (const ScopedStreamOverride&) = delete;
        ScopedStreamOverride& operator= (const ScopedStreamOverride&) = delete;

    private:
        StreamWrapper previous;
    };
};
