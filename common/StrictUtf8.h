#pragma once

#include <juce_core/juce_core.h>

#include <cstddef>
#include <optional>

/*  The only road by which bytes from outside (a host's state, a patch, a
    cassette, a pack, a server's answer, the preferences file) become text.

    The framework's own check lets overlong forms through, and its string then
    sizes its buffer from the decoded characters while copying the raw bytes;
    this check accepts only the shortest form of every character: no overlong
    sequences, no surrogates (U+D800 to U+DFFF), nothing past U+10FFFF, no
    truncated sequence and no zero byte.

    Thread contract: pure functions; safe on any thread.
*/
class StrictUtf8
{
public:
    /** True when the bytes are well-formed UTF-8 without a zero byte. */
    static bool isValid (const void* data, size_t size) noexcept;

    /** True when the bytes a string holds are valid (see above). The framework
        builds some strings from outside bytes without checking them (the names
        of dropped files, percent-decoded from the drop's URIs); such a string
        is checked here, through its raw bytes, before anything else reads it. */
    static bool isValid (const juce::String& text) noexcept;

    /** The text of the bytes, or nothing when they are not valid (see isValid). */
    static std::optional<juce::String> toString (const void* data, size_t size);

    /** The text of a memory block's bytes, or nothing when they are not valid. */
    static std::optional<juce::String> toString (const juce::MemoryBlock& block);

private:
    StrictUtf8() = delete;
};
