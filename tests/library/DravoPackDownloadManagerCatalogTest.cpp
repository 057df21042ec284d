/*
 * Tests the catalogue half of DravoPackDownloadManager against the loopback server through
 * DownloadFixture. requestCatalog starts a fetch and listeners are told at once of the loading
 * state and again when it ends. The snapshot then holds either the parsed catalogue or a
 * user-facing message in catalogError. Cases cover HTTP failures and retries, hostile or oversized
 * bodies, unreachable or refused addresses, redirect limits, and the rule that a loaded catalogue
 * is fetched once. Tests running several cases call makeManager before each, so every case starts
 * from an unloaded manager.
 */
#include "DownloadTestSupport.h"

using namespace download_test;

namespace
{
    // The message expected when no HTTP response is obtained, both for a closed port and for an
    // address the manager will not contact.
    const juce::String unreachable = "Unable to reach the Dravopack catalog. Check your Internet connection or "
                                     "firewall settings, then try again.";
} // namespace

class DownloadManagerCatalog : public DownloadFixture
{
};

TEST_F (DownloadManagerCatalog, LoadsTheCatalogueAndSkipsUnusableItems)
{
    // Three entries: a complete one, one without a download URL that must be skipped, and one
    // whose size is given as text.
    serveCatalog ({catalogEntry ("bass", "Bass.dravopack", urlFor ("/packs/bass"), 1048576, "ab"),
                   "{\"id\":\"broken\",\"packID\":\"Broken\",\"displayName\":\"Broken\"}",
                   "{\"id\":\"strings\",\"packID\":\"Strings\",\"displayName\":\"Strings\","
                   "\"sizeBytes\":\"2048\",\"downloadUrl\":\"" +
                       urlFor ("/packs/strings") + "\"}"});

    manager->requestCatalog();

    // The listeners hear of the loading state at once, before any network work.
    EXPECT_EQ (recorder->calls, 1);
    EXPECT_TRUE (snapshot().catalogLoading);
    EXPECT_FALSE (snapshot().catalogLoaded);

    // The listeners hear of the loaded catalogue too.
    ASSERT_TRUE (testing_support::pumpUntil ([this]
                                             { return snapshot().catalogLoaded && recorder->calls >= 2; },
                                             downloadTimeoutMs));
    const auto s = snapshot();

    EXPECT_FALSE (s.catalogLoading);
    EXPECT_TRUE (s.catalogError.isEmpty());
    ASSERT_EQ (s.catalog.size(), 2u);
    EXPECT_EQ (s.catalog[0].id, "bass");
    EXPECT_EQ (s.catalog[0].sizeBytes, 1048576);
    EXPECT_EQ (s.catalog[1].id, "strings");
    EXPECT_EQ (s.catalog[1].sizeBytes, 2048);
    // The catalogue was fetched exactly once.
    EXPECT_EQ (server.getRequestCount (Manager::catalogPath), 1);
}

TEST_F (DownloadManagerCatalog, AnEmptyPackListLoadsAsAnEmptyCatalogue)
{
    serveCatalog ({});
    ASSERT_TRUE (loadCatalog());
    EXPECT_TRUE (snapshot().catalog.empty());
    EXPECT_TRUE (snapshot().catalogError.isEmpty());
}

TEST_F (DownloadManagerCatalog, FailuresGiveTheirMessagesAndCanBeRetried)
{
    struct Case
    {
        int status;
        juce::String body, expected;
    };

    // 4xx statuses report the code, 5xx ask the user to try later, and a 200 whose body is not a
    // catalogue gives "Invalid catalog."; the body text never appears in the message.
    const Case cases[] = {
        {404, "missing", "Unable to load the Dravopack catalog (HTTP status 404)."},
        {403, "", "Unable to load the Dravopack catalog (HTTP status 403)."},
        {503, "busy", "the Dravopack catalog is temporarily unavailable (server error 503). Please try again later."},
        {200, "[]", "Invalid catalog."},
        {200, "{\"packs\":{}}", "Invalid catalog."},
        {200, "{\"packs\":[", "Invalid catalog."},
        {200, "", "Invalid catalog."},
    };

    for (const auto& c : cases)
    {
        // A fresh manager per case, so one case's error or loaded state cannot carry over to the
        // next.
        makeManager();
        server.setTextResponse (Manager::catalogPath, c.status, c.body);

        EXPECT_FALSE (loadCatalog()) << c.status << " " << c.body;
        const auto s = snapshot();
        EXPECT_EQ (s.catalogError, c.expected);
        EXPECT_FALSE (s.catalogLoading);
        EXPECT_FALSE (s.catalogLoaded);
        EXPECT_TRUE (s.catalog.empty());
    }

    // After an error a new request fetches again, and succeeds once the server does.
    const auto before = server.getRequestCount (Manager::catalogPath);
    serveCatalog ({});
    EXPECT_TRUE (loadCatalog());
    EXPECT_TRUE (snapshot().catalogError.isEmpty());
    // Exactly one more request, showing the earlier error was not kept in place of a new fetch.
    EXPECT_EQ (server.getRequestCount (Manager::catalogPath), before + 1);
}

