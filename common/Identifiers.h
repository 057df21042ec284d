#pragma once

#include <juce_data_structures/juce_data_structures.h>

/*  Every ValueTree node type and property name the program uses, named once.

    The C++ name of each identifier is its text, so code reads like the stored
    XML. Keep each group sorted; add new groups for new areas rather than
    scattering names through the source files.

    Thread contract: read-only after static initialisation; safe on any thread.
*/
namespace IDs
{
    // Plug-in state: the root node and its patch properties.
    inline const juce::Identifier Name{"Name"};
    inline const juce::Identifier PatchLocationBase{"PatchLocationBase"};
    inline const juce::Identifier PatchLocationPath{"PatchLocationPath"};
    inline const juce::Identifier PatchLocationType{"PatchLocationType"};
    inline const juce::Identifier stateFormatVersion{"stateFormatVersion"};
    inline const juce::Identifier tapeLengthMode{"tapeLengthMode"};
    inline const juce::Identifier Vornakite{"Vornakite"};

    // Parameter entries, as the parameter tree writes them.
    inline const juce::Identifier id{"id"};
    inline const juce::Identifier PARAM{"PARAM"};
    inline const juce::Identifier value{"value"};

    // The host's copy of the instance's switches outside the parameter tree
    // (transport triggers, locator jumps, arming): an attribute per switch that is on.
    inline const juce::Identifier HostSwitches{"HostSwitches"};

    // Tracks and their clips.
    inline const juce::Identifier displayNameOverride{"displayNameOverride"};
    inline const juce::Identifier end{"end"};
    inline const juce::Identifier fadeIn{"fadeIn"};
    inline const juce::Identifier fadeInCurve{"fadeInCurve"};
    inline const juce::Identifier fadeOut{"fadeOut"};
    inline const juce::Identifier fadeOutCurve{"fadeOutCurve"};
    inline const juce::Identifier location{"location"};
    inline const juce::Identifier number{"number"};
    inline const juce::Identifier offset{"offset"};
    inline const juce::Identifier pitch{"pitch"};
    inline const juce::Identifier reversed{"reversed"};
    inline const juce::Identifier Sample{"Sample"};
    inline const juce::Identifier sourceLoopEnd{"sourceLoopEnd"};
    inline const juce::Identifier sourceLoopStart{"sourceLoopStart"};
    inline const juce::Identifier start{"start"};
    inline const juce::Identifier Track{"Track"};
    inline const juce::Identifier Tracks{"Tracks"};

    // Cassette artwork (its "location" property is shared with the clips above).
    inline const juce::Identifier Artwork{"Artwork"};

    // Pack and patch trees ("id" and "Sample" are shared with the groups above).
    inline const juce::Identifier entry{"entry"};
    inline const juce::Identifier filename{"filename"};
    inline const juce::Identifier Folder{"Folder"};
    inline const juce::Identifier folderName{"folderName"};
    inline const juce::Identifier formatVersion{"formatVersion"};
    inline const juce::Identifier isFormatSupported{"isFormatSupported"};
    inline const juce::Identifier name{"name"};
    inline const juce::Identifier packID{"packID"};
    inline const juce::Identifier Patch{"Patch"};
    inline const juce::Identifier Patches{"Patches"};
    inline const juce::Identifier path{"path"};
    inline const juce::Identifier Samples{"Samples"};

    // MIDI mappings ("number" is shared with the tracks above).
    inline const juce::Identifier channel{"channel"};
    inline const juce::Identifier Map{"Map"};
    inline const juce::Identifier MidiMappings{"MidiMappings"};
    inline const juce::Identifier parameterID{"parameterID"};
    inline const juce::Identifier sourceType{"sourceType"};

    // A pack's manifest ("formatVersion" and "name" are shared with the pack trees above).
    inline const juce::Identifier developer{"developer"};
    inline const juce::Identifier DravoPack{"DravoPack"};
    inline const juce::Identifier edition{"edition"};
    inline const juce::Identifier url{"url"};
    inline const juce::Identifier version{"version"};
} // namespace IDs

/*  The keys of the preferences file (a properties file), named once. Names
    ending in "Prefix" are completed with a number in decimal: inputPrefix + "2"
    is track 2's record input, outputBusPrefix + "1" the bus of the first
    logical output (1-7).
*/
namespace PreferenceKeys
{
    inline const juce::String circularMode{"circular_mode"};
    inline const juce::String inputModePrefix{"input_mode_"}; // + track
    inline const juce::String inputPrefix{"input_"};          // + track
    inline const juce::String monitorSwitchingMode{"monitor_switching_mode"};
    inline const juce::String monitorTapeMode{"monitor_tape_mode"};
    inline const juce::String openGLMode{"opengl_mode"};
    inline const juce::String outputBusPrefix{"output_bus_"};   // + logical output
    inline const juce::String outputModePrefix{"output_mode_"}; // + logical output
    inline const juce::String path{"path"};                     // the pack search path
    inline const juce::String scale{"scale"};
    inline const juce::String snap{"snap"};
    inline const juce::String tooltips{"tooltips"};
} // namespace PreferenceKeys

/*  Where a pack keeps its parts: the manifest at the top, the content folders
    below "Content/" from format 2 on (at the top before).
*/
namespace PackLayout
{
    inline const juce::String artworkFolder{"Artwork"};
    inline const juce::String contentFolder{"Content/"}; // format 2 and later
    inline const juce::String manifestFileName{"Manifest.xml"};
    inline const juce::String patchesFolder{"Patches"};
    inline const juce::String samplesFolder{"Samples"};
} // namespace PackLayout

/*  The keys of the pack catalogue (JSON): a "packs" array of items. */
namespace CatalogueKeys
{
    inline constexpr const char* description = "description";
    inline constexpr const char* developer = "developer";
    inline constexpr const char* displayName = "displayName";
    inline constexpr const char* downloadUrl = "downloadUrl";
    inline constexpr const char* fileName = "fileName";
    inline constexpr const char* formatVersion = "formatVersion";
    inline constexpr const char* id = "id";
    inline constexpr const char* packID = "packID";
    inline constexpr const char* packs = "packs";
    inline constexpr const char* requiresLogin = "requiresLogin";
    inline constexpr const char* requiresPurchase = "requiresPurchase";
    inline constexpr const char* sizeBytes = "sizeBytes";
    inline constexpr const char* version = "version";
    inline constexpr const char* websiteUrl = "websiteUrl";
} // namespace CatalogueKeys
