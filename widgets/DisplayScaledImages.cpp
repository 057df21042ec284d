#include "DisplayScaledImages.h"

#include "common/SharedInstanceHolder.h"

#include <vector>

namespace
{
    std::size_t bytesOfCopy (const juce::Image& image)
    {
        return (std::size_t) image.getWidth() * (std::size_t) image.getHeight() * 4u;
    }
} // namespace

DisplayScaledImages::Holder::Holder()
    : cache (SharedInstanceHolder<DisplayScaledImages>::getInstance())
{
}

DisplayScaledImages::Holder::~Holder() = default;

void DisplayScaledImages::draw (juce::Graphics& g, const juce::Image& source, juce::Rectangle<int> area, juce::Rectangle<int> sourceArea)
{
    if (!source.isValid() || area.isEmpty() || sourceArea.isEmpty())
        return;

    const bool resampled = area.getWidth() != sourceArea.getWidth() || area.getHeight() != sourceArea.getHeight();

    if (resampled && g.getInternalContext().getPhysicalPixelScaleFactor() == 1.0f && g.clipRegionIntersects (area))
    {
        if (auto cache = SharedInstanceHolder<DisplayScaledImages>::getExisting())
        {
            if (const auto copy = cache->getCopy (source, sourceArea, area.getWidth(), area.getHeight()); copy.isValid())
            {
                // Only the part inside the clip: the software renderer builds
                // its clip for an image from the whole image's area, which for
                // the panel beneath a small repaint costs more than the
                // copying. (An OpenGL context keeps a texture per picture: it
                // gets the whole copy, not a new part at every paint.)
                const auto visible = area.getIntersection (g.getClipBounds());
                const bool software = dynamic_cast<juce::LowLevelGraphicsSoftwareRenderer*> (&g.getInternalContext()) != nullptr;

                if (visible == area || !software)
                    g.drawImageAt (copy, area.getX(), area.getY());
                else
                    g.drawImageAt (copy.getClippedImage (visible - area.getPosition()), visible.getX(), visible.getY());

                return;
            }
        }
    }

    g.drawImage (source, area.getX(), area.getY(), area.getWidth(), area.getHeight(),
                 sourceArea.getX(), sourceArea.getY(), sourceArea.getWidth(), sourceArea.getHeight());
}

juce::Image DisplayScaledImages::getCopy (const juce::Image& source, juce::Rectangle<int> sourceArea, int width, int height)
{
    if (!source.isValid() || width <= 0 || height <= 0 || !source.getBounds().contains (sourceArea))
        return {};

    const Key key{source.getPixelData(), sourceArea.getX(), sourceArea.getY(), sourceArea.getWidth(), sourceArea.getHeight(), width, height};
    const std::lock_guard guard (lock);

    if (const auto found = copies.find (key); found != copies.end())
    {
        found->second.lastUse = ++useCounter;
        return found->second.pixels;
    }

    const auto bytes = (std::size_t) width * (std::size_t) height * 4u;

    if (bytes > maxBytes / 4)
        return {};

    makeRoom (bytes);

    // The fill a direct draw of the source at an integer position would use.
    juce::Image pixels (juce::Image::ARGB, width, height, true, juce::SoftwareImageType());
    {
        juce::Graphics g (pixels);
        g.drawImage (source, 0, 0, width, height, sourceArea.getX(), sourceArea.getY(), sourceArea.getWidth(), sourceArea.getHeight());
    }

    copies[key] = Copy{source, pixels, ++useCounter};
    bytesHeld += bytes;
    return pixels;
}

void DisplayScaledImages::makeRoom (std::size_t bytesWanted)
{
    // Copies of pictures nobody else holds any more go first (a replaced
    // background, a closed page's picture).
    for (auto it = copies.begin(); it != copies.end();)
    {
        if (it->second.source.getReferenceCount() <= 1)
        {
            bytesHeld -= bytesOfCopy (it->second.pixels);
            it = copies.erase (it);
        }
        else
        {
            ++it;
        }
    }

    while (!copies.empty() && bytesHeld + bytesWanted > maxBytes)
    {
        auto oldest = copies.begin();

        for (auto it = copies.begin(); it != copies.end(); ++it)
            if (it->second.lastUse < oldest->second.lastUse)
                oldest = it;

        bytesHeld -= bytesOfCopy (oldest->second.pixels);
        copies.erase (oldest);
    }
}

std::size_t DisplayScaledImages::getBytesHeld() const
{
    const std::lock_guard guard (lock);
    return bytesHeld;
}

int DisplayScaledImages::getNumCopies() const
{
    const std::lock_guard guard (lock);
    return (int) copies.size();
}
