/*
 * Performs one GET, following redirects by hand: each hop builds a fresh WebInputStream with
 * library redirects turned off, checks the address with isAllowedAddress, and on a redirect status
 * resolves Location against the current address through resolveLocation. cancel sets an atomic
 * flag and, under streamLock, cancels whichever stream is current, while open rechecks the flag
 * around each connect. statusCode ends as the last response's status, or 0 when nothing answered
 * or the start address was refused. describeFailure turns that code into text for the user.
 */
#include "DravoPackHttpRequest.h"

namespace
{
    bool isRedirectStatus (int status)
    {
        // 304 and other 3xx codes are not redirects here, so open returns false with that status.
        return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
    }

    /** The scheme of an address in lower case, or empty when it has none. */
    juce::String schemeOf (const juce::String& address)
    {
        const auto end = address.indexOf ("://");
        return end > 0 ? address.substring (0, end).toLowerCase() : juce::String();
    }

    /** "host[:port]" of an address: the text between "://" and the first of
        "/", "?" or "#". */
    juce::String authorityOf (const juce::String& address)
    {
        const auto start = address.indexOf ("://");

        if (start < 0)
            return {};

        const auto rest = address.substring (start + 3);
        const auto end = rest.indexOfAnyOf ("/?#");
        return end < 0 ? rest : rest.substring (0, end);
    }

    bool isLoopbackHost (const juce::String& host)
    {
        // Besides these two names, only dotted IPv4 with exactly four decimal parts of one to
        // three digits, each at most 255 and the first "127", counts; "127.1" is refused.
        if (host.equalsIgnoreCase ("localhost") || host == "[::1]")
            return true;

        juce::StringArray parts;
        parts.addTokens (host, ".", {});

        if (parts.size() != 4 || parts[0] != "127")
            return false;

        for (auto& part : parts)
            if (part.isEmpty() || part.length() > 3 || !part.containsOnly ("0123456789") || part.getIntValue() > 255)
                return false;

        return true;
    }

    bool isValidPort (const juce::String& port)
    {
        // Limiting the length to 5 digits keeps getIntValue in range before the 1 to 65535 check;
        // "0" and "65536" both fail.
        return port.isNotEmpty() && port.length() <= 5 && port.containsOnly ("0123456789") && port.getIntValue() >= 1 && port.getIntValue() <= 65535;
    }
} // namespace

DravoPackHttpRequest::DravoPackHttpRequest (juce::URL address, int maxRedirectsToFollow, int timeoutMs)
    : currentAddress (address.toString (true))
    , maxRedirects (maxRedirectsToFollow)
    , connectionTimeoutMs (timeoutMs)
{
}

DravoPackHttpRequest::~DravoPackHttpRequest() = default;

bool DravoPackHttpRequest::open()
{
    for (int hop = 0;; ++hop)
    {
        // Reset per hop so a refused start address or an early cancel reports 0 rather than a
        // stale status.
        statusCode = 0;

        if (cancelled.load() || !isAllowedAddress (currentAddress))
            return false;

        {
            // The stream is built outside the lock and only the pointer swap is locked, so cancel
            // never meets a half-replaced stream.
            auto next = std::make_unique<juce::WebInputStream> (juce::URL (currentAddress), false);
            next->withConnectionTimeout (connectionTimeoutMs);
            next->withNumRedirectsToFollow (0); // every hop is checked below

            const juce::ScopedLock sl (streamLock);
            stream = std::move (next);
        }

        // A cancel that ran before the swap reached the old stream; rechecking the flag catches it
        // for the new one.
        if (cancelled.load())
            return false;

        bool connected = false;

        try
        {
            // An exception from connect counts as a failed connection with status 0.
            connected = stream->connect (nullptr);
        }
        catch (...)
        {
            connected = false;
        }

        if (!connected || cancelled.load())
        {
            statusCode = 0;
            return false;
        }

        statusCode = stream->getStatusCode();

        if (statusCode >= 200 && statusCode <= 299)
            return true;

        // hop starts at 0, so with maxRedirects 10 up to 10 redirects are followed; an 11th
        // redirect response ends open with its status.
        if (!isRedirectStatus (statusCode) || hop >= maxRedirects)
            return false;

        const auto location = stream->getResponseHeaders()["Location"];
        const auto next = resolveLocation (currentAddress, location.trim());

        if (next.isEmpty() || !isAllowedAddress (next))
            return false; // reported with the redirect's own status code

        currentAddress = next;
    }
}

