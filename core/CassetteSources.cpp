#include "CassetteSources.h"

#include "common/OutsideImage.h"
#include "engine/SampleDecoder.h"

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
    {
        auto archive = std::make_shared<juce::ZipFile> (archiveFile);
        const auto index = archive->getIndexOfFileName (entryName, false);

        if (index < 0)
            return nullptr;

        std::unique_ptr<juce::InputStream> entry (archive->createStreamForEntry (index));

        if (entry == nullptr)
            return nullptr;

        // The stream keeps its archive open for as long as it is read.
        struct Owning final : juce::InputStream
        {
            Owning (std::shared_ptr<juce::ZipFile> z, std::unique_ptr<juce::InputStream> s)
                : zip (std::move (z))
                , in (std::move (s))
            {
            }
            ~Owning() override { in.reset(); }
            juce::int64 getTotalLength() override { return in->getTotalLength(); }
            bool isExhausted() override { return in->isExhausted(); }
            int read (void* d, int n) override { return in->read (d, n); }
            juce::int64 getPosition() override { return in->getPosition(); }
            bool setPosition (juce::int64 p) override { return in->setPosition (p); }
            std::shared_ptr<juce::ZipFile> zip;
            std::unique_ptr<juce::InputStream> in;
        };

        return std::make_unique<Owning> (archive, std::move (entry));
    };
}

CassetteWriter::StreamSource CassetteSources::fromFile (const juce::File& file)
{
    return [file]() -> std::unique_ptr<juce::InputStream>
    { return file.createInputStream(); };
}
