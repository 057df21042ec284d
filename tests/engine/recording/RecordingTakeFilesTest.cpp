#include "common/DataFolders.h"
#include "engine/recording/RecordingFileWriter.h"
#include "engine/recording/RecordingTakeFileAllocator.h"
#include "engine/recording/RenderThread.h"
#include "engine/recording/TakeFileReservation.h"
#include "engine/recording/TakeNumberCount.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace
{
    /** Recordings in a folder of the test's own. */
    struct TakeFolders : ::testing::Test
    {
        juce::TemporaryFile base;
        std::optional<DataFolders::ScopedOverride> folders;

        void SetUp() override
        {
            base.getFile().createDirectory();
            folders.emplace (base.getFile());
        }

        void TearDown() override
        {
            folders.reset();
            base.getFile().deleteRecursively();
        }

        juce::File root() const { return RecordingTakeFileAllocator::getRecordingsRoot(); }
        juce::File today() const { return root().getChildFile (juce::Time::getCurrentTime().formatted ("%Y-%m-%d")); }

        void touch (const juce::String& relativePath) const
        {
            const auto file = root().getChildFile (relativePath);
            file.getParentDirectory().createDirectory();
            file.create();
        }
    };

    std::shared_ptr<juce::AudioBuffer<float>> takeSine (int channels, int frames)
    {
        auto audio = std::make_shared<juce::AudioBuffer<float>> (channels, frames);

        for (int c = 0; c < channels; ++c)
            for (int i = 0; i < frames; ++i)
                audio->setSample (c, i, (c == 0 ? 0.5f : 0.25f) * (float) std::sin (0.02 * i));

        return audio;
    }

    /** Makes each file (empty, its folder too when missing) from a child
        process, as another process's recording or recovery does; true once
        the child made them all and ended. */
    bool takeFilesMadeByAnotherProcess (const std::vector<juce::File>& files)
    {
        std::vector<std::pair<std::string, std::string>> paths;

        for (const auto& file : files)
            paths.emplace_back (file.getParentDirectory().getFullPathName().toStdString(), file.getFullPathName().toStdString());

        const auto child = ::fork();

        if (child < 0)
            return false;

        if (child == 0)
        {
            // Only calls a forked child of a threaded process may make.
            for (const auto& [folder, path] : paths)
            {
                ::mkdir (folder.c_str(), 0755);
                const auto descriptor = ::open (path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);

                if (descriptor < 0 || ::close (descriptor) != 0)
                    ::_exit (1);
            }

            ::_exit (0);
        }

        int status = -1;
        return ::waitpid (child, &status, 0) == child && WIFEXITED (status) && WEXITSTATUS (status) == 0;
    }

    /** Sets the modification time of root and of every folder below it to when. */
    void takeFoldersLastChangedAt (const juce::File& root, juce::Time when)
    {
        for (const auto& folder : root.findChildFiles (juce::File::findDirectories, true, "*", juce::File::FollowSymlinks::no))
            ASSERT_TRUE (folder.setLastModificationTime (when)) << folder.getFullPathName();

        ASSERT_TRUE (root.setLastModificationTime (when));
    }

    /** The frames a FLAC take file reads back with, -1 when it does not read. */
    juce::int64 takeFileFrames (const juce::File& file)
    {
        juce::FlacAudioFormat flac;
        std::unique_ptr<juce::AudioFormatReader> reader (flac.createReaderFor (new juce::FileInputStream (file), true));
        return reader != nullptr ? reader->lengthInSamples : -1;
    }
} // namespace

TEST_F (TakeFolders, TakeNumbersContinueFromTheHighestOnDisk)
{
    EXPECT_EQ (RecordingTakeFileAllocator::findHighestTakeNumber(), 0);

    // A take whose take file failed kept its recorded input as "Take N.wav": a take too.
    touch ("2024-01-02/Take 3.flac");
    touch ("2024-05-06/Take 17.flac");
    touch ("2024-05-06/Take 21.wav");
    touch ("2024-05-06/Take 5 (copy).flac");
    touch ("2024-05-06/take 40.flac");
    touch ("2024-05-06/Take 90.aiff");
    EXPECT_EQ (RecordingTakeFileAllocator::findHighestTakeNumber(), 21);

    RecordingTakeFileAllocator allocator;
    const auto first = allocator.allocateTakeFile();
    EXPECT_EQ (first.takeNumber, 22);
    EXPECT_EQ (first.file, today().getChildFile ("Take 22.flac"));

    // Nothing bears the take's name until the take is whole: a hidden file beside it holds the number.
    EXPECT_FALSE (first.file.exists());
    const auto writing = TakeFileReservation::writingFileFor (first.file);
    EXPECT_EQ (writing, today().getChildFile (".Take 22.flac.part"));
    EXPECT_TRUE (writing.existsAsFile());
    EXPECT_EQ (writing.getSize(), 0);
    EXPECT_EQ (RecordingTakeFileAllocator::findHighestTakeNumber(), 22);

    // A number taken meanwhile (another process) by a take file of either
    // kind, or by a take file being written, is skipped; it stays used.
    touch (today().getFileName() + "/Take 23.flac");
    touch (today().getFileName() + "/Take 24.wav");
    touch (today().getFileName() + "/.Take 25.flac.part");
    EXPECT_EQ (allocator.allocateTakeFile().takeNumber, 26);
}

