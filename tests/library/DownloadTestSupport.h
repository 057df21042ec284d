/*
 * Shared scaffolding for the download manager tests. DownloadFixture builds a loopback HTTP
 * server, a temporary folder tree and a DravoPackDownloadManager wired to a TestHandler and a
 * Recorder. Tests serve catalogue JSON built by catalogEntry and catalogDocument and call
 * loadCatalog. They then start downloads and poll fresh snapshots with waitForJob or waitForState,
 * which pump the message loop until a condition holds or downloadTimeoutMs passes. TestHandler
 * supplies the install folder and can hold the worker on a gate, while Recorder logs each job's
 * state sequence. TearDown destroys the manager, opens the gate and the server stall, then deletes
 * the tree.
 */
#pragma once

#include <gtest/gtest.h>
#include <juce_cryptography/juce_cryptography.h>
#include <juce_events/juce_events.h>

#include "LoopbackHttpServer.h"
#include "library/DravoPackDownloadManager.h"
#include "support/MessageLoop.h"

#include <functional>
#include <map>

namespace download_test
{
    using Manager = DravoPackDownloadManager;
    using JobState = DravoPackDownloadManager::JobState;

    /** The bound on waiting for a download or a catalogue to arrive. */
    constexpr int downloadTimeoutMs = 20000;

    /** The processor's part, played by the test: a folder to install into,
        optionally held shut until the test opens the gate. */
    struct TestHandler : DravoPackDownloadHandler
    {
        // The folder handed to the manager; when empty, getInstallFolder reports no folder, which
        // a test uses to make a job fail before any request is made.
        std::optional<juce::File> folder;
        // When true, getInstallFolder blocks on gate, holding the worker at the start of a job so
        // a test can inspect jobs still queued behind it.
        std::atomic<bool> gated{false};
        // A manual-reset event: once signalled it stays open for every later wait until reset is
        // called.
        juce::WaitableEvent gate{true};
        // Counted before the gate, so a test can see that the call was reached even while it is
        // still blocked; atomic because the test reads it while the call waits.
        std::atomic<int> folderRequests{0};
        std::vector<juce::File> installed;

        std::optional<juce::File> getInstallFolder() override
        {
            ++folderRequests;

            // The wait is bounded at 15 seconds, so a test that never signals lets the call
            // continue instead of hanging forever.
            if (gated)
                gate.wait (15000);

            // createDirectory also creates missing parents, so the folder two levels below the
            // root appears on first use; if creation fails the handler reports no folder at all.
            if (folder.has_value() && !folder->createDirectory().wasOk())
                return std::nullopt;

            return folder;
        }

        void packInstalled (const juce::File& file) override
        {
            // Installs must be reported on the message thread; the file is kept for later
            // comparison with the expected target.
            EXPECT_TRUE (juce::MessageManager::getInstance()->isThisTheMessageThread());
            installed.push_back (file);
        }
    };

    /** Counts listener calls and records, per job, each distinct state seen. */
    struct Recorder : Manager::Listener
    {
        explicit Recorder (Manager& m)
            : manager (m)
        {
        }

        // Each notification rescans every job and appends its state only when it differs from the
        // last one recorded, so a job seen as queued, queued, downloading is stored as queued,
        // downloading.
        void downloadManagerChanged() override
        {
            EXPECT_TRUE (juce::MessageManager::getInstance()->isThisTheMessageThread());
            ++calls;

            for (auto& job : manager.getSnapshot().jobs)
            {
                auto& seen = states[job.id];

                if (seen.empty() || seen.back() != job.state)
                    seen.push_back (job.state);
            }
        }

        Manager& manager;
        int calls = 0;
        // Keyed by job id; each vector holds the collapsed state history that the download tests
        // check for forward order.
        std::map<juce::String, std::vector<JobState>> states;
    };

    // Deterministic payload: the same size and seed always give the same bytes, so tests can
    // rebuild data and use different seeds for different digests.
    inline juce::MemoryBlock makeData (size_t size, juce::int64 seed)
    {
        juce::MemoryBlock block (size);
        juce::Random random (seed);
        random.fillBitsRandomly (block.getData(), block.getSize());
        return block;
    }

    inline juce::String sha256Of (const juce::MemoryBlock& block)
    {
        return juce::SHA256 (block).toHexString();
    }

    /** One catalogue entry as JSON; size or sha left out when negative or empty. */
    inline juce::String catalogEntry (const juce::String& id, const juce::String& fileName, const juce::String& url,
                                      juce::int64 size, const juce::String& sha)
    {
        auto* object = new juce::DynamicObject();
        object->setProperty ("id", id);
        // packID and displayName are derived from id, which lets tests expect names such as the id
        // followed by " Pack" or " Display".
        object->setProperty ("packID", id + " Pack");
        object->setProperty ("displayName", id + " Display");
        object->setProperty ("version", "1.0.0");
        object->setProperty ("downloadUrl", url);

        if (fileName.isNotEmpty())
            object->setProperty ("fileName", fileName);

        if (size >= 0)
            object->setProperty ("sizeBytes", size);

        if (sha.isNotEmpty())
            object->setProperty ("sha256", sha);

        // Written on one line so entries can be joined with commas inside catalogDocument.
        return juce::JSON::toString (juce::var (object), true);
    }

