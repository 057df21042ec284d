#pragma once

#include <juce_core/juce_core.h>

#include <cstddef>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

/*  The one reader for every XML document that comes from outside: a host's
    saved state, a patch, a cassette's patch, a pack's manifest and the
    preferences file. The framework's own parser is never handed such bytes
    (a processing instruction followed by text sends it into an endless loop,
    and it recurses once per nesting level).

    The document is parsed by libexpat, a parser built for hostile input that
    keeps its own element stack, and built into juce::XmlElement objects here.
    It is refused (null) when:
    - it is larger than Limits::maxBytes, or is not strict UTF-8 (StrictUtf8);
    - it has a document type declaration (and so any entity declaration), or
      declares an encoding other than UTF-8;
    - it has a processing instruction after the prolog;
    - its elements nest deeper than Limits::maxDepth or number more than
      Limits::maxElements;
    - a tag or attribute name is one that juce::XmlElement refuses;
    - it is not well-formed XML.
    Text content is kept as text elements; text that is only white space is
    left out, as the framework's parser does.

    parsePlain() hands the same document back as plain values, with the same
    checks: for a thread that may still run while the process's static
    objects go (the framework's elements name themselves through a pool that
    is one of them).

    Thread contract: pure functions; safe on any thread.
*/
class OutsideXml
{
public:
    struct Limits
    {
        size_t maxBytes = 1024 * 1024;
        int maxDepth = 32;
        int maxElements = 100000;
    };

    /** An element as plain values: a text element has no name and only text. */
    struct PlainElement
    {
        juce::String name;
        std::vector<std::pair<juce::String, juce::String>> attributes; ///< in the document's order, each name once
        std::vector<PlainElement> children;
        juce::String text;

        bool isText() const noexcept { return name.isEmpty(); }

        /** The value of the attribute of that name; null when it has none. */
        const juce::String* findAttribute (const juce::String& attributeName) const;
    };

    /** The document element, or null when the document is refused. */
    static std::unique_ptr<juce::XmlElement> parse (const void* data, size_t size, const Limits& limits);

    /** The document element as plain values, or none when the document is refused. */
    static std::optional<PlainElement> parsePlain (const void* data, size_t size, const Limits& limits);

    /** Reads at most limits.maxBytes + 1 bytes of a file and parses them; null
        when the file cannot be read, is too large or is refused. */
    static std::unique_ptr<juce::XmlElement> parseFile (const juce::File& file, const Limits& limits);

private:
    OutsideXml() = delete;
};
