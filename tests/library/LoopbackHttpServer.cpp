#include "LoopbackHttpServer.h"

#include <csignal>

LoopbackHttpServer::LoopbackHttpServer()
    : juce::Thread ("Loopback HTTP Server")
{
    // A client that hangs up early (a cancelled download) must make the next
    // write fail, not end the test process.
    std::signal (SIGPIPE, SIG_IGN);

    // Port 0 lets the system choose. If listening fails, port stays 0, no thread starts and
    // isListening is false.
    if (listener.createListener (0, "127.0.0.1"))
    {
        port = listener.getBoundPort();
        startThread();
    }
}

LoopbackHttpServer::~LoopbackHttpServer()
{
    signalThreadShouldExit();
    // Signalling before stopThread wakes a stalled answer at once. The 15,000 ms stop wait also
    // exceeds the 10,000 ms stall timeout.
    stallReleased.signal();
    stopThread (15000);
    listener.close();
}

juce::String LoopbackHttpServer::getBaseAddress() const
{
    return "http://127.0.0.1:" + juce::String (port);
}

void LoopbackHttpServer::setResponse (const juce::String& path, Response response)
{
    const juce::ScopedLock sl (lock);
    responses[path] = std::move (response);
}

void LoopbackHttpServer::setTextResponse (const juce::String& path, int status, const juce::String& body)
{
    Response response;
    response.status = status;
    response.body.append (body.toRawUTF8(), body.getNumBytesAsUTF8());
    setResponse (path, std::move (response));
}

int LoopbackHttpServer::getRequestCount (const juce::String& path) const
{
    const juce::ScopedLock sl (lock);
    const auto found = requestCounts.find (path);
    return found == requestCounts.end() ? 0 : found->second;
}

void LoopbackHttpServer::run()
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) lifetimeMs;

    // handled counts only accepted connections. The 50 ms poll lets the loop check for exit and
    // the lifetime between waits.
    for (int handled = 0; handled < maxRequests && !threadShouldExit() && juce::Time::getMillisecondCounter() < end;)
    {
        if (listener.waitUntilReady (true, 50) != 1)
            continue;

        std::unique_ptr<juce::StreamingSocket> connection (listener.waitForNextConnection());

        if (connection == nullptr)
            continue;

        ++handled;
        answer (*connection);
        connection->close();
    }
}

void LoopbackHttpServer::answer (juce::StreamingSocket& connection)
{
    // Read the request head (no request here has a body).
    juce::MemoryOutputStream head;
    const auto deadline = juce::Time::getMillisecondCounter() + 5000;

    // Reading stops at the blank line that ends the head, after 16,384 bytes, after 5 seconds, or
    // when the peer closes.
    while (!head.toString().contains ("\r\n\r\n") && head.getDataSize() < 16384)
    {
        if (threadShouldExit() || juce::Time::getMillisecondCounter() > deadline)
            return;

        if (connection.waitUntilReady (true, 50) != 1)
            continue;

        char buffer[1024];
        const auto n = connection.read (buffer, (int) sizeof (buffer), false);

        if (n <= 0)
            return;

        head.write (buffer, (size_t) n);
    }

    const auto requestLine = head.toString().upToFirstOccurrenceOf ("\r\n", false, false);
    // The path is the second token of the request line. For example, "GET /a/b.zip HTTP/1.1" gives
    // "/a/b.zip", including any query string.
    const auto path = requestLine.fromFirstOccurrenceOf (" ", false, false).upToFirstOccurrenceOf (" ", false, false);

    // Copy-constructed: JUCE's MemoryBlock assignment hands memcpy a null
    // pointer for an empty body, which the undefined-behaviour sanitizer stops on.
    const Response response = [&]
    {
        const juce::ScopedLock sl (lock);
        // The count is raised before the lookup, so paths answered with 404 are counted too.
        ++requestCounts[path];
        const auto found = responses.find (path);

        if (found != responses.end())
            return found->second;

        Response notFound;
        notFound.status = 404;
        return notFound;
    }();

    const auto bodySize = (juce::int64) response.body.getSize();
    // For example, a 100-byte body with declaredLength 200 and bytesToSend 50 announces 200 bytes
    // but sends 50. A bytesToSend above the body size is clamped to it.
    const auto declared = response.declaredLength >= 0 ? response.declaredLength : bodySize;
    const auto toSend = response.bytesToSend >= 0 ? juce::jmin (response.bytesToSend, bodySize) : bodySize;

    juce::String header;
    header << "HTTP/1.1 " << response.status << " Canned\r\n"
           << "Content-Length: " << declared << "\r\n"
           << "Content-Type: application/octet-stream\r\n"
           << "Connection: close\r\n";

    for (int i = 0; i < response.headers.size(); ++i)
        header << response.headers.getAllKeys()[i] << ": " << response.headers.getAllValues()[i] << "\r\n";

    header << "\r\n";

    if (!sendAll (connection, header.toRawUTF8(), (juce::int64) header.getNumBytesAsUTF8()))
        return;

    const auto* data = static_cast<const char*> (response.body.getData());
    auto firstPart = toSend;

    // For example, stallAfterBytes 30 with 50 to send sends 30, waits, then sends 20. A value at
    // or past toSend causes no pause.
    if (response.stallAfterBytes >= 0 && response.stallAfterBytes < toSend)
        firstPart = response.stallAfterBytes;

    if (!sendAll (connection, data, firstPart))
        return;

    if (firstPart < toSend)
    {
        stalled = true;
        // stallReleased is manual-reset, so once released it stays signalled and later pauses on
        // this server do not wait.
        stallReleased.wait (stallTimeoutMs);
        stalled = false;

        if (!sendAll (connection, data + firstPart, toSend - firstPart))
            return;
    }

    // Give the client a moment to read everything before the close.
    connection.waitUntilReady (true, 200);
}

bool LoopbackHttpServer::sendAll (juce::StreamingSocket& connection, const void* data, juce::int64 size)
{
    const auto* bytes = static_cast<const char*> (data);
    // The deadline applies to the whole call, so one send can take at most stallTimeoutMs.
    const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) stallTimeoutMs;

    while (size > 0)
    {
        if (threadShouldExit() || juce::Time::getMillisecondCounter() > deadline)
            return false;

        // The accepted socket may be non-blocking: wait until it takes more.
        const auto ready = connection.waitUntilReady (false, 50);

        if (ready < 0)
            return false;

        if (ready == 0)
            continue;

        // Writes at most 64 KiB per call. A short write just advances the pointer for the next
        // pass.
        const auto n = connection.write (bytes, (int) juce::jmin (size, (juce::int64) 65536));

        if (n < 0)
            return false;

        bytes += n;
        size -= n;
    }

    return true;
}
