/*
 * Tests the download half of DravoPackDownloadManager end to end. startDownload queues a job for a
 * catalogue item and a worker takes jobs one at a time, fetching to a temporary file. It checks
 * size and SHA-256 against the catalogue, moves the file into the handler's install folder, and
 * reports packInstalled on the message thread. The server's stall and byte limits hold or cut a
 * transfer at chosen points, and the handler's gate holds the worker before a job starts.
 * filesUnderRoot then shows that failed, cancelled or abandoned jobs leave no temporary file and
 * leave any existing copy untouched.
 */
#include "DownloadTestSupport.h"
#include "common/LeavableThread.h"

using namespace download_test;

namespace
{
    juce::MemoryBlock fileContent (const juce::File& file)
    {
        juce::MemoryBlock block;
        // A missing file leaves the block empty, which then fails any comparison with real data.
        file.loadFileAsData (block);
        return block;
    }

    /** True when the states run forward through the job's life, each at most once. */
    bool isInOrder (const std::vector<JobState>& states)
    {
        // Compares enumerator values, so declaration order of JobState is taken as the order of a
        // job's life; equal neighbours never occur because Recorder collapses repeats.
        for (size_t i = 1; i < states.size(); ++i)
            if ((int) states[i] <= (int) states[i - 1])
                return false;

        return true;
    }

    const juce::String cancelledText = "Download cancelled.";
} // namespace

class DownloadManagerDownload : public DownloadFixture
{
};

TEST_F (DownloadManagerDownload, AGoodDownloadGoesThroughEveryStateAndInstallsTheServedFile)
{
    const auto data = makeData (300000, 1);
    LoopbackHttpServer::Response response;
    response.body = data;
    response.stallAfterBytes = 200000; // holds the job in "downloading" with some progress
    server.setResponse ("/packs/good", response);

    // The digest in upper-case letters still matches.
    serveCatalog ({catalogEntry ("good", "Good.dravopack", urlFor ("/packs/good"), (juce::int64) data.getSize(),
                                 sha256Of (data).toUpperCase())});
    ASSERT_TRUE (loadCatalog());

    manager->startDownload ("good");
    // Right after starting, the job is either already taken by the worker or still queued; which
    // one depends on thread timing.
    EXPECT_TRUE (snapshot().busy || job ("good")->state == JobState::queued);

    ASSERT_TRUE (waitForJob ("good", [] (const Manager::DownloadJob& j)
                             { return j.state == JobState::downloading && j.progress > 0.0 && j.progress < 1.0; }));
    EXPECT_TRUE (snapshot().busy);
    // At 200000 of 300000 bytes only the temporary file exists, and it does not yet carry the pack
    // extension.
    EXPECT_EQ (filesUnderRoot().size(), 1); // only the temporary file
    EXPECT_FALSE (filesUnderRoot()[0].endsWith (".dravopack"));

    server.releaseStall();
    ASSERT_TRUE (waitForState ("good", JobState::installed));

    const auto target = installFolder.getChildFile ("Good.dravopack");
    const auto j = *job ("good");
    // Progress is exactly 1.0 on success, and no message is left.
    EXPECT_EQ (j.progress, 1.0);
    EXPECT_TRUE (j.message.isEmpty());
    EXPECT_FALSE (snapshot().busy);
    EXPECT_EQ (fileContent (target), data);
    // The temporary file is gone and only the installed pack remains, at the name the catalogue
    // gave.
    EXPECT_EQ (filesUnderRoot(), juce::StringArray ("one/two/Dravopacks/Good.dravopack"));

    // packInstalled may arrive after the installed state is visible, so the loop is pumped until
    // it has.
    ASSERT_TRUE (testing_support::pumpUntil ([this]
                                             { return !handler->installed.empty(); },
                                             downloadTimeoutMs));
    EXPECT_EQ (handler->installed, std::vector<juce::File>{target});

    // Updates that arrive together are delivered as one call, so quick states
    // may be skipped; what is seen must run forward and end installed.
    const auto& seen = recorder->states["good"];
    EXPECT_TRUE (isInOrder (seen));
    EXPECT_NE (std::find (seen.begin(), seen.end(), JobState::downloading), seen.end());
    EXPECT_EQ (seen.back(), JobState::installed);
}

