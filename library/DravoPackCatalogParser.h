#pragma once

#include "DravoPackCatalogItem.h"

#include <cstddef>
#include <optional>
#include <vector>

/**
    Reads the online catalogue document (JSON) into catalogue items, and turns
    an item into the name its file gets once installed.

    The document is an object whose "packs" member is an array of item
    objects; it is read with nlohmann's JSON reader (no recursion, no number
    overflow) after a strict UTF-8 check. Items without an id, a pack identifier, a display name or a
    usable download address are left out; elements that are not objects too.

    Thread contract: pure functions; any thread, they allocate and never lock.
*/
class DravoPackCatalogParser
{
public:
    /** The largest catalogue document read. */
    static constexpr int maxDocumentBytes = 16 * 1024 * 1024;

    /** The items of a catalogue document's bytes; empty when they are not
        strict UTF-8, are larger than maxDocumentBytes, nest deeper than 32
        levels, hold a number out of range, or are not an object with a
        "packs" array. Numbers are range-checked before any conversion; an
        item whose format version is not an int is left out. */
    static std::optional<std::vector<DravoPackCatalogItem>> parse (const void* data, size_t size);

    /** The same for a document already held as text. */
    static std::optional<std::vector<DravoPackCatalogItem>> parse (const juce::String& json);

    /** The file name a downloaded pack is installed under: the item's
        fileName, or its displayName plus ".dravopack" when that is empty,
        reduced to a single legal file name (no folder separators, no
        characters file systems refuse, no leading dots, at most 128
        characters) that always ends in ".dravopack". */
    static juce::String makeInstallFileName (const DravoPackCatalogItem& item);

    /** The leading integer of a text ("1048576 bytes" gives 1048576; text that
        does not start with a number gives 0). */
    static juce::int64 leadingInteger (const juce::String& text);
};
