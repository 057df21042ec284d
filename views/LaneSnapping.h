#pragma once

#include "ClipGeometry.h"

#include <vector>

/** Snapping of a clip drag in a track lane: pulls the dragged edge onto the
    tape start, the tape end, the play head (and its repeats one tape length
    apart), the source loop's cycle boundaries, the edge positions at which a
    repitched clip plays at pitch 2, 1 or 0.5, and a clip length of one tape
    length plus 5 ms. A moved clip also sticks at tape time 0 for 20 px before
    it wraps around the tape.

    Each snap operation takes the raw drag delta in seconds and returns the
    delta to use; every distance is compared in pixels. Holds the move's
    sticky state and the repitch targets for one drag.

    Thread contract: message thread only.
*/
class LaneSnapping
{
public:
    /** What the snapping sees of the editor and the transport at one drag event. */
    struct Context
    {
        float pxPerSec = 1.0f;
        float tapeLength = 900.0f; // the effective tape length
        bool tapeMoving = false;
        float playHead = 0.0f;
        float period = 0.0f; // one loop cycle in tape seconds
    };

    /** Forgets the sticky state and the previous start. */
    void reset() noexcept;

    /** A move starts from a clip at `start`. */
    void beginMove (float start) noexcept;

    /** The edge positions at which the clip plays at pitch 2, 1 and 0.5. */
    void prepareRepitchTargets (bool startSide, const ClipGeometry& clip);

    /** A move; may shift `dragGeometry` by one tape length and move the
        press point `mouseDownX` when the clip crosses the tape start or end.
        `rel` is the pointer's time relative to the clip's current start. */
    float snapMove (float delta, float rel, const Context& c, ClipGeometry& dragGeometry, float& mouseDownX);

    float snapResizeStart (float delta, const Context& c, const ClipGeometry& g) const;
    float snapResizeEnd (float delta, const Context& c, const ClipGeometry& g) const;
    float snapTrimLoopStart (float delta, const Context& c, const ClipGeometry& g) const;
    float snapTrimLoopEnd (float delta, const Context& c, const ClipGeometry& g) const;
    float snapRepitchStart (float delta, const Context& c, const ClipGeometry& g) const;
    float snapRepitchEnd (float delta, const Context& c, const ClipGeometry& g) const;

    /** base + delta onto the nearest multiple of the period, when one period
        spans at least 20 px and the multiple lies within 10 px. */
    static bool snapToPeriodGrid (float base, float& delta, const Context& c);

    /** base + delta onto the play head or one of its repeats a tape length apart, within 10 px. */
    static bool snapToTapeGrid (float base, float& delta, const Context& c);

    bool isSticky() const noexcept { return stickySnapActive; }
    const std::vector<float>& getRepitchTargets() const noexcept { return repitchSnapTargets; }

private:
    bool stickySnapActive = false;
    float stickySnapPosition = 0.0f;
    bool hasPreviousStart = false;
    float previousStart = 0.0f;
    std::vector<float> repitchSnapTargets;
};
