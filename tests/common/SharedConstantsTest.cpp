/*
 * Checks the fixed tables and builders shared across the program: the sync-note names and beat
 * lengths in index order, parameter identifiers built from a prefix and a number, data-folder
 * paths that all move with a scoped override root, and a holder that hands out one shared instance
 * while any pointer to it lives. The folder test nests overrides and checks that each scope, as it
 * ends, leaves the folder it found. The holder tests count constructions in static atomics, so how
 * many objects exist depends on when pointers are requested and released.
 */
#include "common/SharedConstants.h"
#include "common/DataFolders.h"
#include "common/SharedInstanceHolder.h"
#include "core/ParameterIDs.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

TEST (SharedConstants, SyncNoteTableInIndexOrder)
{
    const char* names[] = {"1/32", "1/16", "1/8T", "1/8", "3/16", "1/4", "3/8", "2/4", "3/4", "4/4"};
    const float beats[] = {0.125f, 0.25f, 0.333333f, 0.5f, 0.75f, 1.0f, 1.5f, 2.0f, 3.0f, 4.0f};

    // The loop runs to numSyncNotes, so both literal arrays must hold at least that many entries;
    // ten are given.
    for (int i = 0; i < numSyncNotes; ++i)
    {
        // The index goes into the failure message, so a mismatch names its slot.
        EXPECT_EQ (syncNoteNames[(size_t) i], names[i]) << i;
        // Exact equality is used, so each stored beat must be the same float as the literal here,
        // 0.333333f at index 2 and not a third.
        EXPECT_EQ (syncNoteBeats[(size_t) i], beats[i]) << i;
    }

    // The triplet eighth is the stored 0.333333, not a third: at 120 beats per
    // minute its delay is about 0.1666665 s, not 1/6 s.
    const auto delaySeconds = syncNoteBeats[2] * 60.0f / 120.0f;
    EXPECT_NEAR (delaySeconds, 0.1666665f, 1.0e-7f);
    EXPECT_NE (syncNoteBeats[2], 1.0f / 3.0f);
}

TEST (SharedConstants, IdentifierBuildersAppendTheNumber)
{
    EXPECT_EQ (ParameterIDs::makeLevelParameterID (3), "level_3");
    EXPECT_EQ (ParameterIDs::makeGoToLocatorParameterID (1), "locator_state_1");
    EXPECT_EQ (ParameterIDs::makeLocatorPositionParameterID (2), "locator_pos_2");
    EXPECT_EQ (ParameterIDs::makeRecordEnableParameterID (4), "rec_enabled_4");
    EXPECT_EQ (ParameterIDs::makeHighEqParameterID (2), "high_eq_2");
    EXPECT_EQ (ParameterIDs::makeNumbered (ParameterIDs::outputModePrefix, 7), "output_mode_7");
    EXPECT_EQ (ParameterIDs::makeNumbered (ParameterIDs::locatorSetPrefix, 3), "locator_set_3");
}

