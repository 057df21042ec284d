#include "StateDocument.h"

namespace
{
    // The header that copyXmlToBinary writes: a magic number, then the text length.
    constexpr juce::uint32 xmlMagicNumber = 0x21324356;
}

std::unique_ptr<juce::XmlElement> StateDocument::fromBinary (const void* data, int sizeInBytes)
{
    if (data == nullptr || sizeInBytes <= 8 || sizeInBytes > maxDataSize)
        return nullptr;

    const auto* bytes = static_cast<const char*> (data);

    if (juce::ByteOrder::littleEndianInt (bytes) != xmlMagicNumber)
        return nullptr;

    const auto declaredLength = (int) juce::ByteOrder::littleEndianInt (bytes + 4);

    if (declaredLength <= 0)
        return nullptr;

    const auto length = juce::jmin (sizeInBytes - 8, declaredLength);
    const auto* text = bytes + 8;

    // Stop at an embedded terminator, as the framework's reader does.
    int textLength = 0;
    while (textLength < length && text[textLength] != 0)
        ++textLength;

    if (! juce::CharPointer_UTF8::isValidString (text, textLength))
        return nullptr;

    return fromText (juce::String::fromUTF8 (text, textLength));
}

std::unique_ptr<juce::XmlElement> StateDocument::fromText (const juce::String& text)
{
    if (text.isEmpty() || text.getNumBytesAsUTF8() > (size_t) maxDataSize)
        return nullptr;

    // No state has a document type; refusing it keeps entity definitions
    // (and their expansion) out of the parser.
    if (text.containsIgnoreCase ("<!DOCTYPE"))
        return nullptr;

    if (const auto shape = measureShape (text, maxNestingDepth); shape.depth > maxNestingDepth || ! shape.namesValid)
        return nullptr;

    juce::XmlDocument document (text);
    return document.getDocumentElement();
}

juce::ValueTree StateDocument::toValueTree (const juce::XmlElement& xml)
{
    juce::ValueTree tree (xml.getTagName());

    for (int i = 0; i < xml.getNumAttributes(); ++i)
        tree.setProperty (xml.getAttributeName (i), xml.getAttributeValue (i), nullptr);

    for (auto* child : xml.getChildIterator())
        if (! child->isTextElement())
            tree.appendChild (toValueTree (*child), nullptr);

    return tree;
}

namespace
{
    // The characters the framework's parser takes into a tag or attribute name.
    bool isNameChar (juce::juce_wchar c) noexcept
    {
        if (c < 160)
            return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')
                || c == '_' || c == '-' || c == ':' || c == '.';

        return juce::CharacterFunctions::isLetterOrDigit (c);
    }

    bool isAcceptableEncoding (const juce::String& declaration)
    {
        // The same reading of the encoding as the parser's, which only accepts UTF.
        const auto encoding = declaration.fromFirstOccurrenceOf ("encoding", false, true)
                                  .fromFirstOccurrenceOf ("=", false, false)
                                  .fromFirstOccurrenceOf ("\"", false, false)
                                  .upToFirstOccurrenceOf ("\"", false, false)
                                  .trim();

        return encoding.isEmpty() || encoding.startsWithIgnoreCase ("utf-");
    }
} // namespace

StateDocument::Shape StateDocument::measureShape (const juce::String& text, int depthLimit)
{
    Shape shape;
    int depth = 0;
    auto p = text.getCharPointer();

    const auto skipPast = [&p] (const char* terminator)
    {
        const auto start = p;
        const auto found = juce::CharacterFunctions::find (p, juce::CharPointer_ASCII (terminator));
        p = found.isEmpty() ? found : found + (int) std::strlen (terminator);
        return juce::String (start, found);
    };

    // Every name in the tag must be one the element and attribute classes accept.
    const auto checkName = [&p, &shape]
    {
        const auto start = p;

        while (! p.isEmpty() && isNameChar (*p))
            ++p;

        if (p != start && ! juce::XmlElement::isValidXmlName (juce::String (start, p)))
            shape.namesValid = false;
    };

    while (! p.isEmpty() && shape.namesValid && shape.depth <= depthLimit)
    {
        if (*p != '<')
        {
            ++p;
            continue;
        }

        ++p;

        if (p.compareUpTo (juce::CharPointer_ASCII ("!--"), 3) == 0)
        {
            skipPast ("-->");
        }
        else if (p.compareUpTo (juce::CharPointer_ASCII ("![CDATA["), 8) == 0)
        {
            skipPast ("]]>");
        }
        else if (*p == '?')
        {
            if (! isAcceptableEncoding (skipPast ("?>")))
                shape.namesValid = false;
        }
        else if (*p == '!')
        {
            skipPast (">");
        }
        else if (*p == '/')
        {
            depth = juce::jmax (0, depth - 1);
            skipPast (">");
        }
        else
        {
            // An opening tag: check its names and find its end, skipping quoted values.
            juce::juce_wchar quote = 0, previous = 0;

            while (! p.isEmpty())
            {
                const auto c = *p;

                if (quote != 0)
                {
                    if (c == quote)
                        quote = 0;
                }
                else if (c == '"' || c == '\'')
                {
                    quote = c;
                }
                else if (c == '>')
                {
                    break;
                }
                else if (isNameChar (c))
                {
                    checkName();
                    previous = 0;
                    continue;
                }

                previous = c;
                ++p;
            }

            if (p.isEmpty())
                break;

            ++p; // past '>'

            if (previous != '/')
                shape.depth = juce::jmax (shape.depth, ++depth);
        }
    }

    return shape;
}
