/*
 * Collects archive entries in memory and writes them as one zip file. The add methods only append
 * to the entry list, each with a name under the format version's folder prefix and a compression
 * choice; nothing touches the disk until writeTo. writeFromFolder follows the same path from a
 * folder tree: it walks each content subfolder in sorted order, filters files by name, loads each
 * one into the matching add method and then writes.
 */
#include "DravoPackWriter.h"

#include "common/Identifiers.h"

namespace
{
    // Level handed to the zip builder for deflated entries; stored entries pass 0 instead.
    constexpr int deflateLevel = 6;

    // Entry names always use forward slashes, so "Bass\Deep.dravo" on Windows becomes
    // "Bass/Deep.dravo".
    juce::String toEntryPath (const juce::File& file, const juce::File& root)
    {
        return file.getRelativePathFrom (root).replaceCharacter ('\\', '/');
    }

    // Checks each path component from the file up to, but not including, root, so
    // "Samples/.cache/a.wav" is hidden because of its folder even though the file name has no dot.
    bool isHidden (const juce::File& file, const juce::File& root)
    {
        for (auto f = file; f != root && f.getFullPathName().isNotEmpty(); f = f.getParentDirectory())
            if (f.getFileName().startsWithChar ('.') || f.isHidden())
                return true;

        return false;
    }

    juce::Array<juce::File> filesBelow (const juce::File& folder)
    {
        juce::Array<juce::File> files;

        // A missing subfolder yields no files, so a source without Artwork simply adds no artwork.
        if (!folder.isDirectory())
            return files;

        for (const auto& entry : juce::RangedDirectoryIterator (folder, true, "*", juce::File::findFiles))
            if (!isHidden (entry.getFile(), folder))
                files.add (entry.getFile());

        // Sorted, so the same folder always gives the same archive.
        files.sort();
        return files;
    }
} // namespace

DravoPackWriter::DravoPackWriter (int formatVersionToWrite, SampleScrambler scrambler)
    : formatVersion (formatVersionToWrite)
    , scrambleSample (std::move (scrambler))
{
}

juce::String DravoPackWriter::prefixFor (const juce::String& folderName) const
{
    // Version 2 puts the folders under the content folder ("Content/Patches/"); any other version
    // puts them at the archive root ("Patches/").
    return (formatVersion == 2 ? PackLayout::contentFolder : juce::String()) + folderName + "/";
}

void DravoPackWriter::addManifest (const Manifest& manifest, int edition)
{
    juce::XmlElement root (IDs::DravoPack);
    root.setAttribute (IDs::formatVersion, formatVersion);

    const std::pair<const juce::Identifier*, const juce::String*> fields[]{
        {&IDs::name, &manifest.name},
        {&IDs::version, &manifest.version},
        {&IDs::developer, &manifest.developer},
        {&IDs::url, &manifest.url},
    };

    // Empty fields are left out rather than written as empty attributes.
    for (const auto& [attribute, value] : fields)
        if (value->isNotEmpty())
            root.setAttribute (*attribute, *value);

    if (edition != 0)
        root.setAttribute (IDs::edition, edition);

    const auto text = root.toString();
    // The manifest is written as UTF-8 XML text and compressed.
    addEntry (PackLayout::manifestFileName, juce::MemoryBlock (text.toRawUTF8(), text.getNumBytesAsUTF8()), Compression::deflated);
}

void DravoPackWriter::addPatch (const juce::String& relativePath, const juce::MemoryBlock& document)
{
    addEntry (prefixFor (PackLayout::patchesFolder) + relativePath, document, Compression::deflated);
}

void DravoPackWriter::addSample (const juce::String& relativePath, const juce::MemoryBlock& audioFileBytes)
{
    // Works on a copy, so the caller's block keeps its unscrambled bytes; with no scrambler the
    // copy is stored as given.
    auto scrambled = audioFileBytes;

    if (scrambleSample != nullptr)
        scrambleSample (scrambled.getData(), scrambled.getSize());

    // Scrambled audio hardly compresses: store it.
    addEntry (prefixFor (PackLayout::samplesFolder) + relativePath, scrambled, Compression::stored);
}

