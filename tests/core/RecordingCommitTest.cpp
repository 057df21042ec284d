// The state a host saves while takes land: each track's clip in it is whole
// (its file, bounds and loop those of the clip before the recording or those
// of its take), and a take that landed is in the state and in the undo
// history at once, without waiting for the recording to stop or for another
// track's take, even one whose capture file a stalled disk holds. A
// recording that sets the tape's length sets it from the takes that landed
// and the tape runs. Takes are held by seams over the capture files; run
// under ThreadSanitizer (CTest label "tsan").

#include "RecordingFixture.h"

#include "common/Identifiers.h"
#include "support/RecordingFaults.h"

#include <array>
#include <atomic>
#include <mutex>
#include <thread>

using namespace recordingTests;

namespace
{
    using CommitClips = std::array<ClipState, 4>;

    /** Each track's clip in a saved state (an unreadable state gives default clips). */
    CommitClips commitClipsInState (const juce::MemoryBlock& state)
    {
        CommitClips clips;
        const auto xml = juce::AudioProcessor::getXmlFromBinary (state.getData(), (int) state.getSize());

        if (xml == nullptr)
            return clips;

        const auto tracks = juce::ValueTree::fromXml (*xml).getChildWithName (IDs::Tracks);

        for (int t = 1; t <= 4; ++t)
            clips[(size_t) t - 1] = ClipState::fromValueTree (ClipData::findSampleNode (tracks, t));

        return clips;
    }

    CommitClips commitClipsSaved (VornakiteAudioProcessor& processor)
    {
        juce::MemoryBlock state;
        processor.getStateInformation (state);
        return commitClipsInState (state);
    }

    /** The clips a host saves on a thread of its own. */
    CommitClips commitClipsSavedOnAnotherThread (VornakiteAudioProcessor& processor)
    {
        CommitClips clips;
        std::thread host ([&]
                          { clips = commitClipsSaved (processor); });
        host.join();
        return clips;
    }

    /** A host thread saving the state over and over until stopped, keeping
        each different set of clips it saw. */
    class CommitHostSaves
    {
    public:
        explicit CommitHostSaves (VornakiteAudioProcessor& p)
            : processor (p)
            , thread ([this]
                      { run(); })
        {
        }

        ~CommitHostSaves() { stop(); }

        void stop()
        {
            running.store (false);

            if (thread.joinable())
                thread.join();
        }

        int getCount() const { return count.load(); }

        std::vector<CommitClips> getSeen()
        {
            const std::lock_guard<std::mutex> lock (seenLock);
            return seen;
        }

    private:
        void run()
        {
            while (running.load())
            {
                const auto clips = commitClipsSaved (processor);
                {
                    const std::lock_guard<std::mutex> lock (seenLock);

                    if (std::find (seen.begin(), seen.end(), clips) == seen.end())
                        seen.push_back (clips);
                }

                ++count;
            }
        }

        VornakiteAudioProcessor& processor;
        std::atomic<bool> running{true};
        std::atomic<int> count{0};
        std::mutex seenLock;
        std::vector<CommitClips> seen;
        std::thread thread;
    };

    /** Capture files that hold audio complete one at a time, in turns the
        test gives: the n-th to complete (its completed header flushed as it
        closes) goes on once n turns were given (or after holdMs: the disk
        answers again). Its take renders only once the file is complete. */
    struct ScopedCommitCaptureCompletionTurns
    {
        static constexpr int holdMs = 60000;

        struct Turns
        {
            std::atomic<int> arrived{0}, given{0};
            juce::WaitableEvent changed;
        };

        class Stream : public testing_support::PassedOnStream
        {
        public:
            Stream (std::unique_ptr<juce::OutputStream> target, std::shared_ptr<Turns> t)
                : PassedOnStream (std::move (target))
                , turns (std::move (t))
            {
            }

            bool write (const void* data, size_t numBytes) override
            {
                const auto written = file->write (data, numBytes);
                length = std::max (length, file->getPosition());
                return written;
            }

