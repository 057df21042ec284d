#include "DravoPackCatalogParser.h"

#include "DravoPackHttpRequest.h"

namespace
{
    const juce::String packExtension (".dravopack");
    constexpr int maxFileNameLength = 128; // the framework's legal-name limit

    juce::String textOf (const juce::var& object, const char* key)
    {
        return object.getProperty (juce::Identifier (key), juce::var()).toString();
    }

    juce::int64 sizeOf (const juce::var& value)
    {
        if (value.isInt() || value.isInt64())
            return static_cast<juce::int64> (value);

        if (value.isVoid() || value.isUndefined())
            return 0;

        return DravoPackCatalogParser::leadingInteger (value.toString());
    }

    int formatVersionOf (const juce::var& value)
    {
        if (value.isVoid() || value.isUndefined())
            return 1;

        return static_cast<int> (value);
    }

    // A catalogue is two levels deep; the framework's JSON reader recurses once
    // per level, so a document nested thousands deep must not reach it.
    constexpr int maxNestingDepth = 32;

    bool isNestedTooDeeply (const juce::String& json)
    {
        int depth = 0;
        bool inString = false, escaped = false;

        for (auto c : json)
        {
            if (inString)
            {
                if (escaped)
                    escaped = false;
                else if (c == '\\')
                    escaped = true;
                else if (c == '"')
                    inString = false;
            }
            else if (c == '"')
            {
                inString = true;
            }
            else if (c == '[' || c == '{')
            {
                if (++depth > maxNestingDepth)
                    return true;
            }
            else if (c == ']' || c == '}')
            {
                --depth;
            }
        }

        return false;
    }

    std::optional<DravoPackCatalogItem> readItem (const juce::var& element)
    {
        if (! element.isObject())
            return std::nullopt;

        DravoPackCatalogItem item;
        item.id = textOf (element, "id");
        item.packID = textOf (element, "packID");
        item.displayName = textOf (element, "displayName");
        item.developer = textOf (element, "developer");
        item.version = textOf (element, "version");
        item.description = textOf (element, "description");
        item.fileName = textOf (element, "fileName");
        item.formatVersion = formatVersionOf (element.getProperty ("formatVersion", juce::var()));
        item.sizeBytes = sizeOf (element.getProperty ("sizeBytes", juce::var()));
        item.sha256 = textOf (element, "sha256");

        const auto download = textOf (element, "downloadUrl");
        item.downloadUrl = juce::URL (download);
        item.websiteUrl = juce::URL (textOf (element, "websiteUrl"));

        if (item.id.isEmpty() || item.packID.isEmpty() || item.displayName.isEmpty())
            return std::nullopt;

        // Only addresses the downloader is willing to visit count as usable.
        if (! DravoPackHttpRequest::isAllowedAddress (download)
            || ! DravoPackHttpRequest::isAllowedAddress (item.downloadUrl.toString (true)))
            return std::nullopt;

        return item;
    }
} // namespace

std::optional<std::vector<DravoPackCatalogItem>> DravoPackCatalogParser::parse (const juce::String& json)
{
    juce::var document;

    if (isNestedTooDeeply (json))
        return std::nullopt;

    if (juce::JSON::parse (json, document).failed() || ! document.isObject())
        return std::nullopt;

    const auto packs = document.getProperty ("packs", juce::var());

    if (! packs.isArray())
        return std::nullopt;

    std::vector<DravoPackCatalogItem> items;

    for (const auto& element : *packs.getArray())
        if (auto item = readItem (element))
            items.push_back (std::move (*item));

    return items;
}

juce::String DravoPackCatalogParser::makeInstallFileName (const DravoPackCatalogItem& item)
{
    auto name = item.fileName.isNotEmpty() ? item.fileName : item.displayName + packExtension;

    // Characters below a space are no more welcome in a file name than the
    // ones the framework's legal-name rule removes (folder separators among them).
    juce::String visible;

    for (auto c : name)
        if (c >= ' ' && c != 0x7f)
            visible += juce::String::charToString (c);

    auto base = juce::File::createLegalFileName (visible).trim();

    if (base.endsWithIgnoreCase (packExtension))
        base = base.dropLastCharacters (packExtension.length());

    // A leading dot would hide the file (and "." or ".." mean folders); trailing
    // dots and blanks are refused by some file systems.
    while (base.startsWithChar ('.') || base.startsWithChar (' '))
        base = base.substring (1);

    base = base.substring (0, maxFileNameLength - packExtension.length());

    while (base.endsWithChar ('.') || base.endsWithChar (' '))
        base = base.dropLastCharacters (1);

    if (base.isEmpty())
        base = "Dravopack";

    return base + packExtension;
}

juce::int64 DravoPackCatalogParser::leadingInteger (const juce::String& text)
{
    auto t = text.trimStart();
    const bool negative = t.startsWithChar ('-');

    if (negative || t.startsWithChar ('+'))
        t = t.substring (1);

    juce::int64 value = 0;
    int digits = 0;

    for (auto c : t)
    {
        if (c < '0' || c > '9' || digits >= 18)
            break;

        value = value * 10 + (c - '0');
        ++digits;
    }

    return negative ? -value : value;
}
