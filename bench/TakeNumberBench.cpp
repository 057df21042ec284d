#include "common/DataFolders.h"
#include "engine/recording/RecordingTakeFileAllocator.h"
#include "engine/recording/TakeFileReservation.h"
#include "engine/recording/TakeNumberCount.h"

#include <benchmark/benchmark.h>

#include <optional>

namespace
{
    constexpr int takeBenchDays = 365;
    constexpr int takeBenchTakesPerDay = 20;

    /** A year of recordings, in a folder of the benchmark's own: 365 earlier
        days' folders of 20 takes each and today's, every folder last
        changed an hour ago (as a musician's folders are, not just made). */
    struct TakeBenchYear
    {
        juce::TemporaryFile base;
        std::optional<DataFolders::ScopedOverride> folders;

        TakeBenchYear()
        {
            base.getFile().createDirectory();
            folders.emplace (base.getFile());

            const auto root = RecordingTakeFileAllocator::getRecordingsRoot();
            const auto firstDay = juce::Time::getCurrentTime() - juce::RelativeTime::days (takeBenchDays + 1);
            int number = 0;

            for (int day = 0; day < takeBenchDays; ++day)
            {
                const auto folder = RecordingTakeFileAllocator::dayFolderFor (firstDay + juce::RelativeTime::days (day));
                folder.createDirectory();

                for (int take = 0; take < takeBenchTakesPerDay; ++take)
                    folder.getChildFile ("Take " + juce::String (++number) + (take % 5 == 0 ? ".wav" : ".flac")).create();
            }

            RecordingTakeFileAllocator::dayFolderFor (juce::Time::getCurrentTime()).createDirectory();
            const auto anHourAgo = juce::Time::getCurrentTime() - juce::RelativeTime::hours (1);

            for (const auto& folder : root.findChildFiles (juce::File::findDirectories, false))
                folder.setLastModificationTime (anHourAgo);

            root.setLastModificationTime (anHourAgo);
        }

        ~TakeBenchYear()
        {
            folders.reset();
            base.getFile().deleteRecursively();
        }
    };

    /** One take file reserved and let go of again (its hidden file made and
        removed), with a year of takes on the disk counted once before: the
        cost each STOP pays to see what other processes put anywhere since. */
    void reserveATakeAfterAYearOfTakes (benchmark::State& state)
    {
        TakeBenchYear year;
        RecordingTakeFileAllocator allocator;
        allocator.initialiseTakeCounter();

        for (auto _ : state)
        {
            const auto reserved = allocator.allocateTakeFile();

            if (reserved.takeNumber <= takeBenchDays * takeBenchTakesPerDay)
            {
                state.SkipWithError ("a number on the disk was given");
                break;
            }

            TakeFileReservation (reserved.file, reserved.takeNumber, reserved.hold).discard();
        }
    }

    /** The count alone, the year counted once before and unchanged since:
        a look at each folder, none read again. */
    void countAYearOfTakesAgain (benchmark::State& state)
    {
        TakeBenchYear year;
        TakeNumberCount count;
        const auto root = RecordingTakeFileAllocator::getRecordingsRoot();
        count.highestUnder (root);

        for (auto _ : state)
            benchmark::DoNotOptimize (count.highestUnder (root));

        state.counters["folders_read"] = count.getFoldersReadLastTime();
    }

    /** The same year read whole, every folder listed: what each reservation
        would cost if it counted the disk from the start. */
    void countAYearOfTakesWhole (benchmark::State& state)
    {
        TakeBenchYear year;

        for (auto _ : state)
            benchmark::DoNotOptimize (RecordingTakeFileAllocator::findHighestTakeNumber());
    }
} // namespace

BENCHMARK (reserveATakeAfterAYearOfTakes)->Unit (benchmark::kMicrosecond)->UseRealTime();
BENCHMARK (countAYearOfTakesAgain)->Unit (benchmark::kMicrosecond)->UseRealTime();
BENCHMARK (countAYearOfTakesWhole)->Unit (benchmark::kMicrosecond)->UseRealTime();
