// The recordings brought back, kept in the user data folder until told: each
// one is kept whole with its mark, told once by whichever process removes the
// mark (this one or another, the other told nothing), told from memory when
// it cannot be kept, never waited for by the message thread while the folder
// does not answer; what a later process reads there is outside input and
// every bad entry is skipped. A process that ends while a worker adds one
// ends cleanly. One a teller claimed and did not take before it went is given
// back (its mark made again, off the teller's thread) and told once, by this
// process's next teller or by a later process.
// A move another process kept since is learned by the loads that ask for it,
// on their own threads, once.

#include "engine/recovery/RecoveredRecordings.h"

#include "common/DataFolders.h"
#include "support/HeldCalls.h"
#include "support/UntoldRecordings.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <functional>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace
{
    /** The environment variable through which a child process finds the folder its test made. */
    constexpr const char* keptTestFolderVariable = "DRAVOLUNE_TEST_KEPT_RECORDINGS_FOLDER";

    /** A user data folder of the test's own (the test's child finds it too),
        and recordings with places of the test's own. */
    struct RecoveredRecordingsKept : ::testing::Test
    {
        static juce::File makeBase()
        {
            if (const char* inherited = std::getenv (keptTestFolderVariable))
                return juce::File (inherited);

            const auto made = juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("kept recordings", "", false);
            made.createDirectory();
            return made;
        }

        const juce::File base = makeBase();
        const bool inChild = std::getenv (keptTestFolderVariable) != nullptr;
        DataFolders::ScopedOverride folders{base};

        void SetUp() override { testing_support::takeAllUntold(); }

        void TearDown() override
        {
            testing_support::takeAllUntold();

            if (!inChild)
            {
                ::unsetenv (keptTestFolderVariable);
                base.deleteRecursively();
            }
        }

        /** Lets a child process find the folder. */
        void shareWithChild() const { ::setenv (keptTestFolderVariable, base.getFullPathName().toRawUTF8(), 1); }

        /** A recording whose take has its name, holding something (a later process tells only such a one). */
        RecoveredRecordings::Recording recording (int take) const
        {
            const auto file = base.getChildFile ("music/Recordings/2026-12-16/Take " + juce::String (take) + ".wav");
            EXPECT_TRUE (file.getParentDirectory().createDirectory().wasOk() && file.replaceWithText ("take")) << file.getFullPathName();

            return {file, juce::Time (2026, 11, 16, 14, take, 7, 250), 20.5 + take / 3.0,
                    base.getChildFile ("tmp/Dravolune recording 5eed000" + juce::String (take) + ".wav")};
        }

        juce::Array<juce::File> kept (const juce::String& pattern) const
        {
            auto files = RecoveredRecordings::getKeptFolder().findChildFiles (juce::File::findFiles, false, pattern);
            files.sort();
            return files;
        }

        /** Puts in the kept folder entries a later process must skip, each
            marked untold, and r's own entry, told by none yet. */
        void putBadEntriesAndAGoodOne (const RecoveredRecordings::Recording& r) const
        {
            // A real entry as its writer leaves it, and its text.
            RecoveredRecordings::add (r);
            testing_support::takeAllUntold();
            ASSERT_EQ (kept ("*.xml").size(), 1);
            const auto good = kept ("*.xml")[0];
            const auto goodText = good.loadFileAsString();
            ASSERT_TRUE (good.deleteFile());

            const auto folder = RecoveredRecordings::getKeptFolder();
            int serial = 0;
            const auto put = [&] (const juce::String& text, bool withMark = true)
            {
                const auto id = juce::String::toHexString (++serial).paddedLeft ('0', 32);
                const auto entry = folder.getChildFile (id + ".xml");
                EXPECT_TRUE (entry.replaceWithText (text, false, false, "\n"));

                if (withMark)
                {
                    EXPECT_TRUE (folder.getChildFile (id + ".untold").create().wasOk());
                }

                return entry;
            };

            const auto rewritten = [&goodText] (const juce::String& from, const juce::String& to)
            {
                EXPECT_TRUE (goodText.contains (from)) << from;
                return goodText.replace (from, to);
            };

            // What a later process reads as outside input: each is skipped.
            const auto recordedAt = juce::String (r.recordedAt.toMilliseconds());
            const auto seconds = goodText.fromFirstOccurrenceOf ("seconds=\"", false, false).upToFirstOccurrenceOf ("\"", false, false);
            const auto file = r.file.getFullPathName();

            for (const auto& bad : {rewritten ("version=\"1\"", "version=\"2\""),
                                    rewritten ("<RecoveredRecording", "<RecoveredRecordings"),
                                    rewritten ("\"" + file + "\"", "\"Take 4.wav\""),
                                    rewritten ("\"" + file + "\"", "\"\""),
                                    rewritten ("\"" + file + "\"", "\"" + file + "&#10;\""),
                                    rewritten (" file=\"", " folder=\""),
                                    rewritten ("\"" + r.formerFile.getFullPathName() + "\"", "\"relative.wav\""),
                                    rewritten (recordedAt, "-" + recordedAt),
                                    rewritten (recordedAt, recordedAt + "x"),
                                    rewritten (recordedAt, "999999999999999999999"),
                                    rewritten (recordedAt, "0"),
                                    rewritten (seconds, "nan"),
                                    rewritten (seconds, "inf"),
                                    rewritten (seconds, "-1"),
                                    rewritten (seconds, "1e9"),
                                    rewritten (seconds, " " + seconds),
                                    rewritten ("/>", "><Take/></RecoveredRecording>"),
                                    rewritten ("<RecoveredRecording", "<!DOCTYPE r [<!ENTITY e \"x\">]><RecoveredRecording"),
                                    goodText.dropLastCharacters (4),
                                    rewritten ("/>", "/>" + juce::String::repeatedString ("<!-- -->", 5000)),
                                    juce::String()})
                put (bad);

            // Not UTF-8; a link to a good entry; a pipe (never waited on); a folder;
            // a name that is no entry's.
            const auto notUtf8 = put ({});
            juce::MemoryBlock latin1 (goodText.toRawUTF8(), goodText.getNumBytesAsUTF8());
            latin1.append ("\xe9", 1);
            ASSERT_TRUE (notUtf8.replaceWithData (latin1.getData(), latin1.getSize()));
            const auto target = put (goodText, false);
            const auto link = put ({});
            ASSERT_TRUE (link.deleteFile());
            ASSERT_EQ (::symlink (target.getFullPathName().toRawUTF8(), link.getFullPathName().toRawUTF8()), 0);
            const auto pipe = put ({});
            ASSERT_TRUE (pipe.deleteFile());
            ASSERT_EQ (::mkfifo (pipe.getFullPathName().toRawUTF8(), 0600), 0);
            const auto directory = put ({});
            ASSERT_TRUE (directory.deleteFile());
            ASSERT_TRUE (directory.createDirectory().wasOk());
            ASSERT_TRUE (folder.getChildFile ("Entry.xml").replaceWithText (goodText));
            ASSERT_TRUE (folder.getChildFile ("Entry.untold").create().wasOk());

            // The good one, under a name of its own: the positive control.
            put (goodText);
        }

        juce::File toldFile() const { return base.getChildFile ("told"); }

        /** Runs in a child process: learns what is kept, tells what it can
            claim, and writes the places it told to toldFile(). */
        [[noreturn]] void loadAndTell() const
        {
            RecoveredRecordings::loadKept();
            juce::StringArray told;

            for (const auto& r : testing_support::takeAllUntold())
                told.add (r.file.getFullPathName());

            std::exit (toldFile().replaceWithText (told.joinIntoString ("\n"), false, false, "\n") ? 0 : 3);
        }
    };

    void expectSameRecording (const RecoveredRecordings::Recording& a, const RecoveredRecordings::Recording& b)
    {
        EXPECT_EQ (a.file, b.file);
        EXPECT_EQ (a.recordedAt, b.recordedAt);
        EXPECT_EQ (a.seconds, b.seconds);
        EXPECT_EQ (a.formerFile, b.formerFile);
    }
} // namespace

