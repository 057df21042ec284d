#include "engine/SampleLocation.h"

#include "common/StrictUtf8.h"

namespace
{
    // Scheme words, indexed by scheme number. Entry 0 (none) has no word.
    const juce::String locationSchemeNames[]{"", "file", "patch", "pack"};

    const juce::String schemeSeparator ("://");

    // The framework's string functions size their results from the decoded
    // characters but copy raw bytes, so malformed text (an overlong form, a
    // stray continuation byte) must never reach them.
    bool isWellFormed (const juce::String& text) noexcept
    {
        return StrictUtf8::isValid (text);
    }
} // namespace

SampleLocation::SampleLocation (int schemeToUse, juce::String baseToUse, juce::String pathToUse, juce::Time time)
    : scheme (schemeToUse)
    , base (std::move (baseToUse))
    , path (std::move (pathToUse))
    , modificationTime (time)
{
}

SampleLocation SampleLocation::makeEmpty()
{
    return {};
}

juce::String SampleLocation::toString() const
{
    if (scheme <= none || scheme > pack || !isWellFormed (base) || !isWellFormed (path))
        return {};

    juce::String text (locationSchemeNames[scheme]);
    text << schemeSeparator << base;

    if (base.isNotEmpty())
        text << "/";

    return text + path;
}

SampleLocation SampleLocation::fromString (const juce::String& text)
{
    SampleLocation result;

    if (text.isEmpty() || !isWellFormed (text))
        return result;

    const auto separator = text.indexOf (schemeSeparator);

    if (separator < 0)
        return result;

    const auto word = text.substring (0, separator);

    for (int i = file; i <= pack; ++i)
    {
        if (word == locationSchemeNames[i])
        {
            result.scheme = i;
            break;
        }
    }

    const auto restStart = separator + schemeSeparator.length();
    const auto rest = text.substring (restStart);

    if (result.scheme == file)
    {
        result.path = rest;

        // Text written without the leading "/" of an absolute POSIX path.
        if (result.path.isNotEmpty() && !result.path.startsWith ("/") && !result.path.containsChar (':'))
            result.path = "/" + result.path;

        return result;
    }

    if (result.scheme == pack)
    {
        // A leading "/" belongs to the base, so an absolute base stays absolute.
        const auto slash = rest.indexOfChar (rest.startsWith ("/") ? 1 : 0, '/');

        if (slash >= 0)
        {
            result.base = rest.substring (0, slash);
            result.path = rest.substring (slash + 1);
        }
        else
        {
            result.base = rest;
        }

        return result;
    }

    // Scheme patch, and also an unrecognised word (which stays scheme none):
    // the base is everything up to the last "/", the path what follows it.
    const auto lastSlash = text.lastIndexOfChar ('/');

    if (lastSlash >= restStart)
    {
        result.base = text.substring (restStart, lastSlash);
        result.path = text.substring (lastSlash + 1);
    }
    else
    {
        result.path = rest;
    }

    return result;
}

juce::String SampleLocation::getDisplayName() const
{
    if (scheme == none || !isWellFormed (path))
        return {};

    auto name = path.fromLastOccurrenceOf ("\\", false, false);
    name = name.fromLastOccurrenceOf ("/", false, false);

    if (name.containsChar ('.'))
        name = name.upToLastOccurrenceOf (".", false, false);

    return name;
}

bool SampleLocation::operator== (const SampleLocation& other) const
{
    return scheme == other.scheme && base == other.base && path == other.path && modificationTime == other.modificationTime;
}
