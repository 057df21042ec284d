#pragma once

#include "engine/TapeRanges.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <functional>
#include <vector>

/**
    How a recorded take is turned back into tape audio.

    While a take is captured, every block of raw input is counted in a speed
    segment: a stretch of input recorded at one tape speed and direction,
    continuously along the tape. A jump of the tape position is kept as a jump
    marker. When the take is rendered, buildTakeRenderPlan() walks the
    segments and decides which input frames become which tape frames (pieces),
    and renderTakePieces() reads the raw input back, resamples each piece by
    its tape speed (linear interpolation), reverses what ran backwards and
    lays the pieces at their tape positions.

    Thread contract: plain values and pure functions; the render runs on the
    transport's render thread (or a test's thread).
*/
struct SpeedSegment
{
    float speed = 0.0f; // absolute tape speed, 1 = normal forward speed
    bool reversed = false;
    int inputFrames = 0; // input frames written while the segment lasted
    int jump = 0;        // 1 for a jump marker
    int tapeStart = 0;   // tape frame where the segment began (wrapped into the loop)

    // Where the tape should stand after the segment's last block, in frames
    // (double: continuity is measured to the fraction of a frame).
    double expectedNext = 0.0;
};

struct TakeRenderPiece
{
    juce::int64 segmentIndex = 0;
    juce::int64 inputStart = 0; // first frame of the raw input to read
    int inputFrames = 0;        // frames to read
    int outputFrames = 0;       // frames on the tape
    int tapeStart = 0;          // first tape frame covered
};

struct TakeRenderPlan
{
    std::vector<TakeRenderPiece> pieces;
    std::vector<TapeRangeList> groups;
    int firstFrame = 0;
    int lastFrame = 0;
};

struct RenderedTake
{
    juce::AudioBuffer<float> audio;
    int firstFrame = 0;
    int lastFrame = 0;
    std::vector<TapeRangeList> groups; // relative to firstFrame
};

/** Asked between pieces; a render that is told to abort returns early with partial audio. */
using TakeRenderAbortCheck = std::function<bool()>;

/**
    The input frames, from the first captured on, that lie on the tape in one
    unbroken stretch from where the first was recorded: up to the first jump
    of the tape (a locate, or a pass that captured on after blocks it did not
    capture) or turn of its direction; all of them when it never jumped or
    turned. 0 when nothing was captured.
*/
juce::int64 countFirstStretchFrames (const std::vector<SpeedSegment>& segments);

/** The pieces and tape ranges of a take; loop is the loop length in frames, 0 for none. */
TakeRenderPlan buildTakeRenderPlan (const std::vector<SpeedSegment>& segments, juce::int64 fileFrames, int loop);

/**
    Renders the plan's pieces into a buffer of length frames (the reader's
    channel count): without wrap at tape frame minus offset, with wrap (the
    loop length) around the loop. Never writes outside the buffer.
*/
juce::AudioBuffer<float> renderTakePieces (juce::AudioFormatReader& reader, const std::vector<SpeedSegment>& segments,
                                           const TakeRenderPlan& plan, int offset, int length, int wrap,
                                           const TakeRenderAbortCheck& shouldAbort = {});