void DravoPackWriter::addArtwork (const juce::String& fileName, const juce::MemoryBlock& pngBytes)
{
    addEntry (prefixFor (PackLayout::artworkFolder) + fileName, pngBytes, Compression::stored);
}

void DravoPackWriter::addEntry (const juce::String& entryName, const juce::MemoryBlock& data, Compression compression)
{
    // Names are neither checked nor deduplicated here; entries are kept in the order they were
    // added.
    entries.push_back ({entryName, data, compression});
}

juce::Result DravoPackWriter::writeTo (const juce::File& packFile) const
{
    juce::ZipFile::Builder builder;
    const auto now = juce::Time::getCurrentTime();

    // The memory streams refer to each entry's data without taking ownership, which holds because
    // entries outlive the local builder. All entries share one timestamp.
    for (const auto& entry : entries)
        builder.addEntry (new juce::MemoryInputStream (entry.data, false),
                          entry.compression == Compression::deflated ? deflateLevel : 0,
                          entry.name,
                          now);

    if (!packFile.getParentDirectory().createDirectory())
        return juce::Result::fail ("Cannot create the folder of " + packFile.getFullPathName());

    // The archive goes to a temporary file beside the target; an early return leaves any existing
    // pack untouched.
    juce::TemporaryFile temporary (packFile);

    {
        // The inner scope closes the output stream before the temporary file replaces the target.
        auto out = temporary.getFile().createOutputStream();

        if (out == nullptr || !builder.writeToStream (*out, nullptr))
            return juce::Result::fail ("Cannot write " + temporary.getFile().getFullPathName());

        // Flushing first lets the status check catch write errors that were still buffered.
        out->flush();

        if (out->getStatus().failed())
            return out->getStatus();
    }

    if (!temporary.overwriteTargetFileWithTemporary())
        return juce::Result::fail ("Cannot replace " + packFile.getFullPathName());

    return juce::Result::ok();
}

juce::Result DravoPackWriter::writeFromFolder (const juce::File& sourceFolder,
                                               const Manifest& manifest,
                                               int formatVersion,
                                               SampleScrambler scrambler,
                                               const juce::File& packFile)
{
    if (!sourceFolder.isDirectory())
        return juce::Result::fail ("Not a folder: " + sourceFolder.getFullPathName());

    // Stops at the first unreadable file and writes nothing in that case.
    DravoPackWriter writer (formatVersion, std::move (scrambler));
    writer.addManifest (manifest);

    using Adder = void (DravoPackWriter::*) (const juce::String&, const juce::MemoryBlock&);

    struct ContentFolder
    {
        const juce::String& name;
        bool (*wanted) (const juce::String& fileName);
        Adder add;
    };

    // Patches need the exact extension the reader looks for, artwork takes any letter
    // case, samples any extension.
    const ContentFolder contentFolders[]{
        {PackLayout::patchesFolder, [] (const juce::String& n)
         { return n.endsWith (".dravo"); },
         &DravoPackWriter::addPatch},
        {PackLayout::samplesFolder, [] (const juce::String& n)
         { return n.containsChar ('.'); },
         &DravoPackWriter::addSample},
        {PackLayout::artworkFolder, [] (const juce::String& n)
         { return n.endsWithIgnoreCase (".png"); },
         &DravoPackWriter::addArtwork},
    };

    // Content folders are handled as patches, then samples, then artwork; each entry path is
    // relative to its own subfolder, so "Samples/Drums/Kick.wav" becomes the sample prefix plus
    // "Drums/Kick.wav".
    for (const auto& content : contentFolders)
    {
        const auto folder = sourceFolder.getChildFile (content.name);

        for (const auto& file : filesBelow (folder))
        {
            if (!content.wanted (file.getFileName()))
                continue;

            juce::MemoryBlock data;

            if (!file.loadFileAsData (data))
                return juce::Result::fail ("Cannot read " + file.getFullPathName());

            (writer.*content.add) (toEntryPath (file, folder), data);
        }
    }

    return writer.writeTo (packFile);
}
