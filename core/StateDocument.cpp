/*
 * Unwraps and parses state data from outside. fromBinary checks the header that copyXmlToBinary
 * writes and cuts out the text. fromText and fromBinary both end in fromBytes, which hands the
 * bytes to OutsideXml with this class's limits. toValueTree turns a parsed element into a value
 * tree by recursion.
 */
#include "StateDocument.h"

#include "common/OutsideXml.h"

namespace
{
    // The header that copyXmlToBinary writes: a magic number, then the text length.
    constexpr juce::uint32 xmlMagicNumber = 0x21324356;
} // namespace

std::unique_ptr<juce::XmlElement> StateDocument::fromBinary (const void* data, int sizeInBytes)
{
    // The header takes eight bytes, so eight or fewer bytes hold no text; data past maxDataSize is
    // refused before any of it is read.
    if (data == nullptr || sizeInBytes <= 8 || sizeInBytes > maxDataSize)
        return nullptr;

    const auto* bytes = static_cast<const char*> (data);

    if (juce::ByteOrder::littleEndianInt (bytes) != xmlMagicNumber)
        return nullptr;

    const auto declaredLength = (int) juce::ByteOrder::littleEndianInt (bytes + 4);

    if (declaredLength <= 0)
        return nullptr;

    // The declared length counts only as far as the bytes given: with 100 bytes and a declared
    // length of 500, length is 92.
    const auto length = juce::jmin (sizeInBytes - 8, declaredLength);
    const auto* text = bytes + 8;

    // Stop at an embedded terminator, as the framework's reader does.
    int textLength = 0;
    while (textLength < length && text[textLength] != 0)
        ++textLength;

    return fromBytes (text, (size_t) textLength);
}

std::unique_ptr<juce::XmlElement> StateDocument::fromBytes (const void* data, size_t size)
{
    return OutsideXml::parse (data, size, {(size_t) maxDataSize, maxNestingDepth, maxElements});
}

std::unique_ptr<juce::XmlElement> StateDocument::fromText (const juce::String& text)
{
    return fromBytes (text.toRawUTF8(), text.getNumBytesAsUTF8());
}

juce::ValueTree StateDocument::toValueTree (const juce::XmlElement& xml)
{
    juce::ValueTree tree (xml.getTagName());

    for (int i = 0; i < xml.getNumAttributes(); ++i)
        tree.setProperty (xml.getAttributeName (i), xml.getAttributeValue (i), nullptr);

    // Text children are skipped and element children recurse, so the tree keeps the elements'
    // order.
    for (auto* child : xml.getChildIterator())
        if (!child->isTextElement())
            tree.appendChild (toValueTree (*child), nullptr);

    return tree;
}
