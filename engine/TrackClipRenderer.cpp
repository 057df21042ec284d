// The clip of one track: its hand-over from the message thread to the audio
// thread, and its rendering from tape time there.

#include "engine/TrackClipRenderer.h"

#include "engine/ClipEnvelope.h"

#include <cmath>
#include <utility>

namespace
{
    constexpr float halfPi = 1.5707964f;
    constexpr float seamOffset = 0.005f; // 5 ms of tape

    void addVoiceOutput (juce::AudioBuffer<float>& dest, const juce::AudioBuffer<float>& scratch, int numSamples, bool mono)
    {
        dest.addFrom (0, 0, scratch, 0, 0, numSamples);

        if (!mono && dest.getNumChannels() > 1)
            dest.addFrom (1, 0, scratch, 1, 0, numSamples);
    }
} // namespace

TrackClipRenderer::TrackClipRenderer()
{
    // Every scratch buffer gets two channels of a full block here, so the later setSize calls,
    // which ask to keep the allocation and never exceed blockSize samples, do not allocate on the
    // audio thread.
    for (auto* buffer : {&renderScratch, &headPart, &tailPart, &transitionPart})
        buffer->setSize (2, blockSize);
}

//==============================================================================
void TrackClipRenderer::publish (PlayedClip next, ReadPosition readPosition)
{
    // Only a move bumps the serial; takePublishedClip() sees the changed serial and requests the 5
    // ms crossfade, while a keep swaps the clip in with no crossfade.
    if (readPosition == ReadPosition::move)
        ++next.transitionSerial;

    {
        const std::scoped_lock sl (messageClipLock);
        messageClip = next;
    }

    // Inside an open edit the clip stays in messageClip; closeEdit() hands over whatever
    // messageClip holds then, so only the last publish of the edit reaches the audio thread.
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
    // Hands over only when this closes the outermost edit and a publish happened inside it; the
    // exchange clears the flag so a later close does not hand the same clip over twice.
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
    // The duration is stored before the flag, and beginTransition() loads the flag before the
    // duration, so a request it sees comes with its duration.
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
    // Cached once per block so that a clip taken mid-block cannot change these facts between the
    // parts of one render.
    blockSampleMono = playingClip().reader.isMono();
    blockSampleFrames = playingClip().reader.getNumFrames();
    beginTransition (tape);
}

//==============================================================================
void TrackClipRenderer::renderVoices (juce::AudioBuffer<float>& buffer, ClipVoice* voicesToRender, const TapeBlockState& tape) noexcept
{
    buffer.clear();
    const auto numSamples = buffer.getNumSamples();

    if (numSamples <= 0 || blockSampleFrames <= 0)
        return;

    renderScratch.setSize (2, numSamples, false, false, true);
    const auto& clip = playingClip();

    // Voice 0 is read first; when voice 1 is still fading, voice 0 is added at once and the same
    // scratch is reused for voice 1, and the final add below then adds voice 1. Otherwise that
    // final add is voice 0's only output.
    clip.reader.read (renderScratch, voicesToRender[0], tape.currentSpeed, tape.sampleRate);
    ClipEnvelope::apply (clip, renderScratch, voicesToRender[0], tape.currentSpeed, tape.sampleRate, tape.tapeLength);

    if (voicesToRender[1].fadeProgress < 1.0f)
    {
        addVoiceOutput (buffer, renderScratch, numSamples, blockSampleMono);
        clip.reader.read (renderScratch, voicesToRender[1], tape.currentSpeed, tape.sampleRate);
        ClipEnvelope::apply (clip, renderScratch, voicesToRender[1], tape.currentSpeed, tape.sampleRate, tape.tapeLength);
    }

    addVoiceOutput (buffer, renderScratch, numSamples, blockSampleMono);
}

