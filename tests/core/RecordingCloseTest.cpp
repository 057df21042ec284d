// The instance closes (the processor is destroyed, as a host closes a
// project) while four tracks record, right after STOP, or while a take's
// render or its take file is held in a disk that stopped answering. The
// destruction never waits for the disk, and nothing recorded is lost: once the
// held call returns and every thread left behind ended, each take's recorded
// input is in a file of the recordings folder, the take file whole or the
// input kept beside the take files ("Take N.wav"), with the input that was
// fed; no file is left under a take's name that is not a whole take. And a
// process that closes the instance while the call is held, lets it return and
// ends at once ends with status 0. The table runs under ThreadSanitizer (CTest
// label "tsan"). And a process that ends however it ends (closed then exit(),
// or a crash) while recording, right after STOP, or in the copy of a kept
// input to the recordings on another file system, leaves no file under a
// take's name that is not whole, and each track's input in a take or in the
// temporary folder (a crash's capture short of at most what the capture
// writer held on its way to the disk); the next process to make a processor on the same folders
// brings every input left there back as a whole "Take N.wav" and says so.
// Every capture a process left opens as it is in the framework's WAV reader,
// as in any other program: its header states no more than the file holds,
// and after a crash no less than it stated at the writer's last rewrite,
// which came while the tape recorded.

#include "RecordingFixture.h"

#include "common/LeavableThread.h"
#include "common/ModulePin.h"
#include "core/RecordingFailureReport.h"
#include "engine/recording/CaptureWavHeader.h"
#include "engine/recording/CaptureWriterThread.h"
#include "engine/recording/RecordingOwnership.h"
#include "engine/recording/RecordingTakeFileAllocator.h"
#include "engine/recovery/OpenFileScan.h"
#include "engine/recovery/RecordingRecovery.h"
#include "engine/recovery/RecoveredRecordings.h"
#include "support/PlainRiff.h"
#include "support/RecordingFaults.h"
#include "support/UntoldRecordings.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <juce_cryptography/juce_cryptography.h>
#include <map>
#include <sys/stat.h>
#include <unistd.h>

using namespace recordingTests;

namespace
{
    /** The longest the processor's destruction may take here, whatever
        call it finds held: a host goes on within a second. The product's own
        waits add up to a few hundred milliseconds (the render thread's and
        the take-file writer's, each 150 ms); a destruction that waited for
        the held call would wait until the test let it go, after the
        destruction. */
    constexpr double closeBoundSeconds = 1.0;

    /** The seconds each track records before the close. */
    constexpr double closeTakeSeconds = 1.5;

    enum class CloseMoment
    {
        whileRecording,      // the tape still records: nothing ended the takes
        rightAfterStop,      // STOP, one block, and the close: wherever the takes are
        takesQueued,         // STOP; the render thread held in a job of its own, every take waits for it
        renderInReservation, // STOP; the first take's render held reserving its take file, the others wait
        takeFileInAWrite     // STOP; the take-file writer held in the first take file's write
    };

    /** Where every lock on a file fails, as on a share whose locks fail. */
    enum class CloseLocks
    {
        work,
        failInTheTemporaryFolder,
        failInTheRecordings
    };

    struct CloseCase
    {
        const char* name;
        CloseMoment moment;
        CloseLocks locks = CloseLocks::work;
        int lockError = 0; // what they fail with
    };

    void PrintTo (const CloseCase& c, std::ostream* os) { *os << c.name; }

    /** A call held until the test lets it return. */
    struct CloseHeldCall
    {
        juce::WaitableEvent entered{true}, released{true};
        std::atomic<bool> open{false};

        void hold()
        {
            if (!open.load())
            {
                entered.signal();
                released.wait (120000);
            }
        }

        void release()
        {
            open.store (true);
            released.signal();
        }
    };

    /** A take file's stream whose writes past its first 4096 bytes are held in call. */
    struct CloseHeldTakeStream : testing_support::PassedOnStream
    {
        CloseHeldTakeStream (std::unique_ptr<juce::OutputStream> target, CloseHeldCall& c)
            : PassedOnStream (std::move (target))
            , call (c)
        {
        }

        bool write (const void* data, size_t numBytes) override
        {
            if (file->getPosition() >= 4096)
                call.hold();

            return file->write (data, numBytes);
        }

        CloseHeldCall& call;
    };

    /** The take files' writes held in call, as a recordings folder whose writes stopped answering. */
    std::function<std::unique_ptr<juce::OutputStream> (std::unique_ptr<juce::OutputStream>, RecordingStreams::Kind)>
    closeHeldTakeFileWrites (CloseHeldCall& call)
    {
        return [&call] (std::unique_ptr<juce::OutputStream> file, RecordingStreams::Kind kind) -> std::unique_ptr<juce::OutputStream>
        {
            if (kind != RecordingStreams::Kind::take)
                return file;

            return std::make_unique<CloseHeldTakeStream> (std::move (file), call);
        };
    }

    /** A processor of its own (so that the test can destroy it) whose four
        tracks record their own input from four stereo buses, offline, with
        its recordings and the system's temporary folder in folders of their
        own; a table's case of type Case. */
    template <typename Case>
    struct FourTrackClose : ::testing::TestWithParam<Case>
    {
        static constexpr double sampleRate = ProcessorFixture::sampleRate;
        static constexpr int block = ProcessorFixture::hostBlock;

        testing_support::TestFolder folders; // kept when the test fails
        juce::File recordingsFolder = makeFolder ("data");
        DataFolders::ScopedOverride recordings{recordingsFolder};
        juce::File temporary = makeFolder ("tmp");
        testing_support::ScopedTemporaryFolder temporaryFolder{temporary};
        TakeEvents events[4];

        std::unique_ptr<VornakiteAudioProcessor> processor = std::make_unique<VornakiteAudioProcessor>();
        juce::AudioBuffer<float> buffer;
        juce::MidiBuffer midi;
        juce::int64 inputIndex = 0;
        juce::int64 recordingFrom = 0; // the input index recording started near

