#pragma once

#include "DravoPackCatalogItem.h"

#include <optional>
#include <vector>

/**
    Reads the online catalogue document (JSON) into catalogue items, and turns
    an item into the name its file gets once installed.

    The document is an object whose "packs" member is an array of item
    objects. Items without an id, a pack identifier, a display name or a
    usable download address are left out; elements that are not objects too.

    Thread contract: pure functions; any thread, they allocate and never lock.
*/
class DravoPackCatalogParser
{
public:
    /** The items of a catalogue document; empty when the document is not an
        object with a "packs" array. */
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
