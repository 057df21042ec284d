#pragma once

/**
    One read head of a clip: where it reads the sample, which tape time it
    stands for, and its running 5 ms equal-power fade.

    fadeProgress below 1 means a fade runs; fadeDirection above 0.5 is a
    fade-in, otherwise a fade-out (a finished fade-out keeps the voice silent).

    Thread contract: plain value owned by the audio thread (or by an offline
    renderer that makes its own).
*/
struct ClipVoice
{
    double position = 0.0; // source frames
    double tapeTime = 0.0; // seconds of tape, clip coordinates
    float fadeProgress = 1.0f;
    float fadeDirection = 1.0f;
};
