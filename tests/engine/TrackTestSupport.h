/*
 * Test helpers for driving a TapeTrack outside a real engine. TapeDriver builds the per-block tape
 * state, advancing the position by speed × block size ÷ sample rate and wrapping it into the tape
 * length. render and pumpUntil call track.process once per block with freshly cleared buffers, and
 * pumpUntil also runs the message queue so the track's posted notifications reach listeners.
 * installSample ties these together: it registers a LoadEvents, hands over the buffer, then pumps
 * until sampleLoaded arrives. The last three functions measure rendered output: zero-crossing
 * frequency, RMS and the largest jump between neighbouring samples.
 */
#pragma once

#include "engine/TapeTrack.h"
#include "support/MessageLoop.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_events/juce_events.h>

#include <cmath>
#include <functional>

namespace trackTests
{
    /** Counts a track's loading announcements. */
    struct LoadEvents : TapeTrack::Listener
    {
        // Each counter goes up by one per matching callback, so a test can check that an event
        // arrived exactly once or not at all.
        int started = 0, loaded = 0, failed = 0, clipChanged = 0, reversed = 0, displayNameChanges = 0;
        // These hold the flags of the most recent sampleLoaded only; earlier loads are
        // overwritten.
        bool lastReset = false, lastSwapped = false;
        juce::String lastFailedName;

        void sampleLoadingStarted (TapeTrack&, const juce::String&) override { ++started; }
        void sampleLoaded (TapeTrack&, bool reset, bool swapped) override
        {
            ++loaded;
            lastReset = reset;
            lastSwapped = swapped;
        }
        void sampleLoadingFailed (TapeTrack&, const juce::String& name) override
        {
            ++failed;
            lastFailedName = name;
        }
        void clipDataChanged (TapeTrack&) override { ++clipChanged; }
        void reversedChanged (TapeTrack&, bool) override { ++reversed; }
        void displayNameChanged (TapeTrack&) override { ++displayNameChanges; }
    };

    /** Moves a tape the way the transport does: block start, then advance and wrap. */
    struct TapeDriver
    {
        TapeBlockState state;
        double position = 0.0;

        // The motor level is at full both before and after the block, so no ramp is applied; a
        // speed of 0.0 marks the tape as not moving.
        TapeDriver (double sampleRate, float tapeLength, double speed)
        {
            state.sampleRate = sampleRate;
            state.tapeLength = tapeLength;
            state.currentSpeed = speed;
            state.smoothedSpeed = speed;
            state.tapeMoving = speed != 0.0;
            state.chromeTape = true;
            state.motorLevel = state.previousMotorLevel = 1.0f;
        }

        const TapeBlockState& next()
        {
            // The block start is taken before advancing, so the state covers the span from the old
            // position to the new one.
            state.blockStartPosition = static_cast<float> (position);
            position += state.currentSpeed * TapeTrack::blockSize / state.sampleRate;

            // A negative speed can push the position below zero; adding whole tape lengths brings
            // it back, and fmod then keeps it below the length. With length 10, -0.3 becomes 9.7
            // and 10.2 becomes 0.2.
            while (position < 0.0)
                position += state.tapeLength;

            position = std::fmod (position, static_cast<double> (state.tapeLength));
            state.position = static_cast<float> (position);
            return state;
        }
    };

    /** Renders seconds of a track's output (channels 0 and 1). */
    inline juce::AudioBuffer<float> render (TapeTrack& track, TapeDriver& driver, double seconds,
                                            const std::function<void (int blockIndex)>& beforeBlock = {})
    {
        // The block count is truncated, so the output holds only whole blocks, and a duration
        // shorter than one block gives an empty buffer.
        const auto blocks = static_cast<int> (seconds * driver.state.sampleRate / TapeTrack::blockSize);
        juce::AudioBuffer<float> out (2, blocks * TapeTrack::blockSize);
        // The main buffer has four channels but only channels 0 and 1 are copied out; the reverb
        // and delay sends are cleared every block and then thrown away.
        juce::AudioBuffer<float> block (4, TapeTrack::blockSize), reverb (2, TapeTrack::blockSize), delay (2, TapeTrack::blockSize);

        for (int b = 0; b < blocks; ++b)
        {
            if (beforeBlock)
                beforeBlock (b);

            block.clear();
            reverb.clear();
            delay.clear();
            track.process (block, reverb, delay, TapeTrack::OwnOutput::off, driver.next());
            out.copyFrom (0, b * TapeTrack::blockSize, block, 0, 0, TapeTrack::blockSize);
            out.copyFrom (1, b * TapeTrack::blockSize, block, 1, 0, TapeTrack::blockSize);
        }

        return out;
    }

