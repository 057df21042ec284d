// The clip of one track: its hand-over from the message thread to the audio
// thread, and its rendering from tape time (audio thread) or offline.

#include "engine/TrackClipRenderer.h"

#include "engine/FadeCurve.h"
#include "engine/TapeRanges.h"
#include "engine/TapeTiming.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace
{
    constexpr float halfPi = 1.5707964f;
    constexpr float seamOffset = 0.005f; // 5 ms of tape

    // Offline renders read the clip in slices of a bounded scratch buffer.
    constexpr int renderSlice = 8192;

    void addVoiceOutput (juce::AudioBuffer<float>& dest, const juce::AudioBuffer<float>& scratch, int numSamples, bool mono)
    {
        dest.addFrom (0, 0, scratch, 0, 0, numSamples);

        if (!mono && dest.getNumChannels() > 1)
            dest.addFrom (1, 0, scratch, 1, 0, numSamples);
    }
} // namespace

TrackClipRenderer::TrackClipRenderer()
{
    for (auto* buffer : {&renderScratch, &headPart, &tailPart, &transitionPart})
        buffer->setSize (2, blockSize);
}

//==============================================================================
void TrackClipRenderer::publish (PlayedClip next, ReadPosition readPosition)
{
    if (readPosition == ReadPosition::move)
        ++next.transitionSerial;

    {
        const std::scoped_lock sl (messageClipLock);
        messageClip = next;
    }

    if (editDepth > 0)
    {
        heldClipWaiting = true;
        return;
    }

    handOver.publish (std::move (next));
}

void TrackClipRenderer::setMessageClip (PlayedClip next)
{
    const std::scoped_lock sl (messageClipLock);
    messageClip = std::move (next);
}

void TrackClipRenderer::closeEdit()
{
    if (--editDepth != 0 || !std::exchange (heldClipWaiting, false))
        return;

    PlayedClip held;
    {
        const std::scoped_lock sl (messageClipLock);
        held = messageClip;
    }

    handOver.publish (std::move (held));
}

PlayedClip TrackClipRenderer::getPlayedClip() const
{
    const std::scoped_lock sl (messageClipLock);
    return messageClip;
}

void TrackClipRenderer::requestTransition() noexcept
{
    requestedTransitionDuration.store (0.005f);
    transitionRequested.store (true);
}

bool TrackClipRenderer::takePublishedClip() noexcept
{
    if (!handOver.acquire())
        return false;

    const auto& clip = playingClip();

    if (clip.transitionSerial != takenTransitionSerial)
    {
        takenTransitionSerial = clip.transitionSerial;
        requestTransition();
    }

    return true;
}

void TrackClipRenderer::beginBlock (const TapeBlockState& tape) noexcept
{
    blockSampleMono = playingClip().reader.isMono();
    blockSampleFrames = playingClip().reader.getNumFrames();
    beginTransition (tape);
}

