// Every thread that a class stops with a bounded wait, held in its blocking
// call (a take file's write, a sample's read, a pack scan, a download) while
// its owner goes. The owner's wait gives up and leaves the thread to end on
// its own: once the test lets the call return, the thread ends at its next
// check on what it owns, reaching nothing of its owner, and the process goes
// on to exit 0. (A thread stopped by the framework's stopThread (ms) was
// cancelled inside that call, and the process aborted.) The owners go with
// their wait cut to nothing, so the thread is left behind however the
// machine runs; every other wait is a bound on a condition.

#include "common/LeavableThread.h"
#include "common/ModulePin.h"
#include "engine/TapeTrack.h"
#include "engine/recording/RecordingFileWriter.h"
#include "library/DownloadTestSupport.h"
#include "library/DravoPackRegistry.h"
#include "support/HeldCalls.h"
#include "support/MessageLoop.h"
#include "support/RecordingFaults.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>

namespace
{
    constexpr int leftThreadBoundMs = 20000;

    using testing_support::HeldCall;

    /** One owner whose thread is held in its blocking call. */
    struct LeftThreadCase
    {
        virtual ~LeftThreadCase() = default;

        /** Makes the owner and brings its thread into the held call; false when it never got there. */
        virtual bool start() = 0;
        virtual void destroyOwner() = 0;
        virtual void release() = 0;

        /** Once the thread ended: what it did after its call returned. */
        virtual void checkAfter() = 0;

        /** Whether the test alone lets the call return (a download stalled in
            the network is also ended by the owner's cancel, maybe in time). */
        bool heldByTheTest = true;
    };

    //==============================================================================
    /** A take file's write held in the disk on the transport's file writer. */
    struct HeldTakeWrite : LeftThreadCase
    {
        struct Outcome
        {
            std::atomic<bool> finished{false}, written{false}, abandoned{false}, laterJobRan{false};
        };

        bool start() override
        {
            // Several chunks of noise: the file's writes pass the held stream's
            // first 4096 bytes within the first chunk, and a check follows.
            auto audio = std::make_shared<juce::AudioBuffer<float>> (2, 4 * 65536);
            juce::Random random (7);

            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < audio->getNumSamples(); ++i)
                    audio->setSample (c, i, random.nextFloat() - 0.5f);

            writer = std::make_unique<RecordingFileWriter>();
            writer->post ([audio, file = takeFile.getFile(), shouldAbort = writer->getAbortCheck(), o = outcome]() mutable
                          {
                              o->written = writeTakeFile (std::move (audio), file, 44100.0, shouldAbort);
                              o->abandoned = shouldAbort();
                              o->finished = true; });

            auto held = std::make_shared<int> (0);
            laterJobHolds = held;
            writer->post ([o = outcome, held]
                          { o->laterJobRan = true; });

            return gate->entered.wait (leftThreadBoundMs);
        }

        void destroyOwner() override { writer.reset(); }

        void release() override
        {
            gate->open.store (true);
            gate->released.signal();
        }

        void checkAfter() override
        {
            // The write returned into a job that gave up at its next check;
            // the job queued behind it ran too (no job is dropped: each
            // keeps what it holds), and went with the thread.
            EXPECT_TRUE (outcome->finished);
            EXPECT_FALSE (outcome->written);
            EXPECT_TRUE (outcome->abandoned);
            EXPECT_TRUE (outcome->laterJobRan);
            EXPECT_TRUE (laterJobHolds.expired());
        }

