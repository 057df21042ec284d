#pragma once

#include "engine/SampleReader.h"

/**
    What the audio thread plays a clip from, as one value: the window on the
    tape (start, end, offset in seconds of tape), the fades, the loop region as
    the clip holds it, and the sample reader (the sample, its loop region, the
    pitch and the direction).

    Thread contract: a plain value. The message thread builds a new one for
    every edit and hands it over whole (TrackClipRenderer); no thread changes
    one another thread reads.
*/
struct PlayedClip
{
    float start = 0.0f, end = 0.0f, offset = 0.0f;
    float sourceLoopStart = 0.0f, sourceLoopEnd = 0.0f;
    float fadeIn = 0.0f, fadeOut = 0.0f, fadeInCurve = 0.5f, fadeOutCurve = 0.5f;
    SampleReader reader;
    int transitionSerial = 0; // counts the edits that move the read position
};
