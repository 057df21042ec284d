/*
 * Turns one pack archive into two searchable trees and an artwork map, then serves entry bytes on
 * request. parse() opens the archive once and reads the manifest to learn the format version. Only
 * for a valid, supported version does it route every entry name through addContentEntry into the
 * patch tree, the sample tree (each grown through its own FolderIndex) or the artwork map. Nodes
 * keep only their entry index: findPatch and findSample search the trees by path, and
 * createEntryStream reopens the archive on each call to read one entry within its kind's limit.
 */
#include "DravoPack.h"

#include "PackArchiveReader.h"
#include "SemanticVersion.h"
#include "common/Identifiers.h"
#include "common/OutsideXml.h"
#include "common/SharedConstants.h"

#include <algorithm>
#include <unordered_map>

namespace
{
    // A manifest naming a higher version is still read, but it is marked unsupported and parse()
    // then builds no trees.
    constexpr int maxSupportedFormatVersion = 2;

    // Components at "/" and "\", a part in double quotes staying whole.
    juce::StringArray splitEntryName (const juce::String& entryName)
    {
        juce::StringArray components;
        // For example, "Samples/Kit/kick.wav" splits into "Samples", "Kit" and "kick.wav".
        components.addTokens (entryName, "/\\", "\"");
        return components;
    }

    bool hasRelativeComponent (const juce::StringArray& components)
    {
        // addContentEntry drops any name holding such a component, so a path in the trees never
        // climbs out of its folder.
        return components.contains (".") || components.contains ("..");
    }

    int countPrefixComponents (const juce::String& prefix)
    {
        // The trailing "/" is dropped first: a prefix of "Content/Patches/" counts as 2
        // components.
        return splitEntryName (prefix.dropLastCharacters (1)).size();
    }

    juce::String afterFirst (const juce::String& text, const juce::String& prefix)
    {
        const auto index = text.indexOf (prefix);
        // The text after the first occurrence, or the whole text when the prefix is absent; with
        // prefix "Patches/", "Patches/Bass/Deep" gives "Bass/Deep".
        return index < 0 ? text : text.substring (index + prefix.length());
    }
} // namespace

/** The "Folder" children of one node by name, and theirs in turn: a parse
    finds or adds each folder in constant time, however many a node holds. */
struct DravoPack::FolderIndex
{
    // The ValueTree handle shares its node with the pack's tree, so the folders appended here land
    // in the tree the pack keeps.
    explicit FolderIndex (juce::ValueTree nodeToIndex)
        : node (std::move (nodeToIndex))
    {
    }

    /** The child folder of that name, appended to the node when it has none yet. */
    FolderIndex& findOrAdd (const juce::String& folderName)
    {
        // operator[] inserts an empty pointer for an unseen name, which the next step fills; a
        // repeated name returns the same child, so each folder appears once per parent.
        auto& slot = folders[folderName];

        if (slot == nullptr)
        {
            juce::ValueTree folder (IDs::Folder);
            folder.setProperty (IDs::folderName, folderName, nullptr);
            node.appendChild (folder, nullptr);
            slot = std::make_unique<FolderIndex> (folder);
        }

        return *slot;
    }

    /** Descends through the folder components between the prefix and the file name. */
    juce::ValueTree descend (const juce::StringArray& components, int numPrefixComponents)
    {
        auto* index = this;

        // The last component is the file name and is skipped. With components "Patches", "Bass",
        // "Deep", "a" and one prefix component, this finds or adds Bass and then Deep, returning
        // Deep; an entry directly under the prefix returns the root node.
        for (int i = numPrefixComponents; i < components.size() - 1; ++i)
            index = &index->findOrAdd (components[i]);

        return index->node;
    }

    juce::ValueTree node;
    // Keyed by the exact folder name; names differing only in letter case become separate folders.
    std::unordered_map<juce::String, std::unique_ptr<FolderIndex>> folders;
};

juce::int64 DravoPack::getEntryLimit (EntryKind kind) noexcept
{
    constexpr juce::int64 mebibyte = 1024 * 1024;

    switch (kind)
    {
        case EntryKind::manifest:
            return 1 * mebibyte;
        case EntryKind::patch:
            return 8 * mebibyte;
        case EntryKind::artwork:
            return 16 * mebibyte;
        case EntryKind::sample:
            return 512 * mebibyte;
    }

    // Reached only for a value outside the four kinds.
    return 0;
}

