#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <functional>
#include <memory>
#include <optional>

class TapeRecorderRenderer;
class TrackClipRenderer;
struct PlayedClip;

/** The merged clip audio of a rendered take, placed on the tape. */
struct MergedTake
{
    std::shared_ptr<juce::AudioBuffer<float>> audio;
    double sampleRate = 44100.0;
    float startSeconds = 0.0f;
    float endSeconds = 0.0f;
};

/**
    Merges a stopped recording pass over a track's clip: the take is laid on
    the tape with 5 ms crossfades over the clip as it plays now, then cut to
    the part of the tape that holds material. A linear tape keeps the union of
    the clip and the take; a looped one the loop the pass was captured on.

    Thread contract: the render thread (or a test); it reads the clip through
    TrackClipRenderer::getPlayedClip() and allocates freely.
*/
class TakeMerger
{
public:
    /** Nothing when a failed pass kept no input or shouldAbort
        (optional) said so; throws std::bad_alloc when memory cannot be had. */
    static std::optional<MergedTake> merge (const TrackClipRenderer& clip, TapeRecorderRenderer& renderer,
                                            const std::function<bool()>& shouldAbort);

    /** The same over a copy of the clip (TrackClipRenderer::getPlayedClip()),
        which holds its sample: the track may go meanwhile. */
    static std::optional<MergedTake> merge (const PlayedClip& clip, TapeRecorderRenderer& renderer,
                                            const std::function<bool()>& shouldAbort);

    /** While one lives, every merge fails for lack of memory at its first
        allocation, as on a machine whose memory ran out: how tests reach that
        path. The program itself never makes one. Any thread. */
    class ScopedOutOfMemory
    {
    public:
        ScopedOutOfMemory();
        ~ScopedOutOfMemory();

        ScopedOutOfMemory (const ScopedOutOfMemory&) = delete;
        ScopedOutOfMemory& operator= (const ScopedOutOfMemory&) = delete;
    };
};