            void flush() override
            {
                // Only the close flushes once the audio began (the header's
                // rewrites while it records do not); a file that holds no
                // audio (a pass that captured nothing) goes on.
                if (length > 4096 && !ticket.has_value())
                {
                    ticket = turns->arrived++;
                    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) holdMs;

                    while (turns->given.load() <= *ticket && juce::Time::getMillisecondCounter() < end)
                        turns->changed.wait (100);
                }

                file->flush();
            }

        private:
            std::shared_ptr<Turns> turns;
            std::optional<int> ticket;
            juce::int64 length = 0;
        };

        ScopedCommitCaptureCompletionTurns()
            : scope ([t = turns] (std::unique_ptr<juce::OutputStream> file, RecordingStreams::Kind kind) -> std::unique_ptr<juce::OutputStream>
                     {
                         if (kind != RecordingStreams::Kind::capture)
                             return file;

                         return std::make_unique<Stream> (std::move (file), t); })
        {
        }

        ~ScopedCommitCaptureCompletionTurns() { giveAll(); }

        void giveOne()
        {
            ++turns->given;
            turns->changed.signal();
        }

        void giveAll()
        {
            turns->given.store (1 << 20);
            turns->changed.signal();
        }

        std::shared_ptr<Turns> turns = std::make_shared<Turns>();
        RecordingStreams::ScopedOverride scope;
    };

    /** Counts the samples the tracks announce as loaded (a take's included:
        the track's clip then fits its loop to the sample). */
    struct CommitSampleAnnouncements : TapeTrack::Listener
    {
        void sampleLoaded (TapeTrack&, bool, bool) override { ++count; }
        int count = 0;
    };

    struct CommitLengthSets : VornakiteAudioProcessor::PatchLoadingListener
    {
        void tapeLengthSetFromContent() override { ++count; }
        int count = 0;
    };

    struct RecordingCommit : RecordingFixture
    {
        CommitSampleAnnouncements announced[4];

        void TearDown() override
        {
            for (int t = 1; t <= 4; ++t)
                processor.getTrack (t).removeListener (&announced[t - 1]);

            RecordingFixture::TearDown();
        }

        void listenForSamples()
        {
            for (int t = 1; t <= 4; ++t)
                processor.getTrack (t).addListener (&announced[t - 1]);
        }

        int countLanded() const
        {
            int landed = 0;

            for (const auto& e : events)
                landed += e.finished;

            return landed;
        }

        /** Pumps and renders silence until `done` holds (bounded). */
        template <typename Condition>
        bool runUntil (Condition&& done)
        {
            for (int i = 0; i < 4000 && !done(); ++i)
            {
                testing_support::runMessageLoop (5);
                renderBlock (false);
            }

            return done();
        }

        /** Track 1 records until the disk holds its capture file, then track 2
            records beside it for a second, its file written on; then the
            recording stops (STOP when `stopTheTape`, else a punch-out). */
        void recordBesideAHeldFile (testing_support::ScopedOneStalledCaptureFile& disk, bool stopTheTape)
        {
            processor.setNonRealtime (false);
            ASSERT_NO_FATAL_FAILURE (startRecording ({1}));
            renderSeconds (0.1);
            ASSERT_TRUE (disk.gate->entered.wait (20000));

            setParameter ("rec_enabled_2", 1.0f);
            ASSERT_TRUE (testing_support::pumpUntil ([&]
                                                     { return events[1].started == 1; },
                                                     20000));
            renderSeconds (1.0);
            ASSERT_TRUE (testing_support::pumpUntil ([&]
                                                     { return disk.gate->longestOther.load() >= (juce::int64) (0.9 * sampleRate) * 4; },
                                                     20000));

            auto& transport = processor.getTransport();

            if (stopTheTape)
            {
                transport.setStopHeld (true);
                transport.setStopHeld (false);
            }
            else
            {
                transport.toggleRecord (true);
            }

            for (int b = 0; b < 400 && transport.isRecording(); ++b)
                renderBlock (false);

            ASSERT_FALSE (transport.isRecording());

            // Track 2's take lands while the disk still holds track 1's file.
            ASSERT_TRUE (runUntil ([&]
                                   { return events[1].finished == 1; }));
            ASSERT_TRUE (disk.isHolding());
            ASSERT_EQ (events[0].finished, 0);
        }
    };
} // namespace