        void SetUp() override
        {
            auto layout = processor->getBusesLayout();

            for (int bus = 0; bus < 4; ++bus)
                layout.inputBuses.getReference (bus) = juce::AudioChannelSet::stereo();

            ASSERT_TRUE (processor->setBusesLayout (layout));
            processor->prepareToPlay (sampleRate, block);
            processor->setNonRealtime (true);
            buffer.setSize (juce::jmax (processor->getTotalNumInputChannels(), processor->getTotalNumOutputChannels()), block);

            for (const char* id : {"wobble", "wow", "flutter", "drift", "noise_level", "dropouts", "tape_lag"})
                set (id, 0.0f);

            processor->setTapeLengthMode (0, false);
            set ("tape_length", 10.0f);

            for (int t = 1; t <= 4; ++t)
            {
                set ("rec_input_" + juce::String (t), (float) t);
                set ("rec_input_mode_" + juce::String (t), 0.0f);
                processor->getTrack (t).addListener (&events[t - 1]);
            }
        }

        void TearDown() override
        {
            if (processor != nullptr)
                for (int t = 1; t <= 4; ++t)
                    processor->getTrack (t).removeListener (&events[t - 1]);
        }

        juce::File makeFolder (const char* name)
        {
            const auto folder = folders.getFile().getChildFile (name);
            folder.createDirectory();
            return folder;
        }

        void set (const juce::String& id, float value)
        {
            auto* p = processor->findParameter (id);
            ASSERT_NE (p, nullptr) << id;
            p->setValueNotifyingHost (p->convertTo0to1 (value));
        }

        /** One block of each track's known input on its bus. */
        void render()
        {
            buffer.clear();

            for (int bus = 0; bus < 4; ++bus)
                for (int ch = 0; ch < 2; ++ch)
                {
                    const auto index = processor->getChannelIndexInProcessBlockBuffer (true, bus, ch);

                    for (int i = 0; i < block; ++i)
                        buffer.setSample (index, i, inputSample (bus + 1, inputIndex + i, ch, sampleRate));
                }

            processor->processBlock (buffer, midi);
            inputIndex += block;
        }

        /** Every track records for the given seconds, offline. */
        void recordAllFourTracks (double seconds = closeTakeSeconds)
        {
            for (int t = 1; t <= 4; ++t)
                set ("rec_enabled_" + juce::String (t), 1.0f);

            auto& transport = processor->getTransport();
            transport.toggleRecord (true);
            transport.requestPlay (true);
            recordingFrom = inputIndex;

            for (int b = 0; b < 200 && !transport.isRecording(); ++b)
                render();

            ASSERT_TRUE (transport.isRecording());
            ASSERT_TRUE (testing_support::pumpUntil ([&]
                                                     { return std::all_of (std::begin (events), std::end (events), [] (const TakeEvents& e)
                                                                           { return e.started == 1; }); },
                                                     20000));

            for (int b = 0; b < (int) (seconds * sampleRate / block); ++b)
                render();
        }

        /** STOP, and the message thread ends every track's take (each waits for its render then). */
        void stopAndEndTheTakes()
        {
            processor->getTransport().toggleRecord (true);
            render();
            ASSERT_TRUE (testing_support::pumpUntil ([&]
                                                     {
                                                         for (int t = 1; t <= 4; ++t)
                                                             if (processor->getTrack (t).isRecordingTake())
                                                                 return false;

                                                         return true; },
                                                     20000));
        }

        double destroyProcessor()
        {
            for (int t = 1; t <= 4; ++t)
                processor->getTrack (t).removeListener (&events[t - 1]);

            const auto start = juce::Time::getMillisecondCounterHiRes();
            processor.reset();
            return (juce::Time::getMillisecondCounterHiRes() - start) / 1000.0;
        }

        juce::Array<juce::File> captureFiles() const
        {
            return temporary.findChildFiles (juce::File::findFiles, false, "Dravolune recording*");
        }

        /** The track whose input the file holds from its first frame on, with
            the input index of that frame; {0, -1} when none. */
        std::pair<int, juce::int64> findRecordedInput (const juce::AudioBuffer<float>& audio) const
        {
            constexpr int compared = 256;

            if (audio.getNumSamples() < compared)
                return {0, -1};

            for (int t = 1; t <= 4; ++t)
                for (auto start = std::max<juce::int64> (0, recordingFrom - 8 * block); start <= recordingFrom + 16 * block; ++start)
                {
                    bool same = true;

                    for (int k = 0; k < compared && same; ++k)
                        same = std::abs (audio.getSample (0, k) - inputSample (t, start + k, 0, sampleRate)) < 2.0e-4f;

                    if (same)
                        return {t, start};
                }

            return {0, -1};
        }

        /** The files below the recordings folder (the test's user data
            folder), but the boot's mark the maker of a recording file
            where locks fail keeps there (ThisBoot). */
        juce::Array<juce::File> recordedFiles() const
        {
            auto files = recordingsFolder.findChildFiles (juce::File::findFiles, true, "*");
            files.removeIf ([] (const juce::File& f)
                            { return f.getFileName() == "this boot" && f.getParentDirectory() == RecoveredRecordings::getKeptFolder(); });
            return files;
        }

        /** Every take's input lies in one file of the recordings folder, from
            where recording started to where it ended; nothing else is there,
            and nothing is left in the temporary folder. */
        void expectEveryTakeKept (juce::int64 recordedUntil)
        {
            const auto files = recordedFiles();
            juce::AudioFormatManager formats;
            formats.registerBasicFormats();
            std::array<int, 4> found{};

            for (const auto& file : files)
            {
                const auto name = file.getFileName();
                EXPECT_TRUE (name.matchesWildcard ("Take *.flac", false) || name.matchesWildcard ("Take *.wav", false))
                    << "not a take: " << name;

                std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file));
                ASSERT_NE (reader, nullptr) << name;
                juce::AudioBuffer<float> audio ((int) reader->numChannels, (int) reader->lengthInSamples);
                reader->read (&audio, 0, audio.getNumSamples(), 0, true, true);

                const auto [track, start] = findRecordedInput (audio);
                ASSERT_GT (track, 0) << name << " holds no track's input";
                ++found[(size_t) track - 1];

                // Every block fed while the track recorded, to a block or two
                // (where recording starts and ends is known to the block).
                const auto fed = recordedUntil - start;
                EXPECT_NEAR ((double) audio.getNumSamples(), (double) fed, 2.0 * block) << name;
                EXPECT_GE (audio.getNumSamples(), (int) (closeTakeSeconds * sampleRate) - 2 * block) << name;
            }

            for (int t = 1; t <= 4; ++t)
                EXPECT_EQ (found[(size_t) t - 1], 1) << "track " << t;