TEST_F (RecoveredRecordingsKept, EachIsKeptWholeWithItsMarkAndTellingRemovesOnlyTheMark)
{
    const auto r = recording (5);
    RecoveredRecordings::add (r);

    const auto entries = kept ("*.xml");
    ASSERT_EQ (entries.size(), 1);
    EXPECT_EQ (kept ("*.untold").size(), 1);
    EXPECT_EQ (kept ("*.untold")[0].getFileNameWithoutExtension(), entries[0].getFileNameWithoutExtension());
    EXPECT_TRUE (kept (".*").isEmpty()) << "a hidden file is left in the folder";

    // Where it went is known at once, from memory.
    EXPECT_EQ (RecoveredRecordings::findMoved (r.formerFile), r.file);

    const auto told = testing_support::takeAllUntold();
    ASSERT_EQ (told.size(), 1u);
    expectSameRecording (told[0], r);

    // Told: its mark went, its entry stays for good.
    EXPECT_TRUE (kept ("*.untold").isEmpty());
    EXPECT_EQ (kept ("*.xml"), entries);
    EXPECT_FALSE (RecoveredRecordings::hasUntold());
}

TEST_F (RecoveredRecordingsKept, OneAnotherProcessToldFirstIsNotToldHereAndOneThatCannotBeKeptIsToldFromMemory)
{
    // Another process removed the mark first: it told it.
    RecoveredRecordings::add (recording (1));
    ASSERT_EQ (kept ("*.untold").size(), 1);
    ASSERT_TRUE (kept ("*.untold")[0].deleteFile());
    EXPECT_TRUE (testing_support::takeAllUntold().empty());

    // The folder cannot be made (a file holds its name): told from memory,
    // at the first call.
    RecoveredRecordings::getKeptFolder().deleteRecursively();
    ASSERT_TRUE (RecoveredRecordings::getKeptFolder().replaceWithText ("not a folder"));
    const auto r = recording (2);
    RecoveredRecordings::add (r);
    RecoveredRecordings::Teller teller;
    const auto told = teller.takeUntold();
    ASSERT_EQ (told.size(), 1u);
    expectSameRecording (told[0], r);
    EXPECT_FALSE (RecoveredRecordings::hasUntold());
    EXPECT_EQ (RecoveredRecordings::findMoved (r.formerFile), r.file);
}

