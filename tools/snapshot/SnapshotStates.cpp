/*
 * Holds the name-to-factory table that the snapshot tool looks states up in; each factory takes
 * the shared SnapshotContext and returns the component tree to paint. Factories not declared in
 * SnapshotContext.h come from the other two headers. std::map keeps the names sorted, so iterating
 * the table lists states in name order, not in the order written here.
 */
#include "LaneStates.h"
#include "OverlayStates.h"
#include "SnapshotContext.h"

const std::map<juce::String, SnapshotState>& getSnapshotStates()
{
    // A function-local static: built once, on the first call, and thread-safe under C++11. Keys
    // must be unique, since a repeated name would keep only its first entry.
    static const std::map<juce::String, SnapshotState> states{
        {"gallery", makeGallery},
        {"main", makeMainState},
        {"playing", makePlayingState},
        {"trimmers", makeTrimmersState},
        {"delay-off", makeDelayOffState},
        {"unsupported", makeUnsupportedState},
        {"scale-50", makeScale50State},
        {"scale-200", makeScale200State},
        {"learn-banner", makeLearnBannerState},
        {"save-page", makeSavePageState},
        {"settings-menu", makeSettingsMenuState},
        {"library", makeLibraryState},
        {"outputs", makeOutputsState},
        {"keyboard", makeKeyboardState},
        {"value-display", makeValueDisplayState},
        {"packs-installed", makePacksInstalledState},
        {"packs-downloads", makePacksDownloadsState},
        {"packs-folders", makePacksFoldersState},
        {"packs-cleanup", makePacksCleanupState},
        {"packs-link", makePacksLinkState},
        {"packs-link-failed", makePacksLinkFailedState},
        {"packs-download-failed", makePacksDownloadFailedState},
        {"find-dialog", makeFindDialogState},
        {"midi-learn", makeMidiLearnState},
        {"missing-samples", makeMissingSamplesState},
        {"save-cassette", makeSaveCassetteState},
        {"tape-editor", makeTapeEditorState},
        {"tape-editor-drag", makeTapeEditorDragState},
        {"tape-editor-zoomed", makeTapeEditorZoomedState},
        {"tape-editor-end", makeTapeEditorEndState},
        {"lanes", makeLanesState},
        {"lanes-loading", makeLanesLoadingState},
        {"lanes-recording", makeLanesRecordingState},
        {"recording-failed", makeRecordingFailedState},
        {"recording-kept", makeRecordingKeptState},
        {"recordings-brought-back", makeRecordingsBroughtBackState},
        {"recordings-waiting", makeRecordingsWaitingState},
        {"recordings-one", makeRecordingsOneState},
        {"recordings-mixed", makeRecordingsMixedState},
        {"recordings-many", makeRecordingsManyState},
        {"recordings-many-next", makeRecordingsManyNextState},
    };

    // A reference to the static, valid for the rest of the program.
    return states;
}
