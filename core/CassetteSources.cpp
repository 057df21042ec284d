/*
 * Builds the stream factories that the cassette writer calls for each entry, and checks a sample's
 * or a picture's bytes before they are stored.
 */
#include "CassetteSources.h"

#include "common/OutsideImage.h"
#include "engine/SampleDecoder.h"
#include "library/PackArchiveReader.h"

bool CassetteSources::decodesAsAudio (std::unique_ptr<juce::InputStream> stream)
{
    if (stream == nullptr)
        return false;

    const auto decoder = SampleDecoder::open (std::move (stream));
    // A decoder that opens but claims zero frames still fails, so an empty sample is never stored.
    return decoder != nullptr && decoder->claimedFrames != 0;
}

CassetteSources::Picture CassetteSources::readPicture (std::unique_ptr<juce::InputStream> stream)
{
    Picture picture;

    if (stream == nullptr)
        return picture;

    // One byte past the bound tells a picture that is too large from one that fits.
    constexpr auto limit = OutsideImage::stored.maxBytes + 1;
    // The bound must fit the signed length that readIntoMemoryBlock takes.
    static_assert (limit < (size_t) std::numeric_limits<int>::max());
    stream->readIntoMemoryBlock (picture.bytes, (ssize_t) limit);
    // Only the status of the decode is kept; the bytes stay exactly as they were read, so whatever
    // is stored later is the same data that was checked.
    picture.status = OutsideImage::decode (picture.bytes.getData(), picture.bytes.getSize(), OutsideImage::stored).status;
    return picture;
}

CassetteWriter::StreamSource CassetteSources::fromZipEntry (const juce::File& archiveFile, const juce::String& entryName)
{
    // The file and entry name are captured by value, so the source stays usable after the caller's
    // arguments are gone.
    return [archiveFile, entryName]() -> std::unique_ptr<juce::InputStream>
    { return PackArchiveReader::openEntryStream (archiveFile, entryName); };
}

CassetteWriter::StreamSource CassetteSources::fromFile (const juce::File& file)
{
    return [file]() -> std::unique_ptr<juce::InputStream>
    { return file.createInputStream(); };
}