TEST_F (RecoveredRecordingsKept, AKeptFolderThatDoesNotAnswerHoldsOnlyTheListsWorker)
{
    const auto r = recording (3);
    RecoveredRecordings::add (r);

    auto held = std::make_shared<testing_support::HeldCall>();
    RecoveredRecordings::Teller teller;
    {
        const RecoveredRecordings::ScopedKeptFolderHold hold ([held]
                                                              { held->hold(); });

        // The message thread's call returns with nothing while the worker
        // is held in the folder; it is still waiting to be told.
        EXPECT_TRUE (teller.takeUntold().empty());
        ASSERT_TRUE (held->entered.wait (20000));
        EXPECT_TRUE (teller.takeUntold().empty());
        EXPECT_TRUE (RecoveredRecordings::hasUntold());
        EXPECT_EQ (kept ("*.untold").size(), 1);
    }

    held->released.signal();
    const auto told = testing_support::takeAllUntold();
    ASSERT_EQ (told.size(), 1u);
    expectSameRecording (told[0], r);
    EXPECT_TRUE (kept ("*.untold").isEmpty());
}

TEST_F (RecoveredRecordingsKept, TwoProcessesHoldingOneUntoldTellItOnce)
{
    GTEST_FLAG_SET (death_test_style, "threadsafe");
    shareWithChild();

    struct Row
    {
        const char* name;
        bool childFirst;
    };

    // (The child runs this body again up to its statement: it adds nothing.)
    for (const auto& row : {Row{"the other process tells it", true}, Row{"this process tells it", false}})
    {
        SCOPED_TRACE (row.name);
        const auto r = recording (row.childFirst ? 7 : 8);

        if (!inChild)
            RecoveredRecordings::add (r);

        std::vector<RecoveredRecordings::Recording> toldHere;

        if (!row.childFirst)
            toldHere = testing_support::takeAllUntold();

        toldFile().deleteFile();
        EXPECT_EXIT (loadAndTell(), ::testing::ExitedWithCode (0), "");

        if (row.childFirst)
            toldHere = testing_support::takeAllUntold();

        const auto toldThere = juce::StringArray::fromLines (toldFile().loadFileAsString()).joinIntoString ("|");
        EXPECT_EQ (toldHere.size() + (toldThere.isEmpty() ? 0u : 1u), 1u) << toldThere;
        EXPECT_EQ (toldThere.isNotEmpty(), row.childFirst) << toldThere;
        EXPECT_EQ (toldThere, row.childFirst ? r.file.getFullPathName() : juce::String()) << toldThere;
    }
}

