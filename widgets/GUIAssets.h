#pragma once

#include <juce_graphics/juce_graphics.h>

#include <functional>
#include <memory>
#include <optional>
#include <unordered_map>

/** The process-wide cache of interface images read from the resource archive.

    It starts empty and opens no file: an image is read on its first request
    and kept for the life of the object; the archive's list of entries is
    read again whenever the file, its size or its time changed since the last
    miss. One object per process, shared by every processor and editor alive
    (getInstance). A missing archive, entry or undecodable image gives an
    invalid image and is not remembered.

    A PNG picture is read whole but decoded on its first draw. A large
    filmstrip may be stored in bands instead of one entry: entries named
    "<name>#0", "<name>#1" and so on, each a PNG of the picture's full width
    holding the next rows (make_resources stores one frame a band). Its bands
    decode one by one, on the first draw of their rows, so opening an editor
    decodes only the frames it shows.

    The archive is the VST3 bundle's Contents/Resources/Resources.dat (two
    folders above the plug-in binary) when that file exists, else the LV2
    bundle's Resources.dat (beside the binary), else the shared data folder's
    Resources.dat. A test may name another file.

    Thread contract: getInstance is safe on any thread; getImage and get are
    for the message thread only.
*/
class GUIAssets
{
public:
    /** Reads from the archive that locateArchive finds (or the override's). */
    GUIAssets();

    /** Reads from whatever file `archiveLocator` names at each miss. */
    explicit GUIAssets (std::function<juce::File()> archiveLocator);

    ~GUIAssets();

    static std::shared_ptr<GUIAssets> getInstance();

    /** Separates a banded picture's name from its band number in the archive. */
    static constexpr const char* bandSeparator = "#";
    static constexpr int maxPictureWidth = 16384;
    static constexpr int maxPictureHeight = 65536;

    /** The decoded image of the entry with exactly this name, or an invalid image. */
    juce::Image getImage (const juce::String& name);

    /** getImage on the shared instance. */
    static juce::Image get (const juce::String& name);

    /** The VST3 or LV2 bundle's archive for `pluginBinary` when it exists,
        else the shared data folder's. */
    static juce::File locateArchive (const juce::File& pluginBinary);

    /** The archive the shared instance reads now. */
    static juce::File getArchiveFile();

    /** Makes every default-constructed cache read `archive` while it lives. */
    class ScopedArchiveOverride
    {
    public:
        explicit ScopedArchiveOverride (const juce::File& replacement);
        ~ScopedArchiveOverride();

    private:
        std::optional<juce::File> previous;
    };

private:
    struct Archive;

    juce::Image readBands (const juce::String& name) const;

    std::function<juce::File()> archiveLocator;
    std::unique_ptr<Archive> archive;
    std::unordered_map<juce::String, juce::Image> cache;

    JUCE_DECLARE_NON_COPYABLE (GUIAssets)
};
