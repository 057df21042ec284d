#pragma once

#include <juce_core/juce_core.h>

#include <map>

/**
    A small HTTP/1.1 server on 127.0.0.1 for the download tests. It answers one
    connection at a time from a table of canned responses keyed by request
    path (404 for unknown paths), and closes each connection after answering.

    It is bounded: it stops by itself after maxRequests connections or
    lifetimeMs milliseconds, and a stalled answer waits at most stallTimeoutMs
    for releaseStall(). The destructor stops it.

    Thread contract: the server runs on its own thread; the other operations
    may be called from any thread.
*/
class LoopbackHttpServer : private juce::Thread
{
public:
    struct Response
    {
        int status = 200;
        juce::MemoryBlock body;
        juce::StringPairArray headers;    // extra headers, e.g. "Location"
        juce::int64 declaredLength = -1;  // the Content-Length sent; -1: the body's size
        juce::int64 bytesToSend = -1;     // cut the body short after this many bytes; -1: all
        juce::int64 stallAfterBytes = -1; // pause here until releaseStall(); -1: never
    };

    static constexpr int maxRequests = 200;
    static constexpr int lifetimeMs = 120000;
    static constexpr int stallTimeoutMs = 10000;

    LoopbackHttpServer();
    ~LoopbackHttpServer() override;

    bool isListening() const { return port > 0; }
    int getPort() const { return port; }

    /** "http://127.0.0.1:" + port */
    juce::String getBaseAddress() const;

    void setResponse (const juce::String& path, Response response);
    void setTextResponse (const juce::String& path, int status, const juce::String& body);

    /** Number of requests received for a path. */
    int getRequestCount (const juce::String& path) const;

    /** Lets a stalled answer go on. */
    void releaseStall() { stallReleased.signal(); }

    /** True while an answer is stalled. */
    bool isStalled() const { return stalled.load(); }

private:
    void run() override;
    void answer (juce::StreamingSocket& connection);
    bool sendAll (juce::StreamingSocket& connection, const void* data, juce::int64 size);

    juce::StreamingSocket listener;
    int port = 0;
    mutable juce::CriticalSection lock;
    std::map<juce::String, Response> responses;
    std::map<juce::String, int> requestCounts;
    juce::WaitableEvent stallReleased{true};
    std::atomic<bool> stalled{false};
};