            EXPECT_TRUE (captureFiles().isEmpty());
        }
    };

    using RecordingClose = FourTrackClose<CloseCase>;

    /** Every lock below the folder locks names fails with error (nothing when locks work). */
    void closeLocksFailing (std::optional<RecordingOwnership::ScopedFailingLocks>& failing, CloseLocks locks, int error,
                            const juce::File& temporary, const juce::File& recordings)
    {
        if (locks != CloseLocks::work)
            failing.emplace (locks == CloseLocks::failInTheTemporaryFolder ? temporary : recordings, error);
    }
} // namespace

TEST_P (RecordingClose, TheDestructionReturnsAtOnceAndEveryTakesInputEndsInAFile)
{
    const auto moment = GetParam().moment;
    std::optional<RecordingOwnership::ScopedFailingLocks> noLocks;
    closeLocksFailing (noLocks, GetParam().locks, GetParam().lockError, temporary, recordingsFolder);
    CloseHeldCall held;

    // The seams are in place before the recording: each holds only the call it stands for.
    std::optional<testing_support::ScopedHeldRenderThread> heldRenders;
    std::optional<RecordingTakeFileAllocator::ScopedReservationHold> heldReservations;
    std::optional<RecordingStreams::ScopedOverride> heldTakeWrites;

    if (moment == CloseMoment::renderInReservation)
        heldReservations.emplace ([&held]
                                  { held.hold(); });

    if (moment == CloseMoment::takeFileInAWrite)
    {
        heldTakeWrites.emplace (closeHeldTakeFileWrites (held));
    }

    recordAllFourTracks();
    juce::int64 recordedUntil = inputIndex;

    if (moment == CloseMoment::takesQueued)
        heldRenders.emplace (processor->getTransport().getRenderThread());

    if (moment == CloseMoment::rightAfterStop)
    {
        // The close comes before the message thread heard of the STOP, or
        // after: whichever, as the host's closing races it.
        processor->getTransport().toggleRecord (true);
        render();
        recordedUntil = inputIndex;
    }
    else if (moment != CloseMoment::whileRecording)
    {
        stopAndEndTheTakes();
        recordedUntil = inputIndex;
    }

    if (moment == CloseMoment::renderInReservation || moment == CloseMoment::takeFileInAWrite)
    {
        ASSERT_TRUE (held.entered.wait (20000));
    }

    const auto pinsBefore = ModulePin::getRequestCount();
    const auto seconds = destroyProcessor();
    EXPECT_LT (seconds, closeBoundSeconds);

    const auto holding = moment == CloseMoment::takesQueued || moment == CloseMoment::renderInReservation || moment == CloseMoment::takeFileInAWrite;

    if (holding)
    {
        // The destruction returned while the call was still held: it left
        // the thread in it to finish on what it owns.
        EXPECT_FALSE (held.open.load());
        EXPECT_GE (LeavableThread::getLeftBehindCount(), 1);
        EXPECT_GT (ModulePin::getRequestCount(), pinsBefore);
    }

    if (moment == CloseMoment::renderInReservation)
    {
        // The recordings folder does not answer: every take's input is still
        // in the temporary folder, where it stays should the process end now.
        EXPECT_GE (captureFiles().size(), 4);
    }

    held.release();

    if (heldRenders.has_value())
        heldRenders->release();

    ASSERT_TRUE (LeavableThread::waitUntilNoneLeftBehind (60000));
    ASSERT_TRUE (CaptureWriterThread::waitUntilNoneRuns (60000));
    expectEveryTakeKept (recordedUntil);
}

INSTANTIATE_TEST_SUITE_P (Moments, RecordingClose,
                          ::testing::Values (CloseCase{"WhileRecording", CloseMoment::whileRecording},
                                             CloseCase{"RightAfterStop", CloseMoment::rightAfterStop},
                                             CloseCase{"TakesQueued", CloseMoment::takesQueued},
                                             CloseCase{"RenderHeldReservingItsTakeFile", CloseMoment::renderInReservation},
                                             CloseCase{"TakeFileWriterHeldInAWrite", CloseMoment::takeFileInAWrite},
                                             CloseCase{"RightAfterStopNoLocksInTheTemporaryFolder", CloseMoment::rightAfterStop, CloseLocks::failInTheTemporaryFolder, ENOLCK},
                                             CloseCase{"RightAfterStopLocksRefusedInTheTemporaryFolder", CloseMoment::rightAfterStop, CloseLocks::failInTheTemporaryFolder, EOPNOTSUPP},
                                             CloseCase{"RightAfterStopNoLocksInTheRecordings", CloseMoment::rightAfterStop, CloseLocks::failInTheRecordings, ENOLCK},
                                             CloseCase{"RightAfterStopLocksRefusedInTheRecordings", CloseMoment::rightAfterStop, CloseLocks::failInTheRecordings, EOPNOTSUPP}),
                          [] (const ::testing::TestParamInfo<CloseCase>& c)
                          { return std::string (c.param.name); });

namespace
{
    struct CloseLocklessCase
    {
        const char* name;
        CloseLocks locks;
        int lockError;
    };

    void PrintTo (const CloseLocklessCase& c, std::ostream* os) { *os << c.name; }

    using RecordingWithoutLocks = FourTrackClose<CloseLocklessCase>;
} // namespace

TEST_P (RecordingWithoutLocks, EveryTakeIsKeptAsAWholeTakeFileAsOnAnyDisk)
{
    // A share whose locks fail holds the temporary folder or the
    // recordings: every pass records, every take reserves its number and
    // is written and named whole, and the tracks play them.
    const auto& c = GetParam();
    std::optional<RecordingOwnership::ScopedFailingLocks> noLocks;
    closeLocksFailing (noLocks, c.locks, c.lockError, temporary, recordingsFolder);

    recordAllFourTracks();
    stopAndEndTheTakes();

    const auto playsATakeFile = [this] (int t)
    {
        const auto& location = processor->getTrack (t).getLocation();
        return location.scheme == SampleLocation::file && juce::File (location.path).isAChildOf (recordingsFolder) && juce::File (location.path).getFileName().matchesWildcard ("Take *.flac", false);
    };

    ASSERT_TRUE (testing_support::pumpUntil ([&]
                                             {
                                                 for (int t = 1; t <= 4; ++t)
                                                     if (events[t - 1].renderFinished < 1 || !playsATakeFile (t))
                                                         return false;

                                                 return recordingsFolder.findChildFiles (juce::File::findFiles, true, ".*").isEmpty() && captureFiles().isEmpty(); },
                                             20000));

    // One take file a track, nothing else, each whole with the track's own input.
    EXPECT_EQ (recordedFiles().size(), 4);

    for (int t = 1; t <= 4; ++t)
    {
        SCOPED_TRACE ("track " + std::to_string (t));
        EXPECT_EQ (events[t - 1].loadFailed, 0);
        const auto take = readAll (juce::File (processor->getTrack (t).getLocation().path));
        ASSERT_GE (take.getNumSamples(), (int) (closeTakeSeconds * sampleRate) - 2 * block);

        // A stretch from the middle of the take is the track's own input.
        constexpr int stretch = 4096;
        const auto from = take.getNumSamples() / 2;
        bool found = false;

        for (juce::int64 index = 0; index + stretch <= inputIndex && !found; ++index)
        {
            found = true;

            for (int k = 0; k < stretch && found; ++k)
                found = std::abs (take.getSample (0, from + k) - inputSample (t, index + k, 0, sampleRate)) < 2.0e-4f;
        }

        EXPECT_TRUE (found) << "the take does not hold the track's input";
    }
}

