#include "engine/recovery/ThisBoot.h"

#include "common/FolderMaking.h"
#include "engine/recovery/RecoveredRecordings.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <mutex>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

// Plain system calls and plain values: a worker left behind may ask as the
// process's static objects go.

namespace
{
    /** What tests put in place, and this process's memory of its boot's
        mark. Never destroyed. */
    struct ThisBootState
    {
        std::mutex lock;
        std::vector<juce::int64> testBoots; // milliseconds since 1970, the latest made last
        std::vector<juce::int64> steps;     // milliseconds each
        std::string notedId;                // the boot whose mark this process kept or read
        long long notedBegan = 0;           // its earliest btime, nanoseconds

        static ThisBootState& get()
        {
            static auto* state = new ThisBootState();
            return *state;
        }
    };

    /** A small file of /proc, or a mark, read whole (at most limit bytes); empty when it cannot be read. */
    std::string thisBootRead (const char* path, size_t limit)
    {
        std::string text;
        const auto fd = ::open (path, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);

        if (fd < 0)
            return text;

        char chunk[4096];

        for (;;)
        {
            const auto got = ::read (fd, chunk, sizeof (chunk));

            if (got < 0 && errno == EINTR)
                continue;

            if (got <= 0 || text.size() + (size_t) got > limit)
            {
                if (got != 0)
                    text.clear();

                break;
            }

            text.append (chunk, (size_t) got);
        }

        ::close (fd);
        return text;
    }

    /** The id a test's boot at milliseconds has: one of its own per time, read as a boot id. */
    std::string thisBootTestId (juce::int64 milliseconds)
    {
        char id[40] = {};
        std::snprintf (id, sizeof (id), "7e570000-0000-4000-8000-%012llx", (unsigned long long) milliseconds & 0xffffffffffffULL);
        return id;
    }

    /** btime as the wall clock shows it now, in nanoseconds (/proc/stat's
        whole seconds, or a test's boot), with a test's step of the clock. */
    std::optional<long long> thisBootBtimeNow()
    {
        auto& state = ThisBootState::get();
        std::optional<long long> boot;
        long long step = 0;

        {
            const std::lock_guard<std::mutex> sl (state.lock);

            if (!state.testBoots.empty())
                boot = (long long) state.testBoots.back() * 1000000LL;

            for (const auto s : state.steps)
                step += (long long) s * 1000000LL;
        }

        if (!boot.has_value())
        {
            const auto stat = thisBootRead ("/proc/stat", 1 << 20);
            const auto at = stat.find ("\nbtime ");

            if (at == std::string::npos)
                return std::nullopt;

            char* end = nullptr;
            const auto seconds = std::strtoll (stat.c_str() + at + 7, &end, 10);

            if (end == stat.c_str() + at + 7 || seconds <= 0)
                return std::nullopt;

            boot = seconds * 1000000000LL;
        }

        return *boot + step;
    }

    juce::File thisBootMark()
    {
        return RecoveredRecordings::getKeptFolder().getChildFile ("this boot");
    }

    /** The mark's boot id and earliest btime; none for anything that is not one. */
    std::optional<std::pair<std::string, long long>> thisBootReadMark()
    {
        const auto text = thisBootRead (thisBootMark().getFullPathName().toRawUTF8(), 128);
        const auto space = text.find (' ');

        if (space == std::string::npos || text.empty() || text.back() != '\n')
            return std::nullopt;

        const auto id = text.substr (0, space);
        long long began = 0;
        const auto* first = text.data() + space + 1;
        const auto* last = text.data() + text.size() - 1;
        const auto read = std::from_chars (first, last, began);

        if (!ThisBoot::isId (id) || read.ec != std::errc() || read.ptr != last || began <= 0)
            return std::nullopt;

        return std::make_pair (id, began);
    }

    /** Writes the mark whole under a hidden name of its own, then names it (replacing the one before). */
    bool thisBootWriteMark (const std::string& id, long long began)
    {
        const auto folder = RecoveredRecordings::getKeptFolder();

        if (!FolderMaking::make (folder))
            return false;

        unsigned int random = 0;

        if (::getrandom (&random, sizeof (random), 0) != (ssize_t) sizeof (random))
            random = (unsigned int) ::getpid();

        const auto part = folder.getChildFile (".this boot." + juce::String::toHexString ((juce::int64) random) + ".part");
        const auto text = id + " " + std::to_string (began) + "\n";
        const auto fd = ::open (part.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);

        if (fd < 0)
            return false;

        const auto wrote = ::write (fd, text.data(), text.size()) == (ssize_t) text.size() && ::fsync (fd) == 0;
        const auto closed = ::close (fd) == 0;

        if (!wrote || !closed || ::rename (part.getFullPathName().toRawUTF8(), thisBootMark().getFullPathName().toRawUTF8()) != 0)
        {
            ::unlink (part.getFullPathName().toRawUTF8());
            return false;
        }

        return true;
    }
} // namespace