//==============================================================================
void TrackClipRenderer::applyClipEnvelope (const PlayedClip& clip, juce::AudioBuffer<float>& buffer, ClipVoice& voice, double speed,
                                           double sampleRate, float tapeLength) noexcept
{
    const auto s = static_cast<double> (clip.start);
    const auto e = static_cast<double> (clip.end);
    const auto length = e - s;
    const auto coversLoop = tapeLength > 0.0f && length >= tapeLength;
    const auto fi = juce::jmin (length, static_cast<double> (clip.fadeIn));
    const auto fo = juce::jmin (length, static_cast<double> (clip.fadeOut));
    const auto inCurve = clip.fadeInCurve;
    const auto outCurve = clip.fadeOutCurve;
    const auto increment = sampleRate > 0.0 ? speed / sampleRate : 0.0;

    // The gains of a chunk first (past both fades a curve gives exactly 1),
    // with the voice's time in a local; then the channels.
    constexpr int chunk = 32;
    float gains[chunk];
    auto tapeTime = voice.tapeTime;

    for (int start = 0; start < buffer.getNumSamples(); start += chunk)
    {
        const auto n = juce::jmin (chunk, buffer.getNumSamples() - start);

        for (int k = 0; k < n; ++k)
        {
            const auto t = coversLoop ? juce::jlimit (s, e, tapeTime) : tapeTime;
            float gain = 0.0f;

            if (length > 0.0 && t >= s && t <= e)
            {
                gain = 1.0f;

                if (fi > 0.0 && t - s < fi)
                    gain = juce::jmin (1.0f, applyFadeCurve (static_cast<float> ((t - s) / fi), inCurve));

                if (fo > 0.0 && e - t < fo)
                    gain = juce::jmin (gain, applyFadeCurve (static_cast<float> ((e - t) / fo), outCurve));

                gain = juce::jlimit (0.0f, 1.0f, gain);
            }

            gains[k] = gain;
            tapeTime += increment;
        }

        for (int c = 0; c < buffer.getNumChannels(); ++c)
        {
            auto* samples = buffer.getWritePointer (c, start);

            for (int k = 0; k < n; ++k)
                samples[k] *= gains[k];
        }
    }

    voice.tapeTime = tapeTime;
}

void TrackClipRenderer::renderVoices (juce::AudioBuffer<float>& buffer, ClipVoice* voicesToRender, const TapeBlockState& tape) noexcept
{
    buffer.clear();
    const auto numSamples = buffer.getNumSamples();

    if (numSamples <= 0 || blockSampleFrames <= 0)
        return;

    renderScratch.setSize (2, numSamples, false, false, true);
    const auto& clip = playingClip();

    clip.reader.read (renderScratch, voicesToRender[0], tape.currentSpeed, tape.sampleRate);
    applyClipEnvelope (clip, renderScratch, voicesToRender[0], tape.currentSpeed, tape.sampleRate, tape.tapeLength);

    if (voicesToRender[1].fadeProgress < 1.0f)
    {
        addVoiceOutput (buffer, renderScratch, numSamples, blockSampleMono);
        clip.reader.read (renderScratch, voicesToRender[1], tape.currentSpeed, tape.sampleRate);
        applyClipEnvelope (clip, renderScratch, voicesToRender[1], tape.currentSpeed, tape.sampleRate, tape.tapeLength);
    }

    addVoiceOutput (buffer, renderScratch, numSamples, blockSampleMono);
}

int TrackClipRenderer::findCrossingIndex (float x, const TapeBlockState& tape) const noexcept
{
    const auto length = tape.tapeLength;
    auto a = tape.blockStartPosition;
    auto b = tape.position;
    const auto forward = tape.currentSpeed > 0.0;

    x = x < 0.0f ? x + length : std::fmod (x, length);

    if (forward)
    {
        if (a > b)
        {
            if (b > x)
                x += length;

            b += length;
        }

        if (!(a <= x && x <= b))
            return -1;
    }
    else
    {
        if (b > a)
        {
            if (a > x)
                x += length;

            a += length;
        }

        if (!(b <= x && x <= a))
            return -1;
    }

    if (b == a)
        return 0;

    const auto index = std::round ((x - a) * static_cast<float> (blockSize - 1) / (b - a));
    return juce::jlimit (0, blockSize - 1, static_cast<int> (index));
}

