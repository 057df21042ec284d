/*
 * Unit tests for DravoPackCatalogParser. parse turns catalogue JSON into a list of
 * DravoPackCatalogItem or nullopt, and makeInstallFileName derives the file name a pack is
 * installed under. The helpers item and document build JSON by string concatenation, and
 * goodFields holds the minimum an item needs to be kept, so each case appends only the members
 * under test. A document without an object holding a packs array is rejected as a whole, while a
 * single bad item is dropped and the rest are kept in order.
 */
#include <gtest/gtest.h>

#include "library/DravoPackCatalogParser.h"

#include <limits>

namespace
{
    // The argument must already be comma-separated JSON members; only the braces are added.
    juce::String item (const juce::String& fields)
    {
        return "{" + fields + "}";
    }

    juce::String document (const juce::StringArray& items)
    {
        return "{\"packs\":[" + items.joinIntoString (",") + "]}";
    }

    // The members every kept item needs: id, packID, a non-empty displayName and a usable download
    // URL; cases append further members beginning with a comma.
    const juce::String goodFields = "\"id\":\"bass\",\"packID\":\"Bass Pack\",\"displayName\":\"Bass\","
                                    "\"downloadUrl\":\"https://content.halvenmoor.example/p/bass\"";
} // namespace

TEST (DravoPackCatalogParser, DocumentsThatAreNotACatalogueAreRejected)
{
    // Each is empty, not JSON, not an object, missing packs, holding packs of the wrong type, or
    // truncated; each must give nullopt rather than an empty list.
    const char* invalid[] = {"", "not json", "[]", "[{\"packs\":[]}]", "{\"packs\":{}}", "{\"packs\":\"x\"}",
                             "{\"items\":[]}", "{\"packs\":[", "42", "null"};

    for (auto* text : invalid)
        EXPECT_FALSE (DravoPackCatalogParser::parse (text).has_value()) << text;
}

TEST (DravoPackCatalogParser, DeeplyNestedDocumentsAreRejectedWithoutRecursingIntoThem)
{
    // A million opening brackets and then a million closing ones: the parser must refuse nesting
    // this deep rather than descend into it level by level.
    const auto deep = juce::String::repeatedString ("[", 1000000) + juce::String::repeatedString ("]", 1000000);
    EXPECT_FALSE (DravoPackCatalogParser::parse ("{\"packs\":" + deep + "}").has_value());

    // Brackets inside texts do not count as nesting.
    const auto items = DravoPackCatalogParser::parse (
        "{\"packs\":[{\"id\":\"x\",\"packID\":\"P\",\"displayName\":\"" + juce::String::repeatedString ("[{", 100) + "\\\"\",\"downloadUrl\":\"https://h.example/a\",\"extra\":{\"deeper\":[[1]]}}]}");
    ASSERT_TRUE (items.has_value());
    ASSERT_EQ (items->size(), 1u);
    // The display name holds a hundred bracket pairs and ends with an escaped quote, so it must be
    // read back intact; the nested extra member is ignored.
    EXPECT_TRUE (items->front().displayName.endsWith ("[{\""));
}

TEST (DravoPackCatalogParser, EmptyPackListIsAnEmptyCatalogue)
{
    const auto items = DravoPackCatalogParser::parse ("{\"packs\":[]}");
    ASSERT_TRUE (items.has_value());
    // An empty packs array is a valid catalogue, which is distinct from the nullopt given for a
    // rejected document.
    EXPECT_TRUE (items->empty());
}

TEST (DravoPackCatalogParser, ReadsEveryFieldOfAnItem)
{
    const auto items = DravoPackCatalogParser::parse (document ({item (
        "\"id\":\"strings-2\",\"packID\":\"Strings\",\"displayName\":\"Strings\",\"developer\":\"Halvenmoor\","
        "\"version\":\"1.2.0\",\"description\":\"Bowed\",\"fileName\":\"Strings.dravopack\","
        "\"formatVersion\":2,\"sizeBytes\":5000000000,\"sha256\":\"ABCDEF\","
        "\"downloadUrl\":\"https://content.halvenmoor.example/p/strings\","
        "\"websiteUrl\":\"https://halvenmoor.example/strings\"")}));

    ASSERT_TRUE (items.has_value());
    ASSERT_EQ (items->size(), 1u);
    const auto& i = items->front();
    EXPECT_EQ (i.id, "strings-2");
    EXPECT_EQ (i.packID, "Strings");
    EXPECT_EQ (i.displayName, "Strings");
    EXPECT_EQ (i.developer, "Halvenmoor");
    EXPECT_EQ (i.version, "1.2.0");
    EXPECT_EQ (i.description, "Bowed");
    EXPECT_EQ (i.fileName, "Strings.dravopack");
    EXPECT_EQ (i.formatVersion, 2);
    // The value is beyond 32 bits, so sizeBytes must be read as a 64-bit integer.
    EXPECT_EQ (i.sizeBytes, (juce::int64) 5000000000LL);
    // The digest is kept exactly as given, upper-case letters and short length included.
    EXPECT_EQ (i.sha256, "ABCDEF");
    EXPECT_EQ (i.downloadUrl.toString (true), "https://content.halvenmoor.example/p/strings");
    EXPECT_EQ (i.websiteUrl.toString (true), "https://halvenmoor.example/strings");
}

