#pragma once

#include "common/PulseTimer.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <vector>

/** One message-thread timer for the many small widgets of every open editor
    (knobs, buttons, faders, transport keys): each registers as a Client and
    is polled once per tick for what changed since the last one (a value the
    audio thread stored, a frame to show, a bubble to take away).

    The ticker runs at activeInterval while any client reports activity and
    for about a second after; then it rests at restingInterval, the pace of
    the meters and reels at rest. A change made on the message thread (a
    press, a drag, an undo) wakes it at once; one stored from the audio
    thread is seen at the next tick, within restingInterval at worst. With no
    client left the timer stops.

    One ticker serves the whole process (a juce::SharedResourcePointer held
    by every client), so any number of open editors costs one timer.

    Thread contract: message thread only, except where a Client method says
    otherwise.
*/
class WidgetTicker : private PulseTimer
{
public:
    static constexpr int activeInterval = 30;
    static constexpr int restingInterval = 100;
    static constexpr int quietTicksBeforeResting = 1000 / activeInterval;

    /** A widget the ticker polls. It registers when constructed and leaves
        when destroyed (both on the message thread). */
    class Client
    {
    public:
        /** One poll: acts on what changed and returns true when it changed
            what it shows or still needs the active pace (a bubble open, a
            press held). Message thread. */
        virtual bool tick() = 0;

        /** Leaves or rejoins the ticker's rounds; a test that plays the
            ticks itself takes the widget out. Message thread. */
        void setTicking (bool shouldTick);
        bool isTicking() const noexcept { return ticking; }

        /** The shared ticker's pace now, in ms (0 when stopped). */
        int getTickerInterval() const { return ticker->getTimerInterval(); }

    protected:
        Client();
        virtual ~Client();

        /** Back to the active pace now. Message thread. */
        void wakeTicker() { ticker->wake(); }

        /** wakeTicker when called on the message thread; on any other
            thread it does nothing, and on the audio thread it takes no lock
            (see MessageThread::isCurrent): the next tick sees the change. */
        void wakeTickerIfOnMessageThread();

    private:
        juce::SharedResourcePointer<WidgetTicker> ticker;
        bool ticking = true;

        JUCE_DECLARE_NON_COPYABLE (Client)
    };

    WidgetTicker() = default;
    ~WidgetTicker() override;

    /** Back to the active pace (a no-op while already there, so calling it
        on every mouse move never delays the next tick). */
    void wake();

    int getInterval() const { return getTimerInterval(); }
    int getNumClients() const noexcept;

private:
    void add (Client* client);
    void remove (Client* client);
    void timerCallback() override;

    std::vector<Client*> clients;
    bool inRound = false;
    bool removedInRound = false;
    int quietTicks = 0;

    JUCE_DECLARE_NON_COPYABLE (WidgetTicker)
};
