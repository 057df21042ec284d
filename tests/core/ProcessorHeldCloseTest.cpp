// A processor destroyed while its threads are held in calls that do not
// return (a disk that stopped answering): the four tracks' sample reads, the
// pack scan, a download's write, one at a time and all at once. The
// destruction returns within a second, with the owners' own waits (no test
// limit on them): the held threads are left to end on their own. Once the
// test lets the calls return, every one of them ends on what it owns.

#include "common/LeavableThread.h"
#include "common/SharedInstanceHolder.h"
#include "core/VornakiteAudioProcessor.h"
#include "library/DownloadTestSupport.h"
#include "library/DravoPackDownloadTask.h"
#include "library/DravoPackRegistry.h"
#include "support/HeldCalls.h"
#include "support/MessageLoop.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <vector>

namespace
{
    constexpr int heldCloseBoundMs = 20000;

    /** A download's temporary file whose first write is held. */
    class HeldCloseWriteStream : public juce::OutputStream
    {
    public:
        HeldCloseWriteStream (std::unique_ptr<juce::OutputStream> fileStream, std::shared_ptr<testing_support::HeldCall> heldCall)
            : file (std::move (fileStream))
            , held (std::move (heldCall))
        {
        }

        ~HeldCloseWriteStream() override
        {
            file.reset();
            held->streamGone = true;
        }

        void flush() override { file->flush(); }
        bool setPosition (juce::int64 position) override { return file->setPosition (position); }
        juce::int64 getPosition() override { return file->getPosition(); }

        bool write (const void* data, size_t numBytes) override
        {
            held->hold();
            return file->write (data, numBytes);
        }

    private:
        std::unique_ptr<juce::OutputStream> file;
        std::shared_ptr<testing_support::HeldCall> held;
    };

    //==============================================================================
    /** Which of the processor's threads are held as it goes. */
    struct HeldCloseRow
    {
        const char* name;
        bool fourLoaders, packScanner, download;
    };

    /** The held calls of one row, put in place around a real processor. */
    class HeldCloseCase
    {
    public:
        explicit HeldCloseCase (const HeldCloseRow& rowToRun)
            : row (rowToRun)
        {
        }

        ~HeldCloseCase() { release(); }

        /** Before the processor: the process's pack registry, its scan held
            in the first pack file it looks at. */
        bool holdScanBeforeTheProcessor()
        {
            if (!row.packScanner)
                return true;

            const auto folder = root.getFile();

            if (!folder.createDirectory().wasOk())
                return false;

            // Two listed files: the scan is held in the first one.
            folder.getChildFile ("A.dravopack").replaceWithText ("not a pack");
            folder.getChildFile ("B.dravopack").replaceWithText ("not a pack either");

            DravoPackRegistry::Environment environment;
            environment.factoryFolder = folder;
            environment.downloadFolder = folder.getChildFile ("Dravopacks");
            environment.isCloudPlaceholder = [held = scan] (const juce::File&)
            {
                held->hold();
                return false;
            };

            auto ours = std::make_shared<DravoPackRegistry> (environment);
            registry = SharedInstanceHolder<DravoPackRegistry>::getInstance ([&ours]
                                                                             { return ours; });

            if (registry != ours)
                return false;

            registry->requestScan();
            return scan->entered.wait (heldCloseBoundMs);
        }

        /** With the processor: the four tracks' reads and a download's write held. */
        bool holdTheProcessorsCalls (VornakiteAudioProcessor& processor)
        {
            // The processor holds the registry from now on, alone.
            registryGone = registry;
            registry.reset();

            if (row.fourLoaders)
            {
                const auto wav = testing_support::makeToneWav();

                for (int track = 1; track <= 4; ++track)
                {
                    auto& held = reads.emplace_back (std::make_shared<testing_support::HeldCall>());
                    std::unique_ptr<juce::InputStream> stream = std::make_unique<testing_support::HeldReadStream> (wav, held);
                    processor.getTrack (track).loadSample (stream, {SampleLocation::file, {}, "/held/sample " + juce::String (track) + ".wav"});
                }

                for (auto& held : reads)
                    if (!held->entered.wait (heldCloseBoundMs))
                        return false;
            }

            if (row.download)
                return holdADownload (processor.getDownloadManager());

            return true;
        }

        /** How many threads the processor's destruction must leave behind. A
            download worker left in its call holds the registry (through the
            processor's download target), which stops its scanner as the
            worker ends. */
        int heldThreads() const
        {
            return (row.fourLoaders ? 4 : 0) + (row.download ? 1 : 0) + (row.packScanner && !row.download ? 1 : 0);
        }

        /** Whether the processor's destruction was the registry's. */
        bool registryWentWithTheProcessor() const { return registryGone.expired(); }

        void release()
        {
            for (auto& held : reads)
                held->released.signal();

            scan->released.signal();
            write->released.signal();
        }