TEST_F (TakeFolders, HiddenFilesLeftInAnEarlierDayHoldTheirNumbers)
{
    // A process that ended left a take file cut short, and a kept input's
    // copy, under their hidden names in earlier days' folders; a take of
    // another day lies beside them.
    touch ("2024-01-02/.Take 30.flac.part");
    touch ("2024-01-02/Take 12.wav");
    touch ("2024-03-04/.Take 41.wav.part");
    touch ("2024-03-04/.Take x.wav.part");
    EXPECT_EQ (RecordingTakeFileAllocator::findHighestTakeNumber(), 41);

    RecordingTakeFileAllocator allocator;
    EXPECT_EQ (allocator.allocateTakeFile().takeNumber, 42);

    // A recovered recording goes to the day it was recorded, under a number
    // no take or hidden file holds, above those another process made since.
    const auto recordedOn = RecordingTakeFileAllocator::dayFolderFor (juce::Time (2024, 2, 9, 12, 0));
    EXPECT_EQ (recordedOn, root().getChildFile ("2024-03-09"));
    touch ("2024-03-09/Take 50.flac");
    const auto recovered = allocator.allocateRecoveredTakeFile (recordedOn);
    EXPECT_EQ (recovered, recordedOn.getChildFile ("Take 51.wav"));
    EXPECT_FALSE (recovered.exists());

    // A kept input's copy under way in today's folder holds its number too.
    touch (today().getFileName() + "/.Take 52.wav.part");
    EXPECT_EQ (allocator.allocateTakeFile().takeNumber, 53);
}

TEST_F (TakeFolders, ANumberAnotherProcessPutInAnyDaysFolderSinceThisOneCountedIsNeverGiven)
{
    enum class Next
    {
        take,
        keptInput,
        recoveredTake
    };

    struct Row
    {
        const char* what;
        const char* folder;
        const char* name; // '#': the number this process would give next
        Next next;
    };

    const Row rows[] = {
        {"a recovered take in an earlier day's folder", "2024-01-02", "Take #.wav", Next::take},
        {"a recovery's hidden copy in an earlier day's folder", "2024-01-02", ".Take #.wav.part", Next::take},
        {"a take file being written, in a day's folder made since", "2023-06-07", ".Take #.flac.part", Next::take},
        {"a take in an earlier day's folder, before a kept input's new number", "2024-01-02", "Take #.flac", Next::keptInput},
        {"a recovered take, before a recovery into another day", "2024-01-02", "Take #.wav", Next::recoveredTake},
    };

    touch ("2024-01-02/Take 3.flac");
    touch ("2024-02-03/Take 4.wav");
    ASSERT_TRUE (today().createDirectory().wasOk());

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.what);

        // Every folder looks an hour old when this process counts them, so
        // that only a change of one tells the count to read it again.
        ASSERT_NO_FATAL_FAILURE (takeFoldersLastChangedAt (root(), juce::Time::getCurrentTime() - juce::RelativeTime::hours (1)));

        RecordingTakeFileAllocator allocator;
        const auto counted = allocator.allocateTakeFile();
        ASSERT_GT (counted.takeNumber, 0);
        const auto wouldGive = counted.takeNumber + 1;

        const auto theirs = root().getChildFile (row.folder).getChildFile (juce::String (row.name).replace ("#", juce::String (wouldGive)));
        ASSERT_TRUE (takeFilesMadeByAnotherProcess ({theirs}));

        int given = 0;

        switch (row.next)
        {
            case Next::take:
                given = allocator.allocateTakeFile().takeNumber;
                break;
            case Next::keptInput:
                // The take's own number is taken in its folder: it needs a new one.
                touch (today().getFileName() + "/Take " + juce::String (counted.takeNumber) + ".wav");
                given = RecordingTakeFileAllocator::parseTakeNumber (allocator.allocateKeptCaptureFile (counted.file));
                break;
            case Next::recoveredTake:
                given = RecordingTakeFileAllocator::parseTakeNumber (allocator.allocateRecoveredTakeFile (root().getChildFile ("2024-02-03")));
                break;
        }

        EXPECT_GT (given, wouldGive);
    }
}

