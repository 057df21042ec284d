#pragma once

#include "engine/SampleMemory.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <cstdint>
#include <memory>

/*  One decoder of a sample file, opened on a stream it owns, that yields the
    frames it actually decodes. No decoder allocates by a length its file
    claims: the buffer grows with the audio that arrives (DecodedFrames), up to
    the cap the caller sets. A file that claims more frames than it holds is
    reported through claimedFrames so that it can be refused.

    Thread contract: one thread at a time (the track's loader, or the message
    thread when a cassette is saved).
*/
class SampleStreamDecoder
{
public:
    /** The frames decoded so far, all channels as float, growing by doubling
        until at most maxFrames, in place (SampleMemory). */
    class DecodedFrames
    {
    public:
        DecodedFrames (int channelCount, juce::int64 frameLimit)
            : channels (channelCount)
            , maxFrames (frameLimit)
            , memory (std::make_shared<SampleMemory> (channelCount))
        {
        }

        /** Room for count more frames, or false when that passes the limit. */
        bool reserve (int count)
        {
            if (count < 0 || (juce::int64) numFrames + count > maxFrames)
                return false;

            const auto needed = numFrames + count;

            if (needed > memory->getCapacity())
            {
                const auto doubled = (juce::int64) memory->getCapacity() * 2;
                const auto grown = juce::jmin (juce::jmax ((juce::int64) needed, doubled, (juce::int64) (1 << 16)), maxFrames);
                memory->resize ((int) grown);
            }

            return true;
        }

        /** Writes one sample at frame numFrames + offset of a channel (after reserve). */
        float* writePointer (int channel) noexcept { return memory->getChannel (channel) + numFrames; }
        void commit (int count) noexcept { numFrames += count; }

        int getNumFrames() const noexcept { return numFrames; }
        int getNumChannels() const noexcept { return channels; }

        /** The decoded audio, trimmed to the frames decoded; its buffer refers
            to the memory it shares. Once only. */
        SampleMemory::Audio take() { return SampleMemory::share (std::move (memory), numFrames); }

    private:
        int channels;
        juce::int64 maxFrames;
        int numFrames = 0;
        std::shared_ptr<SampleMemory> memory;
    };

    enum class Step
    {
        more,     // frames were decoded (or skipped); call again
        finished, // the end of the stream
        failed    // undecodable data, or the limit was passed
    };

    virtual ~SampleStreamDecoder() = default;

    /** Decodes the next piece of the stream into frames. */
    virtual Step decodeNext (DecodedFrames& frames) = 0;

    int channels = 0;
    double sampleRate = 0.0;
    juce::int64 claimedFrames = -1; // the length the file states; -1 when it states none
};
