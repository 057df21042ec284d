#include "SnapshotContext.h"

const std::map<juce::String, SnapshotState>& getSnapshotStates()
{
    static const std::map<juce::String, SnapshotState> states{
        {"gallery", makeGallery},
        {"main", makeMainState},
        {"trimmers", makeTrimmersState},
        {"delay-off", makeDelayOffState},
        {"unsupported", makeUnsupportedState},
        {"scale-50", makeScale50State},
        {"scale-200", makeScale200State},
        {"tape-editor", makeTapeEditorState},
        {"tape-editor-drag", makeTapeEditorDragState},
        {"tape-editor-zoomed", makeTapeEditorZoomedState},
    };

    return states;
}