INSTANTIATE_TEST_SUITE_P (Folders, RecordingWithoutLocks,
                          ::testing::Values (CloseLocklessCase{"NoLocksInTheTemporaryFolder", CloseLocks::failInTheTemporaryFolder, ENOLCK},
                                             CloseLocklessCase{"LocksRefusedInTheTemporaryFolder", CloseLocks::failInTheTemporaryFolder, EOPNOTSUPP},
                                             CloseLocklessCase{"NoLocksInTheRecordings", CloseLocks::failInTheRecordings, ENOLCK},
                                             CloseLocklessCase{"LocksRefusedInTheRecordings", CloseLocks::failInTheRecordings, EOPNOTSUPP}),
                          [] (const ::testing::TestParamInfo<CloseLocklessCase>& c)
                          { return std::string (c.param.name); });

namespace
{
    /** The same processor, closed in a process of its own that then ends. */
    struct RecordingCloseExit : RecordingClose
    {
        /** Records, STOP, holds the call (the render reserving its take file,
            or the take-file writer in a write), closes, lets the call return
            and ends the process at once, while the thread left behind
            finishes: 0 when all went as it should, else what went wrong. */
        [[noreturn]] void closeAndEnd (CloseMoment moment)
        {
            CloseHeldCall held;
            std::optional<RecordingTakeFileAllocator::ScopedReservationHold> heldReservations;
            std::optional<RecordingStreams::ScopedOverride> heldTakeWrites;

            if (moment == CloseMoment::renderInReservation)
                heldReservations.emplace ([&held]
                                          { held.hold(); });
            else
                heldTakeWrites.emplace (closeHeldTakeFileWrites (held));

            recordAllFourTracks();
            stopAndEndTheTakes();

            if (!held.entered.wait (20000))
                std::exit (2);

            if (destroyProcessor() >= closeBoundSeconds || held.open.load())
                std::exit (3);

            held.release();
            std::exit (0);
        }
    };
} // namespace

TEST_F (RecordingCloseExit, TheProcessEndsWithStatusZeroOnceTheCallHeldAtTheCloseReturns)
{
    GTEST_FLAG_SET (death_test_style, "threadsafe");

    for (const auto moment : {CloseMoment::renderInReservation, CloseMoment::takeFileInAWrite})
        EXPECT_EXIT (closeAndEnd (moment), ::testing::ExitedWithCode (0), "");
}

namespace
{
    /** When the process ends. */
    enum class ProcessEndMoment
    {
        whileRecording,     // the tape still records
        justAfterStop,      // STOP and one block: the takes on their way, none landed
        inAKeptInputsCopy,  // STOP; no take renders, so each keeps its input: on another file system the first copy's writes are held
        afterAHeaderRewrite // the tape still records: fed no further until each capture's header states a close's worth of input, then fed on
    };

    /** Where the temporary folder lies. */
    enum class ProcessEndDisk
    {
        recordingsDisk, // beside the recordings: a kept input is renamed
        otherDisk       // another file system: a kept input is copied
    };

    /** How the process ends. */
    enum class ProcessEndWay
    {
        closedThenExit, // the processor destroyed, then exit()
        crashed         // _exit(), nothing destroyed
    };

    struct ProcessEndCase
    {
        const char* name;
        ProcessEndMoment moment;
        ProcessEndDisk disk;
        ProcessEndWay way;
        CloseLocks locks = CloseLocks::work; // in the child processes and the test alike
        int lockError = 0;
    };

    /** Every file below folder, with its size and its bytes' digest (links not followed). */
    std::map<std::string, std::string> processEndTree (const juce::File& folder)
    {
        std::map<std::string, std::string> tree;

        for (const auto& entry : juce::RangedDirectoryIterator (folder, true, "*", juce::File::findFilesAndDirectories, juce::File::FollowSymlinks::no))
            tree[entry.getFile().getFullPathName().toStdString()] = entry.isDirectory() ? "folder" : std::to_string (entry.getFileSize()) + " " + juce::MD5 (entry.getFile()).toHexString().toStdString();

        return tree;
    }

    void PrintTo (const ProcessEndCase& c, std::ostream* os) { *os << c.name; }

    /** What a crash may take of a track's input, in frames at the table's
        48 kHz: what the capture writer holds on its way to the disk, which the
        writer thread has not handed to the system yet. That is its FIFO
        (CaptureWriter::bufferSeconds, 2 s: 96000 frames) and its file
        stream's buffer (RecordingStreams::open, 32768 bytes: 8192 frames of
        16-bit stereo). Everything else fed has reached the file. */
    constexpr juce::int64 processEndCrashLossFrames = 96000 + 8192;
    static_assert (ProcessorFixture::sampleRate == 48000.0, "processEndCrashLossFrames counts 48 kHz frames");

    /** A process that crashes records this long first: a close's seconds
        beyond what a crash may take, so that a crash must still have left
        at least what a close keeps on the disk. */
    constexpr double processEndCrashTakeSeconds = closeTakeSeconds + (double) processEndCrashLossFrames / ProcessorFixture::sampleRate;

    /** The environment variable through which the child process finds the folders its test made. */
    constexpr const char* processEndFoldersVariable = "DRAVOLUNE_TEST_PROCESS_END_FOLDERS";

    dev_t processEndDevice (const juce::File& folder)
    {
        struct stat info
        {
        };

        return ::stat (folder.getFullPathName().toRawUTF8(), &info) == 0 ? info.st_dev : (dev_t) -1;
    }

