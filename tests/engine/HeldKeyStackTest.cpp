/*
 * Checks HeldKeyStack, which tracks held MIDI keys in press order. setKey presses with a positive
 * velocity and releases with zero or less, size counts the held keys, and getCurrentNote gives the
 * most recently pressed key still held, or the last key pressed once none are held, starting at 0.
 * The cases cover releasing from the middle, pressing again, releasing keys not held, notes
 * outside 0 to 127, all 128 keys at once and clear.
 */
#include "engine/HeldKeyStack.h"

#include <gtest/gtest.h>

TEST (HeldKeyStack, CurrentNoteFollowsLastPressedHeldKey)
{
    HeldKeyStack keys;
    EXPECT_EQ (keys.getCurrentNote(), 0);

    keys.setKey (60, 100);
    keys.setKey (64, 100);
    keys.setKey (67, 100);
    EXPECT_EQ (keys.size(), 3);
    EXPECT_EQ (keys.getCurrentNote(), 67);

    // Releasing the newest key falls back to the one pressed before it.
    keys.setKey (67, 0);
    EXPECT_EQ (keys.getCurrentNote(), 64);

    keys.setKey (64, 0);
    keys.setKey (60, 0);
    EXPECT_EQ (keys.size(), 0);
    EXPECT_EQ (keys.getCurrentNote(), 67) << "the last pressed key once all are released";
}

TEST (HeldKeyStack, ReleasingAMiddleKeyKeepsTheOrder)
{
    HeldKeyStack keys;

    for (int note : {50, 52, 54, 56})
        keys.setKey (note, 90);

    // Releasing 52 from the middle leaves 50, 54 and 56 in their original order.
    keys.setKey (52, 0);
    EXPECT_EQ (keys.size(), 3);
    keys.setKey (56, 0);
    EXPECT_EQ (keys.getCurrentNote(), 54);
    keys.setKey (54, 0);
    EXPECT_EQ (keys.getCurrentNote(), 50);
}

TEST (HeldKeyStack, RepressingAHeldKeyOnlyMakesItTheLastNote)
{
    HeldKeyStack keys;
    keys.setKey (60, 100);
    keys.setKey (64, 100);
    // A second press of the held 60 neither adds an entry nor moves it to the end.
    keys.setKey (60, 80);

    EXPECT_EQ (keys.size(), 2);
    EXPECT_EQ (keys.getCurrentNote(), 64) << "the order is unchanged";

    keys.setKey (64, 0);
    EXPECT_EQ (keys.getCurrentNote(), 60);
}

TEST (HeldKeyStack, ReleaseOfAKeyNotHeldChangesNothing)
{
    HeldKeyStack keys;
    keys.setKey (72, 0);
    // A negative velocity counts as a release.
    keys.setKey (72, -5);
    EXPECT_EQ (keys.size(), 0);
    EXPECT_EQ (keys.getCurrentNote(), 0);

    keys.setKey (60, 100);
    keys.setKey (61, 0);
    // Releasing a key that is already up changes nothing.
    keys.setKey (61, 0);
    EXPECT_EQ (keys.size(), 1);
    EXPECT_EQ (keys.getCurrentNote(), 60);

    keys.setKey (60, 0);
    keys.setKey (60, 0);
    EXPECT_EQ (keys.size(), 0);
}

TEST (HeldKeyStack, NotesOutsideTheMidiRangeAreIgnored)
{
    HeldKeyStack keys;

    // Notes below 0 or above 127 are neither pressed nor released.
    for (int note : {-1, 128, 1000, -1000})
    {
        keys.setKey (note, 100);
        keys.setKey (note, 0);
    }

    EXPECT_EQ (keys.size(), 0);
    EXPECT_EQ (keys.getCurrentNote(), 0);
}

TEST (HeldKeyStack, AtMost128KeysAreHeld)
{
    HeldKeyStack keys;

    for (int note = 0; note < 128; ++note)
        keys.setKey (note, 100);

    EXPECT_EQ (keys.size(), 128);
    EXPECT_EQ (keys.getCurrentNote(), 127);

    keys.setKey (5, 0);
    EXPECT_EQ (keys.size(), 127);

    // A released key pressed again goes to the end and becomes the current note.
    keys.setKey (5, 100);
    EXPECT_EQ (keys.size(), 128);
    EXPECT_EQ (keys.getCurrentNote(), 5);
}

TEST (HeldKeyStack, ClearKeepsTheLastNote)
{
    HeldKeyStack keys;
    keys.setKey (55, 100);
    keys.setKey (57, 100);
    keys.clear();

    EXPECT_EQ (keys.size(), 0);
    // clear empties the stack but leaves the current note at 57.
    EXPECT_EQ (keys.getCurrentNote(), 57);

    keys.setKey (55, 100); // pressable again after the clear
    EXPECT_EQ (keys.size(), 1);
}
