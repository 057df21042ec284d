#pragma once

#include <vector>

class VornakiteAudioProcessor;

/*  Snapping of the dragged timeline markers: the candidate time moves to each
    target, in order, that lies less than 10 px away from it.

    Thread contract: message thread only.
*/
namespace marker_snapping
{
    enum class Extra
    {
        transportPositionWhenStopped, // locators and the tape end
        locators                      // the play head
    };

    /** Clip ends and starts of tracks 1 to 4, then the extra targets. */
    std::vector<float> collectTargets (VornakiteAudioProcessor& processor, Extra extra);

    float snap (float t, float pxPerSec, const std::vector<float>& targets);

    /** Whether a drag event snaps: the preference read at mouse-down, and no Ctrl now. */
    bool isSnapping (bool snapEnabledAtMouseDown);
} // namespace marker_snapping
