#pragma once

#include "SnapshotContext.h"

/** The output assignment page with a conflict and its "!" held. */
std::unique_ptr<juce::Component> makeOutputsState (SnapshotContext& context);
/** The on-screen keyboard with keys down. */
std::unique_ptr<juce::Component> makeKeyboardState (SnapshotContext& context);
/** Two value bubbles stacked over the panel. */
std::unique_ptr<juce::Component> makeValueDisplayState (SnapshotContext& context);
