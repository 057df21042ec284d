#pragma once

#include "engine/ClipState.h"
#include "engine/TapeTrack.h"

/** A track's clip as it plays now (no display-name override). Message thread. */
inline ClipState clipStateOf (const TapeTrack& track)
{
    auto state = track.getClip();
    state.displayNameOverride = {};
    return state;
}
