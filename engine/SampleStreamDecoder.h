#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <cstdint>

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
        until at most maxFrames. */
    class DecodedFrames
    {
    public:
        DecodedFrames (int channelCount, juce::int64 frameLimit)
            : channels (channelCount)
            , maxFrames (frameLimit)
        {
        }

        /** Room for count more frames, or false when that passes the limit. */
        bool reserve (int count)
        {
            if (count < 0 || (juce::int64) numFrames + count > maxFrames)
                return false;

            const auto needed = numFrames + count;

            if (needed > buffer.getNumSamples())
            {
                const auto doubled = (juce::int64) buffer.getNumSamples() * 2;
                const auto grown = juce::jmin (juce::jmax ((juce::int64) needed, doubled, (juce::int64) (1 << 16)), maxFrames);
                buffer.setSize (channels, (int) grown, true, false, false);
            }

            return true;
        }

        /** Writes one sample at frame numFrames + offset of a channel (after reserve). */
        float* writePointer (int channel) noexcept { return buffer.getWritePointer (channel, numFrames); }
        void commit (int count) noexcept { numFrames += count; }

        int getNumFrames() const noexcept { return numFrames; }
        int getNumChannels() const noexcept { return channels; }

        /** The decoded audio, trimmed to the frames decoded. */
        juce::AudioBuffer<float> take()
        {
            buffer.setSize (channels, numFrames, true, false, false);
            return std::move (buffer);
        }

    private:
        int channels;
        juce::int64 maxFrames;
        int numFrames = 0;
        juce::AudioBuffer<float> buffer;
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