TEST_F (RecoveredRecordingsKept, ALaterProcessSkipsEveryBadEntryAndTellsTheGoodOne)
{
    GTEST_FLAG_SET (death_test_style, "threadsafe");
    shareWithChild();

    // (The child runs this body again up to its statement: it puts nothing.)
    const auto r = recording (4);

    if (!inChild)
    {
        ASSERT_NO_FATAL_FAILURE (putBadEntriesAndAGoodOne (r));
    }

    toldFile().deleteFile();
    EXPECT_EXIT (loadAndTell(), ::testing::ExitedWithCode (0), "");
    EXPECT_EQ (toldFile().loadFileAsString(), r.file.getFullPathName());
}

namespace
{
    /** Runs in a child process: a worker adds recordings (and reads the
        kept folder) without end, the list's worker claims, and the process
        ends meanwhile, running its static objects' destructors. */
    [[noreturn]] void keptExitWhileAdding (const juce::File& base)
    {
        static std::atomic<int> added{0};

        std::thread ([base]
                     {
                         for (int i = 0;; ++i)
                         {
                             RecoveredRecordings::add ({base.getChildFile ("Take " + juce::String (i) + ".wav"), juce::Time (1700000000000 + i), 1.5,
                                                        base.getChildFile ("Dravolune recording " + juce::String (i) + ".wav")});
                             RecoveredRecordings::loadKept();
                             RecoveredRecordings::findMoved (base.getChildFile ("Dravolune recording 0.wav"));
                             added.fetch_add (1);
                         } })
            .detach();

        if (!testing_support::spinUntil ([]
                                         { return added.load() >= 3; },
                                         20000))
            std::_Exit (2);

        RecoveredRecordings::Teller teller; // (never destroyed: the process ends first)
        teller.takeUntold();
        std::exit (0);
    }
} // namespace

TEST_F (RecoveredRecordingsKept, AProcessEndsCleanlyWhileAWorkerAddsOne)
{
    GTEST_FLAG_SET (death_test_style, "threadsafe");
    shareWithChild();
    EXPECT_EXIT (keptExitWhileAdding (base), ::testing::ExitedWithCode (0), "");
}

namespace
{
    /** Where the teller goes: while the worker is held in its claim (at
        the disk), or once the claim removed the mark. */
    enum class KeptTellerGoes
    {
        inTheClaim,
        afterTheClaim
    };

    /** What the worker finds as it makes the mark again. */
    enum class KeptMarkAgain
    {
        made,         // nothing in its way
        alreadyThere, // another process made it first
        cannotBeMade  // the folder is no longer there to hold it
    };

    /** The list's touches of the kept folder, and on which threads: the
        first (the claim) held until released when holdClaim, the second (the
        mark made again) after atSecond ran. */
    struct KeptTouches
    {
        juce::WaitableEvent claimEntered{true}, released{true};
        std::atomic<int> count{0};
        std::atomic<bool> onTestThread{false}, secondDone{false};
        const std::thread::id testThread = std::this_thread::get_id();
        bool holdClaim = true;
        std::function<void()> atSecond;

        void touch()
        {
            if (std::this_thread::get_id() == testThread)
                onTestThread = true;

            const auto n = ++count;

            if (n == 1 && holdClaim)
            {
                claimEntered.signal();
                released.wait (120000);
            }
            else if (n == 2)
            {
                if (atSecond)
                    atSecond();

                secondDone = true;
            }
        }
    };