    /** A writable folder on another file system than folder's: /dev/shm (a
        tmpfs) first; none when the machine has no other. */
    juce::File processEndOtherDisk (const juce::File& folder)
    {
        const auto own = processEndDevice (folder);
        juce::StringArray candidates{"/dev/shm", juce::File::getSpecialLocation (juce::File::tempDirectory).getFullPathName(),
                                     "/tmp", "/var/tmp", "/run/user/" + juce::String ((int) ::getuid()),
                                     juce::File::getSpecialLocation (juce::File::userHomeDirectory).getFullPathName()};

        for (const auto& path : candidates)
        {
            const juce::File candidate (path);

            if (candidate.isDirectory() && candidate.hasWriteAccess() && processEndDevice (candidate) != own)
                return candidate;
        }

        return {};
    }

    /**
        The process-end table: a child process records four tracks through
        the real processor and ends at the case's moment, the way the case
        says; the test then looks at what it left on the disk. The folders
        (made by the test, on the build folder's disk, the temporary folder
        there or on another file system) outlive the child, so that a later
        step can run another child on what this one left.
    */
    struct RecordingProcessEnd : FourTrackClose<ProcessEndCase>
    {
        /** The test's folders: made by the test, found again by its child. */
        struct Folders
        {
            juce::File base, temporary;

            static Folders forCase (const ProcessEndCase& c)
            {
                if (const char* inherited = std::getenv (processEndFoldersVariable))
                {
                    const auto paths = juce::StringArray::fromLines (inherited);
                    return {juce::File (paths[0]), juce::File (paths[1])};
                }

                const auto buildDisk = juce::File::getSpecialLocation (juce::File::currentExecutableFile).getParentDirectory();
                Folders made;
                made.base = buildDisk.getNonexistentChildFile ("process end", "", false);
                made.base.createDirectory();

                if (c.disk == ProcessEndDisk::recordingsDisk)
                {
                    made.temporary = made.base.getChildFile ("tmp");
                }
                else
                {
                    const auto other = processEndOtherDisk (made.base);

                    if (other == juce::File())
                        return made; // no temporary folder: the test fails and says why

                    made.temporary = other.getNonexistentChildFile ("Dravolune process end", "", false);
                }

                made.temporary.createDirectory();
                ::setenv (processEndFoldersVariable, (made.base.getFullPathName() + "\n" + made.temporary.getFullPathName()).toRawUTF8(), 1);
                return made;
            }
        };

        Folders ends = Folders::forCase (GetParam());
        juce::File endsRecordings = ends.base.getChildFile ("data");
        DataFolders::ScopedOverride endsRecordingsOverride{endsRecordings};
        std::optional<testing_support::ScopedTemporaryFolder> endsTemporaryOverride;
        std::optional<RecordingOwnership::ScopedFailingLocks> endsNoLocks;

        void SetUp() override
        {
            ASSERT_NE (ends.temporary, juce::File()) << "no folder on another file system than " << ends.base.getFullPathName()
                                                     << " to put the temporary folder in (none of /dev/shm, /tmp, /var/tmp, /run/user, home)";
            endsTemporaryOverride.emplace (ends.temporary);
            closeLocksFailing (endsNoLocks, GetParam().locks, GetParam().lockError, ends.temporary, endsRecordings);
            FourTrackClose<ProcessEndCase>::SetUp();
        }

        void TearDown() override
        {
            FourTrackClose<ProcessEndCase>::TearDown();
            endsNoLocks.reset();
            endsTemporaryOverride.reset();
            ::unsetenv (processEndFoldersVariable);
            ends.base.deleteRecursively();

            if (ends.temporary != juce::File() && !ends.temporary.isAChildOf (ends.base))
                ends.temporary.deleteRecursively();
        }

        juce::File fedFile() const { return ends.base.getChildFile ("fed"); }
        juce::File toldFile() const { return ends.base.getChildFile ("told"); }

        /** Runs in a second child: the plug-in made again on the same
            folders, as the host's next start makes it, recovers what the
            first child left; the notice's words for what it brought back go
            to toldFile(). */
        [[noreturn]] void startAgain()
        {
            // The fixture's own processor was made before the start was on.
            destroyProcessor();

            // The captures the recovery should bring back: those with a whole frame on the disk.
            size_t expected = 0;

            for (const auto& file : ends.temporary.findChildFiles (juce::File::findFiles, false, "Dravolune recording *.wav"))
            {
                const auto riff = testing_support::readPlainRiff (file);

                if (riff.dataStart >= 0 && riff.bytesPerFrame > 0 && (file.getSize() - riff.dataStart) / riff.bytesPerFrame > 0)
                    ++expected;
            }

            // Where locks fail, what proves the first child ended is a
            // restart of the machine since it wrote (the seam's boot).
            std::optional<OpenFileScan::ScopedBootTimeForTests> restarted;

            if (GetParam().locks != CloseLocks::work)
                restarted.emplace (juce::Time::getCurrentTime() + juce::RelativeTime::minutes (1));

            RecordingRecovery::ScopedAutomaticStartForTests start ({ends.temporary, RecordingTakeFileAllocator::getRecordingsRoot()});
            auto again = std::make_unique<VornakiteAudioProcessor>();
            std::vector<RecoveredRecordings::Recording> recovered;
            RecoveredRecordings::Teller teller;

            const auto done = testing_support::pumpUntil ([&]
                                                          {
                                                              for (auto& r : teller.takeUntold())
                                                                  recovered.push_back (std::move (r));

                                                              return recovered.size() >= expected
                                                                     && ends.temporary.findChildFiles (juce::File::findFiles, false, "Dravolune recording *.wav").isEmpty(); },
                                                          30000);

            if (!done)
                std::_Exit (5);

            juce::StringArray told;

            for (const auto& r : recovered)
                told.add (RecordingFailureReport::describeRecovered (r));

            if (!toldFile().replaceWithText (told.joinIntoString ("\n")))
                std::_Exit (6);

            again.reset();
            std::exit (0);
        }