        /** Once every thread ended: what each did after its call returned. */
        void checkAfter() const
        {
            // The loaders let go of the streams they owned.
            for (auto& held : reads)
                EXPECT_TRUE (held->streamGone);

            if (row.packScanner)
            {
                // The registry went (with the processor, or with the download
                // worker that held it through the processor's download target).
                EXPECT_TRUE (registryGone.expired());

                // Stopped with the processor, the scan stopped at its next
                // check: the second file is never looked at.
                if (!row.download)
                {
                    EXPECT_EQ (scan->calls.load(), 1);
                }
            }

            if (row.download)
            {
                // The worker gave up its download: no pack, no temporary file.
                EXPECT_TRUE (write->streamGone);
                EXPECT_TRUE (DravoPackRegistry::getDownloadFolder().findChildFiles (juce::File::findFiles, false, "HeldAtClose*").isEmpty());
            }
        }

    private:
        bool holdADownload (DravoPackDownloadManager& manager)
        {
            using namespace download_test;

            if (!server.isListening())
                return false;

            const auto data = makeData (300000, 17);
            LoopbackHttpServer::Response response;
            response.body = data;
            server.setResponse ("/packs/heldAtClose", response);
            server.setTextResponse (Manager::catalogPath, 200,
                                    catalogDocument ({catalogEntry ("heldAtClose", "HeldAtClose.dravopack", server.getBaseAddress() + "/packs/heldAtClose",
                                                                    (juce::int64) data.getSize(), sha256Of (data))}));

            manager.setContentServer (server.getBaseAddress());
            manager.requestCatalog();

            if (!testing_support::pumpUntil ([&manager]
                                             { return manager.getSnapshot().catalogLoaded; },
                                             heldCloseBoundMs))
                return false;

            manager.startDownload ("heldAtClose");
            return write->entered.wait (heldCloseBoundMs);
        }

        const HeldCloseRow row;

    public:
        // A download's temporary file, held in its first write (see release()).
        std::shared_ptr<testing_support::HeldCall> write = std::make_shared<testing_support::HeldCall>();
        DravoPackDownloadTask::ScopedStreamOverride heldWrites{[held = write] (std::unique_ptr<juce::OutputStream> file)
                                                               { return std::make_unique<HeldCloseWriteStream> (std::move (file), held); }};

    private:
        std::vector<std::shared_ptr<testing_support::HeldCall>> reads;
        std::shared_ptr<testing_support::HeldCall> scan = std::make_shared<testing_support::HeldCall>();

        juce::TemporaryFile root;
        std::shared_ptr<DravoPackRegistry> registry;
        std::weak_ptr<DravoPackRegistry> registryGone;

        LoopbackHttpServer server;
    };

    class ProcessorHeldClose : public ::testing::TestWithParam<HeldCloseRow>
    {
    };
} // namespace

TEST_P (ProcessorHeldClose, DestructionReturnsWithinASecondAndEveryHeldThreadEndsOnWhatItOwnsOnceReleased)
{
    // No thread of another test is still left to end (one may hold the
    // process's registry for a moment).
    ASSERT_TRUE (LeavableThread::waitUntilNoneLeftBehind (heldCloseBoundMs));

    HeldCloseCase held (GetParam());
    ASSERT_TRUE (held.holdScanBeforeTheProcessor());

    auto processor = std::make_unique<VornakiteAudioProcessor>();
    processor->prepareToPlay (48000.0, 512);
    ASSERT_TRUE (held.holdTheProcessorsCalls (*processor));

    const auto started = std::chrono::steady_clock::now();
    processor.reset();
    const auto took = std::chrono::steady_clock::now() - started;
    RecordProperty ("destructionMilliseconds", (int) std::chrono::duration_cast<std::chrono::milliseconds> (took).count());

    // The owners' waits, summed, are well under the second a close may take.
    EXPECT_LT (took, std::chrono::seconds (1))
        << std::chrono::duration_cast<std::chrono::milliseconds> (took).count() << " ms";

    // Every held thread was left in its call (none can end before the release).
    EXPECT_GE (LeavableThread::getLeftBehindCount(), held.heldThreads());

    if (GetParam().packScanner && !GetParam().download)
    {
        EXPECT_TRUE (held.registryWentWithTheProcessor()) << "the destruction measured includes the registry's";
    }

    held.release();
    ASSERT_TRUE (LeavableThread::waitUntilNoneLeftBehind (heldCloseBoundMs));
    held.checkAfter();

    // What the threads posted before they went does nothing now.
    testing_support::runMessageLoop (20);
}

INSTANTIATE_TEST_SUITE_P (EveryOwner, ProcessorHeldClose,
                          ::testing::Values (HeldCloseRow{"FourTrackLoaders", true, false, false},
                                             HeldCloseRow{"PackScanner", false, true, false},
                                             HeldCloseRow{"DownloadWorker", false, false, true},
                                             HeldCloseRow{"AllAtOnce", true, true, true}),
                          [] (const ::testing::TestParamInfo<HeldCloseRow>& row)
                          { return std::string (row.param.name); });