TEST (DravoPackCatalogParser, SizesAndFormatVersionsInTheirVariousForms)
{
    struct Case
    {
        const char* extra;
        juce::int64 size;
        int formatVersion;
    };

    // Sizes may be numbers or numeric text; text is read up to its leading digits, so "1048576
    // bytes" gives 1048576, while text with no leading number gives 0. A missing or null sizeBytes
    // is 0 and a missing or null formatVersion is 1.
    const Case cases[] = {
        {"", 0, 1},
        {",\"sizeBytes\":1048576", 1048576, 1},
        {",\"sizeBytes\":5000000000", 5000000000LL, 1},
        {",\"sizeBytes\":\"1048576\"", 1048576, 1},
        {",\"sizeBytes\":\"1048576 bytes\"", 1048576, 1},
        {",\"sizeBytes\":\"about a megabyte\"", 0, 1},
        {",\"sizeBytes\":null,\"formatVersion\":null", 0, 1},
        {",\"formatVersion\":2", 0, 2},
    };

    for (const auto& c : cases)
    {
        const auto items = DravoPackCatalogParser::parse (document ({item (goodFields + c.extra)}));
        ASSERT_TRUE (items.has_value()) << c.extra;
        ASSERT_EQ (items->size(), 1u) << c.extra;
        EXPECT_EQ (items->front().sizeBytes, c.size) << c.extra;
        EXPECT_EQ (items->front().formatVersion, c.formatVersion) << c.extra;
    }
}

TEST (DravoPackCatalogParser, NumbersAtTheEdgesOfTheirRangeAreExact)
{
    // 2^63 is the first double a 64-bit integer cannot hold; it is also what
    // INT64_MAX becomes as a double, so only an exact comparison refuses it
    // (a converted 2^63 is undefined behaviour, caught by the sanitizer builds).
    struct Case
    {
        const char* extra;
        size_t items;
        juce::int64 size;
        int formatVersion;
    };

    // Out-of-range or negative sizes become 0 but keep the item, while an out-of-range
    // formatVersion drops it (items 0). 9223372036854774784 is the largest double below 2^63 and
    // is kept exactly. The int limits themselves are accepted as formatVersion.
    const Case cases[] = {
        {",\"sizeBytes\":9223372036854775807", 1, std::numeric_limits<juce::int64>::max(), 1},
        {",\"sizeBytes\":9223372036854775808", 1, 0, 1},
        {",\"sizeBytes\":9223372036854775808.0", 1, 0, 1},
        {",\"sizeBytes\":9.223372036854775808e18", 1, 0, 1},
        {",\"sizeBytes\":9223372036854774784.0", 1, 9223372036854774784LL, 1},
        {",\"sizeBytes\":1.8446744073709552e19", 1, 0, 1},
        {",\"sizeBytes\":-9223372036854775808.0", 1, 0, 1},
        {",\"sizeBytes\":-9223372036854777856.0", 1, 0, 1},
        {",\"sizeBytes\":0.0", 1, 0, 1},
        {",\"sizeBytes\":-0.0", 1, 0, 1},
        {",\"sizeBytes\":1e-300", 1, 0, 1},
        {",\"formatVersion\":2147483647.0", 1, 0, 2147483647},
        {",\"formatVersion\":2147483648.0", 0, 0, 0},
        {",\"formatVersion\":-2147483648.0", 1, 0, std::numeric_limits<int>::min()},
        {",\"formatVersion\":-2147483649.0", 0, 0, 0},
        {",\"formatVersion\":9223372036854775808.0", 0, 0, 0},
        {",\"formatVersion\":-9223372036854775808.0", 0, 0, 0},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.extra);
        const auto items = DravoPackCatalogParser::parse (document ({item (goodFields + c.extra)}));
        // The document stays valid in every case; only whether the item survives varies.
        ASSERT_TRUE (items.has_value());
        ASSERT_EQ (items->size(), c.items);

        if (c.items > 0)
        {
            EXPECT_EQ (items->front().sizeBytes, c.size);
            EXPECT_EQ (items->front().formatVersion, c.formatVersion);
        }
    }
}

TEST (DravoPackCatalogParser, NonTextValuesAreReadAsText)
{
    // A number is read as its text and a boolean true as "1".
    const auto items = DravoPackCatalogParser::parse (document ({item (goodFields + ",\"version\":2,\"developer\":true")}));
    ASSERT_TRUE (items.has_value());
    ASSERT_EQ (items->size(), 1u);
    EXPECT_EQ (items->front().version, "2");
    EXPECT_EQ (items->front().developer, "1");
}