        /** Runs in the child: records, and ends the process at the case's moment. */
        [[noreturn]] void recordAndEnd (const ProcessEndCase& c)
        {
            auto held = std::make_shared<CloseHeldCall>();
            std::optional<testing_support::ScopedTakeRenderOutOfMemory> noRender;
            std::optional<RecordingStreams::ScopedOverride> heldTakeWrites;

            if (c.moment == ProcessEndMoment::inAKeptInputsCopy)
            {
                noRender.emplace();
                heldTakeWrites.emplace (closeHeldTakeFileWrites (*held));
            }

            recordAllFourTracks (c.way == ProcessEndWay::crashed ? processEndCrashTakeSeconds : closeTakeSeconds);
            auto recordedUntil = inputIndex;
            juce::int64 stated = 0; // what every capture's header stated before the end

            if (c.moment == ProcessEndMoment::afterAHeaderRewrite)
            {
                // The writer thread rewrites each header as the frames reach
                // the file; then the input goes on, on its way as the process ends.
                stated = (juce::int64) (closeTakeSeconds * sampleRate);
                const auto everyHeaderStates = [&]
                {
                    int stating = 0;

                    for (const auto& file : ends.temporary.findChildFiles (juce::File::findFiles, false, "Dravolune recording *.wav"))
                        if (const auto layout = CaptureWavHeader::read (file); layout.has_value() && layout->declaredBytes / layout->bytesPerFrame >= stated)
                            ++stating;

                    return stating == 4;
                };

                if (!testing_support::pumpUntil (everyHeaderStates, 20000))
                    std::_Exit (7);

                for (int b = 0; b < (int) (0.5 * sampleRate / block); ++b)
                    render();

                recordedUntil = inputIndex;
            }
            else if (c.moment == ProcessEndMoment::justAfterStop)
            {
                processor->getTransport().toggleRecord (true);
                render();
                recordedUntil = inputIndex;
            }
            else if (c.moment == ProcessEndMoment::inAKeptInputsCopy)
            {
                stopAndEndTheTakes();
                recordedUntil = inputIndex;

                // Another file system: the first kept input's copy is held in
                // a write. The same one: each input is renamed beside the takes.
                const auto there = c.disk == ProcessEndDisk::otherDisk
                                       ? held->entered.wait (20000)
                                       : testing_support::pumpUntil ([&]
                                                                     { return std::all_of (std::begin (events), std::end (events), [] (const TakeEvents& e)
                                                                                           { return e.finished >= 1; }); },
                                                                     20000);

                if (!there)
                    std::_Exit (2);
            }

            // What the test measures the files by.
            if (!fedFile().replaceWithText (juce::String (recordingFrom) + " " + juce::String (recordedUntil) + " " + juce::String (stated)))
                std::_Exit (3);

            if (c.way == ProcessEndWay::crashed)
                ::_exit (0);

            if (destroyProcessor() >= closeBoundSeconds)
                std::_Exit (4);

            std::exit (0);
        }

        /** The input of a track a stretch of audio holds from its first frame (0: none), and its frames. */
        struct Found
        {
            int track = 0;
            juce::int64 start = -1, frames = 0;
        };

        /** A take file is whole: a WAV file's header states the whole frames on
            the disk, and it reads whole; a FLAC file reads whole. */
        Found readWholeTake (const juce::File& file)
        {
            std::unique_ptr<juce::AudioFormatReader> reader;

            if (file.hasFileExtension ("wav"))
            {
                const auto riff = testing_support::readPlainRiff (file);
                EXPECT_TRUE (riff.valid) << file.getFileName();
                EXPECT_EQ (riff.dataStart + riff.dataSize, riff.fileSize) << file.getFileName() << ": its header does not state the frames on the disk";
                juce::WavAudioFormat wav;
                reader.reset (wav.createReaderFor (new juce::FileInputStream (file), true));
            }
            else
            {
                juce::FlacAudioFormat flac;
                reader.reset (flac.createReaderFor (new juce::FileInputStream (file), true));
            }

            if (reader == nullptr || reader->lengthInSamples <= 0)
            {
                ADD_FAILURE() << file.getFileName() << " does not read";
                return {};
            }

            juce::AudioBuffer<float> audio ((int) reader->numChannels, (int) reader->lengthInSamples);
            EXPECT_TRUE (reader->read (&audio, 0, audio.getNumSamples(), 0, true, true)) << file.getFileName() << " does not read whole";
            const auto [track, start] = findRecordedInput (audio);
            return {track, start, audio.getNumSamples()};
        }

        /** A capture left in the temporary folder, read as its raw frames
            (its header may not state them: the process may have ended first). */
        Found readCapture (const juce::File& file)
        {
            const auto riff = testing_support::readPlainRiff (file);

            if (riff.dataStart < 0 || riff.bytesPerFrame != 4)
                return {};

            juce::MemoryBlock bytes;
            file.loadFileAsData (bytes);
            const auto frames = (int) (((juce::int64) bytes.getSize() - riff.dataStart) / 4);
            juce::AudioBuffer<float> audio (1, juce::jmax (1, frames));
            audio.clear();
            const auto* samples = static_cast<const char*> (bytes.getData()) + riff.dataStart;

            for (int i = 0; i < frames; ++i)
                audio.setSample (0, i, (float) (juce::int16) juce::ByteOrder::littleEndianShort (samples + 4 * i) / 32768.0f);

            const auto [track, start] = findRecordedInput (audio);
            return {track, start, frames};
        }

        /** A capture left in the temporary folder opens as it is in the
            framework's WAV reader, as in any other program: its header states
            no more than the file holds (a plain parse), at least `stated`
            frames, and the reader reads the frames on the disk, the track's
            input (found from the raw frames) sample for sample. */
        void expectCaptureOpensAsItIs (const juce::File& file, const Found& raw, juce::int64 stated)
        {
            const auto riff = testing_support::readPlainRiff (file);
            ASSERT_TRUE (riff.valid) << file.getFileName() << ": its header states " << riff.dataSize << " bytes, the file holds " << riff.fileSize - riff.dataStart;

            juce::WavAudioFormat wav;
            std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (new juce::FileInputStream (file), true));
            ASSERT_NE (reader, nullptr) << file.getFileName();
            ASSERT_EQ (reader->numChannels, 2u);
            EXPECT_EQ (reader->lengthInSamples, riff.statedFrames());
            EXPECT_GE (reader->lengthInSamples, stated) << file.getFileName();

            const auto frames = (int) std::min<juce::int64> (reader->lengthInSamples, raw.frames);
            juce::AudioBuffer<float> audio (2, juce::jmax (1, frames));
            ASSERT_TRUE (reader->read (&audio, 0, frames, 0, true, true));

