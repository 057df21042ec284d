/*
 * Loads interface images by name from a zip archive and keeps them in a per-object cache. A lookup
 * first tries the cache, then asks the locator for the archive. It scans the entries for an exact
 * name match and decodes that entry. The default locator looks beside the plugin binary, then in
 * the data folder, unless a ScopedArchiveOverride is active. Overrides are kept under a mutex and
 * restore the previous one when they are destroyed.
 */
#include "GUIAssets.h"

#include "common/DataFolders.h"
#include "common/SharedInstanceHolder.h"

#include <mutex>

namespace
{
    // Guards archiveOverride, which any thread may set or read through getArchiveFile.
    std::mutex overrideLock;
    std::optional<juce::File> archiveOverride;

    const juce::File& getPluginBinary()
    {
        // Computed on first use and reused for every later lookup.
        static const auto binary = juce::File::getSpecialLocation (juce::File::currentExecutableFile);
        return binary;
    }
} // namespace

// The locator calls getArchiveFile on every miss, so an override active at lookup time is
// honoured.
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
    // For a binary at X/Contents/MacOS/plugin this yields X/Contents/Resources/Resources.dat.
    const auto bundled = pluginBinary.getParentDirectory().getParentDirectory().getChildFile ("Resources").getChildFile ("Resources.dat");

    return bundled.existsAsFile() ? bundled : DataFolders::getResourceArchiveFile();
}

juce::File GUIAssets::getArchiveFile()
{
    {
        // The lock is released before locateArchive touches the file system.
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

    // A missing archive yields an empty image, and nothing is cached, so a later call tries again.
    if (!archiveFile.existsAsFile())
        return {};

    juce::ZipFile archive (archiveFile);

    // ZipFile::getIndexOfFileName can ignore case; the lookup must not.
    for (int i = 0; i < archive.getNumEntries(); ++i)
    {
        const auto* entry = archive.getEntry (i);

        // Names must match exactly, case included; the first matching entry wins.
        if (entry == nullptr || entry->filename != name)
            continue;

        std::unique_ptr<juce::InputStream> stream (archive.createStreamForEntry (i));

        if (stream == nullptr)
            return {};

        juce::MemoryBlock data;
        stream->readIntoMemoryBlock (data);
        juce::MemoryInputStream input (data, false);

        auto image = juce::ImageFileFormat::loadFrom (input);

        // Only decodable images are cached, so a failed decode is retried on the next request.
        if (image.isValid())
            cache.emplace (name, image);

        return image;
    }

    return {};
}

GUIAssets::ScopedArchiveOverride::ScopedArchiveOverride (const juce::File& archive)
{
    const std::lock_guard lock (overrideLock);
    // The previous override is saved, so nested overrides unwind in reverse order.
    previous = archiveOverride;
    archiveOverride = archive;
}

GUIAssets::ScopedArchiveOverride::~ScopedArchiveOverride()
{
    const std::lock_guard lock (overrideLock);
    archiveOverride = previous;
}