        using Stalled = testing_support::StalledCaptureStream;
        std::shared_ptr<Stalled::Gate> gate = std::make_shared<Stalled::Gate>();
        RecordingStreams::ScopedOverride takeStreams{[g = gate] (std::unique_ptr<juce::OutputStream> file, RecordingStreams::Kind kind)
                                                         -> std::unique_ptr<juce::OutputStream>
                                                     {
                                                         if (kind != RecordingStreams::Kind::take)
                                                             return file;

                                                         return std::make_unique<Stalled> (std::move (file), g);
                                                     }};
        juce::TemporaryFile takeFile{".flac"};
        std::shared_ptr<Outcome> outcome = std::make_shared<Outcome>();
        std::weak_ptr<int> laterJobHolds;
        std::unique_ptr<RecordingFileWriter> writer;
    };

    //==============================================================================
    /** A sample's read held on a track's loader thread. */
    struct HeldSampleRead : LeftThreadCase
    {

        bool start() override
        {
            auto wavData = testing_support::makeToneWav();

            if (wavData.isEmpty())
                return false;

            track = std::make_unique<TapeTrack> (1);
            track->prepare (44100.0);
            std::unique_ptr<juce::InputStream> stream = std::make_unique<testing_support::HeldReadStream> (std::move (wavData), read);
            track->loadSample (stream, {SampleLocation::file, {}, "/held/sample.wav"});
            return read->entered.wait (leftThreadBoundMs);
        }

        void destroyOwner() override { track.reset(); }
        void release() override { read->released.signal(); }

        void checkAfter() override
        {
            // The thread let go of the stream it owned (and of nothing it
            // decoded, which it handed to no one).
            EXPECT_TRUE (read->streamGone);
        }

        std::shared_ptr<HeldCall> read = std::make_shared<HeldCall>();
        std::unique_ptr<TapeTrack> track;
    };

    //==============================================================================
    /** A pack scan held on a file (its placeholder probe) on the registry's scanner. */
    struct HeldPackScan : LeftThreadCase
    {
        bool start() override
        {
            const auto folder = root.getFile();

            if (!folder.createDirectory().wasOk())
                return false;

            // Two listed files: the scan is held in the first one.
            folder.getChildFile ("A.dravopack").replaceWithText ("not a pack");
            folder.getChildFile ("B.dravopack").replaceWithText ("not a pack either");

            DravoPackRegistry::Environment environment;
            environment.factoryFolder = folder;
            environment.downloadFolder = folder.getChildFile ("Dravopacks");
            auto probe = std::make_shared<int> (0);
            probeHeld = probe;
            environment.isCloudPlaceholder = [probe, file = held] (const juce::File&)
            {
                file->hold();
                return false;
            };

            registry = std::make_unique<DravoPackRegistry> (environment);
            registry->requestScan();
            return held->entered.wait (leftThreadBoundMs);
        }

        void destroyOwner() override { registry.reset(); }
        void release() override { held->released.signal(); }

        void checkAfter() override
        {
            // The scan stopped at its next check (the second file is never
            // looked at), and its environment, with the test's probe, went
            // with it.
            EXPECT_EQ (held->calls.load(), 1);
            EXPECT_TRUE (probeHeld.expired());
        }

        juce::TemporaryFile root;
        std::shared_ptr<HeldCall> held = std::make_shared<HeldCall>();
        std::weak_ptr<int> probeHeld;
        std::unique_ptr<DravoPackRegistry> registry;
    };

    //==============================================================================
    /** A pack download on the download manager's worker: held in the handler's
        install folder (a disk that stopped answering, which the manager's
        cancel cannot reach), or stalled in the network. */
    struct HeldDownload : LeftThreadCase
    {
        explicit HeldDownload (bool stalledInTheNetwork)
            : inTheNetwork (stalledInTheNetwork)
        {
            heldByTheTest = !inTheNetwork;
        }

        bool start() override
        {
            using namespace download_test;

            if (!server.isListening() || !root.getFile().createDirectory().wasOk())
                return false;

            const auto data = makeData (300000, 11);
            LoopbackHttpServer::Response response;
            response.body = data;

            if (inTheNetwork)
                response.stallAfterBytes = 200000;

            server.setResponse ("/packs/held", response);
            server.setTextResponse (Manager::catalogPath, 200,
                                    catalogDocument ({catalogEntry ("held", "Held.dravopack", server.getBaseAddress() + "/packs/held",
                                                                    (juce::int64) data.getSize(), sha256Of (data))}));

            handler->folder = root.getFile().getChildFile ("Dravopacks");
            handler->gated = !inTheNetwork;
            handlerHeld = handler;

            manager = std::make_unique<Manager> (handler);
            manager->setContentServer (server.getBaseAddress());
            manager->requestCatalog();

            if (!testing_support::pumpUntil ([this]
                                             { return manager->getSnapshot().catalogLoaded; },
                                             leftThreadBoundMs))
                return false;

            manager->startDownload ("held");
            return testing_support::pumpUntil ([this]
                                               { return inTheNetwork ? server.isStalled() : handler->folderRequests.load() == 1; },
                                               leftThreadBoundMs);
        }

        void destroyOwner() override { manager.reset(); }

        void release() override
        {
            handler->gate.signal();
            server.releaseStall();
            handler.reset();
        }

        void checkAfter() override
        {
            // The worker gave up its download: no pack, no temporary file; held
            // in the install folder it never asked the server for the pack.
            // The handler it shared went with it.
            EXPECT_TRUE (root.getFile().findChildFiles (juce::File::findFiles, true).isEmpty());
            EXPECT_TRUE (handlerHeld.expired());

            if (!inTheNetwork)
            {
                EXPECT_EQ (server.getRequestCount ("/packs/held"), 0);
            }
        }

        const bool inTheNetwork;
        LoopbackHttpServer server;
        juce::TemporaryFile root;
        std::shared_ptr<download_test::TestHandler> handler = std::make_shared<download_test::TestHandler>();
        std::weak_ptr<download_test::TestHandler> handlerHeld;
        std::unique_ptr<DravoPackDownloadManager> manager;
    };

    //==============================================================================
    enum class LeftThread
    {
        takeFileWriter,
        trackLoader,
        packScanner,
        downloadInTheInstallFolder,
        downloadStalledInTheNetwork
    };

    std::unique_ptr<LeftThreadCase> makeLeftThreadCase (LeftThread which)
    {
        switch (which)
        {
            case LeftThread::takeFileWriter:
                return std::make_unique<HeldTakeWrite>();
            case LeftThread::trackLoader:
                return std::make_unique<HeldSampleRead>();
            case LeftThread::packScanner:
                return std::make_unique<HeldPackScan>();
            case LeftThread::downloadInTheInstallFolder:
                return std::make_unique<HeldDownload> (false);
            case LeftThread::downloadStalledInTheNetwork:
                return std::make_unique<HeldDownload> (true);
        }

        return nullptr;
    }

    class LeftBehindThreads : public ::testing::TestWithParam<LeftThread>
    {
    };
} // namespace

