#include "engine/SampleReader.h"

#include "engine/TapeTiming.h"

#include <cmath>

namespace
{
    // Length of the voice fades and loop crossfades.
    constexpr double crossfadeSeconds = TapeTiming::crossfadeSeconds;

    int roundToFrames (double seconds, double rate) noexcept
    {
        // Bounded before the conversion so that no value can overflow an int.
        const auto frames = std::round (seconds * rate);
        return static_cast<int> (juce::jlimit (-2.0e9, 2.0e9, std::isfinite (frames) ? frames : 0.0));
    }
} // namespace

SampleReader::SampleReader()
{
    crossfadeLength = static_cast<int> (sampleRate * crossfadeSeconds);
}

void SampleReader::swapSample (std::shared_ptr<SampleData>& incoming) noexcept
{
    const juce::ScopedLock sl (lock);
    std::swap (sample, incoming);

    const auto frames = getNumFramesLocked();
    const auto rate = sample != nullptr ? sample->sampleRate : 44100.0;

    sampleRate = rate;
    crossfadeLength = static_cast<int> (rate * crossfadeSeconds);
    reversed = false;
    mono = frames <= 0 || sample->buffer.getNumChannels() < 2;
    loopStart = 0.0f;
    loopEnd = rate > 0.0 ? static_cast<float> (frames / rate) : 0.0f;
    updatePlaybackDuration();
}

void SampleReader::setPitch (float newPitch) noexcept
{
    const juce::ScopedLock sl (lock);
    pitch.store (newPitch, std::memory_order_relaxed);
    updatePlaybackDuration();
}

void SampleReader::setLoopRegion (float startSeconds, float endSeconds) noexcept
{
    const juce::ScopedLock sl (lock);
    loopStart = startSeconds;
    loopEnd = endSeconds;
}

void SampleReader::setReversed (bool shouldBeReversed) noexcept
{
    const juce::ScopedLock sl (lock);
    reversed = shouldBeReversed;
}

bool SampleReader::isMono() const noexcept
{
    const juce::ScopedLock sl (lock);
    return mono;
}

int SampleReader::getNumFrames() const noexcept
{
    const juce::ScopedLock sl (lock);
    return getNumFramesLocked();
}

double SampleReader::getSampleRate() const noexcept
{
    const juce::ScopedLock sl (lock);
    return sampleRate;
}

float SampleReader::getPlaybackDuration() const noexcept
{
    const juce::ScopedLock sl (lock);
    return playbackDuration;
}

float SampleReader::getLengthInSeconds() const noexcept
{
    const juce::ScopedLock sl (lock);
    return sampleRate > 0.0 ? static_cast<float> (getNumFramesLocked() / sampleRate) : 0.0f;
}

std::shared_ptr<const SampleData> SampleReader::getSample() const
{
    const juce::ScopedLock sl (lock);
    return sample;
}

int SampleReader::getNumFramesLocked() const noexcept
{
    return sample != nullptr ? sample->buffer.getNumSamples() : 0;
}

void SampleReader::updatePlaybackDuration() noexcept
{
    const auto frames = getNumFramesLocked();
    playbackDuration = sampleRate > 0.0 ? static_cast<float> ((frames / sampleRate) / pitch.load (std::memory_order_relaxed))
                                        : 0.0f;
}

int SampleReader::getLoopStartSample() const noexcept
{
    const auto n = getNumFramesLocked();

    if (n <= 0)
        return 0;

    const auto s = roundToFrames (loopStart, sampleRate);
    const auto e = roundToFrames (loopEnd, sampleRate);
    return (s < e && s >= 0) ? juce::jmin (n - 1, s) : 0;
}

int SampleReader::getLoopEndSample() const noexcept
{
    const auto n = getNumFramesLocked();

    if (n <= 0)
        return 0;

    const auto s = roundToFrames (loopStart, sampleRate);
    const auto e = roundToFrames (loopEnd, sampleRate);

    if (s >= e)
        return n;

    return juce::jlimit (getLoopStartSample() + 1, n, e);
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

    if (!std::isfinite (x))
        return a;

    auto r = std::fmod (x - a, static_cast<double> (length));

    if (r < 0.0)
        r += length;

    return r + a;
}

void SampleReader::positionForClipTime (float seconds, double& position) const noexcept
{
    const juce::ScopedLock sl (lock);

    const auto x = static_cast<double> (pitch.load (std::memory_order_relaxed)) * seconds * sampleRate;
    const auto a = getLoopStartSample();
    const auto b = getLoopEndSample();

    position = (reversed && a < b) ? wrapIntoLoop (b - 1 - x) : wrapIntoLoop (a + x);
}

void SampleReader::read (juce::AudioBuffer<float>& out, ClipVoice& voice, double speed, double hostSampleRate) const noexcept
{
    const juce::ScopedLock sl (lock);

    const auto n = getNumFramesLocked();
    const auto numSamples = out.getNumSamples();

    if (n <= 0 || numSamples <= 0 || out.getNumChannels() <= 0 || hostSampleRate <= 0.0)
        return;

    const auto step = static_cast<double> (pitch.load (std::memory_order_relaxed)) * (reversed ? -1.0 : 1.0) * speed * sampleRate / hostSampleRate;
    const auto fadeIncrement = std::abs (static_cast<float> (step / juce::jmax (1, crossfadeLength)));

    const auto a = getLoopStartSample();
    const auto b = getLoopEndSample();

    const auto& source = sample->buffer;
    const auto* sourceLeft = source.getReadPointer (0);
    const auto* sourceRight = source.getNumChannels() > 1 ? source.getReadPointer (1) : sourceLeft;

    auto* outLeft = out.getWritePointer (0);
    auto* outRight = out.getNumChannels() > 1 ? out.getWritePointer (1) : nullptr;

    for (int k = 0; k < numSamples; ++k)
    {
        const auto position = wrapIntoRange (voice.position, a, b);
        const auto i = juce::jlimit (a, b - 1, static_cast<int> (position));
        const auto j = i + 1 < b ? i + 1 : a;
        const auto f = static_cast<float> (position - i);

        auto left = (1.0f - f) * sourceLeft[i] + f * sourceLeft[j];
        auto right = mono ? left : f * sourceRight[j] + (1.0f - f) * sourceRight[i];

        if (voice.fadeProgress < 1.0f)
        {
            const auto angle = voice.fadeProgress * 1.5707964f;
            const auto gain = voice.fadeDirection > 0.5f ? std::sin (angle) : std::cos (angle);
            voice.fadeProgress += fadeIncrement;
            left *= gain;
            right *= gain;
        }

        if (voice.fadeProgress >= 1.0f && voice.fadeDirection < 0.5f)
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
            outLeft[k] = (left + right) * 0.5f;
        }

        voice.position = position + step;
    }
}