    /** The recording the kept folder marks untold (the only one) is claimed
        by a teller that goes, where goes says, before it took it; the worker
        then finds what mark says as it makes the mark again. Returns once
        the worker made it again (or failed to). */
    void keptClaimAndGo (KeptTellerGoes goes, KeptMarkAgain markAgain, const juce::File& folder, const juce::File& away)
    {
        const auto marks = folder.findChildFiles (juce::File::findFiles, false, "*.untold");
        ASSERT_EQ (marks.size(), 1);
        const auto mark = marks[0];

        auto touches = std::make_shared<KeptTouches>();
        touches->holdClaim = goes == KeptTellerGoes::inTheClaim;
        touches->atSecond = [markAgain, mark, folder, away]
        {
            if (markAgain == KeptMarkAgain::alreadyThere)
            {
                EXPECT_TRUE (mark.create().wasOk());
            }
            else if (markAgain == KeptMarkAgain::cannotBeMade)
            {
                EXPECT_TRUE (folder.moveFileTo (away));
                EXPECT_TRUE (folder.replaceWithText ("not a folder"));
            }
        };

        {
            // (Let go of however this ends, a failure included.)
            const struct Release
            {
                std::shared_ptr<KeptTouches> touches;
                ~Release() { touches->released.signal(); }
            } release{touches};

            const RecoveredRecordings::ScopedKeptFolderHold hold ([touches]
                                                                  { touches->touch(); });

            {
                RecoveredRecordings::Teller teller;
                EXPECT_TRUE (teller.takeUntold().empty());

                if (goes == KeptTellerGoes::inTheClaim)
                {
                    ASSERT_TRUE (touches->claimEntered.wait (20000));
                }
                else
                {
                    ASSERT_TRUE (testing_support::spinUntil ([&mark]
                                                             { return !mark.existsAsFile(); },
                                                             20000));
                }
            }

            // Gone before it took it: given back, never on the thread it went on.
            touches->released.signal();
            ASSERT_TRUE (testing_support::spinUntil ([touches]
                                                     { return touches->secondDone.load(); },
                                                     20000));
        }

        EXPECT_FALSE (touches->onTestThread.load());
        EXPECT_TRUE (RecoveredRecordings::hasUntold());

        // Untold on the disk again, for any process (made here or by another).
        if (markAgain != KeptMarkAgain::cannotBeMade)
        {
            EXPECT_TRUE (testing_support::spinUntil ([&mark]
                                                     { return mark.existsAsFile(); },
                                                     20000));
        }
    }
} // namespace

TEST_F (RecoveredRecordingsKept, OneATellerClaimedAndWentWithoutTakingIsGivenBackAndToldOnceByTheNextTeller)
{
    struct Row
    {
        const char* name;
        KeptTellerGoes goes;
        KeptMarkAgain mark;
    };

    const auto folder = RecoveredRecordings::getKeptFolder();
    const auto away = folder.getSiblingFile ("kept away");
    int take = 10;

    for (const auto& row : {Row{"gone in the claim", KeptTellerGoes::inTheClaim, KeptMarkAgain::made},
                            Row{"gone once claimed", KeptTellerGoes::afterTheClaim, KeptMarkAgain::made},
                            Row{"its mark made again by another process first", KeptTellerGoes::inTheClaim, KeptMarkAgain::alreadyThere},
                            Row{"its mark cannot be made again: told from memory", KeptTellerGoes::inTheClaim, KeptMarkAgain::cannotBeMade}})
    {
        SCOPED_TRACE (row.name);
        const auto r = recording (take++);
        RecoveredRecordings::add (r);
        ASSERT_NO_FATAL_FAILURE (keptClaimAndGo (row.goes, row.mark, folder, away));

        // The next teller tells it, once.
        const auto told = testing_support::takeAllUntold();
        ASSERT_EQ (told.size(), 1u);
        expectSameRecording (told[0], r);
        EXPECT_FALSE (RecoveredRecordings::hasUntold());

        if (row.mark == KeptMarkAgain::cannotBeMade)
        {
            EXPECT_TRUE (folder.deleteFile());
            EXPECT_TRUE (away.moveFileTo (folder));
        }

        EXPECT_TRUE (kept ("*.untold").isEmpty());
        EXPECT_TRUE (testing_support::takeAllUntold().empty());
    }
}