TEST_F (RecordingCommit, EverySaveWhileTakesLandHoldsEachClipWhole)
{
    useFourInputs();
    auto& transport = processor.getTransport();
    auto& undo = processor.getUndoManager();

    // Each track holds a 2 s clip; the takes run on past its end, so a
    // take's clip has other bounds and another loop than the clip before.
    for (int t = 1; t <= 4; ++t)
        ASSERT_NO_FATAL_FAILURE (loadTone (t, 2.0));

    listenForSamples();
    const auto before = commitClipsSaved (processor);
    const auto stepsBefore = undo.getUndoDescriptions().size();

    ScopedCommitCaptureCompletionTurns turns;
    CommitHostSaves host (processor);
    std::vector<CommitClips> seenHere;
    std::array<bool, 4> committed{};

    // Saves on this thread and another: a track whose take is committed
    // holds it, whole; every other track its clip as it was.
    const auto saveAndCheck = [&]
    {
        for (int round = 0; round < 3; ++round)
        {
            for (const auto& clips : {commitClipsSaved (processor), commitClipsSavedOnAnotherThread (processor)})
            {
                seenHere.push_back (clips);

                for (int t = 1; t <= 4; ++t)
                {
                    SCOPED_TRACE (t);
                    const auto& clip = clips[(size_t) t - 1];

                    if (committed[(size_t) t - 1])
                    {
                        EXPECT_EQ (clip.location.path, processor.getTrack (t).getLocation().path);
                        EXPECT_NEAR (clip.sourceLoopEnd - clip.sourceLoopStart, clip.end - clip.start, 0.001f);
                        EXPECT_GT (clip.end, 2.4f);
                    }
                    else
                    {
                        EXPECT_TRUE (clip == before[(size_t) t - 1]);
                    }
                }
            }

            testing_support::runMessageLoop (5);
        }
    };

    ASSERT_NO_FATAL_FAILURE (startRecording ({1, 2, 3, 4}));
    renderSeconds (2.5);

    // Track 1 punches out while the others record; once the audio thread
    // let go of its pass, its file completes and its take lands (the tape
    // waits meanwhile), and the track fits the take to its sample a round
    // of the message loop later. The state holds the take from its landing
    // on, in the recording's step, while the others record on.
    setParameter ("rec_enabled_1", 0.0f);
    ASSERT_TRUE (runUntil ([&]
                           { return !processor.getTrack (1).isRecordingTake(); }));
    renderBlock();
    renderBlock();

    const auto announcedBeforeTake = announced[0].count;
    turns.giveOne();
    ASSERT_TRUE (testing_support::pumpUntil ([&]
                                             { return events[0].finished == 1 && announced[0].count > announcedBeforeTake; },
                                             20000));
    ASSERT_NE (processor.getTrack (1).getLocation().path, before[0].location.path);

    const auto hostCount = host.getCount();
    ASSERT_TRUE (testing_support::pumpUntil ([&]
                                             { return host.getCount() > hostCount + 2; },
                                             20000));
    committed[0] = true;
    saveAndCheck();
    EXPECT_EQ (undo.getUndoDescription(), "Record Audio");
    EXPECT_EQ (undo.getUndoDescriptions().size(), stepsBefore + 1);

    renderSeconds (0.5);
    transport.toggleRecord (true);
    ASSERT_TRUE (runUntil ([&]
                           {
                               for (int t = 1; t <= 4; ++t)
                                   if (processor.getTrack (t).isRecordingTake())
                                       return false;

                               return !transport.isRecording(); }));

    // The others land one at a time, each in the state and in the
    // recording's step at once.
    saveAndCheck();
    EXPECT_EQ (undo.getUndoDescription(), "Record Audio");
    EXPECT_EQ (undo.getUndoDescriptions().size(), stepsBefore + 1);

    for (int n = 2; n <= 4; ++n)
    {
        SCOPED_TRACE (n);
        const auto landedBefore = countLanded();
        std::array<int, 4> announcedBefore{};

        for (int t = 1; t <= 4; ++t)
            announcedBefore[(size_t) t - 1] = announced[t - 1].count;

        turns.giveOne();
        ASSERT_TRUE (runUntil ([&]
                               { return countLanded() > landedBefore; }));

        int track = 0;

        for (int t = 2; t <= 4; ++t)
            if (events[t - 1].finished == 1 && !committed[(size_t) t - 1])
                track = t;

        ASSERT_GT (track, 0);
        committed[(size_t) track - 1] = true;
        ASSERT_TRUE (runUntil ([&]
                               { return announced[track - 1].count > announcedBefore[(size_t) track - 1]; }));

        const auto savesBefore = host.getCount();
        ASSERT_TRUE (testing_support::pumpUntil ([&]
                                                 { return host.getCount() > savesBefore + 2; },
                                                 20000));
        saveAndCheck();

        EXPECT_EQ (undo.getUndoDescription(), "Record Audio");
        EXPECT_EQ (undo.getUndoDescriptions().size(), stepsBefore + 1);
    }

    ASSERT_TRUE (runUntil ([&]
                           { return rendersSettled(); }));
    host.stop();
    const auto after = commitClipsSaved (processor);

    // Every save, the host thread's and these, held each track's clip as it
    // was or as its take left it.
    auto seen = host.getSeen();
    seen.insert (seen.end(), seenHere.begin(), seenHere.end());
    EXPECT_GT (host.getCount(), 0);

    for (const auto& clips : seen)
        for (int t = 1; t <= 4; ++t)
            EXPECT_TRUE (clips[(size_t) t - 1] == before[(size_t) t - 1] || clips[(size_t) t - 1] == after[(size_t) t - 1])
                << "track " << t << ": " << clips[(size_t) t - 1].location.path << " " << clips[(size_t) t - 1].end << " "
                << clips[(size_t) t - 1].sourceLoopEnd;

    // One UNDO takes the whole recording back.
    ASSERT_TRUE (undo.undo());
    EXPECT_TRUE (commitClipsSaved (processor) == before);
}