TEST_F (DownloadManagerCatalog, HostileBodiesAreInvalidWithoutOverReadOrOverflow)
{
    // Builds a one-item catalogue pointing at the loopback server, with extra members appended to
    // the item.
    const auto item = [this] (const std::string& extra)
    {
        return "{\"packs\":[{\"id\":\"x\",\"packID\":\"X\",\"displayName\":\"X\",\"downloadUrl\":\"" + urlFor ("/packs/x").toStdString() + "\"" + extra + "}]}";
    };

    struct Case
    {
        const char* what;
        std::string body;
    };
    // Each body is malformed in its encoding or strains a parser with long numbers, huge exponents
    // or extreme nesting; every one must end as "Invalid catalog." rather than a partial result.
    const Case cases[] = {
        {"one byte F0", "\xf0"},
        {"overlong UTF-8 in a text", "{\"packs\":[],\"x\":\"\xc1\x81\"}"},
        {"surrogate escape alone", "{\"packs\":[],\"x\":\"\\ud800\"}"},
        {"a number of 400 digits", "{\"packs\":[],\"x\":" + std::string (400, '9') + "}"},
        {"an exponent past any double", "{\"packs\":[],\"x\":1e99999}"},
        {"nested a million deep", std::string (1000000, '[') + std::string (1000000, ']')},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        makeManager();
        LoopbackHttpServer::Response response;
        // Set as raw bytes, so each body reaches the manager exactly as written here.
        response.body = juce::MemoryBlock (c.body.data(), c.body.size());
        server.setResponse (Manager::catalogPath, response);

        EXPECT_FALSE (loadCatalog());
        EXPECT_EQ (snapshot().catalogError, "Invalid catalog.");
    }

    // A format version beyond an int, or not a number, leaves the item out;
    // sizes beyond a 64-bit integer count as unknown.
    struct ItemCase
    {
        const char* extra;
        size_t items;
        juce::int64 size;
        int formatVersion;
    };
    // 4294967296 is 2^32, beyond an int; 2.0 is integral and accepted as 2; 18446744073709551615
    // is beyond a signed 64-bit size and becomes 0, as does -5.
    const ItemCase itemCases[] = {
        {",\"formatVersion\":1e300", 0, 0, 0},
        {",\"formatVersion\":-1e300", 0, 0, 0},
        {",\"formatVersion\":4294967296", 0, 0, 0},
        {",\"formatVersion\":2.0", 1, 0, 2},
        {",\"sizeBytes\":1e300", 1, 0, 1},
        {",\"sizeBytes\":18446744073709551615", 1, 0, 1},
        {",\"sizeBytes\":-5", 1, 0, 1},
    };

    for (const auto& c : itemCases)
    {
        SCOPED_TRACE (c.extra);
        makeManager();
        const auto body = item (c.extra);
        LoopbackHttpServer::Response response;
        response.body = juce::MemoryBlock (body.data(), body.size());
        server.setResponse (Manager::catalogPath, response);

        // These documents are valid, so loading succeeds even when the item itself is dropped.
        ASSERT_TRUE (loadCatalog());
        const auto s = snapshot();
        ASSERT_EQ (s.catalog.size(), c.items);

        if (c.items > 0)
        {
            EXPECT_EQ (s.catalog[0].sizeBytes, c.size);
            EXPECT_EQ (s.catalog[0].formatVersion, c.formatVersion);
        }
    }
}