void TrackClipRenderer::beginTransition (const TapeBlockState& tape) noexcept
{
    if (!tape.tapeMoving)
    {
        transitionActive = false;
        transitionProgress = 1.0f;
    }

    if (!transitionRequested.load() || transitionActive)
        return;

    transitionRequested.store (false);

    if (tape.tapeMoving && audible)
    {
        transitionActive = true;
        transitionVoices[0] = voices[0];
        transitionVoices[1] = voices[1];
        transitionProgress = 0.0f;
    }
    else
    {
        transitionActive = false;
        transitionProgress = 1.0f;
    }

    if (voices[0].fadeProgress < 1.0f)
        voices[0].fadeProgress = voices[1].fadeProgress = 1.0f;

    // The read head takes the tape time at the start of this block, the time
    // the block's first sample stands for, so that it agrees with the block's
    // events (entering, leaving, the loop seam) that are found from there.
    const auto& clip = playingClip();
    const auto s = clip.start;
    const auto p = tape.blockStartPosition;
    const auto t = p < s ? p + tape.tapeLength : p;
    clip.reader.positionForClipTime (t - clip.offset, voices[0].position);
    voices[0].tapeTime = t;

    transitionDuration = requestedTransitionDuration.load();
}

void TrackClipRenderer::renderPart (juce::AudioBuffer<float>& part, int numSamples, juce::AudioBuffer<float>& block, int destOffset,
                                    const TapeBlockState& tape) noexcept
{
    part.setSize (2, numSamples, false, false, true);
    renderVoices (part, voices, tape);

    block.copyFrom (0, destOffset, part, 0, 0, numSamples);
    block.copyFrom (1, destOffset, part, 1, 0, numSamples);
}

