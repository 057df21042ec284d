#pragma once

#include <juce_core/juce_core.h>

#include <memory>

/*  Turns state data from outside (a host's saved state, a patch document's
    text) into an XML element, refusing anything the framework's parser should
    not be handed: data above maxDataSize, documents with a document type
    declaration (whose entities the parser would expand), and documents nested
    deeper than
    maxNestingDepth (the parser is recursive, so a document of a few megabytes
    of nested tags would otherwise exhaust the stack). A plug-in state is four
    levels deep and a few tens of kilobytes, so neither limit touches real
    data.

    Thread contract: pure functions; safe on any thread.
*/
class StateDocument
{
public:
    static constexpr int maxDataSize = 64 * 1024 * 1024;
    static constexpr int maxNestingDepth = 64;

    /** Unwraps data made by copyXmlToBinary; null when it is not such data or is refused. */
    static std::unique_ptr<juce::XmlElement> fromBinary (const void* data, int sizeInBytes);

    /** Parses a document's text; null when it is not a document or is refused. */
    static std::unique_ptr<juce::XmlElement> fromText (const juce::String& text);

    /** The deepest element nesting of the text, counting tags only (comments,
        CDATA sections, declarations and processing instructions are skipped).
        Stops counting once the depth exceeds limit. */
    static int measureNestingDepth (const juce::String& text, int limit);

private:
    StateDocument() = delete;
};
