#include "WidgetTicker.h"

#include "common/MessageThread.h"

#include <algorithm>

WidgetTicker::Client::Client()
{
    ticker->add (this);
}

WidgetTicker::Client::~Client()
{
    if (ticking)
        ticker->remove (this);
}

void WidgetTicker::Client::setTicking (bool shouldTick)
{
    if (shouldTick == ticking)
        return;

    ticking = shouldTick;

    if (ticking)
        ticker->add (this);
    else
        ticker->remove (this);
}

void WidgetTicker::Client::wakeTickerIfOnMessageThread()
{
    // May run on the audio thread, where asking JUCE would lock; the message
    // thread moves under a Linux VST3 host, so it is asked each time.
    if (MessageThread::isCurrent())
        ticker->wake();
}

WidgetTicker::~WidgetTicker()
{
    stopTimer();
}

void WidgetTicker::wake()
{
    quietTicks = 0;

    if (!clients.empty() && getTimerInterval() != activeInterval)
        startTimer (activeInterval);
}

int WidgetTicker::getNumClients() const noexcept
{
    return (int) std::count_if (clients.begin(), clients.end(), [] (const Client* c)
                                { return c != nullptr; });
}

void WidgetTicker::add (Client* client)
{
    clients.push_back (client);
    wake();
}

void WidgetTicker::remove (Client* client)
{
    const auto found = std::find (clients.begin(), clients.end(), client);

    if (found == clients.end())
        return;

    // A client may go while the round runs (a tick that closes a page):
    // its slot empties now and the round's end drops it.
    if (inRound)
    {
        *found = nullptr;
        removedInRound = true;
    }
    else
    {
        clients.erase (found);
    }

    if (getNumClients() == 0)
        stopTimer();
}

void WidgetTicker::timerCallback()
{
    bool active = false;
    inRound = true;

    // By index: a tick may add clients (they are polled in this round too).
    for (size_t i = 0; i < clients.size(); ++i)
        if (auto* client = clients[i])
            active = client->tick() || active;

    inRound = false;

    if (removedInRound)
    {
        clients.erase (std::remove (clients.begin(), clients.end(), nullptr), clients.end());
        removedInRound = false;
    }

    if (clients.empty())
        return;

    if (active)
    {
        wake();
    }
    else
    {
        quietTicks = juce::jmin (quietTicks + 1, quietTicksBeforeResting);

        if (quietTicks == quietTicksBeforeResting && getTimerInterval() != restingInterval)
            startTimer (restingInterval);
    }
}
