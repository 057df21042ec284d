#include "GUIAssets.h"

#include "common/DataFolders.h"
#include "common/SharedInstanceHolder.h"

#include <cstring>
#include <mutex>
#include <vector>

namespace
{
    /** Rows of a picture stored as one PNG of the picture's full width. */
    struct PngBand
    {
        int top = 0, rows = 0;
        juce::MemoryBlock png;
        bool ready = false;
    };

    /** Width and height from a PNG's header; nothing for anything else. */
    std::optional<std::pair<int, int>> readPngSize (const juce::MemoryBlock& data)
    {
        static constexpr unsigned char signature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
        const auto* bytes = static_cast<const unsigned char*> (data.getData());

        if (data.getSize() < 24 || std::memcmp (bytes, signature, sizeof (signature)) != 0 || std::memcmp (bytes + 12, "IHDR", 4) != 0)
            return std::nullopt;

        const auto w = (int) juce::ByteOrder::bigEndianInt (bytes + 16);
        const auto h = (int) juce::ByteOrder::bigEndianInt (bytes + 20);

        if (w <= 0 || h <= 0 || w > GUIAssets::maxPictureWidth || h > GUIAssets::maxPictureHeight)
            return std::nullopt;

        return std::pair{w, h};
    }

    /** A picture made of PNG bands stacked from top to bottom (one band for a
        picture stored whole), each decoded on the first access to its rows:
        opening an editor decodes only the pictures it shows, and of a
        filmstrip only the frames it shows. Width, height and format are
        known from the bands' headers; rows not yet decoded are never handed
        out (every access names its rows: Image::BitmapData passes them, and
        drawing into the picture or copying it decodes it whole). */
    class DeferredPngPixelData : public juce::ImagePixelData
    {
    public:
        DeferredPngPixelData (int w, int h, std::vector<PngBand> pngBands)
            : juce::ImagePixelData (juce::Image::ARGB, w, h)
            , bands (std::move (pngBands))
        {
        }

        std::unique_ptr<juce::LowLevelGraphicsContext> createLowLevelContext() override
        {
            return decoded (0, height).getPixelData()->createLowLevelContext();
        }

        juce::ImagePixelData::Ptr clone() override { return decoded (0, height).createCopy().getPixelData(); }

        std::unique_ptr<juce::ImageType> createType() const override { return std::make_unique<juce::SoftwareImageType>(); }

        void initialiseBitmapData (juce::Image::BitmapData& bitmap, int x, int y, juce::Image::BitmapData::ReadWriteMode mode) override
        {
            // The rows asked for are bitmap.height from y; without a height, all of them.
            const int rows = bitmap.height > 0 ? bitmap.height : height - y;
            decoded (y, rows).getPixelData()->initialiseBitmapData (bitmap, x, y, mode);
        }

    private:
        /** The picture with at least rows [top, top + count) decoded. */
        juce::Image& decoded (int top, int count)
        {
            const std::lock_guard guard (decodeLock);

            // Not cleared: each row is written by its band's decoding before
            // anything reads it (and pages never touched stay unallocated).
            if (!image.isValid())
                image = juce::Image (juce::Image::ARGB, width, height, false, juce::SoftwareImageType());

            for (auto& band : bands)
                if (!band.ready && band.top < top + count && band.top + band.rows > top)
                    decode (band);

            return image;
        }

        void decode (PngBand& band)
        {
            juce::MemoryInputStream input (band.png, false);
            auto loaded = juce::PNGImageFormat().decodeImage (input);
            const juce::Image::BitmapData target (image, 0, band.top, width, band.rows, juce::Image::BitmapData::writeOnly);
            const auto lineBytes = (size_t) (width * target.pixelStride);

            // The header promised this size; a broken band draws as nothing.
            if (loaded.isValid() && loaded.getWidth() == width && loaded.getHeight() == band.rows)
            {
                loaded = loaded.convertedToFormat (juce::Image::ARGB);
                const juce::Image::BitmapData source (loaded, juce::Image::BitmapData::readOnly);

                for (int row = 0; row < band.rows; ++row)
                    std::memcpy (target.getLinePointer (row), source.getLinePointer (row), lineBytes);
            }
            else
            {
                for (int row = 0; row < band.rows; ++row)
                    std::memset (target.getLinePointer (row), 0, lineBytes);
            }

            band.png.reset();
            band.ready = true;
        }

