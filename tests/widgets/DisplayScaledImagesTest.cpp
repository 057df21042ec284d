#include "widgets/DisplayScaledImages.h"
#include "common/SharedInstanceHolder.h"
#include "widgets/Filmstrip.h"
#include "widgets/GUIAssets.h"

#include <gtest/gtest.h>

namespace
{
    /** A picture with colour and alpha changing from pixel to pixel, so any
        difference in resampling shows. */
    juce::Image displayScaledSource (int w, int h)
    {
        juce::Image image (juce::Image::ARGB, w, h, true, juce::SoftwareImageType());
        juce::Random random (7);

        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                image.setPixelAt (x, y, juce::Colour ((juce::uint8) random.nextInt (256), (juce::uint8) random.nextInt (256), (juce::uint8) random.nextInt (256), (juce::uint8) (x * 255 / w)));

        return image;
    }

    /** What `draw` leaves on a grey background of w x h at the given scale. */
    template <typename Draw>
    juce::Image displayScaledRender (int w, int h, float scale, Draw&& draw)
    {
        juce::Image target (juce::Image::ARGB, w, h, true, juce::SoftwareImageType());
        juce::Graphics g (target);
        g.fillAll (juce::Colours::grey);
        g.addTransform (juce::AffineTransform::scale (scale));
        draw (g);
        return target;
    }

    /** The largest difference of one channel of one pixel. */
    int displayScaledDifferences (const juce::Image& a, const juce::Image& b)
    {
        int largest = 0;

        for (int y = 0; y < a.getHeight(); ++y)
        {
            for (int x = 0; x < a.getWidth(); ++x)
            {
                const auto p = a.getPixelAt (x, y), q = b.getPixelAt (x, y);
                largest = juce::jmax (largest, std::abs (p.getRed() - q.getRed()), std::abs (p.getGreen() - q.getGreen()),
                                      juce::jmax (std::abs (p.getBlue() - q.getBlue()), std::abs (p.getAlpha() - q.getAlpha())));
            }
        }

        return largest;
    }
} // namespace

TEST (DisplayScaledImages, CopiesDrawTheSamePixelsAsTheSourceAndAreMadeOncePerFrameAndSize)
{
    const auto source = displayScaledSource (120, 240); // a filmstrip of 4 frames of 120 x 60
    const auto strip = makeFilmstrip (juce::Image (source), 4);

    struct Case
    {
        const char* what;
        int frame;
        juce::Rectangle<int> area;
        juce::Rectangle<int> clip;
    };

    const Case cases[] = {
        {"half size", 1, {10, 20, 60, 30}, {0, 0, 200, 120}},
        {"half size, other frame", 3, {10, 20, 60, 30}, {0, 0, 200, 120}},
        {"half size, clipped to a corner", 2, {10, 20, 60, 30}, {40, 35, 13, 9}},
        {"stretched unevenly", 0, {5, 7, 90, 41}, {0, 0, 200, 120}},
        {"drawn one to one", 2, {3, 4, 120, 60}, {0, 0, 200, 120}},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);

        const auto direct = displayScaledRender (200, 120, 1.0f, [&] (juce::Graphics& g)
                                                 {
                                                     g.reduceClipRegion (c.clip);
                                                     g.drawImage (source, c.area.getX(), c.area.getY(), c.area.getWidth(), c.area.getHeight(),
                                                                  0, c.frame * 60, 120, 60); });

        DisplayScaledImages::Holder holder;
        const auto cache = SharedInstanceHolder<DisplayScaledImages>::getExisting();
        ASSERT_NE (cache, nullptr);

        for (int round = 0; round < 2; ++round)
        {
            const auto cached = displayScaledRender (200, 120, 1.0f, [&] (juce::Graphics& g)
                                                     {
                                                         g.reduceClipRegion (c.clip);
                                                         strip.drawFrame (g, c.frame, c.area); });
            // Within two levels of 255: the framework rounds the resampling's
            // sub-pixel positions a little differently for another offset.
            EXPECT_LE (displayScaledDifferences (direct, cached), 2);
        }

        // A resampled frame is copied once; one drawn pixel for pixel needs no copy.
        const bool resampled = c.area.getWidth() != 120 || c.area.getHeight() != 60;
        EXPECT_EQ (cache->getNumCopies(), resampled ? 1 : 0);
        EXPECT_EQ (cache->getBytesHeld(), resampled ? (std::size_t) c.area.getWidth() * (std::size_t) c.area.getHeight() * 4u : 0u);
    }
}

TEST (DisplayScaledImages, OtherScalesAndNoHolderDrawTheSourceAndCopiesGoWithTheirSource)
{
    const auto source = displayScaledSource (80, 40);

    {
        // Without an editor holding the cache, the source is drawn as it is.
        const auto drawn = displayScaledRender (100, 60, 1.0f, [&] (juce::Graphics& g)
                                                { DisplayScaledImages::draw (g, source, {4, 4, 40, 20}); });
        EXPECT_FALSE (SharedInstanceHolder<DisplayScaledImages>::isAlive());
        EXPECT_NE (drawn.getPixelAt (20, 10), juce::Colours::grey);
    }

    DisplayScaledImages::Holder holder;
    const auto cache = SharedInstanceHolder<DisplayScaledImages>::getExisting();

    // At scale 2 the archive's pixels land one to one: no copy.
    displayScaledRender (200, 120, 2.0f, [&] (juce::Graphics& g)
                         { DisplayScaledImages::draw (g, source, {4, 4, 40, 20}); });
    EXPECT_EQ (cache->getNumCopies(), 0);

    {
        auto replaced = displayScaledSource (80, 40);
        displayScaledRender (100, 60, 1.0f, [&] (juce::Graphics& g)
                             { DisplayScaledImages::draw (g, replaced, {4, 4, 40, 20}); });
        EXPECT_EQ (cache->getNumCopies(), 1);
    }

    // The next copy made drops the one whose source nobody holds any more.
    displayScaledRender (100, 60, 1.0f, [&] (juce::Graphics& g)
                         { DisplayScaledImages::draw (g, source, {4, 4, 40, 20}); });
    EXPECT_EQ (cache->getNumCopies(), 1);
    EXPECT_EQ (cache->getBytesHeld(), 40u * 20u * 4u);
}

TEST (DisplayScaledImages, ThePicturesMarkedOpaqueCoverEveryPixel)
{
    // The main panel and the menu bar are opaque components: nothing beneath
    // them is painted, so every pixel of their pictures must be.
    GUIAssets assets ([]
                      { return juce::File (DRAVOLUNE_RESOURCE_ARCHIVE); });

    for (const auto* name : {"Panel.png", "MenuBG_NoLogo.png"})
    {
        SCOPED_TRACE (name);
        const auto image = assets.getImage (name);
        ASSERT_TRUE (image.isValid());
        const juce::Image::BitmapData pixels (image, juce::Image::BitmapData::readOnly);
        int translucent = 0;

        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 0; x < image.getWidth(); ++x)
                translucent += pixels.getPixelColour (x, y).getAlpha() != 255 ? 1 : 0;

        EXPECT_EQ (translucent, 0);
    }
}
