#pragma once

#include "DisplayScaledImages.h"

#include <juce_graphics/juce_graphics.h>

/** An image of frames stacked from top to bottom, each the full width of the
    image and (height / frameCount) pixels tall. The frame count is never read
    from the image: the widget that loads it knows it.

    Images hold twice the pixels of their drawn size.
*/
struct Filmstrip
{
    juce::Image image;
    int frameCount = 1;

    int getFrameHeight() const noexcept { return frameCount > 0 ? image.getHeight() / frameCount : 0; }

    /** The source rectangle of frame i (counted from 0). */
    juce::Rectangle<int> getFrameArea (int index) const noexcept
    {
        const int h = getFrameHeight();
        return {0, index * h, image.getWidth(), h};
    }

    /** The drawn size of one frame: half its pixel size. */
    juce::Rectangle<int> getDrawnFrameBounds() const noexcept
    {
        return {0, 0, image.getWidth() / 2, getFrameHeight() / 2};
    }

    /** Draws frame i stretched into `area`; an invalid image draws nothing. */
    void drawFrame (juce::Graphics& g, int index, juce::Rectangle<int> area) const
    {
        if (!image.isValid() || frameCount <= 0)
            return;

        DisplayScaledImages::draw (g, image, area, getFrameArea (juce::jlimit (0, frameCount - 1, index)));
    }
};

inline Filmstrip makeFilmstrip (juce::Image&& image, int frameCount)
{
    return Filmstrip{std::move (image), frameCount};
}
