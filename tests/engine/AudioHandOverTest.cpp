/*
 * Checks that AudioHandOver gives its reader the newest published Tracked value and that the
 * reader never destroys one. Tracked counts its own destruction only when it runs on a thread
 * other than the one that made the FreedElsewhere counter. Values are published on the main thread
 * and read on a second one. The test then calls collectRetired on the main thread before reading
 * the count, so a non-zero count can only come from the reader thread.
 */
#include "engine/AudioHandOver.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace
{
    /** Counts the values freed on any thread but the one that made the counter. */
    struct FreedElsewhere
    {
        std::thread::id home = std::this_thread::get_id();
        std::atomic<int> count{0};
    };

    struct Tracked
    {
        int number = 0;
        FreedElsewhere* freed = nullptr;

        Tracked (int n, FreedElsewhere& f)
            : number (n)
            , freed (&f)
        {
        }

        // Moving clears the source's counter pointer, so the moved-from temporary passed to
        // publish counts nothing when it dies.
        Tracked (Tracked&& other) noexcept
            : number (other.number)
            , freed (std::exchange (other.freed, nullptr))
        {
        }

        Tracked& operator= (Tracked&&) = delete;

        ~Tracked()
        {
            if (freed != nullptr && std::this_thread::get_id() != freed->home)
                freed->count.fetch_add (1);
        }
    };
} // namespace

TEST (AudioHandOver, TheReaderTakesTheNewestValueAndNeverFreesOne)
{
    FreedElsewhere freed;
    AudioHandOver<Tracked> handOver (Tracked (0, freed));

    // Values nobody took are replaced; the reader sees the newest.
    handOver.publish (Tracked (1, freed));
    handOver.publish (Tracked (2, freed));
    EXPECT_TRUE (handOver.acquire());
    EXPECT_EQ (handOver.current().number, 2);
    EXPECT_FALSE (handOver.acquire());

    // A reader on a thread of its own while values keep coming.
    constexpr int last = 5000;
    std::atomic<bool> sawLast{false};
    std::atomic<int> backwards{0};

    std::thread reader ([&]
                        {
        int previous = handOver.current().number;

        while (! sawLast.load())
        {
            handOver.acquire();
            const auto number = handOver.current().number;
            // Numbers are published in rising order, so a number below the one read just before
            // would mean an older value came back.
            backwards.fetch_add (number < previous ? 1 : 0);
            previous = number;
            sawLast.store (number == last);
            std::this_thread::yield();
        } });

    for (int n = 3; n <= last; ++n)
        handOver.publish (Tracked (n, freed));

    reader.join();
    handOver.collectRetired();

    EXPECT_EQ (backwards.load(), 0);
    EXPECT_EQ (freed.count.load(), 0);
}
