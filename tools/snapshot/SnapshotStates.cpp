#include "SnapshotContext.h"

const std::map<juce::String, SnapshotState>& getSnapshotStates()
{
    static const std::map<juce::String, SnapshotState> states {
        { "gallery", makeGallery },
    };

    return states;
}
