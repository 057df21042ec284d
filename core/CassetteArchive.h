#pragma once

#include "LoadResult.h"

#include <juce_core/juce_core.h>

#include <array>
#include <optional>

class VornakiteAudioProcessor;

/** Cassette files: zip archives holding the patch document ("Patch.dravo"),
    the samples the patch uses (under "Samples/") and its artwork image.

    Loading reads the archive through the bounded pack reader and hands the
    patch document to the processor's patch loader; saving writes the current
    patch, its samples and its artwork into a new archive and then points the
    patch's samples at that archive.

    Thread contract: message thread only (it reads and changes the live state
    tree and the tracks through the processor's public operations).
*/
class CassetteArchive
{
public:
    explicit CassetteArchive (VornakiteAudioProcessor& owner);

    struct PatchEntry
    {
        int index = -1; // the patch document's entry, -1 unless count is 1
        int count = 0;  // how many entries end with ".dravo"
    };

    static PatchEntry findPatchEntry (const juce::ZipFile& archive);

    /** The time as a zip entry stores it: local time, even seconds up to 58. */
    static juce::Time toZipTimestamp (juce::Time time);

    LoadResult load (const juce::File& file, std::optional<juce::String> name);

    /** Writes the cassette, then makes it the current patch's location. */
    bool save (const juce::File& file);

    /** Writes the cassette only; false when a sample cannot be stored. An
        artwork picture that cannot be read, or is no PNG or JPEG within
        OutsideImage::stored, stays out: the cassette gets the first built-in
        artwork and the log one line saying why. A cassette written into the
        cassettes folder makes that folder when it is missing. */
    bool write (const juce::File& file);

    void rebaseSampleLocations (const juce::File& cassette, const juce::String& name);
    juce::File getLastFolder() const { return lastFolder; }

    /** Why the last cassette written went without its picture ("the picture
        \"Art.png\" cannot be read"); empty when it kept it or had none. */
    juce::String getArtworkLeftOut() const { return lastArtworkLeftOut; }

private:
    /** The entry name inside "Samples/" of each track's sample (empty for a
        track that stores none). One source used by several tracks under one
        name shares its entry; a different sample whose name is taken gets the
        next free one ("Tone 2.wav"). */
    std::array<juce::String, 4> getSampleNames() const;

    VornakiteAudioProcessor& processor;
    juce::File lastFolder;
    juce::String lastArtworkLeftOut;

    JUCE_DECLARE_NON_COPYABLE (CassetteArchive)
};
