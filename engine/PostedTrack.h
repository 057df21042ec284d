#pragma once

#include "common/CallbackGate.h"

#include <memory>

class TapeTrack;

/**
    A track as the calls it posts to the message thread (from its loader, the
    render thread and the file writer) reach it: only while it lives. The
    track closes the gate first in its destructor, which may run on a host's
    thread; a call already running on the message thread is waited for.

    Thread contract: copied on any thread; call() on the message thread.
*/
struct PostedTrack
{
    std::shared_ptr<CallbackGate> gate;
    TapeTrack* track = nullptr;

    /** Runs work (TapeTrack&) while the track lives. */
    template <typename Work>
    void call (Work&& work) const
    {
        gate->call ([&]
                    { work (*track); });
    }
};