TEST_F (TakeFolders, TheCountReadsAgainOnlyTheFoldersThatChangedOrMayHave)
{
    touch ("2024-01-01/Take 3.flac");
    touch ("2024-01-02/Take 4.wav");
    touch ("2024-01-03/notes.txt");
    const auto anHourAgo = juce::Time::getCurrentTime() - juce::RelativeTime::hours (1);
    ASSERT_NO_FATAL_FAILURE (takeFoldersLastChangedAt (root(), anHourAgo));

    TakeNumberCount count;
    EXPECT_EQ (count.highestUnder (root()), 4);
    EXPECT_EQ (count.getFoldersReadLastTime(), 4);
    EXPECT_EQ (count.highestUnder (root()), 4);
    EXPECT_EQ (count.getFoldersReadLastTime(), 0);

    // A new entry changes its folder's time.
    touch ("2024-01-03/.Take 9.wav.part");
    EXPECT_EQ (count.highestUnder (root()), 9);
    EXPECT_EQ (count.getFoldersReadLastTime(), 1);

    // A change whose folder's time was then set back to what it was (a copy
    // that keeps times, a file system whose clock is coarse) shows all the same.
    ASSERT_TRUE (root().getChildFile ("2024-01-03").setLastModificationTime (anHourAgo));
    count.highestUnder (root());
    touch ("2024-01-01/Take 12.flac");
    ASSERT_TRUE (root().getChildFile ("2024-01-01").setLastModificationTime (anHourAgo));
    EXPECT_EQ (count.highestUnder (root()), 12);
    EXPECT_EQ (count.getFoldersReadLastTime(), 1);

    // A folder that changed within the file system's time resolution of its
    // read is read each time until its change lies further back (a time
    // ahead here, so that no pause of the machine moves it out of reach).
    const auto recent = root().getChildFile ("2024-01-02");
    ASSERT_TRUE (recent.setLastModificationTime (juce::Time::getCurrentTime() + juce::RelativeTime::minutes (1)));

    for (int call = 0; call < 3; ++call)
    {
        EXPECT_EQ (count.highestUnder (root()), 12);
        EXPECT_EQ (count.getFoldersReadLastTime(), 1) << call;
    }

    ASSERT_TRUE (recent.setLastModificationTime (anHourAgo));
    count.highestUnder (root());
    count.highestUnder (root());
    EXPECT_EQ (count.getFoldersReadLastTime(), 0);

    // A folder removed takes its numbers with it; a new one, its folders
    // inside and what a link leads to count, a link back up only once.
    ASSERT_TRUE (root().getChildFile ("2024-01-01").deleteRecursively());
    EXPECT_EQ (count.highestUnder (root()), 9);
    touch ("2024-01-04/older/Take 20.wav");
    const auto elsewhere = base.getFile().getChildFile ("elsewhere");
    ASSERT_TRUE (elsewhere.createDirectory().wasOk());
    ASSERT_TRUE (elsewhere.getChildFile ("Take 31.flac").create().wasOk());
    ASSERT_TRUE (elsewhere.createSymbolicLink (root().getChildFile ("2024-01-04/linked"), true));
    ASSERT_TRUE (root().createSymbolicLink (root().getChildFile ("2024-01-04/older/up"), true));
    EXPECT_EQ (count.highestUnder (root()), 31);
    EXPECT_EQ (count.highestUnder (root()), RecordingTakeFileAllocator::findHighestTakeNumber());
}

TEST_F (TakeFolders, AKeptRecordedInputTakesANumberNoTakeFileHolds)
{
    RecordingTakeFileAllocator allocator;
    const auto reserved = allocator.allocateTakeFile();
    ASSERT_EQ (reserved.takeNumber, 1);

    // Its take's own number, beside the take file that failed.
    EXPECT_EQ (allocator.allocateKeptCaptureFile (reserved.file), today().getChildFile ("Take 1.wav"));

    // That name taken (another process), a number no take file of the day holds, after every one handed out.
    touch (today().getFileName() + "/Take 1.wav");
    touch (today().getFileName() + "/Take 2.wav");
    touch (today().getFileName() + "/Take 3.flac");
    const auto kept = allocator.allocateKeptCaptureFile (reserved.file);
    EXPECT_EQ (kept, today().getChildFile ("Take 4.wav"));
    EXPECT_FALSE (kept.exists());
    EXPECT_EQ (allocator.allocateTakeFile().takeNumber, 5);
}

