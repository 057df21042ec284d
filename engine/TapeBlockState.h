#pragma once

class Biquad;
class WobbleSnapshot;

/**
    What a tape track needs to know about the tape for one 32-sample block.
    The processor fills it from its TapeTransport after TapeTransport::process
    and hands the same value to all four tracks, so a track never reaches into
    the transport itself.

    wobble and noiseShelf point to settings the processor copied from the
    transport for this block (TapeTransport::getWobbleSnapshot and
    getNoiseToneSnapshot); a track copies their settings, never their filter
    state. Null leaves the track's previous settings in place.

    Thread contract: plain value, built and read on the audio thread.
*/
struct TapeBlockState
{
    double sampleRate = 44100.0;     // audio sample rate
    float tapeLength = 10.0f;        // loop length in seconds
    float blockStartPosition = 0.0f; // position at the start of this block
    float position = 0.0f;           // position after this block's advance
    double currentSpeed = 0.0;       // negative in reverse
    double smoothedSpeed = 0.0;
    bool tapeMoving = false;
    bool chromeTape = false;
    float previousMotorLevel = 0.0f; // head level at the start of the block
    float motorLevel = 0.0f;         // head level at its end
    float noiseLevel = 0.0f;
    bool anyTrackSoloed = false;
    bool monitoringInput = false;
    int monitorTapeMode = 0; // 1: hear input and tape together

    const WobbleSnapshot* wobble = nullptr;
    const Biquad* noiseShelf = nullptr;
    float noiseLowpassG = 0.03142751f;
    float noiseLowpassH = 0.96953011f;
};
