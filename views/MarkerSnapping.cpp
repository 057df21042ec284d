/*
 * Collects the times a dragged marker may snap to and pulls a candidate time onto them.
 * collectTargets lists the end and then the start of tracks 1 to 4. It then adds either the
 * transport position, only while the tape is stopped, or the position of every locator. snap walks
 * that list in order and replaces t with any target within 10 px. Later comparisons use the
 * replaced t, so a later close target wins. isSnapping joins the preference read at mouse-down
 * with the Ctrl state at the current event.
 */
#include "MarkerSnapping.h"

#include "core/VornakiteAudioProcessor.h"
#include "widgets/EditorHelpers.h"

#include <cmath>

namespace marker_snapping
{
    std::vector<float> collectTargets (VornakiteAudioProcessor& processor, Extra extra)
    {
        std::vector<float> targets;
        // Reserves room for eight track values plus three extras.
        targets.reserve (11);

        for (int track = 1; track <= 4; ++track)
        {
            auto& t = processor.getTrack (track);
            targets.push_back (t.getEnd());
            targets.push_back (t.getStart());
        }

        auto& transport = processor.getTransport();

        if (extra == Extra::transportPositionWhenStopped)
        {
            if (!transport.isTapeMoving())
                targets.push_back (transport.getPosition());
        }
        else
        {
            for (int i = 0; i < TapeTransport::numLocators; ++i)
                targets.push_back (transport.getLocator (i).getPosition());
        }

        return targets;
    }

    float snap (float t, float pxPerSec, const std::vector<float>& targets)
    {
        // For example, with t = 10.2 at 20 px/s and targets 10.0 then 10.5: 0.2 × 20 = 4 < 10, so
        // t becomes 10.0. Then 0.5 × 20 = 10 is not < 10, so t stays at 10.0.
        for (const float target : targets)
            if (std::abs (t - target) * pxPerSec < 10.0f)
                t = target;

        return t;
    }

    bool isSnapping (bool snapEnabledAtMouseDown)
    {
        // Holding Ctrl turns snapping off for this event only.
        return snapEnabledAtMouseDown && !getCurrentModifierKeys().isCtrlDown();
    }
} // namespace marker_snapping
