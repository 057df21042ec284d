#pragma once

#include "DisplayScaledImages.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cmath>

/** A juce::ImageComponent that draws its picture through
    DisplayScaledImages: on a display of scale 1 the picture is resampled once,
    not at every repaint of the area beneath a moving reel or meter. The same
    pixels as the framework's component; placements that do not land on whole
    pixels draw as it does.

    Thread contract: message thread, as any component.
*/
class PanelImage : public juce::ImageComponent
{
public:
    using juce::ImageComponent::ImageComponent;

    void paint (juce::Graphics& g) override
    {
        const auto& picture = getImage();

        if (!picture.isValid())
            return;

        const auto fitted = picture.getBounds().toFloat().transformedBy (
            getImagePlacement().getTransformToFit (picture.getBounds().toFloat(), getLocalBounds().toFloat()));
        const auto whole = fitted.toNearestInt();

        if (!isWholePixels (fitted, whole))
        {
            juce::ImageComponent::paint (g);
            return;
        }

        g.setOpacity (1.0f);
        DisplayScaledImages::draw (g, picture, whole);
    }

private:
    static bool isWholePixels (juce::Rectangle<float> r, juce::Rectangle<int> whole)
    {
        constexpr float tolerance = 1.0e-3f;
        return std::abs (r.getX() - (float) whole.getX()) < tolerance && std::abs (r.getY() - (float) whole.getY()) < tolerance && std::abs (r.getRight() - (float) whole.getRight()) < tolerance && std::abs (r.getBottom() - (float) whole.getBottom()) < tolerance;
    }
};
