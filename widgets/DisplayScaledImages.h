#pragma once

#include <juce_graphics/juce_graphics.h>

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <tuple>

/** Interface pictures resampled once to the pixels they cover on screen.

    The archive's pictures hold twice the pixels of their drawn size, so on a
    display of scale 1 every draw used to resample them (the framework's
    transformed image fill, the most expensive thing the editor did while the
    tape ran: the reels, the meters' shine and the panel beneath them redraw
    many times a second). draw() makes the resampled copy on the first draw
    of a picture (or of one frame of a filmstrip) at a size, with the very
    fill a direct draw would use, and from then on copies those pixels at an
    integer position: the same pixels on screen, without the resampling.

    Only a context at pixel scale 1 uses the copies; any other scale (a
    high-density display, where the archive's pixels are drawn one to one, or
    a host's zoom) draws the source as before. The copies are kept while an
    editor holds the shared cache (Holder) and the source is alive
    elsewhere; without a cache draw() draws the source directly. Sources
    must not be written to after their first draw (the archive's pictures
    never are).

    Thread contract: draw() and the cache are used where components paint
    (the message thread, or an OpenGL context's render thread holding the
    message manager lock); the cache's own lock makes any thread safe.
*/
class DisplayScaledImages
{
public:
    /** Draws `sourceArea` of `source` stretched into `area`, as
        juce::Graphics::drawImage with the same rectangles would. */
    static void draw (juce::Graphics& g, const juce::Image& source, juce::Rectangle<int> area, juce::Rectangle<int> sourceArea);

    /** Draws the whole of `source` stretched into `area`. */
    static void draw (juce::Graphics& g, const juce::Image& source, juce::Rectangle<int> area)
    {
        draw (g, source, area, source.getBounds());
    }

    /** Keeps the process's cache alive while it lives (an editor holds one). */
    class Holder
    {
    public:
        Holder();
        ~Holder();

    private:
        std::shared_ptr<DisplayScaledImages> cache;
    };

    DisplayScaledImages() = default;

    /** The copy of `sourceArea` of `source` resampled to width x height,
        made on the first request. */
    juce::Image getCopy (const juce::Image& source, juce::Rectangle<int> sourceArea, int width, int height);

    /** What the copies hold now, in bytes, and how many there are. */
    std::size_t getBytesHeld() const;
    int getNumCopies() const;

    /** The most the copies may hold; the least recently drawn go first. */
    static constexpr std::size_t maxBytes = 96u * 1024u * 1024u;

private:
    struct Key
    {
        const juce::ImagePixelData* source;
        int x, y, w, h, width, height;

        bool operator<(const Key& other) const noexcept
        {
            return std::tie (source, x, y, w, h, width, height) < std::tie (other.source, other.x, other.y, other.w, other.h, other.width, other.height);
        }
    };

    struct Copy
    {
        juce::Image source; // held so its pixel data (the key) is never reused by another picture
        juce::Image pixels;
        std::uint64_t lastUse = 0;
    };

    void makeRoom (std::size_t bytesWanted);

    mutable std::mutex lock;
    std::map<Key, Copy> copies;
    std::size_t bytesHeld = 0;
    std::uint64_t useCounter = 0;

    JUCE_DECLARE_NON_COPYABLE (DisplayScaledImages)
};