TEST (DataFolders, EveryFolderFollowsTheOverride)
{
    // The base folder is never created: the override only changes which paths are computed.
    const auto base = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("DravoluneFoldersTest");
    // Taken before any override, so the check after the scope ends has the platform value to
    // compare against.
    const auto platformShared = DataFolders::getSharedDataFolder();

    {
        // While this lives, every getter resolves under base: shared data under base/common, user
        // data under base/user, recordings under base/music.
        const DataFolders::ScopedOverride folders (base);

        const auto common = base.getChildFile ("common").getChildFile ("Halvenmoor").getChildFile ("Dravolune");
        const auto user = base.getChildFile ("user").getChildFile ("Halvenmoor").getChildFile ("Dravolune");

        EXPECT_EQ (DataFolders::getSharedDataFolder(), common);
        // The string form ends with the separator, so a file name can be appended to it directly.
        EXPECT_EQ (sharedDataFolderPath(), common.getFullPathName() + juce::File::getSeparatorString());
        EXPECT_EQ (DataFolders::getResourceArchiveFile(), common.getChildFile ("Resources.dat"));
        EXPECT_EQ (DataFolders::getUserDataFolder(), user);
        EXPECT_EQ (DataFolders::getPreferencesFile(), user.getChildFile ("Dravolune.prefs"));
        EXPECT_EQ (DataFolders::getDravopacksFolder(), user.getChildFile ("Dravopacks"));
        EXPECT_EQ (DataFolders::getRecordingsFolder(),
                   base.getChildFile ("music").getChildFile ("Dravolune").getChildFile ("Recordings"));

        {
            // A nested override takes over for its own scope; the outer root is back once it ends.
            const DataFolders::ScopedOverride inner (base.getChildFile ("inner"));
            EXPECT_TRUE (DataFolders::getSharedDataFolder().isAChildOf (base.getChildFile ("inner")));
        }

        EXPECT_EQ (DataFolders::getSharedDataFolder(), common);
    }

    EXPECT_EQ (DataFolders::getSharedDataFolder(), platformShared);

    // The platform layout itself (the test run installs its own override).
    const DataFolders::ScopedOverride platform (DataFolders::getPlatformRoots());
    EXPECT_EQ (DataFolders::getSharedDataFolder(),
               juce::File::getSpecialLocation (juce::File::commonApplicationDataDirectory)
                   .getChildFile ("Halvenmoor")
                   .getChildFile ("Dravolune"));
    EXPECT_EQ (DataFolders::getPreferencesFile(),
               juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory)
                   .getChildFile ("Halvenmoor")
                   .getChildFile ("Dravolune")
                   .getChildFile ("Dravolune.prefs"));
    EXPECT_FALSE (base.exists()); // only paths were computed
}

namespace
{
    // Counts the instances alive now and all ever made; the statics last for the whole run.
    struct Counted
    {
        Counted()
        {
            ++alive;
            ++made;
        }
        ~Counted() { --alive; }
        static inline std::atomic<int> alive{0}, made{0};
    };

    struct Slow
    {
        Slow()
        {
            ++made;
            // A slow constructor widens the window in which another thread
            // may ask for the instance; yielding does that without a sleep.
            for (int i = 0; i < 1000; ++i)
                std::this_thread::yield();
        }
        static inline std::atomic<int> made{0};
    };
} // namespace

TEST (SharedInstanceHolder, SharedWhileHeldFreshAfterRelease)
{
    // Two requests while one pointer is held give the same object, and only one is constructed.
    auto first = SharedInstanceHolder<Counted>::getInstance();
    auto second = SharedInstanceHolder<Counted>::getInstance();
    EXPECT_EQ (first.get(), second.get());
    EXPECT_EQ (Counted::alive.load(), 1);

    // Dropping one of two pointers keeps the instance; dropping the last destroys it, and the next
    // request builds a new one, so made reaches 2.
    first.reset();
    EXPECT_TRUE (SharedInstanceHolder<Counted>::isAlive());
    second.reset();
    EXPECT_FALSE (SharedInstanceHolder<Counted>::isAlive());
    EXPECT_EQ (Counted::alive.load(), 0);

    const auto later = SharedInstanceHolder<Counted>::getInstance();
    EXPECT_EQ (Counted::made.load(), 2);
}

TEST (SharedInstanceHolder, ConcurrentFirstUseMakesOneObject)
{
    // Each of the eight threads writes only its own slot, so the vector needs no lock.
    std::vector<std::shared_ptr<Slow>> results (8);
    std::vector<std::thread> threads;

    for (size_t i = 0; i < results.size(); ++i)
        threads.emplace_back ([&results, i]
                              { results[i] = SharedInstanceHolder<Slow>::getInstance(); });

    for (auto& t : threads)
        t.join();

    EXPECT_EQ (Slow::made.load(), 1);

    for (const auto& r : results)
        EXPECT_EQ (r.get(), results[0].get());
}
