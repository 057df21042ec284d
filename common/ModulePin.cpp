#include "common/ModulePin.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>

#include <dlfcn.h>
#include <link.h>

namespace
{
    std::atomic<int> modulePinRequests{0};

    // Where the pin stands: open (no attempt made, or every one failed),
    // pinned, or nothing to pin.
    constexpr int modulePinOpen = 0, modulePinPinned = 1, modulePinNoLibrary = 2;
    std::atomic<int> modulePinState{modulePinOpen};

    // Never destroyed: a thread may be left behind as the static objects go.
    std::mutex& modulePinLock()
    {
        static auto* lock = new std::mutex();
        return *lock;
    }

    std::function<ModulePin::Attempt()>& modulePinTestAttempt()
    {
        static auto* attempt = new std::function<ModulePin::Attempt()>();
        return *attempt;
    }

    int modulePinStateOf (ModulePin::Attempt attempt) noexcept
    {
        switch (attempt)
        {
            case ModulePin::Attempt::pinned:
                return modulePinPinned;
            case ModulePin::Attempt::noLibrary:
                return modulePinNoLibrary;
            case ModulePin::Attempt::failed:
                break;
        }

        return modulePinOpen;
    }

    /** Whether an address lies in the program itself (the loader lists it first). */
    bool modulePinIsInProgram (const void* address)
    {
        struct Search
        {
            std::uintptr_t address = 0;
            bool inProgram = false;
        } search;

        search.address = reinterpret_cast<std::uintptr_t> (address);

        // The callback stops at the first object, the program.
        dl_iterate_phdr ([] (dl_phdr_info* object, size_t, void* data)
                         {
                             auto& s = *static_cast<Search*> (data);

                             for (int i = 0; i < object->dlpi_phnum; ++i)
                             {
                                 const auto& segment = object->dlpi_phdr[i];
                                 const auto start = object->dlpi_addr + segment.p_vaddr;

                                 if (segment.p_type == PT_LOAD && s.address >= start && s.address < start + segment.p_memsz)
                                     s.inProgram = true;
                             }

                             return 1; },
                         &search);
        return search.inProgram;
    }

    /** Opens the shared object holding this function once more, for good. */
    ModulePin::Attempt modulePinTake()
    {
        const auto* self = reinterpret_cast<const void*> (&modulePinTake);

        if (modulePinIsInProgram (self))
            return ModulePin::Attempt::noLibrary;

        Dl_info info{};

        if (dladdr (self, &info) == 0 || info.dli_fname == nullptr || info.dli_fname[0] == 0)
            return ModulePin::Attempt::failed;

        // RTLD_NOLOAD finds the library already loaded (never a second copy);
        // RTLD_NODELETE keeps it mapped through every later dlclose. The
        // handle is never closed.
        return dlopen (info.dli_fname, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE) != nullptr ? ModulePin::Attempt::pinned
                                                                                          : ModulePin::Attempt::failed;
    }
} // namespace

void ModulePin::holdForLeftThread()
{
    modulePinRequests.fetch_add (1);

    if (modulePinState.load() != modulePinOpen)
        return;

    const std::lock_guard<std::mutex> sl (modulePinLock());

    // A failed attempt leaves the state open: the next call tries again.
    if (modulePinState.load() == modulePinOpen)
    {
        const auto& testAttempt = modulePinTestAttempt();
        modulePinState.store (modulePinStateOf (testAttempt != nullptr ? testAttempt() : modulePinTake()));
    }
}

int ModulePin::getRequestCount() noexcept
{
    return modulePinRequests.load();
}

bool ModulePin::isHeld() noexcept
{
    return modulePinState.load() == modulePinPinned;
}

ModulePin::ScopedAttemptForTests::ScopedAttemptForTests (std::function<Attempt()> attempt)
{
    const std::lock_guard<std::mutex> sl (modulePinLock());
    previousState = modulePinState.exchange (modulePinOpen);
    modulePinTestAttempt() = std::move (attempt);
}

ModulePin::ScopedAttemptForTests::~ScopedAttemptForTests()
{
    const std::lock_guard<std::mutex> sl (modulePinLock());
    modulePinTestAttempt() = nullptr;
    modulePinState.store (previousState);
}
