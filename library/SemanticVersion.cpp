/*
 * Parses version text from the right inward: build metadata after the first "+" is checked and
 * dropped, then a pre-release after the first "-" of what remains is split into identifiers, and
 * the rest must be exactly three numbers. Numbers stay digit strings and are compared by length
 * and then digit by digit, so size never overflows. Ordering compares the core numbers, ranks a
 * release above its pre-releases, then compares pre-release identifiers one by one.
 */
#include "SemanticVersion.h"

namespace
{
    bool isDigits (const juce::String& s)
    {
        // An empty string is not digits, so it never counts as a numeric identifier.
        return s.isNotEmpty() && s.containsOnly ("0123456789");
    }

    // A number is a non-empty digit string without a leading zero (except "0" itself).
    bool isValidNumber (const juce::String& s)
    {
        // "0" and "10" pass; "01" fails.
        return isDigits (s) && (s == "0" || !s.startsWithChar ('0'));
    }

    // Splits at every "." and checks each identifier: not empty, only [0-9A-Za-z-].
    std::optional<juce::StringArray> splitIdentifierList (const juce::String& text)
    {
        juce::StringArray identifiers;
        int start = 0;

        for (;;)
        {
            // An empty text, a leading or trailing dot, or "1..2" yields an empty identifier and
            // refuses the whole list.
            const auto dot = text.indexOfChar (start, '.');
            const auto identifier = dot < 0 ? text.substring (start) : text.substring (start, dot);

            if (identifier.isEmpty() || !identifier.containsOnly ("0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz-"))
                return std::nullopt;

            identifiers.add (identifier);

            if (dot < 0)
                return identifiers;

            start = dot + 1;
        }
    }

    int sign (int value) noexcept
    {
        return value < 0 ? -1 : (value > 0 ? 1 : 0);
    }

    // Digit strings without leading zeros: the shorter one is smaller, then digit by digit.
    int compareNumbers (const juce::String& a, const juce::String& b)
    {
        // Relies on no leading zeros: "9" vs "10" has the shorter length, so it gives -1 without
        // looking at digits.
        if (a.length() != b.length())
            return a.length() < b.length() ? -1 : 1;

        return sign (a.compare (b));
    }

    int compareIdentifiers (const juce::String& a, const juce::String& b)
    {
        const auto aNumeric = isDigits (a);
        const auto bNumeric = isDigits (b);

        if (aNumeric && bNumeric)
            return compareNumbers (a, b);

        // A numeric identifier ranks below an alphanumeric one: "1" < "alpha".
        if (aNumeric != bNumeric)
            return aNumeric ? -1 : 1;

        // juce::String::compare walks the text by code point.
        return sign (a.compare (b));
    }
} // namespace

std::optional<SemanticVersion> parseSemanticVersion (const juce::String& text)
{
    // Blanks around the text make it invalid rather than trimmed.
    if (text.isEmpty() || text != text.trim())
        return std::nullopt;

    auto rest = text;

    if (const auto plus = rest.indexOfChar ('+'); plus >= 0)
    {
        const auto build = rest.substring (plus + 1);

        // A second "+" anywhere after the first refuses the text.
        if (build.containsChar ('+') || !splitIdentifierList (build).has_value())
            return std::nullopt;

        rest = rest.substring (0, plus);
    }

    SemanticVersion version;

    // The dash is searched only after the build part is cut, and only the first one splits, so
    // "1.0.0-rc-1" has the one identifier "rc-1".
    if (const auto dash = rest.indexOfChar ('-'); dash >= 0)
    {
        auto preRelease = splitIdentifierList (rest.substring (dash + 1));

        if (!preRelease.has_value())
            return std::nullopt;

        // Only all-digit identifiers are held to the no-leading-zero rule: "-01" is refused,
        // "-01a" is kept.
        for (const auto& identifier : *preRelease)
            if (isDigits (identifier) && !isValidNumber (identifier))
                return std::nullopt;

        version.preRelease = std::move (*preRelease);
        rest = rest.substring (0, dash);
    }

    const auto core = splitIdentifierList (rest);

    if (!core.has_value() || core->size() != 3)
        return std::nullopt;

    for (const auto& number : *core)
        if (!isValidNumber (number))
            return std::nullopt;

    version.major = (*core)[0];
    version.minor = (*core)[1];
    version.patch = (*core)[2];
    return version;
}

bool isValidVersion (const juce::String& text)
{
    return parseSemanticVersion (text).has_value();
}

int compareVersions (const SemanticVersion& a, const SemanticVersion& b)
{
    for (const auto part : {&SemanticVersion::major, &SemanticVersion::minor, &SemanticVersion::patch})
        if (const auto order = compareNumbers (a.*part, b.*part); order != 0)
            return order;

    const auto aCount = a.preRelease.size();
    const auto bCount = b.preRelease.size();

    // A release is greater than any of its pre-releases.
    if (aCount == 0 || bCount == 0)
        return aCount == bCount ? 0 : (aCount == 0 ? 1 : -1);

    // Example: "alpha.2" vs "alpha.10" ties on "alpha", then 2 < 10 numerically gives -1.
    for (int i = 0; i < juce::jmin (aCount, bCount); ++i)
        if (const auto order = compareIdentifiers (a.preRelease[i], b.preRelease[i]); order != 0)
            return order;

    // With a common prefix, the longer list is greater: "1.0.0-alpha" < "1.0.0-alpha.1".
    return aCount == bCount ? 0 : (aCount < bCount ? -1 : 1);
}

std::optional<int> compareVersions (const juce::String& a, const juce::String& b)
{
    const auto versionA = parseSemanticVersion (a);
    const auto versionB = parseSemanticVersion (b);

    // If either text fails to parse, the comparison has no result.
    if (!versionA.has_value() || !versionB.has_value())
        return std::nullopt;

    return compareVersions (*versionA, *versionB);
}
