// Renders of a clip away from the audio thread: the whole tape loop, or a stretch of tape.

#include "engine/OfflineClipRenderer.h"

#include "engine/ClipEnvelope.h"
#include "engine/ClipVoice.h"
#include "engine/TapeRanges.h"
#include "engine/TapeTiming.h"

#include <algorithm>
#include <cmath>

void OfflineClipRenderer::renderClipImage (const PlayedClip& clip, juce::AudioBuffer<float>& tape, double sampleRate, float tapeLength)
{
    const auto& reader = clip.reader;
    // Cleared first, so every early return leaves silence.
    tape.clear();

    const auto numFrames = tape.getNumSamples();

    if (reader.getNumFrames() <= 0 || tapeLength <= 0.0f || sampleRate <= 0.0 || numFrames <= 0 || tape.getNumChannels() <= 0)
        return;

    const auto s = clip.start;
    const auto e = clip.end;
    const auto o = clip.offset;

    TapeRangeList ranges;
    computeTapeRanges (ranges, s, e, tapeLength, sampleRate);

    // The clip start as a tape frame, clamped to the buffer: 1.5 s at 48000 Hz gives 72000.
    const auto startFrame = static_cast<int> (juce::jlimit<long long> (0, numFrames, std::llround (s * sampleRate)));
    // A clip at least as long as the loop fills the whole tape, so its ranges become the stretch
    // before its start and the stretch from its start to the end.
    const auto full = tapeLength <= e - s;

    if (full)
    {
        ranges.clear();

        if (startFrame > 0)
            ranges.push_back ({0, startFrame});

        if (startFrame < numFrames)
            ranges.push_back ({startFrame, numFrames});
    }

    juce::AudioBuffer<float> rendered;

    const auto renderFrom = [&] (double tapeTime, int frames)
    {
        // Resized without reallocating once large enough, since the lambda runs once per range and
        // again for the crossfade.
        rendered.setSize (2, frames, false, false, true);
        rendered.clear();
        ClipVoice voice{0.0, tapeTime, 1.0f, 1.0f};
        // The read position is the clip time, tape time less the clip's offset.
        reader.positionForClipTime (static_cast<float> (tapeTime - o), voice.position);

        for (int done = 0; done < frames;)
        {
            const auto n = std::min (sliceFrames, frames - done);
            juce::AudioBuffer<float> slice (rendered.getArrayOfWritePointers(), 2, done, n);
            reader.read (slice, voice, 1.0, sampleRate);
            ClipEnvelope::apply (clip, slice, voice, 1.0, sampleRate, tapeLength);
            done += n;
        }
    };

    for (const auto& range : ranges)
    {
        const auto first = juce::jmax (0, range.first);
        const auto last = juce::jmin (numFrames, range.last);

        if (last <= first)
            continue;

        // Frames before the start come one loop later in the clip: with a 4 s loop, frame 0
        // renders at tape time 4.
        const auto tapeTime = first / sampleRate + (first < startFrame ? tapeLength : 0.0f);
        renderFrom (tapeTime, last - first);

        // A mono tape takes the left channel; channels past the second repeat the right.
        for (int c = 0; c < tape.getNumChannels(); ++c)
            tape.copyFrom (c, first, rendered, juce::jmin (c, 1), 0, last - first);
    }

    // A clip covering the whole loop: its previous pass crossfades into its start.
    if (full && startFrame < numFrames)
    {
        // Crossfade length in frames, cut short where fewer frames follow the start.
        const auto n = static_cast<int> (std::min<long long> (std::llround (sampleRate * static_cast<double> (TapeTiming::crossfadeSeconds)), numFrames - startFrame));

        if (n > 0)
        {
            // The clip one loop after its start: what the previous pass plays over the start.
            renderFrom (static_cast<double> (s) + tapeLength, n);

            for (int c = 0; c < tape.getNumChannels(); ++c)
            {
                auto* out = tape.getWritePointer (c, startFrame);
                const auto* in = rendered.getReadPointer (juce::jmin (c, 1));

                for (int k = 0; k < n; ++k)
                {
                    // Quarter-sine fade: at k = 0 only the previous pass sounds, at k = n - 1 only
                    // the fresh start; a single frame keeps just the start.
                    const auto angle = (n < 2 ? 1.0f : static_cast<float> (k) / static_cast<float> (n - 1)) * juce::MathConstants<float>::halfPi;
                    out[k] = out[k] * std::sin (angle) + in[k] * std::cos (angle);
                }
            }
        }
    }
}

void OfflineClipRenderer::renderClipRange (const PlayedClip& clip, juce::AudioBuffer<float>& dest, int destStart, double tapeTime,
                                           int frames, double sampleRate)
{
    // Frames are cut to the room left in dest past destStart.
    frames = juce::jmin (frames, dest.getNumSamples() - destStart);

    if (frames <= 0 || destStart < 0)
        return;

    juce::AudioBuffer<float> rendered (2, juce::jmin (frames, sliceFrames));
    ClipVoice voice{0.0, tapeTime, 1.0f, 1.0f};
    clip.reader.positionForClipTime (static_cast<float> (tapeTime - static_cast<double> (clip.offset)), voice.position);

    for (int done = 0; done < frames;)
    {
        const auto n = juce::jmin (sliceFrames, frames - done);
        juce::AudioBuffer<float> slice (rendered.getArrayOfWritePointers(), 2, 0, n);
        // The scratch is reused, so each slice is cleared before reading.
        slice.clear();
        clip.reader.read (slice, voice, 1.0, sampleRate);
        // No tape length is passed here, matching a render without the loop.
        ClipEnvelope::apply (clip, slice, voice, 1.0, sampleRate);

        for (int c = 0; c < dest.getNumChannels(); ++c)
            dest.copyFrom (c, destStart + done, slice, juce::jmin (c, 1), 0, n);

        done += n;
    }
}