bool DravoPackHttpRequest::hasTransferError() const
{
    // A null stream counts as an error, so a read attempted after a failed open is reported as
    // broken.
    return stream == nullptr || stream->isError();
}

void DravoPackHttpRequest::cancel()
{
    // The flag is set before taking the lock, so open sees it even between two swaps.
    cancelled.store (true);

    const juce::ScopedLock sl (streamLock);

    if (stream != nullptr)
        stream->cancel();
}

bool DravoPackHttpRequest::isAllowedAddress (const juce::String& address)
{
    // Spaces, control characters, DEL and backslashes are refused outright, so the parsing below
    // only sees plain printable text.
    for (auto c : address)
        if (c <= ' ' || c == 0x7f || c == '\\')
            return false;

    const auto scheme = schemeOf (address);

    if (scheme != "https" && scheme != "http")
        return false;

    const auto authority = authorityOf (address);

    // No user information ("user@host"): it hides the real host from readers.
    if (authority.isEmpty() || authority.containsChar ('@'))
        return false;

    juce::String host, port;

    if (authority.startsWithChar ('['))
    {
        const auto close = authority.indexOfChar (']');

        if (close < 0)
            return false;

        // The host keeps its brackets, matching the "[::1]" form isLoopbackHost expects.
        host = authority.substring (0, close + 1);
        const auto rest = authority.substring (close + 1);

        if (rest.isNotEmpty())
        {
            if (!rest.startsWithChar (':'))
                return false;

            port = rest.substring (1);

            if (!isValidPort (port))
                return false;
        }

        if (!host.substring (1, host.length() - 1).containsOnly ("0123456789abcdefABCDEF:."))
            return false;
    }
    else
    {
        const auto colon = authority.indexOfChar (':');
        host = colon < 0 ? authority : authority.substring (0, colon);

        if (colon >= 0 && !isValidPort (authority.substring (colon + 1)))
            return false;

        // Only ASCII letters, digits, dots and hyphens are accepted, so percent-encoded or
        // non-ASCII hosts are refused.
        if (host.isEmpty() || !host.containsOnly ("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789.-"))
            return false;
    }

    // Plain http passes only for a loopback host.
    return scheme == "https" || isLoopbackHost (host);
}

juce::String DravoPackHttpRequest::resolveLocation (const juce::String& base, const juce::String& location)
{
    if (location.isEmpty())
        return {};

    // An absolute Location is returned unchanged; open applies isAllowedAddress to it.
    if (schemeOf (location).isNotEmpty())
        return location;

    const auto scheme = schemeOf (base);
    const auto authority = authorityOf (base);

    if (scheme.isEmpty() || authority.isEmpty())
        return {};

    if (location.startsWith ("//"))
        return scheme + ":" + location;

    const auto origin = scheme + "://" + authority;

    if (location.startsWithChar ('/'))
        return origin + location;

    // A relative path: replace the last segment of the base's path.
    auto path = base.substring (origin.length());
    const auto queryStart = path.indexOfAnyOf ("?#");

    if (queryStart >= 0)
        path = path.substring (0, queryStart);

    const auto lastSlash = path.lastIndexOfChar ('/');
    const auto directory = lastSlash < 0 ? juce::String ("/") : path.substring (0, lastSlash + 1);
    return origin + directory + location;
}

juce::String DravoPackHttpRequest::describeFailure (int status, const juce::String& subject)
{
    // 0 or less means no response reached the request.
    if (status <= 0)
        return "Unable to reach " + subject + ". Check your Internet connection or firewall settings, then try again.";

    // Codes below 500, including 4xx, read as a plain load failure; 500 and above as a temporary
    // server problem.
    if (status < 500)
        return "Unable to load " + subject + " (HTTP status " + juce::String (status) + ").";

    return subject + " is temporarily unavailable (server error " + juce::String (status) + "). Please try again later.";
}
