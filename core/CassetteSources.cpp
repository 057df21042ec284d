#include "CassetteSources.h"

#include "common/OutsideImage.h"
#include "engine/SampleDecoder.h"
#include "library/PackArchiveReader.h"

bool CassetteSources::decodesAsAudio (std::unique_ptr<juce::InputStream> stream)
{
    if (stream == nullptr)
        return false;

    const auto decoder = SampleDecoder::open (std::move (stream));
    return decoder != nullptr && decoder->claimedFrames != 0;
}

bool CassetteSources::decodesAsImage (std::unique_ptr<juce::InputStream> stream)
{
    if (stream == nullptr)
        return false;

    return OutsideImage::decode (*stream, OutsideImage::stored).status == OutsideImage::Status::decoded;
}

CassetteWriter::StreamSource CassetteSources::fromZipEntry (const juce::File& archiveFile, const juce::String& entryName)
{
    return [archiveFile, entryName]() -> std::unique_ptr<juce::InputStream>
    { return PackArchiveReader::openEntryStream (archiveFile, entryName); };
}

CassetteWriter::StreamSource CassetteSources::fromFile (const juce::File& file)
{
    return [file]() -> std::unique_ptr<juce::InputStream>
    { return file.createInputStream(); };
}
