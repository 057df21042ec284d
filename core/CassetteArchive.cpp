// Cassette files: zip archives holding a patch document, the samples it uses
// and its artwork image. Thread contract: see the header.

#include "CassetteArchive.h"

#include "CassetteSources.h"
#include "CassetteWriter.h"
#include "StateDocument.h"
#include "StateMigration.h"
#include "VornakiteAudioProcessor.h"
#include "common/DataFolders.h"
#include "common/Identifiers.h"
#include "common/SharedConstants.h"
#include "library/PackArchiveReader.h"

#include <algorithm>
#include <optional>

namespace
{
    const juce::String cassettePatchEntryName ("Patch.dravo");
    const juce::String samplesFolder ("Samples/");
    const juce::String defaultArtwork ("preset://1");

    // A patch document is a few tens of kilobytes; anything far beyond is not one.
    constexpr juce::int64 maxPatchDocumentBytes = StateDocument::maxDataSize;

    bool isPatchEntryName (const juce::String& name)
    {
        return name.endsWith (patchFileExtension);
    }

    /** A name safe as one archive entry component: no folder separators, no "..",
        and never taken for a patch document. */
    juce::String makeLegalEntryName (const juce::String& name, const juce::String& fallback)
    {
        // Control characters are no more welcome in an entry name than separators.
        juce::String visible;

        for (auto c : name)
            if (c >= ' ' && c != 0x7f)
                visible += juce::String::charToString (c);

        auto legal = juce::File::createLegalFileName (visible).trim();

        while (legal.contains (".."))
            legal = legal.replace ("..", "_");

        if (legal.isEmpty() || legal == ".")
            legal = fallback;

        if (isPatchEntryName (legal))
            legal << "_";

        return legal;
    }

    /** The extension of a sample source with its dot, empty when its name has none. */
    juce::String getSourceExtension (const SampleLocation& location)
    {
        // For a file only its name counts: a dot in a folder name is no extension.
        const auto name = location.scheme == SampleLocation::file
                              ? location.path.fromLastOccurrenceOf ("/", false, false).fromLastOccurrenceOf ("\\", false, false)
                              : location.path;
        const auto dot = name.lastIndexOfChar ('.');
        return dot >= 0 ? name.substring (dot) : juce::String();
    }

    /** The picture an artwork location names ("file://" + a full path, or
        "patch://" + an entry of the cassette at patchBase), read once and
        checked; nothing when it cannot be reached. imageName gets the name
        it is stored under. */
    std::optional<CassetteSources::Picture> readArtwork (const juce::String& location, const juce::String& patchBase, juce::String& imageName)
    {
        if (location.startsWith ("file://"))
        {
            const auto imagePath = location.fromFirstOccurrenceOf ("file://", false, false);

            if (!juce::File::isAbsolutePath (imagePath))
                return std::nullopt;

            const juce::File image (imagePath);
            imageName = image.getFileName();

            if (!image.existsAsFile())
                return std::nullopt;

            return CassetteSources::readPicture (image.createInputStream());
        }

        imageName = location.fromLastOccurrenceOf ("/", false, false);

        if (!juce::File::isAbsolutePath (patchBase) || !juce::File (patchBase).existsAsFile())
            return std::nullopt;

        const juce::File sourceArchive (patchBase);
        const auto archive = PackArchiveReader::open (sourceArchive);

        if (archive == nullptr || archive->indexOf (imageName) < 0)
            return std::nullopt;

        return CassetteSources::readPicture (CassetteSources::fromZipEntry (sourceArchive, imageName)());
    }

    /** Why an artwork picture stays out of a cassette, for the save's log line. */
    juce::String describeLeftOutArtwork (const juce::String& imageName, const std::optional<CassetteSources::Picture>& picture)
    {
        const auto name = "the picture \"" + (imageName.isNotEmpty() ? imageName : juce::String ("Artwork")) + "\"";

        if (!picture.has_value() || picture->bytes.isEmpty())
            return name + " cannot be read";

        if (picture->status == OutsideImage::Status::tooLarge)
            return name + " is larger than " + juce::String (OutsideImage::stored.maxWidth) + " x " + juce::String (OutsideImage::stored.maxHeight) + " pixels or " + juce::String ((int) (OutsideImage::stored.maxBytes / (1024 * 1024))) + " MB";

        if (picture->status == OutsideImage::Status::undecodable)
            return name + " is no PNG or JPEG picture, or is damaged";

        return name + " cannot be stored under its name";
    }
} // namespace

CassetteArchive::CassetteArchive (VornakiteAudioProcessor& owner)
    : processor (owner)
{
}

//==============================================================================
CassetteArchive::PatchEntry CassetteArchive::findPatchEntry (const juce::ZipFile& archive)
{
    PatchEntry found;

    for (int i = 0; i < archive.getNumEntries(); ++i)
    {
        if (const auto* entry = archive.getEntry (i); entry != nullptr && isPatchEntryName (entry->filename))
        {
            ++found.count;
            found.index = i;
        }
    }

    if (found.count != 1)
        found.index = -1;

    return found;
}

