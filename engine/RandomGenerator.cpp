#include "RandomGenerator.h"

#include <atomic>

namespace
{
    std::atomic<std::uint64_t> sharedState{RandomGenerator::defaultSeed};

    // 64-bit linear congruential step (Knuth's MMIX constants).
    constexpr std::uint64_t step (std::uint64_t s) noexcept
    {
        return s * 6364136223846793005ULL + 1442695040888963407ULL;
    }
} // namespace

static_assert (std::atomic<std::uint64_t>::is_always_lock_free);

int RandomGenerator::next() noexcept
{
    auto current = sharedState.load (std::memory_order_relaxed);
    std::uint64_t advanced;

    do
    {
        advanced = step (current);
    } while (!sharedState.compare_exchange_weak (current, advanced, std::memory_order_relaxed));

    // The high bits of an LCG are the well-mixed ones.
    return (int) ((advanced >> 33) & (std::uint64_t) maxValue);
}

void RandomGenerator::reseed (std::uint64_t seed) noexcept
{
    sharedState.store (seed, std::memory_order_relaxed);
}
