/*
 * Copies a track's ten clip values into a plain value and back, and holds the pure helpers the
 * tape editor applies to such a copy between the two. An edit reads with readFrom, changes the
 * copy with shift, prepareLoopTrim, clampFades or snapFadeCurve, then writes it back with applyTo
 * as one clip. operator== compares every value exactly, so it reports whether an edit changed
 * anything at all.
 */
#include "ClipGeometry.h"

#include "engine/TapeTrack.h"

#include <cmath>

ClipGeometry ClipGeometry::readFrom (const TapeTrack& track)
{
    ClipGeometry g;
    g.pitch = track.getPitch();
    g.start = track.getStart();
    g.end = track.getEnd();
    g.offset = track.getOffset();
    g.sourceLoopStart = track.getSourceLoopStart();
    g.sourceLoopEnd = track.getSourceLoopEnd();
    g.fadeIn = track.getFadeIn();
    g.fadeOut = track.getFadeOut();
    g.fadeInCurve = track.getFadeInCurve();
    g.fadeOutCurve = track.getFadeOutCurve();
    return g;
}

void ClipGeometry::applyTo (TapeTrack& track) const
{
    // One whole clip for the audio thread: it never plays a drag half applied.
    auto clip = track.getClip();
    clip.pitch = pitch;
    clip.start = start;
    clip.end = end;
    clip.offset = offset;
    clip.sourceLoopStart = sourceLoopStart;
    clip.sourceLoopEnd = sourceLoopEnd;
    clip.fadeIn = fadeIn;
    clip.fadeOut = fadeOut;
    clip.fadeInCurve = fadeInCurve;
    clip.fadeOutCurve = fadeOutCurve;
    track.setClip (clip);
}

// Moving offset along with start and end keeps (start - offset) unchanged, so the loop phase under
// the clip stays the same and the audio moves with the clip.
void ClipGeometry::shift (float seconds) noexcept
{
    start += seconds;
    end += seconds;
    offset += seconds;
}

bool ClipGeometry::operator== (const ClipGeometry& o) const noexcept
{
    // Exact float comparison: any difference, however small, counts as a change.
    return pitch == o.pitch && start == o.start && end == o.end && offset == o.offset && sourceLoopStart == o.sourceLoopStart && sourceLoopEnd == o.sourceLoopEnd && fadeIn == o.fadeIn && fadeOut == o.fadeOut && fadeInCurve == o.fadeInCurve && fadeOutCurve == o.fadeOutCurve;
}

namespace clip_editing
{
    double positiveModulo (double x, double period) noexcept
    {
        // A zero, negative or NaN period, or an infinite or NaN x, yields 0 instead of the NaN
        // that fmod would give.
        if (!(period > 0.0) || !std::isfinite (x))
            return 0.0;

        const double m = std::fmod (x, period);
        // fmod keeps the sign of x, so a negative remainder is lifted into range: x = -1, period =
        // 4 gives fmod -1, returned as 3.
        return m < 0.0 ? m + period : m;
    }

    bool areLoopHandlesAvailable (const ClipGeometry& clip, float sampleLength)
    {
        const float loopSource = clip.sourceLoopEnd - clip.sourceLoopStart;

        // Rejects a non-positive or NaN pitch, a sample under 0.01 s, a loop region under about
        // 0.01 s, and an empty or inverted clip.
        if (!(clip.pitch > 0.0f) || sampleLength < 0.01f || loopSource < 0.009999f || !(clip.start < clip.end))
            return false;

        // Source seconds become tape seconds by dividing by pitch: 2 s of sample at pitch 2 lasts
        // 1 s of tape.
        const double loopLen = (double) loopSource / clip.pitch;

        if (!(loopLen > 0.000001))
            return false;

        // A clip of 50 ms or less always gets the handles, wherever its cycle boundaries fall.
        if (clip.end - clip.start <= 0.050001f)
            return true;

        // The first cycle boundary at or after the start, one cycle later when
        // it sits on the start itself.
        const double phase = positiveModulo (clip.offset, loopLen);
        // Example: offset 0.5, loopLen 2, start 3, end 4.5 gives phase 0.5, ceil(1.2499995) = 2
        // and boundary 4.5; that is not within 1 ms of the start, and 4.5 >= 4.499, so the handles
        // apply.
        double boundary = phase + loopLen * std::ceil (((double) clip.start - 0.000001 - phase) / loopLen);

        if (boundary <= (double) clip.start + 0.001)
            boundary += loopLen;

        // A boundary within 1 ms before the end counts as lying on the end; only one strictly
        // inside the clip denies the handles.
        return boundary >= (double) clip.end - 0.001;
    }

