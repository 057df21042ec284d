/*
 * Checks when Locator notifies its listeners. A jump carrying the stored position goes out on a
 * fresh press, or while the host plays with the parameter on. Each change of pressed, parameter or
 * host-playing state announces a state change once, and repeating the same state does nothing.
 * setPosition only stores the position, listeners are held once and may remove themselves inside a
 * callback, and a restored parameter state waits for the host's next start before jumping.
 */
#include "engine/Locator.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
    struct RecordingListener : Locator::Listener
    {
        std::vector<float> jumps;
        int stateChanges = 0;

        void locatorTriggered (float position) override { jumps.push_back (position); }
        void locatorStateChanged() override { ++stateChanges; }
    };
} // namespace

TEST (Locator, PressJumpsOnceAndReleaseOnlyAnnouncesState)
{
    Locator locator;
    RecordingListener listener;
    locator.addListener (&listener);
    locator.setPosition (12.5f);

    locator.setPressed (true);
    // A repeated press while already pressed neither jumps nor announces again.
    locator.setPressed (true);
    EXPECT_EQ (listener.jumps, std::vector<float>{12.5f});
    EXPECT_EQ (listener.stateChanges, 1);
    EXPECT_TRUE (locator.isLit());

    locator.setPressed (false);
    EXPECT_EQ (listener.jumps.size(), 1u);
    EXPECT_EQ (listener.stateChanges, 2);
    EXPECT_FALSE (locator.isLit());

    locator.removeListener (&listener);
}

TEST (Locator, ParameterJumpsOnlyWhileTheHostPlays)
{
    Locator locator;
    RecordingListener listener;
    locator.addListener (&listener);
    locator.setPosition (3.0f);

    // With the host stopped the change is announced, but there is no jump and the button stays
    // unlit.
    locator.setParameterState (true);
    EXPECT_TRUE (listener.jumps.empty()) << "host stopped";
    EXPECT_EQ (listener.stateChanges, 1);
    EXPECT_FALSE (locator.isLit());

    locator.setHostPlaying (true);
    EXPECT_EQ (listener.jumps, std::vector<float>{3.0f}) << "host starts with the parameter on";
    EXPECT_TRUE (locator.isLit());

    // Off then on during playback gives two state changes and a second jump.
    locator.setParameterState (false);
    locator.setParameterState (true);
    EXPECT_EQ (listener.jumps.size(), 2u) << "turned on during playback";

    locator.setHostPlaying (true);
    EXPECT_EQ (listener.jumps.size(), 2u) << "unchanged host state does nothing";

    locator.setHostPlaying (false);
    EXPECT_EQ (listener.jumps.size(), 2u);
    // Five state changes: parameter on, host start, parameter off, parameter on, host stop; the
    // repeated host start added none.
    EXPECT_EQ (listener.stateChanges, 5);

    locator.removeListener (&listener);
}

TEST (Locator, SetPositionNotifiesNobodyAndRemovedListenersHearNothing)
{
    Locator locator;
    RecordingListener a, b;
    locator.addListener (&a);
    locator.addListener (&b);
    // Adding a twice keeps a single entry.
    locator.addListener (&a);

    locator.setPosition (7.0f);
    EXPECT_EQ (a.stateChanges, 0);

    locator.removeListener (&b);
    locator.setPressed (true);
    EXPECT_EQ (a.jumps.size(), 1u) << "added once";
    EXPECT_TRUE (b.jumps.empty());

    locator.removeListener (&a);
}

TEST (Locator, ListenerMayRemoveItselfInsideItsCallback)
{
    struct SelfRemoving : Locator::Listener
    {
        Locator* owner = nullptr;
        int calls = 0;

        void locatorTriggered (float) override
        {
            ++calls;
            // Removing itself during its own callback must not disturb the notification in
            // progress.
            owner->removeListener (this);
        }
    };

    Locator locator;
    SelfRemoving listener;
    listener.owner = &locator;
    locator.addListener (&listener);

    locator.setPressed (true);
    locator.setPressed (false);
    locator.setPressed (true);
    // The second press finds no listener, so only the first jump is counted.
    EXPECT_EQ (listener.calls, 1);
}

TEST (Locator, RestoredParameterStateJumpsOnlyWhenTheHostNextStarts)
{
    Locator locator;
    RecordingListener listener;
    locator.addListener (&listener);
    locator.setPosition (7.0f);
    locator.setHostPlaying (true);

    // Restoring during playback announces the state but does not jump; the jump waits for the next
    // stop and start.
    locator.restoreParameterState (true);
    EXPECT_TRUE (listener.jumps.empty()) << "restored during playback";
    // One state change from the host start and one from the restore.
    EXPECT_EQ (listener.stateChanges, 2);
    EXPECT_TRUE (locator.isParameterOn());

    locator.restoreParameterState (true);
    EXPECT_EQ (listener.stateChanges, 2) << "unchanged";

    locator.setHostPlaying (false);
    locator.setHostPlaying (true);
    EXPECT_EQ (listener.jumps, std::vector<float>{7.0f});

    locator.removeListener (&listener);
}