            juce::MemoryBlock bytes;
            file.loadFileAsData (bytes);
            const auto* onDisk = static_cast<const char*> (bytes.getData()) + riff.dataStart;

            for (int i = 0; i < frames; ++i)
                for (int ch = 0; ch < 2; ++ch)
                {
                    const auto sample = audio.getSample (ch, i);
                    ASSERT_EQ (sample, (float) (juce::int16) juce::ByteOrder::littleEndianShort (onDisk + 4 * i + 2 * ch) / 32768.0f) << "frame " << i;
                    ASSERT_NEAR (sample, inputSample (raw.track, raw.start + i, ch, sampleRate), 2.0e-4f) << "frame " << i << " of track " << raw.track;
                }
        }
    };
} // namespace

TEST_P (RecordingProcessEnd, NoTakeNameHoldsAPartialFileAndTheNextStartBringsEveryInputBackWhole)
{
    GTEST_FLAG_SET (death_test_style, "threadsafe");
    const auto& c = GetParam();

    // Each run has folders of its own: no earlier run's file is read. (The
    // second child below runs this body again up to its own statement.)
    EXPECT_EXIT (recordAndEnd (c), ::testing::ExitedWithCode (0), "");

    juce::int64 recordedUntil = 0, stated = 0;
    {
        const auto fed = juce::StringArray::fromTokens (fedFile().loadFileAsString(), " ", "");
        ASSERT_EQ (fed.size(), 3) << "the child did not get as far as its end";
        recordingFrom = fed[0].getLargeIntValue();
        recordedUntil = fed[1].getLargeIntValue();
        stated = fed[2].getLargeIntValue();
    }

    // The case's disks: the temporary folder beside the recordings or not.
    EXPECT_EQ (processEndDevice (ends.temporary) == processEndDevice (ends.base), c.disk == ProcessEndDisk::recordingsDisk);

    // However the process ended: every file under a take's name is whole.
    std::array<bool, 4> inATake{}, inTheTemporaryFolder{};
    const auto closed = c.way == ProcessEndWay::closedThenExit;

    // With the frames fed, to a block or two (where recording starts and
    // ends is known to the block); a capture a crash left may lack at most
    // what the capture writer held (a take is only ever whole).
    const auto holdsEveryFrameFed = [&] (const Found& found, juce::int64 lost)
    { return found.frames >= recordedUntil - found.start - 2 * block - lost; };
    const auto crashLoss = closed ? 0 : processEndCrashLossFrames;

    for (const auto& file : endsRecordings.findChildFiles (juce::File::findFiles, true, "Take *.flac;Take *.wav"))
    {
        SCOPED_TRACE (file.getFileName());
        const auto found = readWholeTake (file);
        ASSERT_GT (found.track, 0) << "a take that holds no track's input";
        EXPECT_TRUE (holdsEveryFrameFed (found, 0)) << found.frames << " frames";
        EXPECT_FALSE (inATake[(size_t) found.track - 1]) << "two takes of track " << found.track;
        inATake[(size_t) found.track - 1] = true;
    }

    // Every other track's input is still in the temporary folder (the
    // hidden files beside the takes may remain). A crash recorded long
    // enough that even its capture holds a close's worth of input.
    for (const auto& file : ends.temporary.findChildFiles (juce::File::findFiles, false, "Dravolune recording *.wav"))
    {
        const auto found = readCapture (file);

        if (found.track > 0)
        {
            EXPECT_TRUE (holdsEveryFrameFed (found, crashLoss)) << file.getFileName() << ": " << found.frames << " frames of track " << found.track
                                                                << ", fed " << recordedUntil - found.start;
            inTheTemporaryFolder[(size_t) found.track - 1] = true;
            expectCaptureOpensAsItIs (file, found, stated);
        }
    }

    for (size_t t = 0; t < 4; ++t)
        EXPECT_TRUE (inATake[t] || inTheTemporaryFolder[t]) << "the input of track " << t + 1 << " is in no take and no capture";

    // The frames of each track's input that reached the disk, in a take or a capture.
    std::array<juce::int64, 4> onTheDisk{};

    for (const auto& file : endsRecordings.findChildFiles (juce::File::findFiles, true, "Take *.flac;Take *.wav"))
        if (const auto found = readWholeTake (file); found.track > 0)
            onTheDisk[(size_t) found.track - 1] = found.frames;

    for (const auto& file : ends.temporary.findChildFiles (juce::File::findFiles, false, "Dravolune recording *.wav"))
        if (const auto found = readCapture (file); found.track > 0)
            onTheDisk[(size_t) found.track - 1] = found.frames;

    const auto takesBefore = endsRecordings.findChildFiles (juce::File::findFiles, true, "Take *.flac;Take *.wav");

    // Where locks fail and the folders are shares, the process that made the
    // files cannot be ruled out (another computer may be running it, even
    // after this one restarted): a start leaves them exactly as they are.
    if (c.locks != CloseLocks::work)
    {
        const auto otherFolder = c.locks == CloseLocks::failInTheTemporaryFolder ? endsRecordings : ends.temporary;
        const RecordingOwnership::ScopedFailingLocks noLocksThereEither (otherFolder, c.lockError);
        const OpenFileScan::ScopedShareForTests temporaryShare (ends.temporary), recordingsShare (endsRecordings);
        const OpenFileScan::ScopedBootTimeForTests restarted (juce::Time::getCurrentTime() + juce::RelativeTime::minutes (1));
        // (What the window is told is kept in the user data folder: not compared.)
        const auto recordingsTree = [this]
        {
            auto tree = processEndTree (endsRecordings);
            const auto kept = RecoveredRecordings::getKeptFolder();

            for (auto it = tree.begin(); it != tree.end();)
            {
                const juce::File file (it->first);
                it = file == kept || file.isAChildOf (kept) || kept.isAChildOf (file) ? tree.erase (it) : std::next (it);
            }

            return tree;
        };

        const auto before = processEndTree (ends.temporary);
        const auto recordingsBefore = recordingsTree();

        const auto onAShare = RecordingRecovery::run ({ends.temporary, RecordingTakeFileAllocator::getRecordingsRoot()});

        EXPECT_EQ (processEndTree (ends.temporary), before);
        EXPECT_EQ (recordingsTree(), recordingsBefore);
        EXPECT_TRUE (onAShare.recovered.empty());
        EXPECT_EQ (onAShare.removedEmpty, 0);
        EXPECT_EQ (onAShare.removedParts, 0);

        // Each capture with audio is told where it waits, on the share.
        std::vector<RecoveredRecordings::Waiting> waiting;
        EXPECT_TRUE (testing_support::takeAllUntold (20000, &waiting).empty());
        size_t withAudio = 0;

        for (const auto& file : ends.temporary.findChildFiles (juce::File::findFiles, false, "Dravolune recording *.wav"))
            if (const auto riff = testing_support::readPlainRiff (file); riff.dataStart >= 0 && riff.bytesPerFrame > 0 && (file.getSize() - riff.dataStart) / riff.bytesPerFrame > 0)
                ++withAudio;

        EXPECT_EQ (waiting.size(), withAudio);

        for (const auto& w : waiting)
        {
            EXPECT_TRUE (w.file.isAChildOf (ends.temporary)) << w.file.getFullPathName();
            EXPECT_EQ (w.where, RecoveredRecordings::Waiting::Where::share);
        }
    }

    // The next start, in a new process on the same folders, brings every
    // input back: one whole take a track, with every frame that reached the
    // disk, none left in the temporary folder, and the notice names each.
    ::unlink (toldFile().getFullPathName().toRawUTF8());
    EXPECT_EXIT (startAgain(), ::testing::ExitedWithCode (0), "");

    EXPECT_TRUE (ends.temporary.findChildFiles (juce::File::findFiles, false, "Dravolune recording *.wav").isEmpty())
        << "an input is still in the temporary folder";

    const auto told = toldFile().loadFileAsString();
    std::array<int, 4> takesOfTrack{};

    for (const auto& file : endsRecordings.findChildFiles (juce::File::findFiles, true, "Take *.flac;Take *.wav"))
    {
        SCOPED_TRACE (file.getFileName());
        const auto found = readWholeTake (file);
        ASSERT_GT (found.track, 0) << "a take that holds no track's input";
        ++takesOfTrack[(size_t) found.track - 1];
        EXPECT_GE (found.frames, onTheDisk[(size_t) found.track - 1]) << "frames that reached the disk are missing";

        if (!takesBefore.contains (file))
        {
            EXPECT_TRUE (told.contains ("\"" + file.getFullPathName() + "\"")) << "the notice does not name it: " << told;
        }
    }

    for (size_t t = 0; t < 4; ++t)
        EXPECT_EQ (takesOfTrack[t], onTheDisk[t] > 0 ? 1 : 0) << "track " << t + 1;
}

