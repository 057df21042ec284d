/*
 * Reads one shared sample as a looping, pitched, optionally reversed source for a ClipVoice. The
 * constructor derives frame count, mono flag, crossfade length and the whole-sample loop; the
 * with...() methods copy the reader, change one setting and, for the loop, recompute the frame
 * bounds. positionForClipTime() maps clip time to a read position inside the loop, and read()
 * advances that position by a fixed step per output sample, interpolating between neighbouring
 * frames and applying the voice's fade.
 */
#include "engine/SampleReader.h"

#include "engine/TapeTiming.h"

#include <cmath>

namespace
{
    // Example: 1.5 s at 44100 Hz gives 66150; NaN or infinity gives 0.
    int roundToFrames (double seconds, double rate) noexcept
    {
        // Bounded before the conversion so that no value can overflow an int.
        const auto frames = std::round (seconds * rate);
        return static_cast<int> (juce::jlimit (-2.0e9, 2.0e9, std::isfinite (frames) ? frames : 0.0));
    }

    /** SampleReader::wrapIntoRange for a position at most one loop length
        outside [a, b), as a read head leaves it one step at a time: the loop
        length is added or taken away (no division); the result is the same. */
    double wrapAfterStep (double x, int a, int b) noexcept
    {
        // Example: a=100, b=200, x=250 gives r=150, taken down to 150; x=95 gives r=-5, wrapped up
        // to 195.
        const auto length = static_cast<double> (b - a);
        auto r = x - a;

        if (r >= 0.0 && r < length)
            return r + a;

        // Exact, as the remainder is.
        if (r >= length && r < 2.0 * length)
            return (r - length) + a;

        if (r < 0.0 && r >= -length)
            return (r + length) + a;

        // Positions more than one loop length out, such as after a seek, take the general fmod
        // path.
        return SampleReader::wrapIntoRange (x, a, b);
    }
} // namespace

SampleReader::SampleReader()
{
    // With no sample, the crossfade length comes from the default rate.
    crossfadeLength = static_cast<int> (sampleRate * static_cast<double> (TapeTiming::crossfadeSeconds));
}

SampleReader::SampleReader (std::shared_ptr<const SampleData> newSample)
    : sample (std::move (newSample))
{
    frames = sample != nullptr ? sample->buffer.getNumSamples() : 0;
    sampleRate = sample != nullptr ? sample->sampleRate : 44100.0;
    crossfadeLength = static_cast<int> (sampleRate * static_cast<double> (TapeTiming::crossfadeSeconds));
    // When frames is 0 the test stops before sample is dereferenced, so a null sample is never
    // read.
    mono = frames <= 0 || sample->buffer.getNumChannels() < 2;
    loopStart = 0.0f;
    loopEnd = sampleRate > 0.0 ? static_cast<float> (frames / sampleRate) : 0.0f;
    updateLoopFrames();
}

SampleReader SampleReader::withPitch (float newPitch) const
{
    auto copy = *this;
    copy.pitch = newPitch;
    return copy;
}

SampleReader SampleReader::withLoopRegion (float startSeconds, float endSeconds) const
{
    auto copy = *this;
    copy.loopStart = startSeconds;
    copy.loopEnd = endSeconds;
    // Only the loop region changes the frame bounds; pitch and direction leave them as they are.
    copy.updateLoopFrames();
    return copy;
}

SampleReader SampleReader::withReversed (bool shouldBeReversed) const
{
    auto copy = *this;
    copy.reversed = shouldBeReversed;
    return copy;
}

float SampleReader::getPlaybackDuration() const noexcept
{
    // Example: 88200 frames at 44100 Hz and pitch 2 play for 1 s.
    return sampleRate > 0.0 ? static_cast<float> ((frames / sampleRate) / pitch) : 0.0f;
}

float SampleReader::getLengthInSeconds() const noexcept
{
    return sampleRate > 0.0 ? static_cast<float> (frames / sampleRate) : 0.0f;
}

void SampleReader::updateLoopFrames() noexcept
{
    if (frames <= 0)
    {
        loopStartFrame = loopEndFrame = 0;
        return;
    }

    const auto s = roundToFrames (loopStart, sampleRate);
    const auto e = roundToFrames (loopEnd, sampleRate);

    // The loop always spans at least one frame. Example: 1000 frames at 1000 Hz with 0.2 to 0.5 s
    // gives 200 to 500. An empty or inverted region (s >= e) becomes the whole sample, and a start
    // past the end gives frames-1 to frames.
    loopStartFrame = (s < e && s >= 0) ? juce::jmin (frames - 1, s) : 0;
    loopEndFrame = s >= e ? frames : juce::jlimit (loopStartFrame + 1, frames, e);
}