// parse() later overwrites the file, packID and name of the listed info.
DravoPack::DravoPack (DravoPackInfo listedInfo)
    : info (std::move (listedInfo))
{
}

void DravoPack::parse (const juce::File& packFile)
{
    info.file = packFile;
    info.packID = packFile.getFileNameWithoutExtension();
    // The display name falls back to the file name until the manifest supplies one.
    info.name = info.packID;

    // The trees are rebuilt from scratch, and each root carries the pack identifier as its id.
    patches = juce::ValueTree (IDs::Patches);
    patches.setProperty (IDs::id, info.packID, nullptr);
    samples = juce::ValueTree (IDs::Samples);
    samples.setProperty (IDs::id, info.packID, nullptr);

    // An archive that cannot be opened is not a pack: marking it invalid keeps it
    // from shadowing a readable copy of the same pack in another folder.
    if (!packFile.existsAsFile())
    {
        info.valid = false;
        return;
    }

    info.fileSize = packFile.getSize();

    juce::String whyRefused;
    // On refusal, open() fills whyRefused, which is logged next.
    auto archive = PackArchiveReader::open (packFile, whyRefused);

    if (archive == nullptr)
    {
        juce::Logger::writeToLog ("Sample pack \"" + packFile.getFileName() + "\" refused: " + whyRefused + ".");
        info.valid = false;
        return;
    }

    const auto what = "Sample pack \"" + packFile.getFileName() + "\"";
    // Kept so that createEntryStream can bound indices without reopening the archive.
    numEntries = archive->getNumEntries();

    // Only the first entry with the manifest name is read. With none, the version and validity
    // fields keep whatever they held before parse.
    for (int i = 0; i < numEntries; ++i)
    {
        if (archive->getEntryName (i) == PackLayout::manifestFileName)
        {
            readManifest (*archive, i);
            break;
        }
    }

    if (info.valid)
    {
        for (auto* root : {&patches, &samples})
        {
            root->setProperty (IDs::formatVersion, info.formatVersion, nullptr);
            root->setProperty (IDs::isFormatSupported, info.formatSupported, nullptr);
        }
    }

    // Skipped entries are logged even when no trees are built.
    if (!info.valid || !info.formatSupported)
    {
        archive->logSkippedEntries (what);
        return;
    }

    // Version 2 nests the three folders under the content folder; every other version keeps them
    // at the archive root.
    const auto contentFolder = info.formatVersion == 2 ? PackLayout::contentFolder : juce::String();
    patchPrefix = contentFolder + PackLayout::patchesFolder + "/";
    samplePrefix = contentFolder + PackLayout::samplesFolder + "/";
    artworkPrefix = contentFolder + PackLayout::artworkFolder + "/";

    // The indices live only for this parse; the folder nodes they add stay in the trees.
    FolderIndex patchFolders (patches), sampleFolders (samples);

    // Of two entries of one name the first counts (the manifest, a patch, a
    // sample), except for artwork, where the later one replaces the earlier.
    const auto usesEveryEntryOfItsName = [this, &archive] (int index)
    { return isArtworkEntry (archive->getEntryName (index)); };

    // A repeated name is added only once for patches and samples, while repeated artwork passes
    // each time, so the last one wins in the map.
    for (int i = 0; i < numEntries; ++i)
        if (!archive->repeatsEarlierName (i) || usesEveryEntryOfItsName (i))
            addContentEntry (archive->getEntryName (i), i, patchFolders, sampleFolders);

    // Only the repeats that were dropped, the non-artwork ones, are logged as skipped.
    archive->logSkippedEntries (what, archive->getRepeatedEntries ([&] (int index)
                                                                   { return !usesEveryEntryOfItsName (index); }));
}

bool DravoPack::isArtworkEntry (const juce::String& entryName) const
{
    // The prefix test is case-sensitive, the ".png" test is not.
    return entryName.startsWith (artworkPrefix) && entryName.endsWithIgnoreCase (".png");
}