std::string ThisBoot::id()
{
    {
        auto& state = ThisBootState::get();
        const std::lock_guard<std::mutex> sl (state.lock);

        if (!state.testBoots.empty())
            return thisBootTestId (state.testBoots.back());
    }

    auto text = thisBootRead ("/proc/sys/kernel/random/boot_id", 128);

    while (!text.empty() && (text.back() == '\n' || text.back() == ' '))
        text.pop_back();

    return isId (text) ? text : std::string();
}

bool ThisBoot::isId (const std::string& text)
{
    return text.size() == 36 && std::all_of (text.begin(), text.end(), [] (char c)
                                             { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || c == '-'; });
}

void ThisBoot::note()
{
    const auto boot = id();
    const auto now = thisBootBtimeNow();

    if (boot.empty() || !now.has_value())
        return;

    auto& state = ThisBootState::get();

    {
        const std::lock_guard<std::mutex> sl (state.lock);

        // Known here: only a clock stepped back lowers it (kept on the disk too).
        if (state.notedId == boot && state.notedBegan <= *now)
            return;
    }

    // The mark of this boot keeps the earliest it showed; another boot's is replaced.
    const auto mark = thisBootReadMark();
    auto began = *now;
    auto written = true;

    if (mark.has_value() && mark->first == boot)
        began = std::min (mark->second, *now);

    if (!mark.has_value() || mark->first != boot || mark->second > began)
        written = thisBootWriteMark (boot, began);

    if (!written)
        return;

    const std::lock_guard<std::mutex> sl (state.lock);
    state.notedId = boot;
    state.notedBegan = began;
}

std::optional<long long> ThisBoot::began()
{
    note();

    const auto boot = id();
    const auto now = thisBootBtimeNow();

    if (boot.empty() || !now.has_value())
        return std::nullopt;

    auto& state = ThisBootState::get();
    const std::lock_guard<std::mutex> sl (state.lock);

    // No mark of this boot: nothing tells how early it began.
    if (state.notedId != boot)
        return std::nullopt;

    return std::min (state.notedBegan, *now);
}

std::optional<long long> ThisBoot::known()
{
    const auto boot = id();
    const auto now = thisBootBtimeNow();

    if (!now.has_value())
        return std::nullopt;

    auto& state = ThisBootState::get();
    const std::lock_guard<std::mutex> sl (state.lock);
    return !boot.empty() && state.notedId == boot ? std::min (state.notedBegan, *now) : *now;
}

ThisBoot::ScopedBootForTests::ScopedBootForTests (juce::Time bootTime)
    : bootMilliseconds (bootTime.toMilliseconds())
{
    auto& state = ThisBootState::get();
    const std::lock_guard<std::mutex> sl (state.lock);
    state.testBoots.push_back (bootMilliseconds);
}

ThisBoot::ScopedBootForTests::~ScopedBootForTests()
{
    auto& state = ThisBootState::get();
    const std::lock_guard<std::mutex> sl (state.lock);
    const auto it = std::find (state.testBoots.rbegin(), state.testBoots.rend(), bootMilliseconds);

    if (it != state.testBoots.rend())
        state.testBoots.erase (std::next (it).base());
}

ThisBoot::ScopedClockStepForTests::ScopedClockStepForTests (juce::RelativeTime step)
    : stepMilliseconds (step.inMilliseconds())
{
    auto& state = ThisBootState::get();
    const std::lock_guard<std::mutex> sl (state.lock);
    state.steps.push_back (stepMilliseconds);
}

ThisBoot::ScopedClockStepForTests::~ScopedClockStepForTests()
{
    auto& state = ThisBootState::get();
    const std::lock_guard<std::mutex> sl (state.lock);
    const auto it = std::find (state.steps.begin(), state.steps.end(), stepMilliseconds);

    if (it != state.steps.end())
        state.steps.erase (it);
}