TEST_F (DownloadManagerDownload, BadDownloadsFailWithTheirMessagesAndLeaveTheInstalledCopyAlone)
{
    const auto data = makeData (200000, 2);
    const auto size = (juce::int64) data.getSize();
    const auto sha = sha256Of (data);

    struct Case
    {
        juce::String id;
        juce::int64 declaredSize;
        juce::String digest;
        juce::int64 bytesToSend;
        int status;
        juce::String expected;
    };

    // Size and digest mismatches fail after the transfer, a digest that is missing or 63
    // characters long fails the checksum, and half-sent bodies fail while reading whether or not a
    // size is declared.
    const Case cases[] = {
        {"longer", size + 10, sha, -1, 200, "Downloaded file size does not match catalog."},
        {"shorter", size - 10, sha, -1, 200, "Downloaded file size does not match catalog."},
        {"checksum", size, sha256Of (makeData (200000, 3)), -1, 200, "Downloaded file checksum does not match catalog."},
        {"no-checksum", size, {}, -1, 200, "Downloaded file checksum does not match catalog."},
        {"short-digest", size, sha.substring (0, 63), -1, 200, "Downloaded file checksum does not match catalog."},
        {"truncated", size, sha, size / 2, 200, "Download failed while reading data."},
        {"truncated-unsized", -1, sha, size / 2, 200, "Download failed while reading data."},
        {"missing", size, sha, -1, 404, "Unable to load the Dravopack download (HTTP status 404)."},
        {"overloaded", size, sha, -1, 503,
         "the Dravopack download is temporarily unavailable (server error 503). Please try again later."},
    };

    juce::StringArray entries;

    for (const auto& c : cases)
    {
        LoopbackHttpServer::Response response;
        response.status = c.status;
        response.body = data;
        response.bytesToSend = c.bytesToSend;
        server.setResponse ("/packs/" + c.id, response);
        // Every entry shares the install name Existing.dravopack, so any case that installed by
        // mistake would overwrite the same older copy.
        entries.add (catalogEntry (c.id, "Existing.dravopack", urlFor ("/packs/" + c.id), c.declaredSize, c.digest));
    }

    serveCatalog (entries);
    ASSERT_TRUE (loadCatalog());

    const auto existing = installFolder.getChildFile ("Existing.dravopack");
    ASSERT_TRUE (installFolder.createDirectory().wasOk());
    ASSERT_TRUE (existing.replaceWithText ("the older copy"));

    for (const auto& c : cases)
        manager->startDownload (c.id);

    for (const auto& c : cases)
    {
        ASSERT_TRUE (waitForState (c.id, JobState::failed)) << c.id;
        const auto j = *job (c.id);
        EXPECT_EQ (j.message, c.expected) << c.id;
        // A failed job's progress is reset to 0 whatever was received.
        EXPECT_EQ (j.progress, 0.0) << c.id;
    }

    // A short extra loop lets any late install report or file operation land before the checks.
    testing_support::runMessageLoop (100);
    EXPECT_EQ (existing.loadFileAsString(), "the older copy");
    // No temporary file is left by any case, and the older copy is untouched.
    EXPECT_EQ (filesUnderRoot(), juce::StringArray ("one/two/Dravopacks/Existing.dravopack"));
    EXPECT_TRUE (handler->installed.empty());
    EXPECT_FALSE (snapshot().busy);

    // Starting a failed job again clears its message, and with the server
    // fixed it installs over the older copy.
    LoopbackHttpServer::Response fixed;
    fixed.body = data;
    server.setResponse ("/packs/truncated", fixed);
    manager->startDownload ("truncated");
    // Restarting clears message and progress at once, before the worker has done anything.
    EXPECT_TRUE (job ("truncated")->message.isEmpty());
    EXPECT_EQ (job ("truncated")->progress, 0.0);

    ASSERT_TRUE (waitForState ("truncated", JobState::installed));
    // The fixed download replaces the older copy in place.
    EXPECT_EQ (fileContent (existing), data);
}

