#pragma once

#include "DravoPackInfo.h"

#include <juce_data_structures/juce_data_structures.h>

#include <map>
#include <memory>

class PackArchiveReader;

/**
    One opened sample pack: a ".dravopack" zip archive with a manifest, patch
    documents, scrambled samples and cassette artwork.

    parse() reads the manifest and builds two trees from the entry names: a
    "Patches" tree of "Folder" and "Patch" nodes and a "Samples" tree of
    "Folder" and "Sample" nodes, each node carrying its archive entry index.
    Format version 2 keeps its content under "Content/Patches/",
    "Content/Samples/" and "Content/Artwork/", every other version under
    "Patches/", "Samples/" and "Artwork/".

    A pack is untrusted input. An archive that cannot be opened makes the pack
    invalid, so that it never shadows a good copy of the same pack. Entries
    are read whole through bounded reads (see getEntryLimit), and entry names
    are only used as names inside the pack's own trees: nothing is ever
    written to disk. Entries whose names are not safe relative paths are
    left out and logged (see PackArchiveReader); entry indices count the
    entries listed. Of two entries of one name the first counts for the
    manifest, patches and samples (the later one is left out and logged); an
    artwork entry replaces an earlier one of the same file name. Folders are found
    through a map per folder while parsing, so a parse is linear in its entries
    and folders.

    Thread contract: parse() and readManifest() run once on the registry's
    scanner thread before the pack is shared. After that the pack is never
    changed, so lookups and stream creation are safe on any thread without a
    lock. Every stream opens the archive anew and owns its bytes, so it is
    independent of the pack and of other streams. All of it allocates and does
    file I/O: never call it on the audio thread.
*/
class DravoPack
{
public:
    enum class EntryKind
    {
        manifest,
        patch,
        sample,
        artwork
    };

    /** The largest entry of each kind that is read; bigger entries give no stream. */
    static juce::int64 getEntryLimit (EntryKind kind) noexcept;

    DravoPack() = default;

    /** Starts from a description whose availability, inDownloadFolder and fileExists are already set. */
    explicit DravoPack (DravoPackInfo listedInfo);

    /** Fills the pack from its archive file. */
    void parse (const juce::File& packFile);

    /** Reads the manifest entry into the info; does nothing for an entry that cannot be read. */
    void readManifest (int entryIndex);

    const DravoPackInfo& getInfo() const noexcept { return info; }
    const juce::ValueTree& getPatches() const noexcept { return patches; }
    const juce::ValueTree& getSamples() const noexcept { return samples; }
    const std::map<juce::String, int>& getArtwork() const noexcept { return artwork; }

    /** The "Patch" node for a patch path, or an invalid tree. */
    juce::ValueTree findPatch (const juce::String& path) const;

    /** The "Sample" node for a sample path, or an invalid tree. */
    juce::ValueTree findSample (const juce::String& path) const;

    std::unique_ptr<juce::InputStream> createPatchStream (const juce::String& path) const;
    std::unique_ptr<juce::InputStream> createSampleStream (const juce::String& path) const;
    std::unique_ptr<juce::InputStream> createArtworkStream (const juce::String& fileName) const;

    /** The uncompressed bytes of one entry, limited as for the given kind; null when the
        index is out of range or the entry cannot be read within the limit.
    */
    std::unique_ptr<juce::InputStream> createEntryStream (int entryIndex,
                                                          EntryKind kind = EntryKind::sample) const;

private:
    struct FolderIndex;

    void readManifest (PackArchiveReader& archive, int entryIndex);
    void addContentEntry (const juce::String& entryName, int entryIndex, FolderIndex& patchFolders, FolderIndex& sampleFolders);
    bool isArtworkEntry (const juce::String& entryName) const;
    std::unique_ptr<juce::InputStream> createNodeStream (const juce::ValueTree& node, EntryKind kind) const;

    DravoPackInfo info;
    juce::ValueTree patches, samples;
    std::map<juce::String, int> artwork;
    int numEntries = 0;
    juce::String patchPrefix, samplePrefix, artworkPrefix;
};

/** The first node below root (children first, then each child's subtree in order) whose
    property equals value exactly; root itself is never matched. Invalid tree when none.
*/
juce::ValueTree findNodeWithProperty (const juce::ValueTree& root,
                                      const juce::Identifier& property,
                                      const juce::String& value);