TEST_F (TakeFolders, TakeNamesAreReadStrictly)
{
    struct Case
    {
        const char* name;
        int number;
    };

    for (const auto c : {Case{"Take 12.flac", 12}, Case{"Take 5 (copy).flac", 0}, Case{"Take -3.flac", -3},
                         Case{"take 9.flac", 0}, Case{"Take 99999999999999.flac", 1000000000}, Case{"Takes 4.flac", 0}})
        EXPECT_EQ (RecordingTakeFileAllocator::parseTakeNumber (juce::File ("/tmp").getChildFile (c.name)), c.number) << c.name;

    // On the disk: a take file of either kind, or the hidden file one is
    // written under, by the bytes of its name.
    for (const auto c : {Case{"Take 7.flac", 7}, Case{"Take 7.wav", 7}, Case{".Take 7.flac.part", 7}, Case{".Take 8.wav.part", 8},
                         Case{"Take 7.flac.part", 0}, Case{".Take 7.flac", 0}, Case{"Take 7.aiff", 0}, Case{"Take 7.FLAC", 0},
                         Case{".part", 0}, Case{"..part", 0}, Case{".Take .wav.part", 0}, Case{"Take \xff\xfe 9.wav", 9}})
        EXPECT_EQ (TakeNumberCount::numberInName (c.name), c.number) << c.name;
}

TEST_F (TakeFolders, NoTakeFileWhenTheDayFolderCannotBeMade)
{
    root().getParentDirectory().createDirectory();
    ASSERT_TRUE (root().replaceWithText ("a file where the folder should be"));

    RecordingTakeFileAllocator allocator;
    const auto reserved = allocator.allocateTakeFile();
    EXPECT_EQ (reserved.takeNumber, -1);
    EXPECT_EQ (reserved.file, juce::File());
}

TEST_F (TakeFolders, TwoAllocatorsOfTheProcessShareTheirNumbers)
{
    auto a = RecordingTakeFileAllocator::getInstance();
    auto b = RecordingTakeFileAllocator::getInstance();
    EXPECT_EQ (a, b);
}

TEST_F (TakeFolders, TakeFilesAreSixteenBitFlacAndReadBackWhole)
{
    RecordingTakeFileAllocator allocator;

    for (const auto channels : {1, 2})
    {
        const auto reserved = allocator.allocateTakeFile();
        const auto audio = takeSine (channels, 20000);
        ASSERT_TRUE (writeTakeFile (audio, reserved.file, 44100.0));

        juce::FlacAudioFormat flac;
        std::unique_ptr<juce::AudioFormatReader> reader (flac.createReaderFor (new juce::FileInputStream (reserved.file), true));
        ASSERT_NE (reader, nullptr);
        EXPECT_EQ ((int) reader->numChannels, channels);
        EXPECT_EQ (reader->bitsPerSample, 16u);
        EXPECT_EQ (reader->sampleRate, 44100.0);
        EXPECT_EQ (reader->lengthInSamples, 20000);

        juce::AudioBuffer<float> back (channels, 20000);
        reader->read (&back, 0, 20000, 0, true, true);

        for (int i = 0; i < 20000; i += 331)
            EXPECT_NEAR (back.getSample (channels - 1, i), audio->getSample (channels - 1, i), 1.0e-4f);
    }
}