    /** Runs blocks on the track (standing tape) and the message queue until done() or the timeout. */
    inline bool pumpUntil (TapeTrack& track, const std::function<bool()>& done, int timeoutMs = 5000)
    {
        // At speed zero the driver reports a standing tape that stays at position 0.
        TapeDriver standing (44100.0, 10.0f, 0.0);
        juce::AudioBuffer<float> block (4, TapeTrack::blockSize), reverb (2, TapeTrack::blockSize), delay (2, TapeTrack::blockSize);
        const auto endTime = juce::Time::getMillisecondCounter() + static_cast<juce::uint32> (timeoutMs);

        // done() is checked before the first block, so a condition that is already true returns at
        // once without processing anything.
        while (!done())
        {
            if (juce::Time::getMillisecondCounter() > endTime)
                return false;

            block.clear();
            track.process (block, reverb, delay, TapeTrack::OwnOutput::off, standing.next());

            // Nothing queued: yield the core a moment before looking at the
            // condition again (the loop is bounded by timeoutMs).
            if (!juce::dispatchNextMessageOnSystemQueue (true))
                juce::Thread::sleep (1);
        }

        return true;
    }

    /** Lets queued messages run for a while (for checking that nothing more arrives). */
    inline void pumpFor (TapeTrack& track, int milliseconds)
    {
        const auto endTime = juce::Time::getMillisecondCounter() + static_cast<juce::uint32> (milliseconds);
        // The timeout is set 1000 ms beyond the wait, so endTime always ends the loop first; the
        // return value is ignored.
        pumpUntil (
            track, [&]
            { return juce::Time::getMillisecondCounter() > endTime; },
            milliseconds + 1000);
    }

    /** A sine of the given frequency and amplitude on every channel. */
    inline juce::AudioBuffer<float> makeSine (int channels, int frames, double sampleRate, double frequency, float amplitude)
    {
        juce::AudioBuffer<float> buffer (channels, frames);

        for (int i = 0; i < frames; ++i)
        {
            // The phase is computed from the sample index each time rather than accumulated, so
            // rounding does not drift over long buffers.
            const auto v = amplitude * static_cast<float> (std::sin (juce::MathConstants<double>::twoPi * frequency * i / sampleRate));

            for (int c = 0; c < channels; ++c)
                buffer.setSample (c, i, v);
        }

        return buffer;
    }

    /** Hands a sample straight to the track (as a recorded take would) and waits until it plays. */
    inline bool installSample (TapeTrack& track, const juce::AudioBuffer<float>& buffer, double sampleRate)
    {
        LoadEvents events;
        // The listener goes on before the load starts so the announcement cannot be missed, and it
        // comes off on success and on timeout alike because events is a local.
        track.addListener (&events);
        track.setResetClipOnLoad (true);
        track.setLoadedSample (buffer, sampleRate);
        const auto ok = pumpUntil (track, [&]
                                   { return events.loaded > 0; });
        track.removeListener (&events);
        return ok;
    }

    /** Positive-going zero crossings per second over [from, to) samples, interpolated. */
    inline double measureFrequency (const float* samples, int from, int to, double sampleRate)
    {
        double first = -1.0, last = -1.0;
        int count = 0;

        for (int i = from + 1; i < to; ++i)
        {
            if (samples[i - 1] < 0.0f && samples[i] >= 0.0f)
            {
                // Linear interpolation between the two samples. For example, -0.2 followed by 0.6
                // gives 0.2 / 0.8 = 0.25, so the crossing lies at i - 0.75.
                const auto t = (float) (i - 1) + samples[i - 1] / (samples[i - 1] - samples[i]);

                if (first < 0.0)
                    first = t;

                last = t;
                ++count;
            }
        }

        // count - 1 whole periods lie between the first and last crossing. Crossings at 0, 100 and
        // 200 samples at 44100 Hz give 2 × 44100 / 200 = 441 Hz; fewer than two crossings give 0.
        return count > 1 ? (count - 1) * sampleRate / (last - first) : 0.0;
    }

    inline float rms (const float* samples, int from, int to)
    {
        double sum = 0.0;

        for (int i = from; i < to; ++i)
            sum += static_cast<double> (samples[i]) * samples[i];

        // The squares are summed in double, and an empty or reversed range returns 0.
        return to > from ? static_cast<float> (std::sqrt (sum / (to - from))) : 0.0f;
    }

    inline float maxStep (const float* samples, int from, int to)
    {
        float m = 0.0f;

        // Starting at index 1 or later means samples[i - 1] never reads before the start of the
        // array.
        for (int i = juce::jmax (1, from); i < to; ++i)
            m = juce::jmax (m, std::abs (samples[i] - samples[i - 1]));

        return m;
    }
} // namespace trackTests
