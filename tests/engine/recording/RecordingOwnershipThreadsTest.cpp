// Hidden take files made and held while recoveries (standing for other
// processes' starts) run beside them on other threads: none is ever removed
// under the process that made it, whether the folder takes locks or not.

#include "engine/recording/RecordingOwnership.h"
#include "engine/recovery/RecordingRecovery.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <optional>
#include <thread>
#include <vector>

TEST (RecordingOwnershipThreads, HiddenFilesMadeWhileRecoveriesRunAreNeverRemovedUnderTheirMakers)
{
    constexpr int makers = 2, filesEach = 80, recoverers = 2;

    // Runs the whole scenario twice: once with working locks, and once with every lock failing
    // with ENOLCK, so ownership has to hold in both modes.
    for (const auto lockError : {0, ENOLCK})
    {
        SCOPED_TRACE (lockError == 0 ? "locks work" : "no locks available");
        juce::TemporaryFile base;
        const auto temporary = base.getFile().getChildFile ("tmp");
        const auto root = base.getFile().getChildFile ("Recordings");
        const auto day = root.getChildFile ("2024-03-01");
        ASSERT_TRUE (temporary.createDirectory().wasOk());
        ASSERT_TRUE (day.createDirectory().wasOk());

        std::optional<RecordingOwnership::ScopedFailingLocks> noLocks;

        // The optional stays empty on the first pass and is destroyed at the end of each pass, so
        // failing locks only cover the second pass.
        if (lockError != 0)
            noLocks.emplace (base.getFile(), lockError);

        // Each maker decrements makersLeft when it finishes, and recoverers loop while it is above
        // zero, so recoveries overlap all file making.
        std::atomic<int> makersLeft{makers}, recoveryRuns{0}, notMade{0}, lostAtOnce{0};
        std::vector<std::thread> threads;

        for (int r = 0; r < recoverers; ++r)
            threads.emplace_back ([&]
                                  {
                                      // At least a few runs, and on until every maker is done.
                                      for (int n = 0; n < 3 || makersLeft.load() > 0; ++n)
                                      {
                                          RecordingRecovery::run ({temporary, root});
                                          ++recoveryRuns;
                                      } });

        // One vector per maker, so each thread appends only to its own and needs no lock; the
        // holds keep every ownership alive until the final checks.
        std::vector<std::vector<std::pair<juce::File, std::shared_ptr<RecordingOwnership>>>> made (makers);

        for (int m = 0; m < makers; ++m)
            threads.emplace_back ([&, m]
                                  {
                                      for (int i = 0; i < filesEach; ++i)
                                      {
                                          // Names never collide: maker 0 numbers its files 1 to
                                          // 80, and maker 1 numbers its files 1001 to 1080.
                                          const auto part = day.getChildFile (".Take " + juce::String (m * 1000 + i + 1) + ".flac.part");
                                          juce::String failure;
                                          auto held = RecordingOwnership::createHeld (part, failure);

                                          if (held == nullptr)
                                          {
                                              ++notMade;
                                              continue;
                                          }

                                          // Checked right after creation, to catch a file replaced
                                          // or removed between its making and its first use.
                                          if (!held->stillNames (part))
                                              ++lostAtOnce;

                                          made[(size_t) m].emplace_back (part, std::move (held));
                                      }

                                      --makersLeft; });

        // Every thread is joined before the counters and vectors are read.
        for (auto& thread : threads)
            thread.join();

        // The loop condition n < 3 gives each recoverer at least three runs, so two recoverers
        // give at least six.
        EXPECT_GE (recoveryRuns.load(), 3 * recoverers);
        EXPECT_EQ (notMade.load(), 0);
        EXPECT_EQ (lostAtOnce.load(), 0);

        // Every file made is still there under its name, the very file held.
        for (const auto& files : made)
            for (const auto& [part, held] : files)
                EXPECT_TRUE (held->stillNames (part)) << part.getFileName().toStdString() << " was removed under its maker";

        // Drops every hold before the folder goes and before the end of the pass destroys the
        // failing-locks scope.
        made.clear();
        base.getFile().deleteRecursively();
    }
}
