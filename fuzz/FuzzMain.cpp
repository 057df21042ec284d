// The one program of every fuzzing harness. Started as fuzz_<name> (a link to
// it) it runs that harness under libFuzzer; started as dravolune_fuzz_seeds it
// writes the starting corpus (MakeSeeds.cpp) and ends.
#include "FuzzHarnessTable.h"

#include <cstdio>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerInitialize (int* argc, char*** argv);
extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size);
int dravolune_fuzz_seeds_main (int argc, char* argv[]);

namespace
{
    int (*fuzzMainHarness) (const uint8_t*, size_t) = nullptr;

    std::string_view fuzzMainBaseName (std::string_view path)
    {
        const auto slash = path.find_last_of ('/');
        return slash == std::string_view::npos ? path : path.substr (slash + 1);
    }
} // namespace

extern "C" int LLVMFuzzerInitialize (int* argc, char*** argv)
{
    const auto name = fuzzMainBaseName ((*argv)[0]);

    if (name == "dravolune_fuzz_seeds")
        std::exit (dravolune_fuzz_seeds_main (*argc, *argv));

    for (const auto& harness : fuzzHarnesses)
    {
        if (name == harness.name)
        {
            fuzzMainHarness = harness.run;
            return 0;
        }
    }

    std::fputs ("Start this program through one of its links beside it: dravolune_fuzz_seeds, or one of", stderr);
    for (const auto& harness : fuzzHarnesses)
        std::fprintf (stderr, " %s", harness.name);
    std::fputs ("\n", stderr);
    std::exit (2);
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    return fuzzMainHarness (data, size);
}
