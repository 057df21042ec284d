#pragma once

#include "core/VornakiteAudioProcessor.h"

#include <juce_audio_formats/juce_audio_formats.h>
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

/** The editor as the host opens it, after its first timers have run so that
    counters, meters and reels show their state. */
std::unique_ptr<juce::Component> openEditor (SnapshotContext& context);

class TapeEditor;

/** Writes `audio` to `file` (replacing it) as a 16-bit WAV at `sampleRate`. */
juce::File writeWavFile (const juce::File& file, const juce::AudioBuffer<float>& audio, double sampleRate);

/** The tape editor page inside `root`, or nullptr. */
TapeEditor* findTapeEditor (juce::Component& root);

/** Sets a host parameter to a plain value as the editor's widgets write it:
    the state tree's node at once. */
void setPlainParameter (SnapshotContext& context, const juce::String& id, float value);

/** Runs the message loop for `milliseconds`, so timers and posted calls run. */
void pumpFor (SnapshotContext& context, int milliseconds);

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
/** Four armed tracks whose takes failed as the tape started: the notice
    beside the transport keys while the tape goes on recording. */
std::unique_ptr<juce::Component> makeRecordingFailedState (SnapshotContext& context);
/** The notice telling two takes kept as files in the recordings folder,
    under the long paths of a musician's music folder. */
std::unique_ptr<juce::Component> makeRecordingKeptState (SnapshotContext& context);
std::unique_ptr<juce::Component> makeRecordingsBroughtBackState (SnapshotContext& context);
std::unique_ptr<juce::Component> makeRecordingsWaitingState (SnapshotContext& context);
/** The recordings notice: one recording whose host may still be running;
    one brought back and two waiting; six, more than the card holds, with
    its row that counts those below, and after that row was pressed twice. */
std::unique_ptr<juce::Component> makeRecordingsOneState (SnapshotContext& context);
std::unique_ptr<juce::Component> makeRecordingsMixedState (SnapshotContext& context);
std::unique_ptr<juce::Component> makeRecordingsManyState (SnapshotContext& context);
std::unique_ptr<juce::Component> makeRecordingsManyNextState (SnapshotContext& context);

/** Four generated samples on the tape, the tape running and the meters lit. */
std::unique_ptr<juce::Component> makePlayingState (SnapshotContext& context);
/** The menu bar: MIDI learn banner, save-page blocker, settings menu, patch library (three packs). */
std::unique_ptr<juce::Component> makeLearnBannerState (SnapshotContext& context);
std::unique_ptr<juce::Component> makeSavePageState (SnapshotContext& context);
std::unique_ptr<juce::Component> makeSettingsMenuState (SnapshotContext& context);
std::unique_ptr<juce::Component> makeLibraryState (SnapshotContext& context);
/** The sample-pack overlay in the editor: installed packs, downloads, folders, prompts. */
std::unique_ptr<juce::Component> makePacksInstalledState (SnapshotContext& context);
std::unique_ptr<juce::Component> makePacksDownloadsState (SnapshotContext& context);
std::unique_ptr<juce::Component> makePacksFoldersState (SnapshotContext& context);
std::unique_ptr<juce::Component> makePacksCleanupState (SnapshotContext& context);
std::unique_ptr<juce::Component> makePacksLinkState (SnapshotContext& context);
std::unique_ptr<juce::Component> makeMidiLearnState (SnapshotContext& context);
std::unique_ptr<juce::Component> makeMissingSamplesState (SnapshotContext& context);
std::unique_ptr<juce::Component> makeSaveCassetteState (SnapshotContext& context);
/** The file dialogs, the link question when no browser starts, a failed download. */
std::unique_ptr<juce::Component> makeFindDialogState (SnapshotContext& context);
std::unique_ptr<juce::Component> makePacksLinkFailedState (SnapshotContext& context);
std::unique_ptr<juce::Component> makePacksDownloadFailedState (SnapshotContext& context);
/** The tape editor page with samples on three tracks: the loop view, a
    locator drag with its time box, and one second around the play head. */
std::unique_ptr<juce::Component> makeTapeEditorState (SnapshotContext& context);
std::unique_ptr<juce::Component> makeTapeEditorDragState (SnapshotContext& context);
std::unique_ptr<juce::Component> makeTapeEditorZoomedState (SnapshotContext& context);
std::unique_ptr<juce::Component> makeTapeEditorEndState (SnapshotContext& context);
