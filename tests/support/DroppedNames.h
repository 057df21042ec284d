#pragma once

#include <juce_core/juce_core.h>

#include <cstring>
#include <vector>

namespace testing_support
{
    /** A string holding exactly these bytes, as the framework's drop code makes
        a dropped file's name (it percent-decodes the URI into raw bytes and
        copies them unchecked). Never print such a string: only its index. */
    inline juce::String rawDroppedName (const char* bytes)
    {
        return juce::String (juce::CharPointer_UTF8 (bytes), juce::CharPointer_UTF8 (bytes + std::strlen (bytes)));
    }

    /** Absolute names with the given extension that are not strict UTF-8:
        overlong forms, stray and missing continuation bytes, surrogates and
        code points past U+10FFFF. */
    inline std::vector<juce::String> malformedDroppedNames (const char* extension)
    {
        std::vector<juce::String> names;

        for (const char* middle : {"\xc0\xaf", "\xe0\x80\xaf", "\xc1\x81", "\x80", "\xe2\x82", "\xed\xa0\x80", "\xf4\x90\x80\x80", "\xff"})
            names.push_back (rawDroppedName ((std::string ("/tmp/drop-") + middle + "-name" + extension).c_str()));

        return names;
    }
} // namespace testing_support