TEST_F (DownloadManagerDownload, NoInstallFolderFailsTheJob)
{
    // The handler now reports no folder, so the job must fail before any request reaches the
    // server.
    handler->folder.reset();
    serveCatalog ({servePack ("pack", "Pack.dravopack", makeData (1000, 4))});
    ASSERT_TRUE (loadCatalog());

    manager->startDownload ("pack");
    ASSERT_TRUE (waitForState ("pack", JobState::failed));
    EXPECT_EQ (job ("pack")->message, "Unable to prepare Dravopack install folder.");
    EXPECT_EQ (server.getRequestCount ("/packs/pack"), 0);
}

TEST_F (DownloadManagerDownload, CancellingAQueuedJobTakesEffectAtOnce)
{
    serveCatalog ({servePack ("first", "First.dravopack", makeData (5000, 5)),
                   servePack ("second", "Second.dravopack", makeData (5000, 6))});
    ASSERT_TRUE (loadCatalog());

    // reset closes the gate and gated makes getInstallFolder wait on it, so the worker stalls at
    // the start of the first job until signalled.
    handler->gate.reset();
    handler->gated = true;
    manager->startDownload ("first");
    manager->startDownload ("second");
    ASSERT_TRUE (testing_support::pumpUntil ([this]
                                             { return handler->folderRequests.load() == 1; },
                                             downloadTimeoutMs));

    // The worker holds the first job; the second waits its turn.
    EXPECT_EQ (job ("first")->state, JobState::downloading);
    EXPECT_EQ (job ("second")->state, JobState::queued);

    // Starting a job that is queued or running changes nothing.
    manager->startDownload ("first");
    manager->startDownload ("second");
    EXPECT_EQ (snapshot().jobs.size(), 2u);
    EXPECT_EQ (job ("second")->state, JobState::queued);

    // Cancelling a queued job is synchronous: state, message and progress change before the loop
    // runs again.
    manager->cancelDownload ("second");
    const auto cancelled = *job ("second");
    EXPECT_EQ (cancelled.state, JobState::cancelled);
    EXPECT_EQ (cancelled.message, cancelledText);
    EXPECT_EQ (cancelled.progress, 0.0);

    handler->gate.signal();
    ASSERT_TRUE (waitForState ("first", JobState::installed));
    // Extra loop time shows the worker never takes up the cancelled job after finishing the first.
    testing_support::runMessageLoop (100);

    EXPECT_EQ (job ("second")->state, JobState::cancelled);
    EXPECT_EQ (server.getRequestCount ("/packs/second"), 0);
    EXPECT_EQ (filesUnderRoot(), juce::StringArray ("one/two/Dravopacks/First.dravopack"));
}

TEST_F (DownloadManagerDownload, CancellingARunningDownloadRemovesItsTemporaryFile)
{
    const auto data = makeData (300000, 7);
    LoopbackHttpServer::Response response;
    response.body = data;
    response.stallAfterBytes = 200000;
    server.setResponse ("/packs/slow", response);
    serveCatalog ({catalogEntry ("slow", "Slow.dravopack", urlFor ("/packs/slow"), (juce::int64) data.getSize(),
                                 sha256Of (data))});
    ASSERT_TRUE (loadCatalog());

    manager->startDownload ("slow");
    // Waits until some bytes have arrived and the server is holding the rest, so the cancel lands
    // mid-transfer.
    ASSERT_TRUE (waitForJob ("slow", [this] (const Manager::DownloadJob& j)
                             { return j.progress > 0.0 && server.isStalled(); }));

    manager->cancelDownload ("slow");
    // The worker has not stopped yet, so the snapshot reports both cancelling and busy.
    EXPECT_TRUE (snapshot().cancelling);
    EXPECT_TRUE (snapshot().busy);

    // Releasing the stall lets the worker notice the cancel and stop.
    server.releaseStall();
    ASSERT_TRUE (waitForState ("slow", JobState::cancelled));

    const auto s = snapshot();
    EXPECT_EQ (job ("slow")->message, cancelledText);
    EXPECT_FALSE (s.cancelling);
    EXPECT_FALSE (s.busy);
    // The temporary file was removed and nothing was installed.
    EXPECT_TRUE (filesUnderRoot().isEmpty());
    EXPECT_TRUE (handler->installed.empty());

    // A cancelled job can be started again.
    manager->startDownload ("slow");
    ASSERT_TRUE (waitForState ("slow", JobState::installed));
    EXPECT_EQ (fileContent (installFolder.getChildFile ("Slow.dravopack")), data);
}