TEST_F (DownloadManagerCatalog, AClosedPortMeansTheServerCannotBeReached)
{
    int closedPort = 0;

    {
        juce::StreamingSocket probe;
        // Port 0 asks for any free port; the listener closes at the end of this block, leaving a
        // port that was just free and is no longer listened on.
        ASSERT_TRUE (probe.createListener (0, "127.0.0.1"));
        closedPort = probe.getBoundPort();
    }

    manager->setContentServer ("http://127.0.0.1:" + juce::String (closedPort));
    EXPECT_FALSE (loadCatalog());
    EXPECT_EQ (snapshot().catalogError, unreachable);
}

TEST_F (DownloadManagerCatalog, AnAddressOtherThanHttpsOrLoopbackIsNeverContacted)
{
    // A file address is refused before any connection is made and gives the same unreachable
    // message.
    manager->setContentServer ("file:///etc");
    EXPECT_FALSE (loadCatalog());
    EXPECT_EQ (snapshot().catalogError, unreachable);
}

TEST_F (DownloadManagerCatalog, OnlyOneRequestIsMadeOnceLoaded)
{
    serveCatalog ({});
    manager->requestCatalog();
    manager->requestCatalog(); // while loading: nothing more
    ASSERT_TRUE (testing_support::pumpUntil ([this]
                                             { return snapshot().catalogLoaded; },
                                             downloadTimeoutMs));

    manager->requestCatalog();
    manager->requestCatalog();
    // Runs the loop for 300 ms so any stray request has time to reach the server before the count
    // is checked.
    testing_support::runMessageLoop (300);

    EXPECT_EQ (server.getRequestCount (Manager::catalogPath), 1);
    EXPECT_TRUE (snapshot().catalogLoaded);
}

TEST_F (DownloadManagerCatalog, RedirectsAreFollowedUpToFiveHops)
{
    const auto redirect = [this] (const juce::String& from, const juce::String& to)
    {
        LoopbackHttpServer::Response response;
        // A 302 with a Location header makes each path forward the request.
        response.status = 302;
        response.headers.set ("Location", to);
        server.setResponse (from, response);
    };

    // Five hops arrive.
    redirect (Manager::catalogPath, "/r1");
    // The catalogue path goes to /r1, and /r1 through /r4 each go one further, so /r5 is reached
    // after five redirects.
    for (int i = 1; i < 5; ++i)
        redirect ("/r" + juce::String (i), "/r" + juce::String (i + 1));
    server.setTextResponse ("/r5", 200, catalogDocument ({}));

    EXPECT_TRUE (loadCatalog());

    // A sixth hop is one too many.
    makeManager();
    // The server keeps the earlier responses across makeManager, so only /r5 changes: it now
    // redirects, by absolute URL, to /r6, which would be a sixth hop.
    redirect ("/r5", urlFor ("/r6"));
    server.setTextResponse ("/r6", 200, catalogDocument ({}));

    EXPECT_FALSE (loadCatalog());
    EXPECT_EQ (snapshot().catalogError, "Unable to load the Dravopack catalog (HTTP status 302).");
    // The sixth hop is not followed at all, and its 302 becomes the reported status.
    EXPECT_EQ (server.getRequestCount ("/r6"), 0);

    // A redirect to a local file is refused.
    makeManager();
    // A redirect to a file address is not followed; the 302 is reported as for any refused hop.
    redirect (Manager::catalogPath, "file:///etc/hostname");

    EXPECT_FALSE (loadCatalog());
    EXPECT_EQ (snapshot().catalogError, "Unable to load the Dravopack catalog (HTTP status 302).");
}

TEST_F (DownloadManagerCatalog, AnOversizedCatalogueIsInvalid)
{
    // maxCatalogBytes spaces followed by a valid empty catalogue: the body is valid JSON but
    // longer than the limit, so only the size check can reject it.
    const auto huge = juce::String::repeatedString (" ", (int) Manager::maxCatalogBytes) + catalogDocument ({});
    server.setTextResponse (Manager::catalogPath, 200, huge);

    EXPECT_FALSE (loadCatalog());
    EXPECT_EQ (snapshot().catalogError, "Invalid catalog.");
}
