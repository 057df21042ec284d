#pragma once

#include "SnapshotContext.h"

/** The tape editor's lanes on a 30 s tape loop: a drum loop past the tape
    end (tinted, wrapped to the tape start, faded, its handles shown), a
    reversed pad and a looping bass phrase; the same while a track loads;
    and a take being recorded on track 4. */
std::unique_ptr<juce::Component> makeLanesState (SnapshotContext& context);
std::unique_ptr<juce::Component> makeLanesLoadingState (SnapshotContext& context);
std::unique_ptr<juce::Component> makeLanesRecordingState (SnapshotContext& context);
