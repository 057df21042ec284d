#pragma once

class TapeTrack;

/** The ten values of a track's clip that the tape editor edits: pitch, the
    clip's place on the tape (start, end, offset: the tape time at which a
    cycle of the source loop begins), the source loop region in seconds of
    the sample, and the fades in seconds of tape with their curves (0..1,
    0.5 linear).

    Thread contract: plain value; read and apply on the message thread.
*/
struct ClipGeometry
{
    float pitch = 1.0f;
    float start = 0.0f;
    float end = 0.0f;
    float offset = 0.0f;
    float sourceLoopStart = 0.0f;
    float sourceLoopEnd = 0.0f;
    float fadeIn = 0.0f;
    float fadeOut = 0.0f;
    float fadeInCurve = 0.5f;
    float fadeOutCurve = 0.5f;

    /** The track's live values. */
    static ClipGeometry readFrom (const TapeTrack& track);

    /** Writes every value to the track, pitch first and the fade curves last. */
    void applyTo (TapeTrack& track) const;

    /** Tape seconds from start to end. */
    float length() const noexcept { return end - start; }
    /** Sample seconds the clip spans. */
    float sourceLength() const noexcept { return length() * pitch; }
    /** Tape seconds of one loop cycle. */
    float loopLength() const noexcept { return (sourceLoopEnd - sourceLoopStart) / pitch; }

    /** Adds `seconds` to start, end and offset. */
    void shift (float seconds) noexcept;

    bool operator== (const ClipGeometry& other) const noexcept;
    bool operator!= (const ClipGeometry& other) const noexcept { return !operator== (other); }
};

namespace clip_editing
{
    /** Whether the loop-trim handles apply: a playable loop region and a
        clip short enough, or placed so, that it holds no loop-cycle
        boundary. */
    bool areLoopHandlesAvailable (const ClipGeometry& clip, float sampleLength);

    /** Makes the clip's loop region the part of the sample it shows, so that
        its edges can trim the loop; false when the clip cannot be trimmed
        that way. */
    bool prepareLoopTrim (ClipGeometry& clip, float sampleLength, bool reversed);

    /** Fades that fit the length: negatives become 0 and a sum above the
        length scales both down. */
    void clampFades (float& fadeIn, float& fadeOut, float length) noexcept;

    /** A curve within 0.06 of linear becomes exactly linear. */
    float snapFadeCurve (float curve) noexcept;

    /** The non-negative remainder of x / period. */
    double positiveModulo (double x, double period) noexcept;
} // namespace clip_editing