    inline juce::String catalogDocument (const juce::StringArray& entries)
    {
        return "{\"packs\":[" + entries.joinIntoString (",") + "]}";
    }

    /** A manager with a loopback server, a handler and a recorder, over a
        temporary folder tree whose install folder lies two levels down. */
    class DownloadFixture : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            ASSERT_TRUE (server.isListening());
            // createTempFile only picks an unused name; the next line makes it a directory.
            root = juce::File::createTempFile ("dravopack-downloads");
            ASSERT_TRUE (root.createDirectory().wasOk());
            // Two levels below the root, so tests show that the missing parents get created;
            // filesUnderRoot paths therefore begin with one/two/Dravopacks.
            installFolder = root.getChildFile ("one").getChildFile ("two").getChildFile ("Dravopacks");
            handler->folder = installFolder;
            makeManager();
        }

        void TearDown() override
        {
            destroyManager();
            // Opening the gate and the stall lets any worker still blocked on either run to its
            // end before the folder tree is removed.
            handler->gate.signal();
            server.releaseStall();
            root.deleteRecursively();
        }

        void makeManager()
        {
            // Any earlier manager is torn down first, so tests call this once per case to start
            // from an unloaded catalogue; the server and handler are kept with all their settings.
            destroyManager();
            manager = std::make_unique<Manager> (handler);
            manager->setContentServer (server.getBaseAddress());
            recorder = std::make_unique<Recorder> (*manager);
            manager->addListener (recorder.get());
        }

        void destroyManager()
        {
            // The listener is removed before the manager is destroyed, and the recorder, which
            // holds a reference to the manager, is reset after it.
            if (manager != nullptr)
                manager->removeListener (recorder.get());

            manager.reset();
            recorder.reset();
        }

        Manager::Snapshot snapshot() const { return manager->getSnapshot(); }

        std::optional<Manager::DownloadJob> job (const juce::String& id) const
        {
            for (auto& j : snapshot().jobs)
                if (j.id == id)
                    return j;

            return std::nullopt;
        }

        bool waitForJob (const juce::String& id, const std::function<bool (const Manager::DownloadJob&)>& condition)
        {
            // Takes a new snapshot on every poll; returns false if the job never exists or never
            // meets the condition within the timeout.
            return testing_support::pumpUntil ([&]
                                               {
                const auto j = job (id);
                return j.has_value() && condition (*j); },
                                               downloadTimeoutMs);
        }

        bool waitForState (const juce::String& id, JobState state)
        {
            return waitForJob (id, [state] (const Manager::DownloadJob& j)
                               { return j.state == state; });
        }

        void serveCatalog (const juce::StringArray& entries)
        {
            server.setTextResponse (Manager::catalogPath, 200, catalogDocument (entries));
        }

        bool loadCatalog()
        {
            // Returns true only when loading ended with a loaded catalogue; a failure returns
            // false and leaves catalogError for the test to read.
            manager->requestCatalog();
            return testing_support::pumpUntil ([this]
                                               {
                const auto s = snapshot();
                return ! s.catalogLoading && (s.catalogLoaded || s.catalogError.isNotEmpty()); },
                                               downloadTimeoutMs) &&
                   snapshot().catalogLoaded;
        }

        /** Serves data at path and returns its catalogue entry. */
        juce::String servePack (const juce::String& id, const juce::String& fileName, const juce::MemoryBlock& data)
        {
            // Each pack gets its own path under /packs/, and its entry declares the real size and
            // digest, so the download verifies unless a test changes the response.
            const auto path = "/packs/" + id;
            LoopbackHttpServer::Response response;
            response.body = data;
            server.setResponse (path, response);
            return catalogEntry (id, fileName, server.getBaseAddress() + path, (juce::int64) data.getSize(), sha256Of (data));
        }

        juce::String urlFor (const juce::String& path) const { return server.getBaseAddress() + path; }

        /** Every file below the temporary root, as paths relative to it. */
        juce::StringArray filesUnderRoot() const
        {
            juce::StringArray names;

            // Recursive and not following symlinks; sorted case-sensitively so comparisons with
            // expected lists do not depend on directory order.
            for (auto& f : root.findChildFiles (juce::File::findFiles, true, "*", juce::File::FollowSymlinks::no))
                names.add (f.getRelativePathFrom (root));

            names.sort (false);
            return names;
        }

        LoopbackHttpServer server;
        juce::File root, installFolder;
        // Shared with the manager and kept across makeManager, so folder and gate settings survive
        // a rebuilt manager.
        std::shared_ptr<TestHandler> handler = std::make_shared<TestHandler>();
        std::unique_ptr<Manager> manager;
        std::unique_ptr<Recorder> recorder;
    };
} // namespace download_test
