#include "DravoPackCatalogParser.h"

#include "DravoPackHttpRequest.h"
#include "common/Identifiers.h"
#include "common/StrictUtf8.h"

#include <nlohmann/json.hpp>

#include <cmath>
#include <limits>

namespace
{
    using Json = nlohmann::json;

    const juce::String packExtension (".dravopack");
    constexpr int maxFileNameLength = 128; // the framework's legal-name limit

    // A catalogue is two levels deep; deeper values are dropped as they are
    // read (the reader keeps its own stack, so depth costs no recursion) and
    // the document is refused.
    constexpr int maxNestingDepth = 32;

    // Every text in the document was checked as strict UTF-8 with the body.
    juce::String toText (const std::string& utf8)
    {
        return juce::String::fromUTF8 (utf8.data(), (int) juce::jmin (utf8.size(), (size_t) std::numeric_limits<int>::max()));
    }

    const Json* find (const Json& object, const char* key)
    {
        const auto it = object.find (key);
        return it == object.end() ? nullptr : &*it;
    }

    /** Any value read as text, as the catalogue's older readers did: numbers
        in decimal, true and false as 1 and 0, null and containers empty. */
    juce::String textOf (const Json& object, const char* key)
    {
        const auto* value = find (object, key);

        if (value == nullptr)
            return {};

        switch (value->type())
        {
            case Json::value_t::string:
                return toText (value->get_ref<const std::string&>());
            case Json::value_t::boolean:
                return value->get<bool>() ? "1" : "0";
            case Json::value_t::number_integer:
                return juce::String (value->get<std::int64_t>());
            case Json::value_t::number_unsigned:
                return juce::String ((juce::uint64) value->get<std::uint64_t>());
            case Json::value_t::number_float:
                return juce::var (value->get<double>()).toString();
            case Json::value_t::null:
            case Json::value_t::object:
            case Json::value_t::array:
            case Json::value_t::binary:
            case Json::value_t::discarded:
                return {};
        }

        return {};
    }

    /** A number as a 64-bit integer in [minimum, maximum]; nothing when the
        value is no number or lies outside. Texts give their leading integer. */
    std::optional<juce::int64> integerOf (const Json& value, juce::int64 minimum, juce::int64 maximum)
    {
        std::optional<juce::int64> result;

        if (value.is_number_integer() && !value.is_number_unsigned())
            result = value.get<std::int64_t>();
        else if (value.is_number_unsigned() && value.get<std::uint64_t>() <= (std::uint64_t) std::numeric_limits<juce::int64>::max())
            result = (juce::int64) value.get<std::uint64_t>();
        else if (value.is_number_float())
        {
            const auto d = value.get<double>();

            // Checked before the cast: a double outside [-2^63, 2^63) is undefined
            // behaviour to convert. The upper edge is 2^63 itself, exactly as a double:
            // (double) INT64_MAX rounds up to it and would let it through.
            constexpr double twoToThe63 = 9223372036854775808.0;

            if (std::isfinite (d) && d >= -twoToThe63 && d < twoToThe63 && d >= (double) minimum)
                result = (juce::int64) d;
        }
        else if (value.is_string())
            result = DravoPackCatalogParser::leadingInteger (toText (value.get_ref<const std::string&>()));

        if (result.has_value() && (*result < minimum || *result > maximum))
            return std::nullopt;

        return result;
    }

    juce::int64 sizeOf (const Json& object)
    {
        const auto* value = find (object, CatalogueKeys::sizeBytes);

        if (value == nullptr || value->is_null())
            return 0;

        return integerOf (*value, 0, std::numeric_limits<juce::int64>::max()).value_or (0);
    }

    /** The format version; nothing when it is given but is no usable number. */
    std::optional<int> formatVersionOf (const Json& object)
    {
        const auto* value = find (object, CatalogueKeys::formatVersion);

        if (value == nullptr || value->is_null())
            return 1;

        if (const auto version = integerOf (*value, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()))
            return (int) *version;

        return std::nullopt;
    }

    /** A flag: true or a non-zero number; anything else, or nothing, is false. */
    bool flagOf (const Json& object, const char* key)
    {
        const auto* value = find (object, key);

        if (value == nullptr)
            return false;

        if (value->is_boolean())
            return value->get<bool>();

        if (value->is_number())
            return value->get<double>() != 0.0;

        return false;
    }

    std::optional<DravoPackCatalogItem> readItem (const Json& element)
    {
        if (!element.is_object())
            return std::nullopt;

        const auto formatVersion = formatVersionOf (element);

        if (!formatVersion.has_value())
            return std::nullopt;

        DravoPackCatalogItem item;
        item.id = textOf (element, CatalogueKeys::id);
        item.packID = textOf (element, CatalogueKeys::packID);
        item.displayName = textOf (element, CatalogueKeys::displayName);
        item.developer = textOf (element, CatalogueKeys::developer);
        item.version = textOf (element, CatalogueKeys::version);
        item.description = textOf (element, CatalogueKeys::description);
        item.fileName = textOf (element, CatalogueKeys::fileName);
        item.formatVersion = *formatVersion;
        item.sizeBytes = sizeOf (element);
        item.sha256 = textOf (element, "sha256");
        item.requiresLogin = flagOf (element, CatalogueKeys::requiresLogin);
        item.requiresPurchase = flagOf (element, CatalogueKeys::requiresPurchase);

        const auto download = textOf (element, CatalogueKeys::downloadUrl);
        item.downloadUrl = juce::URL (download);
        item.websiteUrl = juce::URL (textOf (element, CatalogueKeys::websiteUrl));

        if (item.id.isEmpty() || item.packID.isEmpty() || item.displayName.isEmpty())
            return std::nullopt;

        // Only addresses the downloader is willing to visit count as usable.
        if (!DravoPackHttpRequest::isAllowedAddress (download) || !DravoPackHttpRequest::isAllowedAddress (item.downloadUrl.toString (true)))
            return std::nullopt;

        return item;
    }
} // namespace

std::optional<std::vector<DravoPackCatalogItem>> DravoPackCatalogParser::parse (const void* data, size_t size)
{
    if (size > (size_t) maxDocumentBytes || !StrictUtf8::isValid (data, size) || size == 0)
        return std::nullopt;

    bool tooDeep = false;

    const Json::parser_callback_t limitDepth = [&tooDeep] (int depth, Json::parse_event_t event, Json&)
    {
        if ((event == Json::parse_event_t::object_start || event == Json::parse_event_t::array_start) && depth >= maxNestingDepth)
        {
            tooDeep = true;
            return false;
        }

        return !tooDeep;
    };

    const auto* text = static_cast<const char*> (data);
    // Without exceptions a malformed document (a number out of range among
    // them) comes back discarded.
    const auto document = Json::parse (text, text + size, limitDepth, false);

    if (tooDeep || document.is_discarded() || !document.is_object())
        return std::nullopt;

    const auto* packs = find (document, CatalogueKeys::packs);

    if (packs == nullptr || !packs->is_array())
        return std::nullopt;

    std::vector<DravoPackCatalogItem> items;

    for (const auto& element : *packs)
        if (auto item = readItem (element))
            items.push_back (std::move (*item));

    return items;
}

std::optional<std::vector<DravoPackCatalogItem>> DravoPackCatalogParser::parse (const juce::String& json)
{
    return parse (json.toRawUTF8(), json.getNumBytesAsUTF8());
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