bool TrackClipRenderer::render (juce::AudioBuffer<float>& block, const TapeBlockState& tape) noexcept
{
    block.clear();

    const auto& clip = playingClip();
    const auto& reader = clip.reader;
    const auto s = clip.start;
    const auto e = clip.end;
    const auto o = clip.offset;
    const auto length = tape.tapeLength;
    const auto numSamples = juce::jmin (block.getNumSamples(), blockSize);

    if (blockSampleFrames <= 0 || s >= length || !tape.tapeMoving || length <= 0.0f)
        return false;

    const auto forward = tape.currentSpeed > 0.0;
    const auto clipLength = (e > s ? e : e + length) - s;
    const auto full = clipLength >= length;
    const auto p = tape.blockStartPosition;

    if (full)
    {
        audible = true;
    }
    else
    {
        const auto wrappedEnd = e > length ? e - length : e;
        audible = s > wrappedEnd ? (p < wrappedEnd || p > s) : (s < p && p < wrappedEnd);
    }

    // Playing backwards through the last 5 ms before the clip start: the read
    // head is held at the tape. In a clip covering the whole loop it stands one
    // loop further on (the new pass that began at the seam); otherwise at the
    // tape time itself, so that position and tape time always agree.
    if (audible && tape.currentSpeed < 0.0 && s <= p && p < s + seamOffset)
    {
        const auto t = full ? length + p : p;
        reader.positionForClipTime (t - o, voices[0].position);
        voices[0].tapeTime = t;
    }

    enum class Event
    {
        none,
        seam,
        leave,
        enter
    };
    auto event = Event::none;
    auto index = -1;
    auto newTapeTime = 0.0f;

    if (full)
    {
        index = findCrossingIndex (forward ? s : s + seamOffset, tape);
        newTapeTime = forward ? s : s + length + seamOffset;
        event = index >= 0 ? Event::seam : Event::none;
    }
    else if (forward)
    {
        const auto bothCrossed = findCrossingIndex (s, tape) >= 0 && findCrossingIndex (e, tape) >= 0;

        if (audible && !bothCrossed)
        {
            index = findCrossingIndex (e - seamOffset, tape);
            event = index >= 0 ? Event::leave : Event::none;
        }
        else
        {
            index = findCrossingIndex (s, tape);
            newTapeTime = s;
            event = index >= 0 ? Event::enter : Event::none;
        }
    }
    else if (audible)
    {
        index = findCrossingIndex (s + seamOffset, tape);
        event = index >= 0 ? Event::leave : Event::none;
    }
    else
    {
        index = findCrossingIndex (e, tape);
        newTapeTime = e;
        event = index >= 0 ? Event::enter : Event::none;
    }

    const auto at = juce::jmax (index, 0);
    auto& voiceA = voices[0];
    auto& voiceB = voices[1];

    switch (event)
    {
        case Event::none:
            if (audible)
            {
                if (voiceA.fadeProgress >= 1.0f && voiceA.fadeDirection < 0.5f)
                    voiceA.fadeDirection = 1.0f;

                renderPart (tailPart, numSamples, block, 0, tape);
            }
            break;

        case Event::enter:
            reader.positionForClipTime (newTapeTime - o, voiceA.position);
            voiceA.tapeTime = newTapeTime;
            voiceA.fadeProgress = 0.0f;
            voiceA.fadeDirection = 1.0f;
            renderPart (tailPart, numSamples - at, block, at, tape);
            break;

        case Event::leave:
            if (at > 0)
                renderPart (headPart, at, block, 0, tape);

            voiceA.fadeProgress = 0.0f;
            voiceA.fadeDirection = 0.0f;
            renderPart (tailPart, numSamples - at, block, at, tape);
            break;

        case Event::seam:
        {
            if (at > 0)
                renderPart (headPart, at, block, 0, tape);

            const auto previousTapeTime = voiceA.tapeTime;

            if (reader.getNumFrames() > 0)
            {
                voiceA.fadeProgress = voiceB.fadeProgress = 0.0f;
                voiceB.position = voiceA.position;
                voiceB.fadeDirection = 0.0f;
                voiceA.fadeDirection = 1.0f;
                reader.positionForClipTime (newTapeTime - o, voiceA.position);
            }

            voiceB.tapeTime = previousTapeTime;
            voiceA.tapeTime = newTapeTime;
            renderPart (tailPart, numSamples - at, block, at, tape);
            break;
        }
    }

    // Crossfade from where the read head was before a jump to where it is now.
    if (transitionProgress < 1.0f)
    {
        transitionPart.setSize (2, numSamples, false, false, true);
        renderVoices (transitionPart, transitionVoices, tape);

        const auto increment = static_cast<float> (std::abs (tape.currentSpeed / (tape.sampleRate * transitionDuration)));
        auto* left = block.getWritePointer (0);
        auto* right = block.getWritePointer (1);
        const auto* oldLeft = transitionPart.getReadPointer (0);
        const auto* oldRight = transitionPart.getReadPointer (1);

        for (int k = 0; k < numSamples; ++k)
        {
            const auto angle = transitionProgress * halfPi;
            const auto running = transitionProgress < 1.0f;
            const auto newGain = running ? std::sin (angle) : 1.0f;
            const auto oldGain = running ? std::cos (angle) : 0.0f;
            left[k] = oldGain * oldLeft[k] + newGain * left[k];
            right[k] = newGain * right[k] + oldGain * oldRight[k];
            transitionProgress += increment;
        }

        if (transitionActive && transitionProgress >= 1.0f)
            transitionActive = false;
    }

    // What the heads read goes on through the tape chain.
    return true;
}

