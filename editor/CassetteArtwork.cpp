/*
 * Finds the cassette picture for an artwork location by its prefix. Presets map to built-in
 * assets, and the others read from a file path, a cassette archive entry or a pack in the
 * processor's registry. Custom pictures pass through decodeBounded, which keeps only exact 442 x
 * 282 images, and composeCustomArtwork then lays them over built-in artwork 2. Patch and pack
 * results are cached in juce::ImageCache under the location's 64-bit hash, and only valid ones are
 * stored. Any failure ends in built-in artwork 1.
 */
#include "CassetteArtwork.h"

#include "widgets/GUIAssets.h"

#include "core/PresetArtwork.h"
#include "core/VornakiteAudioProcessor.h"
#include "library/DravoPack.h"
#include "library/DravoPackRegistry.h"
#include "library/PackArchiveReader.h"

namespace CassetteArtwork
{
    juce::Image getBuiltIn (int number)
    {
        // Out-of-range numbers fall back to 1: 16 gives "Tape01.png", 7 gives "Tape07.png".
        if (number < 1 || number > 15)
            number = 1;

        return GUIAssets::get (juce::String::formatted ("Tape%02i.png", number));
    }

    juce::Image composeCustomArtwork (const juce::Image& image)
    {
        if (!image.isValid() || image.getWidth() != width || image.getHeight() != height)
            return {};

        // Starts fully transparent; artwork 2 is drawn first so it shows through the picture's
        // transparent parts.
        juce::Image result (juce::Image::ARGB, width, height, true);
        juce::Graphics g (result);
        g.drawImageAt (getBuiltIn (2), 0, 0);
        g.drawImageAt (image, 0, 0);
        return result;
    }

    juce::Image decodeBounded (juce::InputStream& stream)
    {
        const auto result = OutsideImage::decode (stream, OutsideImage::artwork);

        // The decoder refuses larger headers, and this check also rejects smaller images and
        // failed decodes.
        if (result.image.getWidth() != width || result.image.getHeight() != height)
            return {};

        return result.image;
    }

    namespace
    {
        juce::Image fromStream (std::unique_ptr<juce::InputStream> stream)
        {
            return stream != nullptr ? composeCustomArtwork (decodeBounded (*stream)) : juce::Image();
        }

        juce::Image cached (const juce::String& location, std::function<juce::Image()> make)
        {
            const auto key = location.hashCode64();
            auto image = juce::ImageCache::getFromHashCode (key);

            // Failures are not cached, so a missing archive or pack is tried again on the next
            // load.
            if (!image.isValid())
            {
                image = make();
                if (image.isValid())
                    juce::ImageCache::addImageToCache (image, key);
            }

            return image;
        }
    } // namespace

    juce::Image load (VornakiteAudioProcessor& processor, const juce::String& location)
    {
        juce::Image image;

        if (PresetArtwork::isPreset (location))
        {
            image = getBuiltIn (PresetArtwork::numberOf (location));
        }
        else if (location.startsWith ("file://"))
        {
            juce::File file (location.fromFirstOccurrenceOf ("file://", false, false));
            if (file.existsAsFile())
                image = fromStream (file.createInputStream());
        }
        else if (location.startsWith ("patch://"))
        {
            image = cached (location, [&]
                            {
            const auto rest = location.fromFirstOccurrenceOf ("patch://", false, false);
            juce::File archiveFile (rest.upToLastOccurrenceOf ("/", false, false));
            const auto entryName = location.fromLastOccurrenceOf ("/", false, false);

            // The archive gate checks the cassette's directory and lists only the entries it uses.
            const auto archive = archiveFile.existsAsFile() ? PackArchiveReader::open (archiveFile) : nullptr;
            // Reads at most maxBytes, and a null archive or entry gives an invalid image.
            auto data = archive != nullptr ? archive->readEntry (archive->indexOf (entryName), maxBytes) : nullptr;

            if (data == nullptr)
                return juce::Image();

            return fromStream (std::make_unique<juce::MemoryInputStream> (std::move (*data))); });
        }
        else if (location.startsWith ("pack://"))
        {
            image = cached (location, [&]
                            {
            const auto rest = location.fromFirstOccurrenceOf ("pack://", false, false);
            const auto packID = rest.upToFirstOccurrenceOf ("/", false, false);
            const auto name = location.fromLastOccurrenceOf ("/", false, false);

            if (auto* registry = processor.getPackRegistry())
                if (auto pack = registry->getPack (packID))
                    return fromStream (pack->createArtworkStream (name));

            return juce::Image(); });
        }

        // A final guard covering every branch, including a location with no known prefix.
        if (!image.isValid() || image.getWidth() != width || image.getHeight() != height)
            image = getBuiltIn (1);

        return image;
    }
} // namespace CassetteArtwork