LoadResult CassetteArchive::load (const juce::File& file, std::optional<juce::String> name)
{
    const LoadResult invalid{LoadResult::invalid, 1};

    if (!file.existsAsFile())
        return invalid;

    lastFolder = file.getParentDirectory();

    // The archive is outside input: read through the bounded reader, which
    // refuses inconsistent directories and entries that lie about their size.
    juce::String whyRefused;
    const auto reader = PackArchiveReader::open (file, whyRefused);

    if (reader == nullptr)
    {
        juce::Logger::writeToLog ("Cassette \"" + file.getFileName() + "\" refused: " + whyRefused + ".");
        return invalid;
    }

    // Every ".dravo" entry counts, one of a name already seen too: a cassette
    // holds exactly one patch document. Of other entries sharing a name the
    // first counts (a lookup by name finds it); the later ones are logged.
    const auto what = "Cassette \"" + file.getFileName() + "\"";
    reader->logSkippedEntries (what, reader->getRepeatedEntries ([&reader] (int index)
                                                                 { return !isPatchEntryName (reader->getEntryName (index)); }));
    const auto entry = findPatchEntry (reader->getZipFile());

    if (entry.count != 1)
    {
        juce::Logger::writeToLog (what + " refused: " + (entry.count == 0 ? juce::String ("no patch document") : juce::String (entry.count) + " patch documents") + ".");
        return invalid;
    }

    const auto document = reader->readEntry (entry.index, maxPatchDocumentBytes);

    if (document == nullptr)
        return invalid;

    juce::MemoryInputStream stream (*document, false);
    return processor.loadPatch (stream, name.value_or (file.getFileNameWithoutExtension()), file.getFullPathName(), 1, true, {});
}

//==============================================================================
juce::Time CassetteArchive::toZipTimestamp (juce::Time time)
{
    const auto seconds = juce::jlimit (0, 58, time.getSeconds() - time.getSeconds() % 2);
    return juce::Time (time.getYear(), time.getMonth(), time.getDayOfMonth(), time.getHours(), time.getMinutes(), seconds, 0, true);
}

std::array<juce::String, 4> CassetteArchive::getSampleNames() const
{
    std::array<juce::String, 4> names, wanted;

    const auto sameSource = [] (const SampleLocation& a, const SampleLocation& b)
    { return a.scheme == b.scheme && a.base == b.base && a.path == b.path; };

    for (size_t i = 0; i < 4; ++i)
    {
        const auto& t = processor.getTrack ((int) i + 1);
        const auto location = t.getLocation();

        if (location.scheme != SampleLocation::file && location.scheme != SampleLocation::patch)
            continue;

        const auto extension = getSourceExtension (location);
        wanted[i] = makeLegalEntryName (t.getDisplayName() + extension, "Track " + juce::String ((int) i + 1) + extension);

        for (size_t earlier = 0; earlier < i && names[i].isEmpty(); ++earlier)
            if (wanted[earlier] == wanted[i] && sameSource (processor.getTrack ((int) earlier + 1).getLocation(), location))
                names[i] = names[earlier];

        if (names[i].isNotEmpty())
            continue;

        const bool hasExtension = extension.isNotEmpty() && wanted[i].endsWith (extension);
        const auto stem = hasExtension ? wanted[i].dropLastCharacters (extension.length()) : wanted[i];
        const auto suffix = hasExtension ? extension : juce::String();
        const auto isTaken = [&names, i] (const juce::String& name)
        { return std::any_of (names.begin(), names.begin() + (long) i, [&name] (const juce::String& n)
                              { return n.equalsIgnoreCase (name); }); };

        names[i] = wanted[i];

        for (int number = 2; isTaken (names[i]); ++number)
            names[i] = stem + " " + juce::String (number) + suffix;
    }

    return names;
}

bool CassetteArchive::save (const juce::File& file)
{
    const auto legal = juce::File::createLegalFileName (file.getFileNameWithoutExtension());

    if (legal.isEmpty() || !write (file))
        return false;

    rebaseSampleLocations (file, legal);
    lastFolder = file.getParentDirectory();
    return true;
}