//==============================================================================
void TrackClipRenderer::renderClipImage (const PlayedClip& clip, juce::AudioBuffer<float>& tape, double sampleRate, float tapeLength)
{
    const auto& reader = clip.reader;
    tape.clear();

    const auto numFrames = tape.getNumSamples();

    if (reader.getNumFrames() <= 0 || tapeLength <= 0.0f || sampleRate <= 0.0 || numFrames <= 0 || tape.getNumChannels() <= 0)
        return;

    const auto s = clip.start;
    const auto e = clip.end;
    const auto o = clip.offset;

    TapeRangeList ranges;
    computeTapeRanges (ranges, s, e, tapeLength, sampleRate);

    const auto startFrame = static_cast<int> (juce::jlimit<long long> (0, numFrames, std::llround (s * sampleRate)));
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
        rendered.setSize (2, frames, false, false, true);
        rendered.clear();
        ClipVoice voice{0.0, tapeTime, 1.0f, 1.0f};
        reader.positionForClipTime (static_cast<float> (tapeTime - o), voice.position);

        for (int done = 0; done < frames;)
        {
            const auto n = std::min (renderSlice, frames - done);
            juce::AudioBuffer<float> slice (rendered.getArrayOfWritePointers(), 2, done, n);
            reader.read (slice, voice, 1.0, sampleRate);
            applyClipEnvelope (clip, slice, voice, 1.0, sampleRate, tapeLength);
            done += n;
        }
    };

    for (const auto& range : ranges)
    {
        const auto first = juce::jmax (0, range.first);
        const auto last = juce::jmin (numFrames, range.last);

        if (last <= first)
            continue;

        const auto tapeTime = first / sampleRate + (first < startFrame ? tapeLength : 0.0f);
        renderFrom (tapeTime, last - first);

        for (int c = 0; c < tape.getNumChannels(); ++c)
            tape.copyFrom (c, first, rendered, juce::jmin (c, 1), 0, last - first);
    }

    // A clip covering the whole loop: its previous pass crossfades into its start.
    if (full && startFrame < numFrames)
    {
        const auto n = static_cast<int> (std::min<long long> (std::llround (sampleRate * static_cast<double> (TapeTiming::crossfadeSeconds)), numFrames - startFrame));

        if (n > 0)
        {
            renderFrom (static_cast<double> (s) + tapeLength, n);

            for (int c = 0; c < tape.getNumChannels(); ++c)
            {
                auto* out = tape.getWritePointer (c, startFrame);
                const auto* in = rendered.getReadPointer (juce::jmin (c, 1));

                for (int k = 0; k < n; ++k)
                {
                    const auto angle = (n < 2 ? 1.0f : static_cast<float> (k) / static_cast<float> (n - 1)) * halfPi;
                    out[k] = out[k] * std::sin (angle) + in[k] * std::cos (angle);
                }
            }
        }
    }
}

void TrackClipRenderer::renderClipRange (const PlayedClip& clip, juce::AudioBuffer<float>& dest, int destStart, double tapeTime,
                                         int frames, double sampleRate)
{
    frames = juce::jmin (frames, dest.getNumSamples() - destStart);

    if (frames <= 0 || destStart < 0)
        return;

    juce::AudioBuffer<float> rendered (2, juce::jmin (frames, renderSlice));
    ClipVoice voice{0.0, tapeTime, 1.0f, 1.0f};
    clip.reader.positionForClipTime (static_cast<float> (tapeTime - static_cast<double> (clip.offset)), voice.position);

    for (int done = 0; done < frames;)
    {
        const auto n = juce::jmin (renderSlice, frames - done);
        juce::AudioBuffer<float> slice (rendered.getArrayOfWritePointers(), 2, 0, n);
        slice.clear();
        clip.reader.read (slice, voice, 1.0, sampleRate);
        applyClipEnvelope (clip, slice, voice, 1.0, sampleRate);

        for (int c = 0; c < dest.getNumChannels(); ++c)
            dest.copyFrom (c, destStart + done, slice, juce::jmin (c, 1), 0, n);

        done += n;
    }
}

juce::AudioBuffer<float> TrackClipRenderer::getMonoSampleCopy() const
{
    const auto clip = getPlayedClip();
    const auto& sample = clip.reader.getSample();

    if (sample == nullptr)
        return {};

    const auto& source = sample->buffer;
    const auto channels = source.getNumChannels();
    const auto frames = source.getNumSamples();

    juce::AudioBuffer<float> result (1, frames);
    result.clear();

    if (channels == 1)
    {
        result.copyFrom (0, 0, source, 0, 0, frames);
    }
    else if (channels > 1)
    {
        for (int c = 0; c < channels; ++c)
            result.addFrom (0, 0, source, c, 0, frames, 1.0f / static_cast<float> (channels));
    }

    if (clip.reader.isReversed())
        result.reverse (0, frames);

    return result;
}
