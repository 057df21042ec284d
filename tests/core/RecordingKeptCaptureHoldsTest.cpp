// Recorded inputs kept where they lie, in the temporary folder (the
// recordings folder is no folder), that no track reads back or plays: those
// of tracks closed while they record (their instance goes), and takes a load
// caught on their way (never placed). Each lets go of the process's hold on
// its file, and so of its descriptor: after 300 of them, with the open files
// limited to 200 more than the process had, it holds about as many
// descriptors as before; every file is still there, held by none (a later
// start's recovery brings each back as a take); and a new pass records, its
// take landing in the recordings folder.

#include "RecordingFixture.h"

#include "common/LeavableThread.h"
#include "engine/recording/RecordingOwnership.h"
#include "support/RecordingFaults.h"

#include <sys/resource.h>

using namespace recordingTests;

namespace
{
    constexpr int holdsCaptures = 300;
    constexpr int holdsBoundMs = 20000;

    enum class HoldsPath
    {
        tracksClosed,  // the instance goes while its four tracks record
        takesNotPlaced // a state load ends the four tracks' takes
    };

    struct HoldsCase
    {
        const char* name;
        HoldsPath path;
    };

    void PrintTo (const HoldsCase& c, std::ostream* os) { *os << c.name; }

    /** The descriptors this process has open right now. */
    int holdsOpenDescriptors()
    {
        int open = 0;

        for (const auto& entry : juce::RangedDirectoryIterator (juce::File ("/proc/self/fd"), false, "*", juce::File::findFilesAndDirectories))
        {
            juce::ignoreUnused (entry);
            ++open;
        }

        return open;
    }

    /** The process's open files limited (the soft limit) while it lives. */
    struct HoldsScopedOpenFilesLimit
    {
        explicit HoldsScopedOpenFilesLimit (rlim_t most)
        {
            ::getrlimit (RLIMIT_NOFILE, &previous);
            auto lowered = previous;
            lowered.rlim_cur = std::min (most, previous.rlim_cur);
            ::setrlimit (RLIMIT_NOFILE, &lowered);
        }

        ~HoldsScopedOpenFilesLimit() { ::setrlimit (RLIMIT_NOFILE, &previous); }

        rlimit previous{};
    };

    /** Counts the ends of recording the transport's listeners heard (on the message thread). */
    struct HoldsRecordingEnds : TapeTransport::Listener
    {
        int heard = 0;

        void recordingStateChanged (bool isRecording) override { heard += isRecording ? 0 : 1; }
    };

    /** An instance of the test's own whose four tracks record their own
        input from four stereo buses, offline, at a low rate (each pass it
        makes costs less). */
    struct HoldsInstance
    {
        static constexpr double rate = 22050.0;
        static constexpr int block = 256;

        std::unique_ptr<VornakiteAudioProcessor> processor = std::make_unique<VornakiteAudioProcessor>();
        juce::AudioBuffer<float> io;
        juce::MidiBuffer midi;
        juce::int64 inputIndex = 0;
        TakeEvents events[4];
        HoldsRecordingEnds recordingEnds;

        HoldsInstance()
        {
            auto layout = processor->getBusesLayout();

            for (int bus = 0; bus < 4; ++bus)
                layout.inputBuses.getReference (bus) = juce::AudioChannelSet::stereo();

            EXPECT_TRUE (processor->setBusesLayout (layout));
            processor->prepareToPlay (rate, block);
            processor->setNonRealtime (true);
            io.setSize (juce::jmax (processor->getTotalNumInputChannels(), processor->getTotalNumOutputChannels()), block);

            for (const char* id : {"wobble", "wow", "flutter", "drift", "noise_level", "dropouts", "tape_lag"})
                set (id, 0.0f);

            for (int t = 1; t <= 4; ++t)
            {
                set ("rec_input_" + juce::String (t), (float) t);
                set ("rec_input_mode_" + juce::String (t), 0.0f);
                processor->getTrack (t).addListener (&events[t - 1]);
            }

            processor->getTransport().addListener (&recordingEnds);
        }

        ~HoldsInstance()
        {
            processor->getTransport().removeListener (&recordingEnds);

            for (int t = 1; t <= 4; ++t)
                processor->getTrack (t).removeListener (&events[t - 1]);
        }

        void set (const juce::String& id, float value)
        {
            auto* p = processor->findParameter (id);
            ASSERT_NE (p, nullptr) << id;
            p->setValueNotifyingHost (p->convertTo0to1 (value));
        }

        /** One block of each track's known input on its bus (silence when feed is false). */
        void render (bool feed = true)
        {
            io.clear();

            for (int bus = 0; bus < 4 && feed; ++bus)
                for (int ch = 0; ch < 2; ++ch)
                {
                    const auto index = processor->getChannelIndexInProcessBlockBuffer (true, bus, ch);

                    for (int i = 0; i < block; ++i)
                        io.setSample (index, i, inputSample (bus + 1, inputIndex + i, ch, rate));
                }

            processor->processBlock (io, midi);
            inputIndex += block;
        }

