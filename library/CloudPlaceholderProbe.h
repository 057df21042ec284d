#pragma once

#include <juce_core/juce_core.h>

#include <functional>

/**
    Tells whether a pack file is a cloud-storage placeholder: a file that a
    synchronisation service lists in a folder while its data still lies
    online. Opening such a file would start a download, so the pack registry
    lists it as "online only" without opening it.

    Only Windows has such placeholders (file attributes offline, recall on
    open or recall on data access); everywhere else the answer is "not a
    placeholder". The registry takes the test as a function, so tests can
    stand in a probe that answers "placeholder".

    Thread contract: stateless; safe on any thread; does file-system calls.
*/
struct CloudPlaceholderProbe
{
    using Test = std::function<bool (const juce::File&)>;

    /** The platform's answer for this file. */
    static bool isPlaceholder (const juce::File& file);
};
