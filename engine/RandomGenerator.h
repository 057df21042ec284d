#pragma once

#include <cstdint>

// The process-wide pseudo-random integer source of the tape modulation: one
// sequence shared by every caller in the process, values uniform in 0..32767.
// It starts from a fixed seed, so a fresh process always produces the same
// sequence.
//
// Thread contract: next() may be called from any thread at once, including the
// audio thread; it is lock-free and never allocates. reseed() is meant for
// tests that need a known sequence.
class RandomGenerator
{
public:
    static constexpr int maxValue = 32767;
    static constexpr std::uint64_t defaultSeed = 0x2545F4914F6CDD1DULL;

    // The next value of the shared sequence, 0 to 32767.
    static int next() noexcept;

    // Restarts the shared sequence from a seed.
    static void reseed (std::uint64_t seed = defaultSeed) noexcept;

    RandomGenerator() = delete;
};