        /** The four tracks record their input for a moment (a take more each). */
        void recordFour()
        {
            const int takesBefore = events[0].started;

            for (int t = 1; t <= 4; ++t)
                set ("rec_enabled_" + juce::String (t), 1.0f);

            auto& transport = processor->getTransport();
            transport.toggleRecord (true);
            transport.requestPlay (true);

            for (int b = 0; b < 200 && !transport.isRecording(); ++b)
                render();

            ASSERT_TRUE (transport.isRecording());
            ASSERT_TRUE (testing_support::pumpUntil ([this, takesBefore]
                                                     { return std::all_of (std::begin (events), std::end (events), [takesBefore] (const TakeEvents& e)
                                                                           { return e.started == takesBefore + 1; }); },
                                                     holdsBoundMs));

            // About 0.1 s: longer than the shortest clip.
            for (int b = 0; b < (int) (0.1 * rate / block) + 1; ++b)
                render();
        }

        /** A state loads while the tracks record: it ends their takes, and
            none is placed; returns once every take ended and its pass went,
            and the tracks heard that recording ended. (The end the load
            makes reaches them on the message thread: heard only after the
            next recording began, it would end that recording's first take
            there, and each track would start two takes in that round.) */
        void loadWhileRecording (const juce::MemoryBlock& state)
        {
            const auto endsBefore = recordingEnds.heard;
            processor->setStateInformation (state.getData(), (int) state.getSize());
            ASSERT_TRUE (testing_support::pumpUntil ([this, endsBefore]
                                                     {
                                                         render (false);

                                                         if (recordingEnds.heard == endsBefore)
                                                             return false;

                                                         for (int t = 1; t <= 4; ++t)
                                                             if (events[t - 1].finished < events[t - 1].started || processor->isTrackRecording (t))
                                                                 return false;

                                                         return TapeRecordingSession::getLiveCount() == 0; },
                                                     holdsBoundMs));
        }
    };

    struct RecordingKeptCaptureHolds : RecordingFixture,
                                       ::testing::WithParamInterface<HoldsCase>
    {
        juce::File temporaryFolder() const { return folders.getFile().getChildFile ("tmp"); }

        /** The temporary folder in the test's own. */
        testing_support::ScopedTemporaryFolder temporary{temporaryFolder()};

        juce::Array<juce::File> captures() const
        {
            return temporaryFolder().findChildFiles (juce::File::findFiles, false, "Dravolune recording*");
        }
    };
} // namespace

TEST_P (RecordingKeptCaptureHolds, ThreeHundredKeptWithNoReadBackHoldNoDescriptorAndANewPassRecords)
{
    const auto& c = GetParam();

    // The recordings folder is no folder: every input is kept where it lies.
    const auto recordings = getRecordingsFolder();
    recordings.deleteRecursively();
    ASSERT_TRUE (recordings.getParentDirectory().createDirectory().wasOk());
    ASSERT_TRUE (recordings.replaceWithText ("not a folder"));

    const auto openBefore = holdsOpenDescriptors();
    const HoldsScopedOpenFilesLimit limit ((rlim_t) openBefore + 200);

    if (c.path == HoldsPath::tracksClosed)
    {
        for (int kept = 0; kept < holdsCaptures; kept += 4)
        {
            SCOPED_TRACE (kept);
            auto instance = std::make_unique<HoldsInstance>();
            ASSERT_NO_FATAL_FAILURE (instance->recordFour());
            instance.reset();
            ASSERT_TRUE (LeavableThread::waitUntilNoneLeftBehind (holdsBoundMs));
        }
    }
    else
    {
        HoldsInstance instance;
        juce::MemoryBlock before;
        instance.processor->getStateInformation (before);

        for (int kept = 0; kept < holdsCaptures; kept += 4)
        {
            SCOPED_TRACE (kept);
            ASSERT_NO_FATAL_FAILURE (instance.recordFour());
            ASSERT_NO_FATAL_FAILURE (instance.loadWhileRecording (before));
        }
    }

    ASSERT_TRUE (LeavableThread::waitUntilNoneLeftBehind (holdsBoundMs));
    ASSERT_TRUE (testing_support::pumpUntil ([]
                                             { return TapeRecordingSession::getLiveCount() == 0; },
                                             holdsBoundMs));

    // Every input is still there, held by none, and the descriptors did not grow with them.
    EXPECT_LE (holdsOpenDescriptors(), openBefore + 16);
    const auto kept = captures();
    EXPECT_EQ (kept.size(), holdsCaptures);
    int held = 0;

    for (const auto& file : kept)
    {
        std::shared_ptr<RecordingOwnership> taken;
        held += RecordingOwnership::tryTakeLeftBehind (file, taken) == RecordingOwnership::Found::leftBehind ? 0 : 1;
    }

    EXPECT_EQ (held, 0);

    // A new pass records, and its take lands in the recordings folder, a folder again.
    ASSERT_TRUE (recordings.deleteFile());
    startRecording ({1});
    renderSeconds (0.5);
    stopRecordingAndWait ({1});
    EXPECT_EQ (processor.getTrack (1).getLocation().scheme, SampleLocation::file);
    EXPECT_TRUE (takeFileOf (1).existsAsFile());
    EXPECT_TRUE (takeFileOf (1).isAChildOf (recordings)) << takeFileOf (1).getFullPathName();
}

INSTANTIATE_TEST_SUITE_P (Paths, RecordingKeptCaptureHolds,
                          ::testing::Values (HoldsCase{"TracksClosedWhileTheyRecord", HoldsPath::tracksClosed},
                                             HoldsCase{"TakesALoadCaughtOnTheirWay", HoldsPath::takesNotPlaced}),
                          [] (const ::testing::TestParamInfo<HoldsCase>& paramInfo)
                          { return std::string (paramInfo.param.name); });
