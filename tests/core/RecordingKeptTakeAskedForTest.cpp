// A track holds a recording input from the moment it asks for it, not only
// once its audio is in the clip: a load under way (held in the loader before
// its first read) of the kept take, by a redo or by its state loaded again,
// keeps another process's start off the file, and the track and the saved
// state then name a file that is there. A load that fails, or that another
// request overtakes, leaves no hold behind.

#include "KeptTakeHeldFixture.h"

#include "engine/TrackLoaderThread.h"
#include "engine/recording/TrackPlayedFiles.h"
#include "support/HeldCalls.h"

#include <cerrno>
#include <fcntl.h>
#include <optional>
#include <sys/file.h>
#include <unistd.h>

using namespace keptTakeHeld;

namespace
{
    /** Whether a descriptor of file, of this process or another, holds its lock. */
    bool askedForIsHeld (const juce::File& file)
    {
        const auto fd = ::open (file.getFullPathName().toRawUTF8(), O_RDONLY | O_CLOEXEC);

        if (fd < 0)
            return false;

        const auto held = ::flock (fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
        ::close (fd);
        return held;
    }

    /** How track 1 comes back to the kept take while the test holds its load. */
    enum class AskedForBack
    {
        redo,            // REDO of "Record Audio"
        takesStateLoaded // the state saved with the take is loaded
    };

    struct AskedForCase
    {
        const char* name;
        AskedForBack back;
    };

    void PrintTo (const AskedForCase& c, std::ostream* os) { *os << c.name; }

    struct RecordingKeptTakeAskedFor : KeptTakeHeldFixture,
                                       ::testing::WithParamInterface<AskedForCase>
    {
        /** Holds the next load in its loader before its first read. */
        std::shared_ptr<testing_support::HeldCall> held = std::make_shared<testing_support::HeldCall>();
        std::optional<TrackLoaderThread::ScopedLoadHold> loadHold;

        void holdNextLoad()
        {
            loadHold.emplace ([h = held]
                              { h->hold(); });
        }

        void letTheLoadGo()
        {
            loadHold.reset();
            held->released.signal();
        }

        void TearDown() override
        {
            letTheLoadGo();
            KeptTakeHeldFixture::TearDown();
        }

        bool loadIsHeld()
        {
            return testing_support::pumpUntil ([this]
                                               { return held->entered.wait (0); },
                                               heldTakeBoundMs);
        }
    };

    struct RecordingRequestHold : RecordingKeptTakeAskedFor
    {
        /** A capture's name in the temporary folder, holding bytes. */
        juce::File captureWith (const juce::String& name, const juce::MemoryBlock& bytes)
        {
            const auto file = temporaryFolder().getChildFile ("Dravolune recording " + name + ".wav");
            EXPECT_TRUE (file.replaceWithData (bytes.getData(), bytes.getSize()));
            return file;
        }
    };
} // namespace

TEST_P (RecordingKeptTakeAskedFor, IsHeldWhileItsLoadIsUnderWayAndAnotherProcessStartingLeavesIt)
{
    GTEST_FLAG_SET (death_test_style, "threadsafe");
    auto& track = processor.getTrack (1);
    auto& undo = processor.getUndoManager();
    const auto holdsBefore = TrackPlayedFiles::countHolds();
    juce::File kept;

    if (!inChild)
    {
        juce::MemoryBlock beforeTheTake, withTheTake;
        processor.getStateInformation (beforeTheTake);
        ASSERT_NO_FATAL_FAILURE (recordKeptTake (kept));
        ASSERT_EQ (undo.getUndoDescription(), "Record Audio");
        processor.getStateInformation (withTheTake);

        // The recordings folder works again: a start could move the take there.
        ASSERT_TRUE (getRecordingsFolder().deleteFile());

        // Track 1 leaves the take: nothing holds it any more.
        if (GetParam().back == AskedForBack::redo)
            ASSERT_TRUE (undo.undo());
        else
            processor.setStateInformation (beforeTheTake.getData(), (int) beforeTheTake.getSize());

        ASSERT_TRUE (testing_support::pumpUntil ([&]
                                                 { return !track.isLoading() && TrackPlayedFiles::countPlaying (kept.getFullPathName()) == 0; },
                                                 heldTakeBoundMs));
        ASSERT_FALSE (askedForIsHeld (kept));

        // Track 1 comes back to it, and its load is held before it reads a byte.
        holdNextLoad();

        if (GetParam().back == AskedForBack::redo)
            ASSERT_TRUE (undo.redo());
        else
            processor.setStateInformation (withTheTake.getData(), (int) withTheTake.getSize());

        ASSERT_TRUE (loadIsHeld()) << "track 1 never loaded " << kept.getFullPathName();
        EXPECT_TRUE (track.isLoading());
        EXPECT_TRUE (askedForIsHeld (kept)) << "the take asked for is not held while its load is under way";
    }

    // Another process starts while the load is under way: it leaves the take where it is.
    auto outcome = startAnotherProcess();

    if (!inChild)
    {
        SCOPED_TRACE (outcome.joinIntoString ("\n"));
        ASSERT_GE (outcome.size(), 1) << "the child wrote nothing";
        EXPECT_TRUE (outcome[0].startsWith ("recovered 0,"));
        EXPECT_TRUE (kept.existsAsFile());

        // The load goes on: the track, and the state a host saves, name the take, which is there.
        letTheLoadGo();
        ASSERT_TRUE (testing_support::pumpUntil ([&]
                                                 { return playsWhole (kept); },
                                                 heldTakeBoundMs))
            << "track 1 names " << track.getLocation().toString();
        EXPECT_EQ (heldTakeSavedPath (processor), kept.getFullPathName());
        EXPECT_TRUE (kept.existsAsFile());
        EXPECT_EQ (TrackPlayedFiles::countHolds(), holdsBefore + 1);
        EXPECT_TRUE (askedForIsHeld (kept));

        // No track plays it any more: the hold goes.
        processor.removeSample (1);
        ASSERT_TRUE (testing_support::pumpUntil ([&]
                                                 { return !track.isLoading() && TrackPlayedFiles::countPlaying (kept.getFullPathName()) == 0; },
                                                 heldTakeBoundMs));
        EXPECT_EQ (TrackPlayedFiles::countHolds(), holdsBefore);
        EXPECT_FALSE (askedForIsHeld (kept));
    }
}

INSTANTIATE_TEST_SUITE_P (Loads, RecordingKeptTakeAskedFor,
                          ::testing::Values (AskedForCase{"Redone", AskedForBack::redo},
                                             AskedForCase{"ItsStateLoadedAgain", AskedForBack::takesStateLoaded}),
                          [] (const ::testing::TestParamInfo<AskedForCase>& c)
                          { return std::string (c.param.name); });

TEST_F (RecordingRequestHold, AFailedLoadLeavesNoHoldBehind)
{
    auto& track = processor.getTrack (1);

    // A file under a capture's name that holds no audio a decoder reads.
    juce::MemoryBlock noise;
    noise.setSize (8192, true);
    const auto broken = captureWith ("0badf00d", noise);

    holdNextLoad();
    processor.loadSample (1, {SampleLocation::file, {}, broken.getFullPathName()});
    ASSERT_TRUE (loadIsHeld());
    EXPECT_TRUE (askedForIsHeld (broken)) << "a recording input asked for is not held while its load is under way";

    letTheLoadGo();
    ASSERT_TRUE (testing_support::pumpUntil ([&]
                                             { return !track.isLoading() && track.isSampleMissing(); },
                                             heldTakeBoundMs));
    EXPECT_FALSE (askedForIsHeld (broken)) << "the failed load left its hold behind";
    EXPECT_EQ (TrackPlayedFiles::countPlaying (broken.getFullPathName()), 0);
    EXPECT_TRUE (broken.existsAsFile());
}

TEST_F (RecordingRequestHold, ALoadOvertakenByAnotherLeavesNoHoldBehind)
{
    auto& track = processor.getTrack (1);
    const auto tone = testing_support::makeToneWav();
    const auto first = captureWith ("f1a57000", tone);
    const auto second = captureWith ("5ec0d000", tone);

    // The first load is held under way; the second overtakes it.
    holdNextLoad();
    processor.loadSample (1, {SampleLocation::file, {}, first.getFullPathName()});
    ASSERT_TRUE (loadIsHeld());
    EXPECT_TRUE (askedForIsHeld (first));

    processor.loadSample (1, {SampleLocation::file, {}, second.getFullPathName()});
    ASSERT_TRUE (testing_support::pumpUntil ([&]
                                             { return juce::File (track.getLocation().path) == second; },
                                             heldTakeBoundMs));
    EXPECT_FALSE (askedForIsHeld (first)) << "the overtaken load kept its hold";
    EXPECT_TRUE (askedForIsHeld (second));

    letTheLoadGo();
    ASSERT_TRUE (testing_support::pumpUntil ([&]
                                             { return !track.isLoading() && !track.isSampleMissing() && juce::File (track.getLocation().path) == second && track.getSampleReader().getSample() != nullptr && track.getSampleReader().getSample()->buffer.getNumSamples() > 0; },
                                             heldTakeBoundMs));
    EXPECT_FALSE (askedForIsHeld (first));
    EXPECT_TRUE (askedForIsHeld (second));
    EXPECT_EQ (TrackPlayedFiles::countPlaying (first.getFullPathName()), 0);
    EXPECT_EQ (TrackPlayedFiles::countPlaying (second.getFullPathName()), 1);

    processor.removeSample (1);
    ASSERT_TRUE (testing_support::pumpUntil ([&]
                                             { return !track.isLoading() && TrackPlayedFiles::countPlaying (second.getFullPathName()) == 0; },
                                             heldTakeBoundMs));
    EXPECT_FALSE (askedForIsHeld (second));
}