TEST_F (RecoveredRecordingsKept, OneATellerClaimedAndWentWithoutTakingIsToldOnceByALaterProcess)
{
    GTEST_FLAG_SET (death_test_style, "threadsafe");
    shareWithChild();

    // (The child runs this body again up to its statement: it claims nothing.)
    const auto r = recording (20);

    if (!inChild)
    {
        RecoveredRecordings::add (r);
        ASSERT_NO_FATAL_FAILURE (keptClaimAndGo (KeptTellerGoes::inTheClaim, KeptMarkAgain::made, RecoveredRecordings::getKeptFolder(), {}));
    }

    toldFile().deleteFile();
    EXPECT_EXIT (loadAndTell(), ::testing::ExitedWithCode (0), "");
    EXPECT_EQ (toldFile().loadFileAsString(), r.file.getFullPathName());

    // Told there: none here.
    EXPECT_TRUE (testing_support::takeAllUntold().empty());
    EXPECT_FALSE (RecoveredRecordings::hasUntold());
    EXPECT_TRUE (kept ("*.untold").isEmpty());
}

namespace
{
    /** Runs in a child process: another process's start keeps r's move. */
    [[noreturn]] void keptMoveInAnotherProcess (const RecoveredRecordings::Recording& r)
    {
        RecoveredRecordings::add (r);
        std::exit (RecoveredRecordings::findMoved (r.formerFile) == r.file ? 0 : 4);
    }
} // namespace

TEST_F (RecoveredRecordingsKept, AMoveAnotherProcessKeptSinceIsLearnedOnceByLoadsOnTheirOwnThreads)
{
    GTEST_FLAG_SET (death_test_style, "threadsafe");
    shareWithChild();

    // A former place of its own each run (this process remembers every move
    // it learned), which the child reads from the folder.
    const auto formerFile = base.getChildFile ("former");
    auto r = recording (6);

    // (The child runs this body again up to its statement: it puts nothing.)
    if (!inChild)
    {
        const auto tag = juce::String::toHexString (juce::Random::getSystemRandom().nextInt()).paddedLeft ('0', 8);
        ASSERT_TRUE (formerFile.replaceWithText (r.formerFile.getSiblingFile ("Dravolune recording " + tag + ".wav").getFullPathName()));

        // A bad entry beside it, which no read learns anything from.
        ASSERT_TRUE (RecoveredRecordings::getKeptFolder().createDirectory().wasOk());
        ASSERT_TRUE (RecoveredRecordings::getKeptFolder().getChildFile (juce::String::repeatedString ("0", 32) + ".xml").replaceWithText ("<RecoveredRecording version=\"1\"/>"));
    }

    r.formerFile = juce::File (formerFile.loadFileAsString());
    EXPECT_EXIT (keptMoveInAnotherProcess (r), ::testing::ExitedWithCode (0), "");
    ASSERT_EQ (RecoveredRecordings::findMoved (r.formerFile), juce::File()) << "known before it was read";
    const auto movesBefore = RecoveredRecordings::getMovedCount();

    // The tracks' loaders, each finding its file gone at once.
    std::vector<juce::File> found (4);
    std::vector<std::thread> loads;

    for (auto& f : found)
        loads.emplace_back ([&f, &r]
                            {
                                RecoveredRecordings::loadNewMoves();
                                f = RecoveredRecordings::findMoved (r.formerFile); });

    for (auto& t : loads)
        t.join();

    for (const auto& f : found)
        EXPECT_EQ (f, r.file);

    // Learned once, and read once: a later read learns nothing more.
    EXPECT_EQ (RecoveredRecordings::getMovedCount(), movesBefore + 1);
    RecoveredRecordings::loadNewMoves();
    EXPECT_EQ (RecoveredRecordings::getMovedCount(), movesBefore + 1);

    // Only the move: the process that kept it tells it, or a later start.
    EXPECT_FALSE (RecoveredRecordings::hasUntold());
    EXPECT_EQ (kept ("*.untold").size(), 1);
}
