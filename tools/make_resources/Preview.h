#pragma once

#include "tools/make_resources/ArtKit.h"

namespace art
{
    /** The menu bar and the front panel with every control in place, at the
        stored density: the first thing on the contact sheet; the second
        shows the trimmer panel and a page open on the display. */
    juce::Image composeDeckPreview (const Entries& entries, bool pageOpen);

    /** Single frames of the detailed pictures at twice their stored size. */
    juce::Image composeCloseUps (const Entries& entries, int width);
} // namespace art
