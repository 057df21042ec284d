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

    if (measureNestingDepth (text, maxNestingDepth) > maxNestingDepth)
        return nullptr;

    juce::XmlDocument document (text);
    return document.getDocumentElement();
}

int StateDocument::measureNestingDepth (const juce::String& text, int limit)
{
    int depth = 0, deepest = 0;
    auto p = text.getCharPointer();

    const auto skipPast = [&p] (const char* terminator)
    {
        const auto found = juce::CharacterFunctions::find (p, juce::CharPointer_ASCII (terminator));

        if (found.isEmpty())
            p = found; // end of text
        else
            p = found + (int) std::strlen (terminator);
    };

    while (! p.isEmpty())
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
        else if (*p == '!' || *p == '?')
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
            // An opening tag: find its end, skipping quoted attribute values.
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

                previous = c;
                ++p;
            }

            if (p.isEmpty())
                break;

            ++p; // past '>'

            if (previous != '/')
            {
                deepest = juce::jmax (deepest, ++depth);

                if (deepest > limit)
                    return deepest;
            }
        }
    }

    return deepest;
}
