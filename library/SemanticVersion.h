#pragma once

#include <juce_core/juce_core.h>

#include <optional>

/**
    A semantic version as pack manifests and the online catalogue carry it:
    "MAJOR.MINOR.PATCH", an optional pre-release after "-" and optional build
    metadata after "+".

    The three numbers stay digit strings, so numbers of any length are accepted
    and compared without overflow. Build metadata must be well-formed but is not
    kept: it never takes part in a comparison.

    Thread contract: plain value type and pure functions; safe on any thread,
    they allocate (strings) and never lock.
*/
struct SemanticVersion
{
    juce::String major, minor, patch;
    juce::StringArray preRelease;
};

/** Parses a version text; empty when the text is not a valid semantic version
    (leading or trailing blanks make it invalid too).
*/
std::optional<SemanticVersion> parseSemanticVersion (const juce::String& text);

/** True when parseSemanticVersion succeeds. */
bool isValidVersion (const juce::String& text);

/** Orders two parsed versions: -1, 0 or 1. */
int compareVersions (const SemanticVersion& a, const SemanticVersion& b);

/** Orders two version texts: -1, 0 or 1 when both parse, empty otherwise. */
std::optional<int> compareVersions (const juce::String& a, const juce::String& b);
