#include "GUIAssets.h"

#include "common/DataFolders.h"
#include "common/SharedInstanceHolder.h"

#include <cstring>
#include <mutex>

namespace
{
    /** A PNG that decodes on the first access to its pixels (the first time
        it is drawn), so that opening an editor decodes only the pictures it
        shows. Width, height and format are known from the file's header. */
    class DeferredPngPixelData : public juce::ImagePixelData
    {
    public:
        DeferredPngPixelData (juce::MemoryBlock pngData, int w, int h)
            : juce::ImagePixelData (juce::Image::ARGB, w, h)
            , png (std::move (pngData))
        {
        }

        /** Width and height from a PNG's header; nothing for anything else. */
        static std::optional<std::pair<int, int>> readSize (const juce::MemoryBlock& data)
        {
            static constexpr unsigned char signature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
            const auto* bytes = static_cast<const unsigned char*> (data.getData());

            if (data.getSize() < 24 || std::memcmp (bytes, signature, sizeof (signature)) != 0 || std::memcmp (bytes + 12, "IHDR", 4) != 0)
                return std::nullopt;

            const auto w = (int) juce::ByteOrder::bigEndianInt (bytes + 16);
            const auto h = (int) juce::ByteOrder::bigEndianInt (bytes + 20);

            if (w <= 0 || h <= 0 || w > 16384 || h > 65536)
                return std::nullopt;

            return std::pair{w, h};
        }

        std::unique_ptr<juce::LowLevelGraphicsContext> createLowLevelContext() override
        {
            return decoded().getPixelData()->createLowLevelContext();
        }

        juce::ImagePixelData::Ptr clone() override { return decoded().createCopy().getPixelData(); }

        std::unique_ptr<juce::ImageType> createType() const override { return std::make_unique<juce::SoftwareImageType>(); }

        void initialiseBitmapData (juce::Image::BitmapData& bitmap, int x, int y, juce::Image::BitmapData::ReadWriteMode mode) override
        {
            decoded().getPixelData()->initialiseBitmapData (bitmap, x, y, mode);
        }

    private:
        juce::Image& decoded()
        {
            const std::lock_guard guard (decodeLock);

            if (!image.isValid())
            {
                juce::MemoryInputStream input (png, false);
                auto loaded = juce::ImageFileFormat::loadFrom (input);

                // The header promised this size; a broken file draws as nothing.
                if (!loaded.isValid() || loaded.getWidth() != width || loaded.getHeight() != height)
                    loaded = juce::Image (juce::Image::ARGB, width, height, true, juce::SoftwareImageType());

                image = loaded.convertedToFormat (juce::Image::ARGB);
                png.reset();
            }

            return image;
        }

        std::mutex decodeLock;
        juce::MemoryBlock png;
        juce::Image image;
    };

    std::mutex overrideLock;
    std::optional<juce::File> archiveOverride;

    const juce::File& getPluginBinary()
    {
        static const auto binary = juce::File::getSpecialLocation (juce::File::currentExecutableFile);
        return binary;
    }
} // namespace

GUIAssets::GUIAssets()
    : GUIAssets ([]
                 { return getArchiveFile(); })
{
}

GUIAssets::GUIAssets (std::function<juce::File()> locator)
    : archiveLocator (std::move (locator))
    , cache (8)
{
    cache.max_load_factor (1.0f);
}

std::shared_ptr<GUIAssets> GUIAssets::getInstance()
{
    return SharedInstanceHolder<GUIAssets>::getInstance();
}

juce::Image GUIAssets::get (const juce::String& name)
{
    return getInstance()->getImage (name);
}

juce::File GUIAssets::locateArchive (const juce::File& pluginBinary)
{
    const auto bundled = pluginBinary.getParentDirectory().getParentDirectory().getChildFile ("Resources").getChildFile ("Resources.dat");

    return bundled.existsAsFile() ? bundled : DataFolders::getResourceArchiveFile();
}

juce::File GUIAssets::getArchiveFile()
{
    {
        const std::lock_guard lock (overrideLock);
        if (archiveOverride.has_value())
            return *archiveOverride;
    }

    return locateArchive (getPluginBinary());
}

juce::Image GUIAssets::getImage (const juce::String& name)
{
    if (const auto found = cache.find (name); found != cache.end())
        return found->second;

    const auto archiveFile = archiveLocator();

    if (!archiveFile.existsAsFile())
        return {};

    juce::ZipFile archive (archiveFile);

    // ZipFile::getIndexOfFileName can ignore case; the lookup must not.
    for (int i = 0; i < archive.getNumEntries(); ++i)
    {
        const auto* entry = archive.getEntry (i);

        if (entry == nullptr || entry->filename != name)
            continue;

        std::unique_ptr<juce::InputStream> stream (archive.createStreamForEntry (i));

        if (stream == nullptr)
            return {};

        juce::MemoryBlock data;
        stream->readIntoMemoryBlock (data);

        juce::Image image;

        if (const auto size = DeferredPngPixelData::readSize (data))
        {
            image = juce::Image (new DeferredPngPixelData (std::move (data), size->first, size->second));
        }
        else
        {
            juce::MemoryInputStream input (data, false);
            image = juce::ImageFileFormat::loadFrom (input);
        }

        if (image.isValid())
            cache.emplace (name, image);

        return image;
    }

    return {};
}

GUIAssets::ScopedArchiveOverride::ScopedArchiveOverride (const juce::File& archive)
{
    const std::lock_guard lock (overrideLock);
    previous = archiveOverride;
    archiveOverride = archive;
}

GUIAssets::ScopedArchiveOverride::~ScopedArchiveOverride()
{
    const std::lock_guard lock (overrideLock);
    archiveOverride = previous;
}