    bool prepareLoopTrim (ClipGeometry& clip, float sampleLength, bool reversed)
    {
        const float len = clip.length();
        const float loopSource = clip.sourceLoopEnd - clip.sourceLoopStart;

        if (!(clip.pitch > 0.0f) || len < 0.009999f || sampleLength < 0.01f || loopSource < 0.009999f)
            return false;

        const float loopLen = clip.loopLength();

        if (!(loopLen > 0.0f))
            return false;

        // Tape seconds from the last cycle start to the clip start; within 1 ms of either cycle
        // edge it is snapped to 0.
        auto phase = (float) positiveModulo ((double) clip.start - clip.offset, loopLen);

        if (phase < 0.001f || loopLen - phase < 0.001f)
            phase = 0.0f;

        const float pitch = clip.pitch;
        const float srcLen = clip.sourceLength();
        // True when the sample span the clip shows, starting phase * pitch into the loop region,
        // runs past the region's end by more than 1 ms of tape, scaled to sample seconds by pitch.
        const bool overruns = pitch * 0.001f + loopSource < phase * pitch + srcLen;

        if (len <= 0.050001f && (loopLen + 0.001f < len || overruns || srcLen < 0.009999f))
        {
            // The loop region stays as it is; the offset is rewritten as the cycle start at or
            // just before the clip start, which plays the same audio.
            clip.offset = clip.start - phase;
            return true;
        }

        // A longer clip that spans more than one cycle or overruns the region cannot have its
        // edges map onto the loop's edges.
        if (len > loopLen + 0.001f || overruns)
            return false;

        // The loop region becomes exactly the part of the sample the clip shows.
        float a, b;

        if (reversed)
        {
            // Reversed, the shown span is measured back from the loop end. Forward example: loop
            // 1..5 s, pitch 1, phase 0.5, length 2 gives a = 1.5, b = 3.5.
            b = clip.sourceLoopEnd - phase * pitch;
            a = b - srcLen;
        }
        else
        {
            a = clip.sourceLoopStart + phase * pitch;
            b = a + srcLen;
        }

        a = juce::jlimit (0.0f, sampleLength, a);
        b = juce::jlimit (0.0f, sampleLength, b);

        // Clamping to the sample may have shrunk the region below the 0.01 s minimum.
        if (b - a < 0.009999f)
            return false;

        clip.sourceLoopStart = a;
        clip.sourceLoopEnd = b;
        // A cycle now begins exactly at the clip start and the region equals the shown span, so
        // playback is unchanged.
        clip.offset = clip.start;
        return true;
    }

    void clampFades (float& fadeIn, float& fadeOut, float length) noexcept
    {
        fadeIn = juce::jmax (0.0f, fadeIn);
        fadeOut = juce::jmax (0.0f, fadeOut);
        length = juce::jmax (0.0f, length);
        const float sum = fadeIn + fadeOut;

        // Both fades shrink by the same factor: fadeIn 3, fadeOut 1, length 2 scales by 0.5 to 1.5
        // and 0.5.
        if (sum > length && sum > 0.0f)
        {
            fadeIn *= length / sum;
            fadeOut *= length / sum;
        }
    }

    float snapFadeCurve (float curve) noexcept
    {
        // Example: 0.55 snaps to 0.5, while 0.57 is kept.
        return std::abs (curve - 0.5f) <= 0.06f ? 0.5f : curve;
    }
} // namespace clip_editing
