#pragma once

/** Times the tape engine shares between its parts. */
namespace TapeTiming
{
    /** The crossfade at every cut of the tape: a clip's loop seam, a take's
        punch-in and punch-out, a playback that starts or stops. */
    inline constexpr float crossfadeSeconds = 0.005f;
} // namespace TapeTiming
