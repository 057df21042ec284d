/*
 * Builds typefaces from the font data compiled into the program; every call parses that data anew
 * and returns a fresh typeface.
 */
#include "EmbeddedTypefaces.h"

#include "DravoluneFonts.h"

juce::Typeface::Ptr EmbeddedTypefaces::createSans (bool bold)
{
    // `bold` only chooses between the regular and bold data; there is no italic cut.
    return bold ? juce::Typeface::createSystemTypefaceFor (DravoluneFonts::LiberationSansBold_ttf,
                                                           (size_t) DravoluneFonts::LiberationSansBold_ttfSize)
                : juce::Typeface::createSystemTypefaceFor (DravoluneFonts::LiberationSansRegular_ttf,
                                                           (size_t) DravoluneFonts::LiberationSansRegular_ttfSize);
}

juce::Typeface::Ptr EmbeddedTypefaces::createDisplay()
{
    return juce::Typeface::createSystemTypefaceFor (DravoluneFonts::DSEG14ClassicRegular_ttf,
                                                    (size_t) DravoluneFonts::DSEG14ClassicRegular_ttfSize);
}

juce::Font EmbeddedTypefaces::makeDisplayFont (float height)
{
    // Each font made here carries its own new typeface, separate from the one the look-and-feel
    // creates for the same name.
    return juce::Font (createDisplay()).withHeight (height);
}