void DravoPack::addContentEntry (const juce::String& entryName, int entryIndex, FolderIndex& patchFolders, FolderIndex& sampleFolders)
{
    const auto components = splitEntryName (entryName);

    // Such names are left out silently here.
    if (components.isEmpty() || hasRelativeComponent (components))
        return;

    if (entryName.startsWith (patchPrefix) && entryName.endsWith (patchFileExtension))
    {
        const auto fileName = components[components.size() - 1];
        auto path = afterFirst (components.joinIntoString ("/"), patchPrefix);
        path = path.substring (0, path.lastIndexOfIgnoreCase (patchFileExtension));

        juce::ValueTree patch (IDs::Patch);
        // The name drops everything from the file name's last dot.
        patch.setProperty (IDs::name, fileName.upToLastOccurrenceOf (".", false, false), nullptr);
        patch.setProperty (IDs::filename, fileName, nullptr);
        patch.setProperty (IDs::path, path, nullptr);
        // createNodeStream reads this index back, and a missing one becomes -1.
        patch.setProperty (IDs::entry, entryIndex, nullptr);
        patch.setProperty (IDs::packID, info.packID, nullptr);
        patchFolders.descend (components, countPrefixComponents (patchPrefix)).appendChild (patch, nullptr);
        return;
    }

    // A sample's first dot must come after the prefix; folder entries end in "/" and are
    // never samples, even when a folder name holds a dot.
    if (entryName.startsWith (samplePrefix) && entryName.indexOfChar ('.') > samplePrefix.length() && !entryName.endsWithChar ('/') && !entryName.endsWithChar ('\\'))
    {
        // The stem replaces the last component so that the path loses the extension: with prefix
        // "Samples/", "Samples/Kit/kick.wav" gets the path "Kit/kick".
        auto stemmed = components;
        const auto stem = stemmed[stemmed.size() - 1].upToLastOccurrenceOf (".", false, false);
        stemmed.set (stemmed.size() - 1, stem);

        juce::ValueTree sample (IDs::Sample);
        sample.setProperty (IDs::filename, stem, nullptr);
        sample.setProperty (IDs::name, stem, nullptr);
        sample.setProperty (IDs::path, afterFirst (stemmed.joinIntoString ("/"), samplePrefix), nullptr);
        sample.setProperty (IDs::entry, entryIndex, nullptr);
        sample.setProperty (IDs::packID, info.packID, nullptr);
        // The original components serve here, since descend ignores the last one anyway.
        sampleFolders.descend (components, countPrefixComponents (samplePrefix)).appendChild (sample, nullptr);
        return;
    }

    // A later entry of the same file name replaces an earlier one.
    if (isArtworkEntry (entryName))
        artwork[entryName.fromLastOccurrenceOf ("/", false, false)] = entryIndex;
}

// Reopens the archive from the stored file; a file that cannot be opened leaves the info
// untouched.
void DravoPack::readManifest (int entryIndex)
{
    if (entryIndex < 0)
        return;

    if (auto archive = PackArchiveReader::open (info.file))
        readManifest (*archive, entryIndex);
}

void DravoPack::readManifest (PackArchiveReader& archive, int entryIndex)
{
    if (entryIndex < 0)
        return;

    // A null result (unreadable, or over the manifest limit) leaves the info untouched.
    const auto data = archive.readEntry (entryIndex, getEntryLimit (EntryKind::manifest));

    if (data == nullptr)
        return;

    // The text ends at its first zero byte and must be valid UTF-8.
    const auto* text = static_cast<const char*> (data->getData());
    // Without a zero byte, the whole entry is the text.
    const auto length = (int) (std::find (text, text + data->getSize(), '\0') - text);

    // A manifest is two levels deep: one element with attributes.
    const auto xml = OutsideXml::parse (text, (size_t) length, {data->getSize(), 8, 1000});

    if (xml == nullptr)
        return;

    const auto manifest = juce::ValueTree::fromXml (*xml);

    // A root of any other type leaves the info untouched.
    if (!manifest.hasType (IDs::DravoPack))
        return;

    // Without the attribute the version is 1.
    info.formatVersion = (int) manifest.getProperty (IDs::formatVersion, 1);
    // Versions of zero or below also count as supported, yet findPatch and findSample answer only
    // for versions 1 and 2.
    info.formatSupported = info.formatVersion <= maxSupportedFormatVersion;

    if (const auto name = manifest.getProperty (IDs::name).toString().trim(); name.isNotEmpty())
        info.name = name;

    // A text that is not a number gives edition 0.
    info.edition = manifest.getProperty (IDs::edition).toString().trim().getIntValue();

    // The version is optional, but a version that is present and malformed invalidates the pack
    // and stops reading before developer and url; the name and edition already read are kept.
    if (manifest.hasProperty (IDs::version))
    {
        const auto version = manifest.getProperty (IDs::version).toString().trim();

        if (!isValidVersion (version))
        {
            info.valid = false;
            return;
        }

        info.version = version;
    }

    if (const auto developer = manifest.getProperty (IDs::developer).toString().trim(); developer.isNotEmpty())
        info.developer = developer;

    // A URL that is not well formed is ignored, and the previous one is kept.
    if (const auto urlText = manifest.getProperty (IDs::url).toString().trim(); urlText.isNotEmpty())
        if (const juce::URL url (urlText); url.isWellFormed())
            info.url = url;
}

