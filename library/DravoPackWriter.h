#pragma once

#include <juce_core/juce_core.h>

#include <functional>
#include <vector>

/**
    Builds a ".dravopack" archive: "Manifest.xml", patch documents, samples
    (scrambled by the given scrambler, which the pack tool sets to the
    transform that the sample loader undoes) and cassette artwork, under
    the folder prefixes of the chosen format version (2: "Content/Patches/",
    "Content/Samples/", "Content/Artwork/"; otherwise "Patches/", "Samples/",
    "Artwork/").

    The pack-writing tool and the tests' fixture packs use it. The plug-in
    itself never writes packs.

    Thread contract: one writer per thread; allocates and does file I/O.
*/
class DravoPackWriter
{
public:
    enum class Compression
    {
        stored,
        deflated
    };

    struct Manifest
    {
        juce::String name, version, developer, url;
    };

    /** Scrambles a sample's bytes in place before they are stored. */
    using SampleScrambler = std::function<void (void* data, size_t numBytes)>;

    DravoPackWriter (int formatVersion, SampleScrambler scrambler);

    /** Adds "Manifest.xml" with this writer's format version and the non-empty
        fields; an edition other than 0 is written as "edition". */
    void addManifest (const Manifest& manifest, int edition = 0);

    /** relativePath lies below the patch folder and ends with ".dravo", e.g. "Bass/Deep.dravo". */
    void addPatch (const juce::String& relativePath, const juce::MemoryBlock& document);

    /** relativePath lies below the sample folder, e.g. "Drums/Kick.wav"; stored scrambled. */
    void addSample (const juce::String& relativePath, const juce::MemoryBlock& audioFileBytes);

    /** A PNG image stored under the artwork folder. */
    void addArtwork (const juce::String& fileName, const juce::MemoryBlock& pngBytes);

    /** An entry with exactly this name and these bytes. */
    void addEntry (const juce::String& entryName, const juce::MemoryBlock& data, Compression compression);

    /** Writes the archive through a temporary file that then replaces packFile. */
    juce::Result writeTo (const juce::File& packFile) const;

    /** Makes a pack from a folder holding "Patches", "Samples" and "Artwork" subfolders:
        every ".dravo" file below Patches, every file with an extension below Samples and
        every ".png" file below Artwork. Hidden files are left out.
    */
    static juce::Result writeFromFolder (const juce::File& sourceFolder,
                                         const Manifest& manifest,
                                         int formatVersion,
                                         SampleScrambler scrambler,
                                         const juce::File& packFile);

private:
    struct Entry
    {
        juce::String name;
        juce::MemoryBlock data;
        Compression compression;
    };

    juce::String prefixFor (const juce::String& folderName) const;

    int formatVersion;
    SampleScrambler scrambleSample;
    std::vector<Entry> entries;
};