namespace
{
    struct CommitStalledTrackCase
    {
        const char* name;
        bool editInBetween; // an undoable edit while track 1's file is held
    };

    struct RecordingCommitStalled : RecordingCommit,
                                    testing::WithParamInterface<CommitStalledTrackCase>
    {
    };
} // namespace

TEST_P (RecordingCommitStalled, TheOtherTracksTakeIsSavedAndUndoableWhileOneTrackIsHeld)
{
    const auto& c = GetParam();
    auto& undo = processor.getUndoManager();

    for (int t = 1; t <= 4; ++t)
        ASSERT_NO_FATAL_FAILURE (loadTone (t, 2.0));

    const auto before = commitClipsSaved (processor);
    testing_support::ScopedOneStalledCaptureFile disk;
    ASSERT_NO_FATAL_FAILURE (recordBesideAHeldFile (disk, false));

    // Track 2's take is in the state (saved on the message thread or
    // another) and in the history; track 1 holds its clip as it was, whole.
    const auto take = processor.getTrack (2).getLocation().path;
    ASSERT_NE (take, before[1].location.path);

    for (const auto& clips : {commitClipsSaved (processor), commitClipsSavedOnAnotherThread (processor)})
    {
        EXPECT_TRUE (clips[0] == before[0]);
        EXPECT_EQ (clips[1].location.path, take);
        EXPECT_TRUE (clips[2] == before[2]);
        EXPECT_TRUE (clips[3] == before[3]);
    }

    EXPECT_EQ (undo.getUndoDescription(), "Record Audio");
    EXPECT_TRUE (disk.isHolding());

    if (c.editInBetween)
        processor.reverseClip (3);

    // The disk answers: track 1's take lands. With nothing done since, it
    // joins the recording's step; after an edit it is a step of its own.
    disk.release();
    ASSERT_TRUE (runUntil ([&]
                           { return events[0].finished == 1 && !processor.isAnyTrackRecording(); }));

    const auto after = commitClipsSaved (processor);
    EXPECT_EQ (after[0].location.path, processor.getTrack (1).getLocation().path);
    EXPECT_NE (after[0].location.path, before[0].location.path);
    EXPECT_EQ (after[1].location.path, take);

    if (c.editInBetween)
    {
        EXPECT_EQ (undo.getUndoDescriptions(), juce::StringArray ("Record Audio", "Reverse Clip", "Record Audio"));
        ASSERT_TRUE (undo.undo());
        const auto undone = commitClipsSaved (processor);
        EXPECT_TRUE (undone[0] == before[0]);
        EXPECT_EQ (undone[1].location.path, take);
        EXPECT_TRUE (undone[2].reversed);
    }
    else
    {
        EXPECT_EQ (undo.getUndoDescriptions(), juce::StringArray ("Record Audio"));
        ASSERT_TRUE (undo.undo());
        EXPECT_TRUE (commitClipsSaved (processor) == before);
    }
}