double SampleReader::wrapIntoLoop (double x) const noexcept
{
    return wrapIntoRange (x, getLoopStartSample(), getLoopEndSample());
}

double SampleReader::wrapIntoRange (double x, int a, int b) noexcept
{
    const auto length = b - a;

    if (length <= 0)
        return 0.0;

    // A non-finite position restarts at the loop start instead of poisoning later arithmetic.
    if (!std::isfinite (x))
        return a;

    // fmod keeps the sign of x - a. Example: a=100, b=200, x=-30 gives -30, then 70, then 170.
    auto r = std::fmod (x - a, static_cast<double> (length));

    if (r < 0.0)
        r += length;

    return r + a;
}

void SampleReader::positionForClipTime (float seconds, double& position) const noexcept
{
    const auto x = static_cast<double> (pitch) * seconds * sampleRate;
    const auto a = getLoopStartSample();
    const auto b = getLoopEndSample();

    // Reversed playback starts on the last loop frame and moves down.
    position = (reversed && a < b) ? wrapIntoLoop (b - 1 - x) : wrapIntoLoop (a + x);
}

void SampleReader::read (juce::AudioBuffer<float>& out, ClipVoice& voice, double speed, double hostSampleRate) const noexcept
{
    const auto n = frames;
    const auto numSamples = out.getNumSamples();

    // Nothing is written and the voice does not advance.
    if (n <= 0 || numSamples <= 0 || out.getNumChannels() <= 0 || hostSampleRate <= 0.0)
        return;

    // Example: pitch 1 at speed 1 reading 48000 Hz audio at 44100 Hz moves about 1.088 frames per
    // output sample.
    const auto step = static_cast<double> (pitch) * (reversed ? -1.0 : 1.0) * speed * sampleRate / hostSampleRate;
    // Scaled by the step, so a fade always covers crossfadeLength source frames whatever the
    // playback rate; jmax keeps the divisor at least 1.
    const auto fadeIncrement = std::abs (static_cast<float> (step / juce::jmax (1, crossfadeLength)));

    const auto a = getLoopStartSample();
    const auto b = getLoopEndSample();

    const auto& source = sample->buffer;
    const auto* sourceLeft = source.getReadPointer (0);
    const auto* sourceRight = source.getNumChannels() > 1 ? source.getReadPointer (1) : sourceLeft;

    auto* outLeft = out.getWritePointer (0);
    auto* outRight = out.getNumChannels() > 1 ? out.getWritePointer (1) : nullptr;

    // The voice's state in locals: the output may not alias it then, so it
    // stays in registers across the block.
    auto position = voice.position;
    auto fadeProgress = voice.fadeProgress;
    const auto fadeIn = voice.fadeDirection > 0.5f, fadeOut = voice.fadeDirection < 0.5f;

    for (int k = 0; k < numSamples; ++k)
    {
        // Wrapping before the read keeps the position inside [a, b) even when it was carried over
        // from the previous block.
        position = wrapAfterStep (position, a, b);
        const auto i = juce::jlimit (a, b - 1, static_cast<int> (position));
        // At the last loop frame, the next neighbour is the loop start, so the interpolation runs
        // across the loop seam.
        const auto j = i + 1 < b ? i + 1 : a;
        const auto f = static_cast<float> (position - i);

        auto left = (1.0f - f) * sourceLeft[i] + f * sourceLeft[j];
        auto right = mono ? left : f * sourceRight[j] + (1.0f - f) * sourceRight[i];

        if (fadeProgress < 1.0f)
        {
            // A quarter turn in radians: sine in and cosine out keep the summed power of two
            // crossfading voices constant.
            const auto angle = fadeProgress * 1.5707964f;
            const auto gain = fadeIn ? std::sin (angle) : std::cos (angle);
            fadeProgress += fadeIncrement;
            left *= gain;
            right *= gain;
        }

        // Once a fade-out completes, the voice stays silent but its position still advances.
        if (fadeProgress >= 1.0f && fadeOut)
        {
            left = right = 0.0f;
        }

        if (outRight != nullptr)
        {
            outLeft[k] = left;
            outRight[k] = right;
        }
        else
        {
            // A mono output gets the average of both channels.
            outLeft[k] = (left + right) * 0.5f;
        }

        position += step;
    }

    voice.position = position;
    voice.fadeProgress = fadeProgress;
}