        std::mutex decodeLock;
        std::vector<PngBand> bands;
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
    // A VST3 bundle's Contents/Resources, then an LV2 bundle's own folder.
    const auto folder = pluginBinary.getParentDirectory();

    for (const auto& bundled : {folder.getParentDirectory().getChildFile ("Resources").getChildFile ("Resources.dat"),
                                folder.getChildFile ("Resources.dat")})
        if (bundled.existsAsFile())
            return bundled;

    return DataFolders::getResourceArchiveFile();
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

/** The archive last read, with its entries by exact name (ZipFile's own
    lookup can ignore case). Read again when the file, its size or its time
    changes; it keeps no file open. */
struct GUIAssets::Archive
{
    juce::File file;
    juce::int64 size = 0;
    juce::Time modified;
    std::unique_ptr<juce::ZipFile> zip;
    std::unordered_map<juce::String, int> entries;

    bool isOf (const juce::File& f) const
    {
        return f == file && f.getSize() == size && f.getLastModificationTime() == modified;
    }

    /** The bytes of the entry with exactly this name; nothing when there is none. */
    std::optional<juce::MemoryBlock> read (const juce::String& name) const
    {
        const auto found = entries.find (name);

        if (found == entries.end())
            return std::nullopt;

        std::unique_ptr<juce::InputStream> stream (zip->createStreamForEntry (found->second));

        if (stream == nullptr)
            return std::nullopt;

        juce::MemoryBlock data;
        stream->readIntoMemoryBlock (data);
        return data;
    }
};

GUIAssets::~GUIAssets() = default;

juce::Image GUIAssets::getImage (const juce::String& name)
{
    if (const auto found = cache.find (name); found != cache.end())
        return found->second;

    const auto archiveFile = archiveLocator();

    if (!archiveFile.existsAsFile())
        return {};

    if (archive == nullptr || !archive->isOf (archiveFile))
    {
        archive = std::make_unique<Archive>();
        archive->file = archiveFile;
        archive->size = archiveFile.getSize();
        archive->modified = archiveFile.getLastModificationTime();
        archive->zip = std::make_unique<juce::ZipFile> (archiveFile);

        for (int i = 0; i < archive->zip->getNumEntries(); ++i)
            if (const auto* entry = archive->zip->getEntry (i))
                archive->entries.emplace (entry->filename, i);
    }

    juce::Image image;

    if (auto whole = archive->read (name))
    {
        if (const auto size = readPngSize (*whole))
        {
            std::vector<PngBand> bands (1);
            bands[0].rows = size->second;
            bands[0].png = std::move (*whole);
            image = juce::Image (new DeferredPngPixelData (size->first, size->second, std::move (bands)));
        }
        else
        {
            juce::MemoryInputStream input (*whole, false);
            image = juce::ImageFileFormat::loadFrom (input);
        }
    }
    else
    {
        image = readBands (name);
    }

    if (image.isValid())
        cache.emplace (name, image);

    return image;
}

juce::Image GUIAssets::readBands (const juce::String& name) const
{
    std::vector<PngBand> bands;
    int width = 0, height = 0;

    while (auto data = archive->read (name + bandSeparator + juce::String ((int) bands.size())))
    {
        const auto size = readPngSize (*data);

        // Every band spans the picture's width; together they stay within its limits.
        if (!size || (!bands.empty() && size->first != width) || size->second > maxPictureHeight - height)
            return {};

        width = size->first;
        auto& band = bands.emplace_back();
        band.top = height;
        band.rows = size->second;
        band.png = std::move (*data);
        height += band.rows;
    }

    if (bands.empty())
        return {};

    return juce::Image (new DeferredPngPixelData (width, height, std::move (bands)));
}

GUIAssets::ScopedArchiveOverride::ScopedArchiveOverride (const juce::File& replacement)
{
    const std::lock_guard lock (overrideLock);
    previous = archiveOverride;
    archiveOverride = replacement;
}

GUIAssets::ScopedArchiveOverride::~ScopedArchiveOverride()
{
    const std::lock_guard lock (overrideLock);
    archiveOverride = previous;
}