juce::ValueTree DravoPack::findPatch (const juce::String& path) const
{
    // Version 1 falls back to matching only the last path component against patch names.
    // "Bass/Deep" with no such path finds the first patch named "Deep" anywhere.
    if (info.formatVersion == 1)
    {
        if (auto node = findNodeWithProperty (patches, IDs::path, path); node.isValid())
            return node;

        return findNodeWithProperty (patches, IDs::name, path.fromLastOccurrenceOf ("/", false, false));
    }

    if (info.formatVersion == 2)
        return findNodeWithProperty (patches, IDs::path, path);

    return {};
}

juce::ValueTree DravoPack::findSample (const juce::String& path) const
{
    if (info.formatVersion == 1)
    {
        // "Kit/kick.wav" looks up the filename "kick", whatever folder it lies in.
        auto fileName = path.fromLastOccurrenceOf ("/", false, false);

        if (fileName.endsWithIgnoreCase (".wav"))
            fileName = fileName.dropLastCharacters (4);

        return findNodeWithProperty (samples, IDs::filename, fileName);
    }

    if (info.formatVersion == 2)
        return findNodeWithProperty (samples, IDs::path, path);

    return {};
}

std::unique_ptr<juce::InputStream> DravoPack::createNodeStream (const juce::ValueTree& node, EntryKind kind) const
{
    // An invalid node, or one without an entry, gives -1 and so no stream.
    return createEntryStream ((int) node.getProperty (IDs::entry, -1), kind);
}

std::unique_ptr<juce::InputStream> DravoPack::createPatchStream (const juce::String& path) const
{
    return createNodeStream (findPatch (path), EntryKind::patch);
}

std::unique_ptr<juce::InputStream> DravoPack::createSampleStream (const juce::String& path) const
{
    return createNodeStream (findSample (path), EntryKind::sample);
}

std::unique_ptr<juce::InputStream> DravoPack::createArtworkStream (const juce::String& fileName) const
{
    // Looked up by bare file name, since the map drops folders.
    const auto found = artwork.find (fileName);

    if (found == artwork.end())
        return nullptr;

    return createEntryStream (found->second, EntryKind::artwork);
}

std::unique_ptr<juce::InputStream> DravoPack::createEntryStream (int entryIndex, EntryKind kind) const
{
    // numEntries is 0 before a parse, so every index is refused then.
    if (entryIndex < 0 || entryIndex >= numEntries)
        return nullptr;

    // A fresh archive per call keeps streams independent of one another.
    auto archive = PackArchiveReader::open (info.file);

    if (archive == nullptr)
        return nullptr;

    auto data = archive->readEntry (entryIndex, getEntryLimit (kind));

    if (data == nullptr)
        return nullptr;

    // The stream owns the bytes it reads, so it outlives the archive and the pack.
    return std::make_unique<juce::MemoryInputStream> (std::move (*data));
}

juce::ValueTree findNodeWithProperty (const juce::ValueTree& root,
                                      const juce::Identifier& property,
                                      const juce::String& value)
{
    // Values compare as text, so an integer property matches its decimal form.
    for (const auto& child : root)
        if (child.hasProperty (property) && child.getProperty (property).toString() == value)
            return child;

    // The recursion goes as deep as the folders nest.
    for (const auto& child : root)
        if (auto found = findNodeWithProperty (child, property, value); found.isValid())
            return found;

    return {};
}
