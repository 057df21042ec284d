#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <memory>

/**
    One HTTP GET for the content server: the catalogue document or a pack file.

    Redirects are followed here, one hop at a time, rather than inside the
    network library, so that every address the request goes to passes the same
    check: HTTPS anywhere, plain HTTP only to this computer's loopback address,
    no user names or passwords in the address. The number of hops is bounded.

    Thread contract: open, getStatusCode and getStream belong to the one
    thread that runs the request (the download manager's worker); they block on
    the network and allocate. cancel may be called from any other thread at
    any time and makes a blocked open or read return soon.
*/
class DravoPackHttpRequest
{
public:
    DravoPackHttpRequest (juce::URL address, int maxRedirects, int connectionTimeoutMs);
    ~DravoPackHttpRequest();

    /** Sends the request and follows redirects. True when a response with a
        status from 200 to 299 is open for reading; otherwise getStatusCode
        tells what happened (0 when no answer came, or the address was refused). */
    bool open();

    int getStatusCode() const noexcept { return statusCode; }

    /** The open response body; null unless open() succeeded. */
    juce::WebInputStream* getStream() const noexcept { return stream.get(); }

    /** True when the network layer reported an error (a broken or cut-short
        transfer), as opposed to a clean end of data. */
    bool hasTransferError() const;

    /** Aborts the request from another thread. */
    void cancel();

    /** True for the addresses a request may go to (see the class comment). */
    static bool isAllowedAddress (const juce::String& address);

    /** The absolute address a Location header names, seen from base; empty
        when it cannot be resolved. */
    static juce::String resolveLocation (const juce::String& base, const juce::String& location);

    /** The user-facing text for a failed request with the given status code,
        about the subject (e.g. "the Dravopack catalog"). */
    static juce::String describeFailure (int statusCode, const juce::String& subject);

private:
    juce::String currentAddress;
    const int maxRedirects;
    const int connectionTimeoutMs;
    int statusCode = 0;

    juce::CriticalSection streamLock; // guards the stream pointer against cancel
    std::unique_ptr<juce::WebInputStream> stream;
    std::atomic<bool> cancelled{false};

    JUCE_DECLARE_NON_COPYABLE (DravoPackHttpRequest)
};
