#pragma once

#include "core/VornakiteAudioProcessor.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <map>
#include <memory>

/** What a snapshot state renders with: a real processor (in temporary data
    folders), the archive in use and a fixed clock. */
struct SnapshotContext
{
    VornakiteAudioProcessor& processor;
    juce::File archive;
    juce::uint32 clockMilliseconds = 123456;

    /** Runs the message loop until `done` holds or the time is up. */
    std::function<bool (std::function<bool()> done, int timeoutMilliseconds)> pumpUntil;
};

/** A state builds the component tree to photograph; the tool paints it. */
using SnapshotState = std::function<std::unique_ptr<juce::Component> (SnapshotContext&)>;

/** Every state by name. Add a state by adding one entry here. */
const std::map<juce::String, SnapshotState>& getSnapshotStates();

/** The gallery: every archive image at drawn size with its name, and live
    widgets (knob, button, fader, meters, a tooltip). */
std::unique_ptr<juce::Component> makeGallery (SnapshotContext& context);

/** The editor of a fresh instance, as the host would open it. */
std::unique_ptr<juce::Component> makeMainState (SnapshotContext& context);
std::unique_ptr<juce::Component> makeTrimmersState (SnapshotContext& context);
std::unique_ptr<juce::Component> makeDelayOffState (SnapshotContext& context);
std::unique_ptr<juce::Component> makeUnsupportedState (SnapshotContext& context);
std::unique_ptr<juce::Component> makeScale50State (SnapshotContext& context);
std::unique_ptr<juce::Component> makeScale200State (SnapshotContext& context);

/** The tape editor page with samples on three tracks: the loop view, a
    locator drag with its time box, and one second around the play head. */
std::unique_ptr<juce::Component> makeTapeEditorState (SnapshotContext& context);
std::unique_ptr<juce::Component> makeTapeEditorDragState (SnapshotContext& context);
std::unique_ptr<juce::Component> makeTapeEditorZoomedState (SnapshotContext& context);
