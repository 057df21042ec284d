#pragma once

#include <juce_data_structures/juce_data_structures.h>

#include <memory>

/*  Turns state data from outside (a host's saved state, a patch document's
    bytes) into an XML element or a value tree. Every document goes through
    OutsideXml (strict UTF-8, no document type or entities, no processing
    instruction after the prolog, bounded size, depth and element count, names
    the element classes accept). A plug-in state is four levels deep and a few
    tens of kilobytes, so none of the limits touches real data.

    Thread contract: pure functions; safe on any thread.
*/
class StateDocument
{
public:
    static constexpr int maxDataSize = 64 * 1024 * 1024;
    static constexpr int maxNestingDepth = 64;
    static constexpr int maxElements = 200000;

    /** Unwraps data made by copyXmlToBinary; null when it is not such data or is refused. */
    static std::unique_ptr<juce::XmlElement> fromBinary (const void* data, int sizeInBytes);

    /** Parses a document's bytes; null when they are not a document or are refused. */
    static std::unique_ptr<juce::XmlElement> fromBytes (const void* data, size_t size);

    /** Parses a document's text; null when it is not a document or is refused. */
    static std::unique_ptr<juce::XmlElement> fromText (const juce::String& text);

    /** The value tree of an element; text content (which a value tree cannot hold) is left out. */
    static juce::ValueTree toValueTree (const juce::XmlElement& xml);

private:
    StateDocument() = delete;
};
