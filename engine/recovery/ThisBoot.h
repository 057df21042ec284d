#pragma once

#include <juce_core/juce_core.h>

#include <optional>
#include <string>

/**
    This machine's current boot, as the recovery's proofs read it: which boot
    it is (the kernel's boot id, /proc/sys/kernel/random/boot_id, which no
    clock moves), and when it began.

    When it began is read from the wall clock: /proc/stat's btime is "now
    minus the time since the boot", so it moves with every step of the
    clock, and a clock stepped forward (NTP correcting a machine without a
    working real-time clock, a dual boot that keeps the clock in local time)
    makes what was written earlier in this boot look older than the boot.
    So the earliest btime this boot has shown is kept, under its boot id, in
    a mark in the user data folder / "Recovered recordings" / "this boot"
    (note()): the recovery notes it as it starts, and so does a process that
    creates a recording file in a folder whose locks fail (before its first
    byte), so that a step that comes later never moves the boot past a file
    of this boot. Without a mark of this boot (none could be written or
    read) the boot proves nothing (began() is none).

    What an entry of the recovery proves by the boot it keeps the boot id
    for: written in another boot, its writer has ended, whatever the clock
    did (RecoveredRecordingEntries::writtenBeforeThisBoot()).

    Thread contract: any thread but the audio and message threads (note()
    and began() touch the disk); id() and known() read /proc only. The seams on any
    thread. Plain values in statics that are never destroyed: a worker left
    behind may ask as the process's static objects go.
*/
namespace ThisBoot
{
    /** The kernel's id of this boot (36 characters: hexadecimal digits and
        dashes; a test's while ScopedBootForTests lives); empty when it
        cannot be read. */
    std::string id();

    /** Whether text reads as a boot id. */
    bool isId (const std::string& text);

    /** Keeps this boot's earliest btime in the boot mark: written when the
        mark names another boot (or none), lowered when the clock now
        shows an earlier one. Once per process and boot it touches the disk
        (then from memory, lowered as the clock shows earlier ones). */
    void note();

    /** When this boot began, in nanoseconds since 1970, as early as it has
        shown it: the lower of btime now and the one its mark keeps
        (note() first). Nothing when the boot id or btime cannot be read, or
        no mark of this boot could be kept. */
    std::optional<long long> began();

    /** began() as far as this process knows it, touching no disk (any
        thread but the audio thread): the lower of btime now and what
        note() kept of this boot; btime now when nothing was noted. For
        words, never for a proof. */
    std::optional<long long> known();

    /** While one lives, this machine counts as booted anew at bootTime:
        another boot id (one of its own per time), and btime reads bootTime
        (the latest made counts). How tests make a restart. The program
        itself never makes one. */
    class ScopedBootForTests
    {
    public:
        explicit ScopedBootForTests (juce::Time bootTime);
        ~ScopedBootForTests();

        ScopedBootForTests (const ScopedBootForTests&) = delete;
        ScopedBootForTests& operator= (const ScopedBootForTests&) = delete;

    private:
        juce::int64 bootMilliseconds;
    };

    /** While one lives, the wall clock counts as stepped by step since the
        boot: btime reads that much later, the boot id stays. How tests
        make NTP's step. The program itself never makes one. */
    class ScopedClockStepForTests
    {
    public:
        explicit ScopedClockStepForTests (juce::RelativeTime step);
        ~ScopedClockStepForTests();

        ScopedClockStepForTests (const ScopedClockStepForTests&) = delete;
        ScopedClockStepForTests& operator= (const ScopedClockStepForTests&) = delete;

    private:
        juce::int64 stepMilliseconds;
    };
} // namespace ThisBoot