TEST_F (TakeFolders, UnwritableOrAbandonedTakeFilesAreNotKept)
{
    RecordingTakeFileAllocator allocator;

    // A take file that cannot be opened for writing (a folder took its place).
    const auto reserved = allocator.allocateTakeFile();
    reserved.file.deleteFile();
    ASSERT_TRUE (reserved.file.createDirectory().wasOk());
    EXPECT_FALSE (writeTakeFile (takeSine (2, 1000), reserved.file, 48000.0));

    // A write told to stop part-way reports failure.
    EXPECT_FALSE (writeTakeFile (takeSine (2, 200000), allocator.allocateTakeFile().file, 48000.0, []
                                 { return true; }));

    // A reservation dropped before its take was written removes its file,
    // and leaves nothing under the take's name; a kept one takes the name.
    const auto dropped = allocator.allocateTakeFile();
    const auto kept = allocator.allocateTakeFile();
    {
        TakeFileReservation a (dropped.file, dropped.takeNumber);
        TakeFileReservation b (kept.file, kept.takeNumber);
        ASSERT_TRUE (writeTakeFile (takeSine (2, 1000), b.getWritingFile(), 48000.0));
        EXPECT_TRUE (b.keep());
    }
    EXPECT_FALSE (dropped.file.exists());
    EXPECT_FALSE (TakeFileReservation::writingFileFor (dropped.file).exists());
    EXPECT_TRUE (kept.file.existsAsFile());
    EXPECT_FALSE (TakeFileReservation::writingFileFor (kept.file).exists());
    EXPECT_EQ (takeFileFrames (kept.file), 1000);

    // One whose name was taken meanwhile (another process) keeps nothing and
    // leaves the other file as it was.
    const auto taken = allocator.allocateTakeFile();
    {
        TakeFileReservation c (taken.file, taken.takeNumber);
        ASSERT_TRUE (writeTakeFile (takeSine (2, 1000), c.getWritingFile(), 48000.0));
        ASSERT_TRUE (taken.file.replaceWithText ("another's"));
        EXPECT_FALSE (c.keep());
    }
    EXPECT_EQ (taken.file.loadFileAsString(), "another's");
    EXPECT_FALSE (TakeFileReservation::writingFileFor (taken.file).exists());
}

TEST (RecordingJobThreads, JobsRunInOrderOnTheirNamedThreads)
{
    RecordingFileWriter writer;
    RenderThread render;
    EXPECT_EQ (writer.getThreadName(), "RecordingFileWriterThread");
    EXPECT_EQ (render.getThreadName(), "Render Thread");
    EXPECT_TRUE (writer.isThreadRunning());
    EXPECT_FALSE (render.isThreadRunning()); // started by its first user

    std::mutex lock;
    std::vector<int> order;
    std::atomic<int> done{0};
    juce::WaitableEvent allDone;
    const auto finish = [&]
    {
        if (++done == 10)
            allDone.signal();
    };
    std::atomic<bool> otherThread{true};
    const auto caller = juce::Thread::getCurrentThreadId();

    render.startThread();

    for (int i = 0; i < 5; ++i)
    {
        render.addJob ([&, i] (int tag)
                       {
                           const std::lock_guard<std::mutex> g (lock);
                           order.push_back (tag * 10 + i);
                           otherThread = otherThread && juce::Thread::getCurrentThreadId() != caller;
                           finish(); },
                       i + 1);

        writer.post ([&]
                     { finish(); });
    }

    EXPECT_TRUE (allDone.wait (20000));
    EXPECT_EQ (done.load(), 10);
    EXPECT_TRUE (otherThread.load());
    const std::lock_guard<std::mutex> g (lock);
    EXPECT_EQ (order, (std::vector<int>{10, 21, 32, 43, 54}));
}

TEST (RecordingJobThreads, StoppingTheRenderThreadRunsTheQueuedJobsWhichSeeTheStop)
{
    RenderThread render;
    std::atomic<int> ran{0};
    std::atomic<bool> laterSawTheStop{false};
    auto owned = std::make_shared<int> (1);
    std::weak_ptr<int> watch = owned;
    const auto stopped = render.getStopCheck();

    // The first job runs until the thread was asked to stop (it is left to
    // finish meanwhile); the second waits behind it.
    juce::WaitableEvent firstStarted, stopAsked;
    std::atomic<bool> firstSawTheStop{false};
    render.startThread();
    render.addJob ([&, stopped] (int)
                   {
                       firstStarted.signal();
                       stopAsked.wait (20000);
                       firstSawTheStop = stopped();
                       ++ran; },
                   1);
    ASSERT_TRUE (firstStarted.wait (10000));
    render.addJob ([&, owned, stopped] (int)
                   {
                       laterSawTheStop = stopped();
                       ++ran; },
                   2);
    owned.reset();

    // No job is dropped: the queued one runs after the stop, and sees it.
    render.stop();
    stopAsked.signal();
    ASSERT_TRUE (LeavableThread::waitUntilNoneLeftBehind (20000));
    EXPECT_FALSE (render.isThreadRunning());
    EXPECT_EQ (ran.load(), 2);
    EXPECT_TRUE (firstSawTheStop.load());
    EXPECT_TRUE (laterSawTheStop.load());
    EXPECT_TRUE (watch.expired());

    // Once the thread ended, a job is refused (and goes at once).
    auto late = std::make_shared<int> (2);
    std::weak_ptr<int> lateWatch = late;
    EXPECT_FALSE (render.addJob ([late] (int) {}, 3));
    late.reset();
    EXPECT_TRUE (lateWatch.expired());
}
