#include "common/ModulePin.h"

#include <atomic>
#include <cstdint>
#include <mutex>

#include <dlfcn.h>
#include <link.h>

namespace
{
    std::atomic<int> modulePinRequests{0};
    std::atomic<bool> modulePinHeld{false};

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
    bool modulePinTake()
    {
        const auto* self = reinterpret_cast<const void*> (&modulePinTake);
        Dl_info info{};

        if (modulePinIsInProgram (self) || dladdr (self, &info) == 0 || info.dli_fname == nullptr || info.dli_fname[0] == 0)
            return false;

        // RTLD_NOLOAD finds the library already loaded (never a second copy);
        // RTLD_NODELETE keeps it mapped through every later dlclose. The
        // handle is never closed.
        return dlopen (info.dli_fname, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE) != nullptr;
    }
} // namespace

void ModulePin::holdForLeftThread()
{
    modulePinRequests.fetch_add (1);

    static std::once_flag once;
    std::call_once (once, []
                    { modulePinHeld.store (modulePinTake()); });
}

int ModulePin::getRequestCount() noexcept
{
    return modulePinRequests.load();
}

bool ModulePin::isHeld() noexcept
{
    return modulePinHeld.load();
}
