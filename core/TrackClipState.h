#pragma once

#include "engine/ClipState.h"
#include "engine/TapeTrack.h"

/** A track's clip as it plays now (no display-name override). Message thread. */
inline ClipState clipStateOf (const TapeTrack& track)
{
    ClipState state;
    state.location = track.getLocation();
    state.start = track.getStart();
    state.end = track.getEnd();
    state.offset = track.getOffset();
    state.sourceLoopStart = track.getSourceLoopStart();
    state.sourceLoopEnd = track.getSourceLoopEnd();
    state.fadeIn = track.getFadeIn();
    state.fadeOut = track.getFadeOut();
    state.fadeInCurve = track.getFadeInCurve();
    state.fadeOutCurve = track.getFadeOutCurve();
    state.reversed = track.isReversed();
    state.pitch = track.getPitch();
    return state;
}
