/*
 * Tests RandomGenerator's single shared sequence. One test checks that values stay within [0,
 * maxValue], spread over that range, and repeat after reseeding with the same seed. The other
 * checks that four threads drawing at once get exactly the values of the single-threaded sequence,
 * with none lost or repeated. Both end by calling reseed() with no argument.
 */
#include "engine/RandomGenerator.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

TEST (RandomGenerator, ValuesCoverTheRangeAndRepeatFromTheSameSeed)
{
    RandomGenerator::reseed (1234);
    std::vector<int> first;
    int minimum = RandomGenerator::maxValue, maximum = 0;
    double sum = 0.0;

    for (int i = 0; i < 100000; ++i)
    {
        const int v = RandomGenerator::next();
        ASSERT_GE (v, 0);
        ASSERT_LE (v, RandomGenerator::maxValue);
        minimum = std::min (minimum, v);
        maximum = std::max (maximum, v);
        sum += v;

        if (i < 64)
            first.push_back (v);
    }

    EXPECT_LT (minimum, 10);
    EXPECT_GT (maximum, RandomGenerator::maxValue - 10);
    // For values spread evenly over [0, maxValue] the mean of 100000 draws lies near maxValue / 2,
    // within 200.
    EXPECT_NEAR (sum / 100000.0, RandomGenerator::maxValue / 2.0, 200.0);

    RandomGenerator::reseed (1234);

    // The same seed must give the same first 64 values.
    for (int v : first)
        EXPECT_EQ (RandomGenerator::next(), v);

    RandomGenerator::reseed();
}

TEST (RandomGenerator, ConcurrentCallersShareOneSequenceWithoutLosingSteps)
{
    // Four threads draw together; every value of the single-threaded sequence
    // appears exactly once among them.
    constexpr int perThread = 5000;
    RandomGenerator::reseed (99);
    std::vector<int> expected;

    for (int i = 0; i < 4 * perThread; ++i)
        expected.push_back (RandomGenerator::next());

    RandomGenerator::reseed (99);
    std::vector<std::vector<int>> drawn (4);
    std::vector<std::thread> threads;

    for (auto& d : drawn)
        threads.emplace_back ([&d]
                              {
                                  for (int i = 0; i < perThread; ++i)
                                      d.push_back (RandomGenerator::next()); });

    for (auto& t : threads)
        t.join();

    std::vector<int> all;

    for (auto& d : drawn)
        all.insert (all.end(), d.begin(), d.end());

    // Sorting both lists compares them as multisets, since thread interleaving decides which
    // thread gets which value.
    std::sort (all.begin(), all.end());
    std::sort (expected.begin(), expected.end());
    EXPECT_EQ (all, expected);

    RandomGenerator::reseed();
}
