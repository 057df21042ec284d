#pragma once

#include <juce_data_structures/juce_data_structures.h>

/*  The passes that bring a loaded state or patch tree into the current form
    before it is merged into the live state. Each pass works on the loaded
    tree only (never with undo) and is a small named step; the migration
    passes (auto faders, routing) are safe to run twice.

    Thread contract: works on a tree that no other thread sees; call on the
    thread that loads the state.
*/
namespace StateMigration
{
    inline constexpr int currentVersion = 2;

    /** What a state is loaded as: a host's saved state, or a patch the user opens. */
    enum LoadKind : int
    {
        hostStateLoad = 0,
        patchLoad = 1
    };

    /** Appends a "PARAM" child with this id and value when no child of the root has that id. */
    void addParameterIfMissing (juce::ValueTree& root, const juce::String& id, float value);

    /** "auto_fader_1" to "auto_fader_4" at 0 where missing. */
    void addMissingAutoFaders (juce::ValueTree& root);

    /** Whether any child's id is "output_bus_" or "output_mode_" with 1 to 7. */
    bool hasRoutingParameters (const juce::ValueTree& root);

    /** Removes every child whose id starts with "output_bus_" or "output_mode_". */
    void removeRoutingParameters (juce::ValueTree& root);

    /** "output_bus_K" = K and "output_mode_K" = 1 (stereo) for K = 1 to 7 where missing. */
    void addMissingRouting (juce::ValueTree& root);

    /** The version-1 migration: a patch never carries routing, a host state always does. */
    void migrate (juce::ValueTree& root, int loadKind);

    /** "stateFormatVersion" := 2; "tapeLengthMode" := 0 where absent; "Name" := name when given. */
    void finishRootProperties (juce::ValueTree& root, const juce::String& name);

    /** For a cassette (locationBase ending in ".cassette"): an "Artwork" location inside
        the cassette is re-based onto the cassette's path. */
    void rebaseCassetteArtwork (juce::ValueTree& root, const juce::String& locationBase);

    /** Per track "Sample" node: default fades and curves where absent, an empty file
        location cleared, and patch-scheme locations re-based onto locationBase. */
    void normaliseSampleNodes (juce::ValueTree& root, const juce::String& locationBase);

    /** The "Sample" node of a track number (first "Track" with that "number" under "Tracks"). */
    juce::ValueTree findSampleNode (const juce::ValueTree& root, int track);
} // namespace StateMigration