INSTANTIATE_TEST_SUITE_P (Steps, RecordingCommitStalled,
                          testing::Values (CommitStalledTrackCase{"NothingInBetween", false}, CommitStalledTrackCase{"AnEditInBetween", true}),
                          [] (const testing::TestParamInfo<CommitStalledTrackCase>& stalledCase)
                          { return std::string (stalledCase.param.name); });

TEST_F (RecordingCommit, ALengthSettingTakeSetsTheTapeAndTheTapeRunsWhileAnotherTrackIsHeld)
{
    auto& transport = processor.getTransport();
    auto& undo = processor.getUndoManager();
    processor.setTapeLengthMode (1, false); // an empty linear tape: the takes set its length
    CommitLengthSets lengthSets;
    processor.addPatchLoadingListener (&lengthSets);
    const juce::ScopeGuard lengthSetsRemoved{[&]
                                             { processor.removePatchLoadingListener (&lengthSets); }};

    testing_support::ScopedOneStalledCaptureFile disk;
    ASSERT_NO_FATAL_FAILURE (recordBesideAHeldFile (disk, true));

    // The length comes from track 2's take, and the tape runs with PLAY.
    auto& two = processor.getTrack (2);
    EXPECT_FALSE (transport.isHeldAfterLengthRecording());
    EXPECT_FALSE (transport.isRecordingTapeLength());
    EXPECT_FALSE (processor.isLinearTapeMode());
    EXPECT_EQ (lengthSets.count, 1);
    const auto tapeLength = transport.getTapeLength();
    EXPECT_NEAR (tapeLength, two.getEnd(), 0.01f);
    EXPECT_GT (tapeLength, 1.0f);
    EXPECT_EQ (commitClipsSaved (processor)[1].location.path, two.getLocation().path);
    EXPECT_EQ (undo.getUndoDescription(), "Record Audio");

    transport.locatorTriggered (0.0f);
    transport.requestPlay (true);
    renderSeconds (0.2, false);
    const auto from = transport.getPosition();
    renderSeconds (0.5, false);
    EXPECT_NEAR (std::fmod (transport.getPosition() - from + tapeLength, tapeLength), 0.5f, 0.05f);
    EXPECT_TRUE (disk.isHolding());

    // Track 1's take lands on that tape and leaves its length alone; it
    // joins the recording's step.
    disk.release();
    ASSERT_TRUE (runUntil ([&]
                           { return events[0].finished == 1 && !processor.isAnyTrackRecording(); }));

    EXPECT_EQ (transport.getTapeLength(), tapeLength);
    EXPECT_EQ (lengthSets.count, 1);
    EXPECT_EQ (commitClipsSaved (processor)[0].location.path, processor.getTrack (1).getLocation().path);
    EXPECT_EQ (processor.getTrack (1).getLocation().scheme, SampleLocation::file);
    EXPECT_EQ (undo.getUndoDescriptions(), juce::StringArray ("Record Audio"));

    // One UNDO: both tracks empty, the tape linear and empty again.
    ASSERT_TRUE (undo.undo());
    const auto undone = commitClipsSaved (processor);
    EXPECT_EQ (undone[0].location.scheme, SampleLocation::none);
    EXPECT_EQ (undone[1].location.scheme, SampleLocation::none);
    EXPECT_TRUE (processor.isLinearTapeMode());
}
