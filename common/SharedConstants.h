#pragma once

#include "DataFolders.h"
#include "Identifiers.h"

#include <juce_core/juce_core.h>

#include <array>

/*  Names, file extensions, the delay note table and the interface colours that
    many source files agree on. The pack and patch tree identifiers live in
    Identifiers.h (IDs::Patches, IDs::Samples, IDs::Folder, IDs::Patch,
    IDs::Sample, IDs::id, IDs::folderName, IDs::name, IDs::filename, IDs::path,
    IDs::entry, IDs::packID, IDs::formatVersion, IDs::isFormatSupported).

    Colours are plain 0xAARRGGBB words so that engine code needs no graphics
    header; the editor wraps them in juce::Colour.

    Thread contract: read-only after static initialisation; safe on any thread.
*/

// Packs and patches.
inline const juce::String presetsPackName{"Dravolune Presets"};
inline const juce::String packFileExtension{".dravopack"};
inline const juce::String patchFileExtension{".dravo"};
inline const juce::String defaultPatchName{"Dravothorn"};

// Delay sync notes, indexed by the value of the synced delay time parameter.
// The triplet eighth is the single-precision value of 0.333333, not one third.
inline constexpr int numSyncNotes = 10;

inline const std::array<juce::String, numSyncNotes> syncNoteNames{
    "1/32", "1/16", "1/8T", "1/8", "3/16", "1/4", "3/8", "2/4", "3/4", "4/4"};

inline constexpr std::array<float, numSyncNotes> syncNoteBeats{
    0.125f, 0.25f, 0.333333f, 0.5f, 0.75f, 1.0f, 1.5f, 2.0f, 3.0f, 4.0f};

// The shared data folder (factory packs), with a trailing separator. A function
// rather than a constant so that tests can move it (DataFolders::ScopedOverride).
inline juce::String sharedDataFolderPath()
{
    return DataFolders::getSharedDataFolderPath();
}

// Interface colours.
inline constexpr juce::uint32 inkColour = 0xff000000;
inline constexpr juce::uint32 accentColour = 0xff64a45b;
inline constexpr juce::uint32 darkAccentColour = 0xff22361e;
inline constexpr juce::uint32 menuTextColour = 0xffcccccc;

// Level meter colours.
inline constexpr juce::uint32 meterGreenColour = 0xff64d64a;
inline constexpr juce::uint32 meterAmberColour = 0xffffb516;
inline constexpr juce::uint32 meterRedColour = 0xffff250f;