TEST (DravoPackCatalogParser, UnusableItemsAreSkippedAndTheRestKeptInOrder)
{
    // Builds an item that is complete except for the URL under test.
    const auto withUrl = [] (const juce::String& id, const juce::String& url)
    {
        return item ("\"id\":\"" + id + "\",\"packID\":\"P\",\"displayName\":\"D\",\"downloadUrl\":\"" + url + "\"");
    };

    const auto items = DravoPackCatalogParser::parse (document ({
        withUrl ("first", "https://content.halvenmoor.example/a"),
        item ("\"id\":\"no-url\",\"packID\":\"P\",\"displayName\":\"D\""),
        item ("\"id\":\"no-name\",\"packID\":\"P\",\"displayName\":\"\",\"downloadUrl\":\"https://h.example/a\""),
        item ("\"packID\":\"P\",\"displayName\":\"D\",\"downloadUrl\":\"https://h.example/a\""),
        item ("\"id\":\"no-pack\",\"displayName\":\"D\",\"downloadUrl\":\"https://h.example/a\""),
        "\"a string\"",
        "17",
        withUrl ("file", "file:///etc/passwd"),
        withUrl ("ftp", "ftp://h.example/a"),
        withUrl ("plain-http", "http://h.example/a"),
        withUrl ("user-info", "https://h.example@127.0.0.1/a"),
        withUrl ("not-a-url", "just words"),
        withUrl ("loopback", "http://127.0.0.1:8080/a"),
        withUrl ("first", "https://content.halvenmoor.example/duplicate"),
    }));

    ASSERT_TRUE (items.has_value());
    juce::StringArray ids;

    for (auto& i : *items)
        ids.add (i.id);

    // The second "first" shows that duplicate ids are not removed by the parser.
    EXPECT_EQ (ids.joinIntoString (","), "first,loopback,first");
}

TEST (DravoPackCatalogParser, InstallFileNamesStayInsideTheFolderAndEndInThePackExtension)
{
    struct Case
    {
        juce::String fileName, displayName, expected;
    };

    // Separators, drive colons, control characters, leading dots and trailing dots or spaces are
    // removed, not replaced. The extension becomes lower-case .dravopack and is appended when
    // missing. An empty fileName falls back to displayName, but one that strips to nothing, such
    // as "..", gives "Dravopack".
    const Case cases[] = {
        {"Bass Pack.dravopack", "Bass", "Bass Pack.dravopack"},
        {"", "Bass Pack", "Bass Pack.dravopack"},
        {"Strings.DRAVOPACK", "S", "Strings.dravopack"},
        {"../../x", "X", "x.dravopack"},
        {"../../x.dravopack", "X", "x.dravopack"},
        {"/etc/cron.d/job", "X", "etccron.djob.dravopack"},
        {"..\\..\\win.dravopack", "X", "win.dravopack"},
        {"C:\\Windows\\evil.dravopack", "X", "CWindowsevil.dravopack"},
        {"..", "X", "Dravopack.dravopack"},
        {".hidden.dravopack", "X", "hidden.dravopack"},
        {"tool.exe", "X", "tool.exe.dravopack"},
        {"tab\tand\nnewline.dravopack", "X", "tabandnewline.dravopack"},
        {"trailing. . .dravopack", "X", "trailing.dravopack"},
        {"", "", "Dravopack.dravopack"},
    };

    const auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("install");

    for (const auto& c : cases)
    {
        DravoPackCatalogItem i;
        i.fileName = c.fileName;
        i.displayName = c.displayName;
        const auto name = DravoPackCatalogParser::makeInstallFileName (i);

        EXPECT_EQ (name, c.expected) << c.fileName;
        // Whatever the input, the name must resolve to a direct child of the folder.
        EXPECT_EQ (folder.getChildFile (name).getParentDirectory(), folder) << c.fileName;
    }
}

TEST (DravoPackCatalogParser, LongNamesAreShortenedAndKeepTheExtension)
{
    DravoPackCatalogItem i;
    i.fileName = juce::String::repeatedString ("a", 300) + ".dravopack";
    const auto name = DravoPackCatalogParser::makeInstallFileName (i);

    // A 300-character stem is cut so the whole name, extension included, fits in 128 characters,
    // keeping the start of the stem.
    EXPECT_LE (name.length(), 128);
    EXPECT_TRUE (name.endsWith (".dravopack"));
    EXPECT_TRUE (name.startsWith ("aaaa"));
}

TEST (DravoPackCatalogParser, LoginAndPurchaseFlagsAreFalseUnlessSet)
{
    struct Case
    {
        const char* extra;
        bool login, purchase;
    };

    // true or 1 sets a flag; false, 0, null and text such as "yes" leave it false.
    const Case cases[] = {
        {"", false, false},
        {",\"requiresLogin\":true", true, false},
        {",\"requiresPurchase\":true,\"requiresLogin\":false", false, true},
        {",\"requiresLogin\":1,\"requiresPurchase\":0", true, false},
        {",\"requiresLogin\":null,\"requiresPurchase\":\"yes\"", false, false},
    };

    for (const auto& c : cases)
    {
        const auto items = DravoPackCatalogParser::parse (document ({item (goodFields + c.extra)}));
        ASSERT_TRUE (items.has_value() && items->size() == 1) << c.extra;
        EXPECT_EQ (items->front().requiresLogin, c.login) << c.extra;
        EXPECT_EQ (items->front().requiresPurchase, c.purchase) << c.extra;
    }
}