TEST_F (DownloadManagerDownload, AHostileFileNameStaysInsideTheInstallFolder)
{
    const auto data = makeData (4000, 8);
    // One entry with a relative path that climbs out of the folder and one with no file name, for
    // which the display name from catalogEntry is used.
    serveCatalog ({servePack ("escape", "../../x", data), servePack ("nameless", {}, data)});
    ASSERT_TRUE (loadCatalog());

    manager->startDownload ("escape");
    manager->startDownload ("nameless");
    ASSERT_TRUE (waitForState ("escape", JobState::installed));
    ASSERT_TRUE (waitForState ("nameless", JobState::installed));

    // Without a file name the display name is used.
    EXPECT_EQ (filesUnderRoot(), juce::StringArray ({"one/two/Dravopacks/nameless Display.dravopack",
                                                     "one/two/Dravopacks/x.dravopack"}));
    // Only the last path component survives, with the pack extension added.
    EXPECT_EQ (fileContent (installFolder.getChildFile ("x.dravopack")), data);
}

TEST_F (DownloadManagerDownload, AnUpdateQueuesACleanUpRequestForACopyElsewhereAndNeverDeletesIt)
{
    const auto data = makeData (4000, 9);
    serveCatalog ({servePack ("moved", "Moved.dravopack", data), servePack ("same", "Same.dravopack", data)});
    ASSERT_TRUE (loadCatalog());

    // An older copy outside the install folder, under a separate folder below the root.
    const auto elsewhere = root.getChildFile ("factory").getChildFile ("Moved.dravopack");
    ASSERT_TRUE (elsewhere.create().wasOk());
    ASSERT_TRUE (elsewhere.replaceWithText ("older"));

    // The second argument names the copy being updated: for "moved" it lies elsewhere, for "same"
    // it is the very file the install writes.
    manager->startDownload ("moved", elsewhere);
    manager->startDownload ("same", installFolder.getChildFile ("Same.dravopack"));
    ASSERT_TRUE (waitForState ("moved", JobState::installed));
    ASSERT_TRUE (waitForState ("same", JobState::installed));

    // Only the pack whose previous copy differs from its new file yields a cleanup request;
    // popping removes it, so the second pop is empty.
    const auto request = manager->popCleanupRequest();
    ASSERT_TRUE (request.has_value());
    EXPECT_EQ (request->packID, "moved Pack");
    EXPECT_EQ (request->displayName, "moved Display");
    EXPECT_EQ (request->newFile, installFolder.getChildFile ("Moved.dravopack"));
    EXPECT_EQ (request->previousFile, elsewhere);
    EXPECT_FALSE (manager->popCleanupRequest().has_value());

    // Only the user removes the older copy.
    EXPECT_EQ (elsewhere.loadFileAsString(), "older");
}

TEST_F (DownloadManagerDownload, DestroyingTheManagerDuringADownloadRemovesTheTemporaryFile)
{
    const auto data = makeData (300000, 10);
    LoopbackHttpServer::Response response;
    response.body = data;
    response.stallAfterBytes = 200000;
    server.setResponse ("/packs/abandoned", response);
    serveCatalog ({catalogEntry ("abandoned", "Abandoned.dravopack", urlFor ("/packs/abandoned"),
                                 (juce::int64) data.getSize(), sha256Of (data))});
    ASSERT_TRUE (loadCatalog());

    manager->startDownload ("abandoned");
    ASSERT_TRUE (waitForJob ("abandoned", [this] (const Manager::DownloadJob& j)
                             { return j.progress > 0.0 && server.isStalled(); }));
    // Mid-transfer, only the temporary file exists.
    EXPECT_EQ (filesUnderRoot().size(), 1);

    // The manager does not wait for the stalled server: its cancel ends the
    // request, and a worker the machine did not run within the manager's
    // short wait finishes on its own.
    destroyManager();
    // Waits, within the timeout, until LeavableThread reports no thread left behind, so a worker
    // finishing after the manager is gone has its chance to remove the temporary file before the
    // check.
    ASSERT_TRUE (LeavableThread::waitUntilNoneLeftBehind (downloadTimeoutMs));
    EXPECT_TRUE (filesUnderRoot().isEmpty());
    EXPECT_TRUE (handler->installed.empty());
}
