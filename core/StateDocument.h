#pragma once

#include <juce_data_structures/juce_data_structures.h>

#include <memory>

/*  Turns state data from outside (a host's saved state, a patch document's
    text) into an XML element or a value tree, refusing anything the
    framework's parser and converters should not be handed:
    - data above maxDataSize;
    - a document type declaration (whose entities the parser would expand);
    - nesting deeper than maxNestingDepth (the parser is recursive, so a few
      megabytes of nested tags would otherwise exhaust the stack);
    - tag or attribute names that the element classes refuse, and declared
      encodings other than UTF.
    A plug-in state is four levels deep and a few tens of kilobytes, so none
    of this touches real data.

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

    /** The value tree of an element; text content (which a value tree cannot hold) is left out. */
    static juce::ValueTree toValueTree (const juce::XmlElement& xml);

    struct Shape
    {
        int depth = 0;          // the deepest element nesting
        bool namesValid = true; // every tag and attribute name is a valid XML name, the encoding UTF
    };

    /** Measures a document's text without parsing it: tags only (comments, CDATA
        sections and declarations are skipped). Stops once the depth exceeds
        depthLimit or a bad name or encoding is seen. */
    static Shape measureShape (const juce::String& text, int depthLimit);

private:
    StateDocument() = delete;
};
