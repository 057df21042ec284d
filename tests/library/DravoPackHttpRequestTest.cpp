#include <gtest/gtest.h>

#include "library/DravoPackHttpRequest.h"

TEST (DravoPackHttpRequest, OnlyHttpsOrLoopbackHttpAddressesAreAllowed)
{
    struct Case
    {
        const char* address;
        bool allowed;
    };

    const Case cases[] = {
        {"https://content.halvenmoor.example/api/x", true},
        {"https://content.halvenmoor.example:8443/x?y=1", true},
        {"HTTPS://content.halvenmoor.example/x", true},
        {"http://127.0.0.1:8080/x", true},
        {"http://127.5.6.7/x", true},
        {"http://localhost:1234/x", true},
        {"http://[::1]:1234/x", true},
        {"http://content.halvenmoor.example/x", false},
        {"http://10.0.0.1/x", false},
        {"http://127.0.0.1.evil.example/x", false},
        {"http://127.0.0.1:80@evil.example/x", false},
        {"https://user:pass@content.halvenmoor.example/x", false},
        {"http://127.0.0.1:0/x", false},
        {"http://127.0.0.1:99999/x", false},
        {"http://127.0.0.1:80x/x", false},
        {"file:///etc/passwd", false},
        {"ftp://content.halvenmoor.example/x", false},
        {"https:///x", false},
        {"https://", false},
        {"content.halvenmoor.example/x", false},
        {"https://content.halvenmoor.example/a b", false},
        {"https://content.halvenmoor.example\\@127.0.0.1/x", false},
        {"", false},
    };

    for (const auto& c : cases)
        EXPECT_EQ (DravoPackHttpRequest::isAllowedAddress (c.address), c.allowed) << c.address;
}

TEST (DravoPackHttpRequest, RedirectLocationsResolveAgainstTheCurrentAddress)
{
    struct Case
    {
        const char* base;
        const char* location;
        const char* expected;
    };

    const Case cases[] = {
        {"https://a.example/p/q", "https://b.example/r", "https://b.example/r"},
        {"https://a.example/p/q", "/r", "https://a.example/r"},
        {"https://a.example:8443/p/q?x=1", "/r?y=2", "https://a.example:8443/r?y=2"},
        {"https://a.example/p/q", "//b.example/r", "https://b.example/r"},
        {"https://a.example/p/q?x=1", "r", "https://a.example/p/r"},
        {"https://a.example", "r", "https://a.example/r"},
        {"https://a.example/p", "", ""},
    };

    for (const auto& c : cases)
        EXPECT_EQ (DravoPackHttpRequest::resolveLocation (c.base, c.location), juce::String (c.expected))
            << c.base << " + " << c.location;
}

TEST (DravoPackHttpRequest, FailureTextsFollowTheStatusCode)
{
    EXPECT_EQ (DravoPackHttpRequest::describeFailure (0, "the Dravopack catalog"),
               "Unable to reach the Dravopack catalog. Check your Internet connection or firewall settings, then try again.");
    EXPECT_EQ (DravoPackHttpRequest::describeFailure (404, "the Dravopack download"),
               "Unable to load the Dravopack download (HTTP status 404).");
    EXPECT_EQ (DravoPackHttpRequest::describeFailure (302, "the Dravopack catalog"),
               "Unable to load the Dravopack catalog (HTTP status 302).");
    EXPECT_EQ (DravoPackHttpRequest::describeFailure (503, "the Dravopack catalog"),
               "the Dravopack catalog is temporarily unavailable (server error 503). Please try again later.");
    EXPECT_EQ (DravoPackHttpRequest::describeFailure (500, "the Dravopack download"),
               "the Dravopack download is temporarily unavailable (server error 500). Please try again later.");
}
