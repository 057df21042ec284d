#pragma once

// The sanitizers' settings that scripts/test.sh exports, built into a test
// program so that running it directly judges the same way (the environment
// still overrides them). Harmless in a build without the sanitizers. Included
// by exactly one source of each program, which defines
// DRAVOLUNE_UBSAN_SUPPRESSIONS (the path of .ci/ubsan.supp).

extern "C" const char* __asan_default_options();
extern "C" const char* __asan_default_options()
{
    // The X11 library keeps allocations for the life of the process, so leaks
    // are not reported; the fuzz tests ask for more than the framework would
    // ever be handed and expect a null back, not an abort.
    return "detect_leaks=0:max_allocation_size_mb=1280:allocator_may_return_null=1";
}

extern "C" const char* __ubsan_default_options();
extern "C" const char* __ubsan_default_options()
{
    return "halt_on_error=1:print_stacktrace=1:suppressions=" DRAVOLUNE_UBSAN_SUPPRESSIONS;
}