int TrackClipRenderer::findCrossingIndex (float x, const TapeBlockState& tape) const noexcept
{
    const auto length = tape.tapeLength;
    auto a = tape.blockStartPosition;
    auto b = tape.position;
    const auto forward = tape.currentSpeed > 0.0;

    // Folds x into one loop before comparing, so a window edge such as e - seamOffset that lies
    // below zero or at or past the loop end still matches.
    x = x < 0.0f ? x + length : std::fmod (x, length);

    if (forward)
    {
        // The block ran past the loop end: b is unwrapped by one loop, and so is x when it lies in
        // the wrapped part. Example: length 10, a 9.9, b 0.1, x 0.05 gives b 10.1 and x 10.05,
        // which is inside.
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

    // Linear in tape time across the block, so backwards works too. Example: a 2.0, b 2.31, x 2.1
    // gives 0.1 × 31 / 0.31 = 10.
    const auto index = std::round ((x - a) * static_cast<float> (blockSize - 1) / (b - a));
    return juce::jlimit (0, blockSize - 1, static_cast<int> (index));
}

void TrackClipRenderer::beginTransition (const TapeBlockState& tape) noexcept
{
    // A stopped tape cancels a running crossfade at once.
    if (!tape.tapeMoving)
    {
        transitionActive = false;
        transitionProgress = 1.0f;
    }

    // A request that arrives while a crossfade runs stays pending and starts in a later block.
    if (!transitionRequested.load() || transitionActive)
        return;

    transitionRequested.store (false);

    // The old heads are copied as they are, so the crossfade keeps playing the old position while
    // voices[0] jumps.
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

    // A seam or edge fade in progress is cut short, so the jumped head plays at its finished fade
    // state rather than carrying on the half-done fade.
    if (voices[0].fadeProgress < 1.0f)
        voices[0].fadeProgress = voices[1].fadeProgress = 1.0f;

    // The read head takes the tape time at the start of this block, the time
    // the block's first sample stands for, so that it agrees with the block's
    // events (entering, leaving, the loop seam) that are found from there.
    const auto& clip = playingClip();
    const auto s = clip.start;
    const auto p = tape.blockStartPosition;
    // Keeps the head's tape time in [start, start + loop length). Example: start 8, length 10, p 2
    // gives t 12.
    const auto t = p < s ? p + tape.tapeLength : p;
    clip.reader.positionForClipTime (t - clip.offset, voices[0].position);
    voices[0].tapeTime = t;

    transitionDuration = requestedTransitionDuration.load();
}

// Renders numSamples of the current voices and copies them to block at destOffset; render() splits
// a block at an event with it, so the voices change state between the head part and the tail part.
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

    // On these early exits the block stays cleared and the voices do not advance.
    if (blockSampleFrames <= 0 || s >= length || !tape.tapeMoving || length <= 0.0f)
        return false;

    const auto forward = tape.currentSpeed > 0.0;
    // An end at or below the start is unwrapped by one loop. Example: start 8, end 2, length 10
    // gives clipLength 4.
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
        // When the window wraps past the loop end (start 8, wrapped end 2), p is audible in [0, 2)
        // or (8, 10); otherwise only strictly between start and end.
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
        // A window covering the whole loop has no edges, only the seam at its start. Forward the
        // head restarts at s; backwards it restarts one loop further on, 5 ms past s, matching the
        // hold above.
        index = findCrossingIndex (forward ? s : s + seamOffset, tape);
        newTapeTime = forward ? s : s + length + seamOffset;
        event = index >= 0 ? Event::seam : Event::none;
    }
    else if (forward)
    {
        // With both edges inside one block the head is outside the window at the block's start, so
        // an entry is looked for instead of a leave.
        const auto bothCrossed = findCrossingIndex (s, tape) >= 0 && findCrossingIndex (e, tape) >= 0;

        if (audible && !bothCrossed)
        {
            // The fade-out starts 5 ms of tape before the end, not at it.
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

    // at is 0 only for Event::none or a crossing at the block's first sample; index is -1 only
    // when no event was found.
    const auto at = juce::jmax (index, 0);
    auto& voiceA = voices[0];
    auto& voiceB = voices[1];

    switch (event)
    {
        case Event::none:
            if (audible)
            {
                // A head that finished fading out but plays inside the window again is set back to
                // a finished fade-in.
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
            // Before at nothing is rendered, so the cleared block stays silent up to the entry.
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
                // Voice B carries on from A's old position fading out while A jumps to the new
                // time fading in; renderVoices plays both while B's fade runs.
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

        // Progress per sample. Example: speed 1, 48000 Hz, 5 ms gives 1/240, so the crossfade
        // spans 240 samples, seven and a half blocks of 32.
        const auto increment = static_cast<float> (std::abs (tape.currentSpeed / (tape.sampleRate * transitionDuration)));
        auto* left = block.getWritePointer (0);
        auto* right = block.getWritePointer (1);
        const auto* oldLeft = transitionPart.getReadPointer (0);
        const auto* oldRight = transitionPart.getReadPointer (1);

        for (int k = 0; k < numSamples; ++k)
        {
            const auto angle = transitionProgress * halfPi;
            // When progress passes 1 within the block, the rest of the block takes exactly the new
            // signal rather than sin and cos evaluated past a quarter turn.
            const auto running = transitionProgress < 1.0f;
            // Sine and cosine gains keep the summed power constant across the crossfade.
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