INSTANTIATE_TEST_SUITE_P (
    Ends, RecordingProcessEnd,
    ::testing::Values (ProcessEndCase{"WhileRecordingClosed", ProcessEndMoment::whileRecording, ProcessEndDisk::recordingsDisk, ProcessEndWay::closedThenExit},
                       ProcessEndCase{"WhileRecordingCrashed", ProcessEndMoment::whileRecording, ProcessEndDisk::recordingsDisk, ProcessEndWay::crashed},
                       ProcessEndCase{"JustAfterStopClosed", ProcessEndMoment::justAfterStop, ProcessEndDisk::recordingsDisk, ProcessEndWay::closedThenExit},
                       ProcessEndCase{"JustAfterStopCrashed", ProcessEndMoment::justAfterStop, ProcessEndDisk::recordingsDisk, ProcessEndWay::crashed},
                       ProcessEndCase{"KeptInputsRenamedClosed", ProcessEndMoment::inAKeptInputsCopy, ProcessEndDisk::recordingsDisk, ProcessEndWay::closedThenExit},
                       ProcessEndCase{"KeptInputsRenamedCrashed", ProcessEndMoment::inAKeptInputsCopy, ProcessEndDisk::recordingsDisk, ProcessEndWay::crashed},
                       ProcessEndCase{"OtherDiskWhileRecordingClosed", ProcessEndMoment::whileRecording, ProcessEndDisk::otherDisk, ProcessEndWay::closedThenExit},
                       ProcessEndCase{"OtherDiskWhileRecordingCrashed", ProcessEndMoment::whileRecording, ProcessEndDisk::otherDisk, ProcessEndWay::crashed},
                       ProcessEndCase{"OtherDiskJustAfterStopClosed", ProcessEndMoment::justAfterStop, ProcessEndDisk::otherDisk, ProcessEndWay::closedThenExit},
                       ProcessEndCase{"OtherDiskJustAfterStopCrashed", ProcessEndMoment::justAfterStop, ProcessEndDisk::otherDisk, ProcessEndWay::crashed},
                       ProcessEndCase{"OtherDiskInACopyClosed", ProcessEndMoment::inAKeptInputsCopy, ProcessEndDisk::otherDisk, ProcessEndWay::closedThenExit},
                       ProcessEndCase{"OtherDiskInACopyCrashed", ProcessEndMoment::inAKeptInputsCopy, ProcessEndDisk::otherDisk, ProcessEndWay::crashed},
                       ProcessEndCase{"NoLocksInTheTemporaryFolderWhileRecordingCrashed", ProcessEndMoment::whileRecording, ProcessEndDisk::recordingsDisk,
                                      ProcessEndWay::crashed, CloseLocks::failInTheTemporaryFolder, ENOLCK},
                       ProcessEndCase{"LocksRefusedInTheTemporaryFolderJustAfterStopCrashed", ProcessEndMoment::justAfterStop, ProcessEndDisk::recordingsDisk,
                                      ProcessEndWay::crashed, CloseLocks::failInTheTemporaryFolder, EOPNOTSUPP},
                       ProcessEndCase{"NoLocksInTheRecordingsJustAfterStopCrashed", ProcessEndMoment::justAfterStop, ProcessEndDisk::recordingsDisk,
                                      ProcessEndWay::crashed, CloseLocks::failInTheRecordings, ENOLCK},
                       ProcessEndCase{"LocksRefusedInTheRecordingsInACopyCrashed", ProcessEndMoment::inAKeptInputsCopy, ProcessEndDisk::recordingsDisk,
                                      ProcessEndWay::crashed, CloseLocks::failInTheRecordings, EOPNOTSUPP},
                       ProcessEndCase{"NoLocksInTheTemporaryFolderAfterAHeaderRewriteCrashed", ProcessEndMoment::afterAHeaderRewrite, ProcessEndDisk::recordingsDisk,
                                      ProcessEndWay::crashed, CloseLocks::failInTheTemporaryFolder, ENOLCK}),
    [] (const ::testing::TestParamInfo<ProcessEndCase>& c)
    { return std::string (c.param.name); });
