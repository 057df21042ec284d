/*
 * Tests the semantic-version helpers against semantic-versioning rules. isValidVersion must accept
 * exactly the well-formed strings, with no leading zeros, no surrounding whitespace, no empty
 * identifiers, and at most one build part. parseSemanticVersion must keep numbers as text and
 * split the pre-release on dots. compareVersions must return a sign, or nullopt when either side
 * is invalid.
 */
#include "library/SemanticVersion.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
    struct ValidityCase
    {
        const char* text;
        bool valid;
    };

    TEST (SemanticVersionTest, AcceptsOnlyWellFormedVersions)
    {
        // Leading zeros are rejected in numeric fields and numeric pre-release identifiers. A huge
        // major number is still valid because the number is only checked as text.
        const std::vector<ValidityCase> cases{
            {"1.2.3", true},
            {"0.0.0", true},
            {"10.20.30", true},
            {"1.2.3-alpha.0+build-7", true},
            {"1.0.0-x-y-z.--", true},
            {"1.0.0+20130313144700", true},
            {"99999999999999999999999.1.0", true},
            {"", false},
            {" 1.2.3", false},
            {"1.2.3\n", false},
            {"1.2", false},
            {"1.2.3.4", false},
            {"01.2.3", false},
            {"1.02.3", false},
            {"1.2.03", false},
            {"1.2.3-01", false},
            {"1.2.3-", false},
            {"1.2.3-alpha..1", false},
            {"1.2.3+", false},
            {"1.2.3+a+b", false},
            {"1.2.3+a_b", false},
            {"1.2.x", false},
            {"v1.2.3", false},
            {"-1.2.3", false},
        };

        for (const auto& c : cases)
            EXPECT_EQ (isValidVersion (c.text), c.valid) << "\"" << c.text << "\"";
    }

    TEST (SemanticVersionTest, KeepsNumbersAsTextAndPreReleaseIdentifiers)
    {
        const auto version = parseSemanticVersion ("12.0.345-rc.1.x+meta.1");
        ASSERT_TRUE (version.has_value());
        EXPECT_EQ (version->major, "12");
        EXPECT_EQ (version->minor, "0");
        EXPECT_EQ (version->patch, "345");
        // The build metadata "meta.1" must not appear among the pre-release identifiers.
        EXPECT_EQ (version->preRelease, juce::StringArray ({"rc", "1", "x"}));
    }

    TEST (SemanticVersionTest, OrdersVersionsAscending)
    {
        // Each version is smaller than every later one in this list.
        const std::vector<juce::String> ascending{
            "0.9.99",
            "1.0.0-alpha",
            "1.0.0-alpha.1",
            "1.0.0-alpha.beta",
            "1.0.0-beta",
            "1.0.0-beta.2",
            "1.0.0-beta.11",
            "1.0.0-rc.1",
            "1.0.0",
            "1.0.1",
            "1.9.9",
            "1.10.0",
            "2.0.0",
            "100000000000000000000.0.0",
        };

        // Every ordered pair is compared, including each version with itself. For example, i=1
        // ("1.0.0-alpha") against j=8 ("1.0.0") expects -1. The list covers several rules: numeric
        // identifiers compare as numbers (beta.2 < beta.11), numeric identifiers sort before
        // alphanumeric ones, a pre-release sorts before its release, and 1.9.9 < 1.10.0. The last
        // entry exceeds the range of a 64-bit integer yet must still order last.
        for (size_t i = 0; i < ascending.size(); ++i)
        {
            for (size_t j = 0; j < ascending.size(); ++j)
            {
                const auto expected = i < j ? -1 : (i > j ? 1 : 0);
                EXPECT_EQ (compareVersions (ascending[i], ascending[j]), std::optional<int> (expected))
                    << ascending[i] << " vs " << ascending[j];
            }
        }
    }

    TEST (SemanticVersionTest, IgnoresBuildMetadataAndRejectsInvalidInput)
    {
        // Build metadata never affects order, and an invalid operand on either side gives nullopt.
        EXPECT_EQ (compareVersions ("1.0.0+build.5", "1.0.0"), std::optional<int> (0));
        EXPECT_EQ (compareVersions ("1.0.0-rc.1+a", "1.0.0-rc.1+b"), std::optional<int> (0));
        EXPECT_EQ (compareVersions ("1.0", "1.0.0"), std::nullopt);
        EXPECT_EQ (compareVersions ("1.0.0", "abc"), std::nullopt);
    }

    TEST (SemanticVersionTest, ComparesAlphanumericIdentifiersByCodePoint)
    {
        // Alphanumeric identifiers compare by character code, so uppercase sorts before lowercase
        // and digits before letters.
        EXPECT_EQ (compareVersions ("1.0.0-Beta", "1.0.0-alpha"), std::optional<int> (-1));
        EXPECT_EQ (compareVersions ("1.0.0-Z", "1.0.0-a"), std::optional<int> (-1));
        EXPECT_EQ (compareVersions ("1.0.0-999", "1.0.0-a"), std::optional<int> (-1));
    }
} // namespace