bool CassetteArchive::write (const juce::File& file)
{
    if (processor.isStateUnsupported())
        return false;

    auto doc = processor.getParameterTree().copyState();

    for (int i = doc.getNumChildren(); --i >= 0;)
        if (processor.getNonPatchParameterIDs().count (doc.getChild (i)[IDs::id].toString()) > 0)
            doc.removeChild (i, nullptr);

    CassetteWriter writer;
    const auto cassettePath = file.getFullPathName();
    const auto sampleNames = getSampleNames();

    for (int number = 1; number <= 4; ++number)
    {
        auto& track = processor.getTrack (number);
        const auto location = track.getLocation();
        auto node = StateMigration::findSampleNode (doc, number);

        if (location.scheme != SampleLocation::file && location.scheme != SampleLocation::patch)
            continue;

        // Only a sample that is in use can be stored; one that is still on its
        // way cannot be vouched for.
        if (track.isLoading())
            return false;

        const auto markMissing = [&track]
        {
            track.sampleLoadingFailed();
            return false;
        };

        if (track.isSampleMissing() || track.getSampleLengthInSeconds() <= 0.0f)
            return markMissing();

        const auto& sampleName = sampleNames[(size_t) number - 1];
        const auto entryName = samplesFolder + sampleName;
        CassetteWriter::StreamSource source;

        if (location.scheme == SampleLocation::file)
        {
            if (!juce::File::isAbsolutePath (location.path))
                return markMissing();

            const juce::File sourceFile (location.path);

            if (!sourceFile.existsAsFile())
                return markMissing();

            source = CassetteSources::fromFile (sourceFile);
        }
        else
        {
            if (!juce::File::isAbsolutePath (location.base))
                return markMissing();

            const juce::File sourceArchive (location.base);

            const auto archive = sourceArchive.existsAsFile() ? PackArchiveReader::open (sourceArchive) : nullptr;

            if (archive == nullptr || archive->indexOf (samplesFolder + location.path) < 0)
                return markMissing();

            source = CassetteSources::fromZipEntry (sourceArchive, samplesFolder + location.path);
        }

        if (!writer.hasEntry (entryName))
        {
            if (!CassetteSources::decodesAsAudio (source()))
                return false;

            writer.addEntry (entryName, source);
        }

        if (node.isValid())
        {
            const SampleLocation stored (SampleLocation::patch,
                                         location.scheme == SampleLocation::file ? cassettePath : juce::String(),
                                         sampleName);
            node.setProperty (IDs::location, stored.toString(), nullptr);
            node.removeProperty (IDs::displayNameOverride, nullptr);
        }
    }

    auto artwork = doc.getChildWithName (IDs::Artwork);
    const auto artworkLocation = artwork.isValid() ? artwork.getProperty (IDs::location, defaultArtwork).toString() : defaultArtwork;
    juce::String artworkLeftOut; // why the picture stays out, when it does
    lastArtworkLeftOut.clear();

    if (artworkLocation.startsWith ("file://") || artworkLocation.startsWith ("patch://"))
    {
        juce::String imageName;
        const auto picture = readArtwork (artworkLocation, processor.getPatchLocationBase(), imageName);
        const auto entryName = makeLegalEntryName (imageName, "Artwork");

        if (picture.has_value() && picture->status == OutsideImage::Status::decoded && !writer.hasEntry (entryName))
        {
            // The bytes checked are the bytes stored.
            writer.addEntry (entryName, picture->bytes);
            artwork.setProperty (IDs::location, "patch://" + entryName, nullptr);
        }
        else
        {
            // A picture never costs the musician the save: the cassette
            // goes without it and shows the first built-in artwork.
            artwork.setProperty (IDs::location, defaultArtwork, nullptr);
            artworkLeftOut = describeLeftOutArtwork (imageName, picture);
        }
    }

    for (const auto* property : {&IDs::Name, &IDs::PatchLocationType, &IDs::PatchLocationBase, &IDs::PatchLocationPath})
        doc.removeProperty (*property, nullptr);

    const auto text = doc.toXmlString();
    writer.addEntry (cassettePatchEntryName, juce::MemoryBlock (text.toRawUTF8(), text.getNumBytesAsUTF8()));

    // The cassettes folder is made for the first cassette written into it,
    // and only then.
    const auto folder = file.getParentDirectory();
    const bool makesFolder = folder == DataFolders::getCassettesFolder() && !folder.isDirectory();

    if (makesFolder && !folder.createDirectory())
        return false;

    if (!writer.writeToFile (file, toZipTimestamp (juce::Time::getCurrentTime())))
    {
        if (makesFolder)
            folder.deleteFile(); // only while it is still empty

        return false;
    }

    if (artworkLeftOut.isNotEmpty())
    {
        juce::Logger::writeToLog ("Cassette \"" + file.getFileName() + "\" saved without its artwork: " + artworkLeftOut + ".");
        lastArtworkLeftOut = artworkLeftOut;
    }

    return true;
}

void CassetteArchive::rebaseSampleLocations (const juce::File& cassette, const juce::String& name)
{
    // Named before any override is dropped below: the names depend on them.
    const auto sampleNames = getSampleNames();

    for (int number = 1; number <= 4; ++number)
    {
        auto& track = processor.getTrack (number);
        const auto scheme = track.getLocation().scheme;

        if (scheme != SampleLocation::file && scheme != SampleLocation::patch)
            continue;

        const SampleLocation location (SampleLocation::patch, cassette.getFullPathName(), sampleNames[(size_t) number - 1]);

        // The track follows its node: it takes the sample from the new cassette.
        auto node = processor.getSampleTree (number);
        node.setProperty (IDs::location, location.toString(), nullptr);
        node.removeProperty (IDs::displayNameOverride, nullptr);
        track.setDisplayNameOverride (std::nullopt);
        track.refreshLocationDisplayName();
    }

    auto& root = processor.getParameterTree().state;
    root.setProperty (IDs::Name, name, nullptr);
    root.setProperty (IDs::PatchLocationType, 1, nullptr);
    root.setProperty (IDs::PatchLocationBase, cassette.getFullPathName(), nullptr);
    root.setProperty (IDs::PatchLocationPath, juce::String(), nullptr);
}
