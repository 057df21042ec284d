#pragma once

// Shared by the libFuzzer harnesses: each reads one kind of outside input
// through the same entry the program uses, so that the sanitizers see every
// path those bytes can take.

#include "common/DataFolders.h"

#include <juce_core/juce_core.h>

#include <cstddef>
#include <cstdint>
#include <memory>

namespace fuzz_support
{
    /** A folder of its own for the whole run, the program's data folders inside it. */
    inline const juce::File& scratchFolder()
    {
        static const auto folder = []
        {
            auto f = juce::File::getSpecialLocation (juce::File::tempDirectory)
                         .getChildFile ("dravolune-fuzz-" + juce::String (juce::Time::currentTimeMillis()) + "-"
                                        + juce::String::toHexString (juce::Random::getSystemRandom().nextInt()));
            f.createDirectory();
            return f;
        }();

        static DataFolders::ScopedOverride folders (folder.getChildFile ("data"));
        return folder;
    }

    /** Writes the input to a file that the reader under test opens. */
    inline juce::File writeInput (const char* name, const uint8_t* data, size_t size)
    {
        const auto file = scratchFolder().getChildFile (name);
        file.replaceWithData (data, size);
        return file;
    }
} // namespace fuzz_support