TEST_P (LeftBehindThreads, AThreadHeldInItsCallOutlivesItsOwnerAndEndsOnWhatItOwns)
{
    const auto leftCase = makeLeftThreadCase (GetParam());
    ASSERT_TRUE (leftCase->start());

    const auto pinsBefore = ModulePin::getRequestCount();

    {
        const LeavableThread::ScopedStopWaitLimit noWait (0);
        leftCase->destroyOwner();
    }

    // The owner went on; the thread goes on in its call.
    if (leftCase->heldByTheTest)
    {
        EXPECT_GE (LeavableThread::getLeftBehindCount(), 1);
        EXPECT_GT (ModulePin::getRequestCount(), pinsBefore);
    }

    leftCase->release();
    ASSERT_TRUE (LeavableThread::waitUntilNoneLeftBehind (leftThreadBoundMs));
    leftCase->checkAfter();
}

INSTANTIATE_TEST_SUITE_P (EveryOwner, LeftBehindThreads,
                          ::testing::Values (LeftThread::takeFileWriter, LeftThread::trackLoader, LeftThread::packScanner,
                                             LeftThread::downloadInTheInstallFolder, LeftThread::downloadStalledInTheNetwork),
                          [] (const ::testing::TestParamInfo<LeftThread>& owner) -> std::string
                          {
                              switch (owner.param)
                              {
                                  case LeftThread::takeFileWriter:
                                      return "TakeFileWriter";
                                  case LeftThread::trackLoader:
                                      return "TrackLoader";
                                  case LeftThread::packScanner:
                                      return "PackScanner";
                                  case LeftThread::downloadInTheInstallFolder:
                                      return "DownloadInTheInstallFolder";
                                  case LeftThread::downloadStalledInTheNetwork:
                                      return "DownloadStalledInTheNetwork";
                              }

                              return "Unknown";
                          });
