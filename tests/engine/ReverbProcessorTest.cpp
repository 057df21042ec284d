#include "engine/ReverbProcessor.h"
#include "support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <vector>

namespace
{
    constexpr double reverbRate = 48000.0;
    constexpr int reverbBlock = 32;

    struct Stereo
    {
        std::vector<float> left, right;
    };

    Stereo run (ReverbProcessor& reverb, Stereo signal)
    {
        for (size_t offset = 0; offset < signal.left.size(); offset += reverbBlock)
        {
            const int n = (int) std::min<size_t> (reverbBlock, signal.left.size() - offset);
            reverb.process (signal.left.data() + offset, signal.right.data() + offset, n);
        }
        return signal;
    }

    Stereo impulse (size_t length, float left, float right)
    {
        Stereo s{std::vector<float> (length, 0.0f), std::vector<float> (length, 0.0f)};
        s.left[0] = left;
        s.right[0] = right;
        return s;
    }

    /** Index of the first sample above the dry leak of a fully wet mix (-147 dB). */
    size_t firstOutput (const std::vector<float>& x)
    {
        for (size_t i = 0; i < x.size(); ++i)
            if (std::abs (x[i]) > 1.0e-6f)
                return i;
        return x.size();
    }

    double energy (const Stereo& s, size_t from, size_t to)
    {
        double sum = 0.0;
        for (size_t i = from; i < to; ++i)
            sum += (double) s.left[i] * s.left[i] + (double) s.right[i] * s.right[i];
        return sum;
    }

    std::unique_ptr<ReverbProcessor> makeReverb()
    {
        auto reverb = std::make_unique<ReverbProcessor>();
        reverb->prepare (reverbRate, reverbBlock);
        return reverb;
    }
} // namespace

TEST (ReverbProcessor, FirstOutputComesAfterThePredelay)
{
    // A predelay p delays by p - 1 samples; below 1 it is bypassed. The
    // processor's "reverb_predelay" v gives v * v * rate / 4 samples.
    struct Case
    {
        float predelay;
        size_t expectedFirst;
    };

    const float fromParameter = 0.283f * 0.283f * (float) reverbRate * 0.25f; // 961.07 samples

    for (const auto c : {Case{0.0f, 0}, Case{0.6f, 0}, Case{1.0f, 0}, Case{101.0f, 100},
                         Case{4801.0f, 4800}, Case{fromParameter, 960}})
    {
        SCOPED_TRACE (c.predelay);
        auto reverb = makeReverb();
        reverb->setPredelaySamples (c.predelay);

        const auto out = run (*reverb, impulse (8000, 1.0f, 0.0f));
        EXPECT_EQ (firstOutput (out.left), c.expectedFirst);
        EXPECT_EQ (firstOutput (out.right), c.expectedFirst);
    }
}

TEST (ReverbProcessor, AnImpulseOnOneSideFillsBothChannels)
{
    auto reverb = makeReverb();
    reverb->setPredelaySamples (0.0f);
    const auto out = run (*reverb, impulse (48000, 1.0f, 0.0f));

    double left = 0.0, right = 0.0;
    for (size_t i = 1000; i < out.left.size(); ++i)
    {
        left += (double) out.left[i] * out.left[i];
        right += (double) out.right[i] * out.right[i];
    }

    EXPECT_GT (left, 1.0e-3);
    EXPECT_GT (right, 1.0e-3);
    EXPECT_LT (std::abs (10.0 * std::log10 (left / right)), 6.0);
}

TEST (ReverbProcessor, LongerDecayKeepsMoreOfTheTail)
{
    // Energy remaining 1 to 1.5 s after an impulse, relative to the first 0.25 s.
    double previousRatio = -1.0;

    for (const float decay : {0.0f, 0.3f, 0.6f, 0.85f, 1.0f})
    {
        SCOPED_TRACE (decay);
        auto reverb = makeReverb();
        reverb->setPredelaySamples (0.0f);
        reverb->setDecay (decay);
        reverb->setCutoff (0.5f);

        const auto out = run (*reverb, impulse (72000, 1.0f, 1.0f));
        const double ratio = energy (out, 48000, 72000) / energy (out, 0, 12000);
        EXPECT_GT (ratio, previousRatio * 2.0);
        previousRatio = ratio;
    }
}

TEST (ReverbProcessor, DampingDarkensTheTail)
{
    // With damping 1 the tank's low-pass is off; lower values remove highs
    // from the tail, measured as the share of the sample-to-sample difference.
    auto brightness = [] (float cutoff)
    {
        auto reverb = makeReverb();
        reverb->setPredelaySamples (0.0f);
        reverb->setDecay (0.8f);
        reverb->setCutoff (cutoff);
        const auto out = run (*reverb, impulse (48000, 1.0f, 1.0f));

        double total = 0.0, diff = 0.0;
        for (size_t i = 12000; i < out.left.size(); ++i)
        {
            total += (double) out.left[i] * out.left[i];
            const double d = out.left[i] - out.left[i - 1];
            diff += d * d;
        }
        return diff / total;
    };

    EXPECT_GT (brightness (1.0f), brightness (0.3f) * 1.5);
}

TEST (ReverbProcessor, ResetSilencesTheTail)
{
    auto reverb = makeReverb();
    reverb->setDecay (1.0f);
    reverb->setCutoff (1.0f);
    reverb->setPredelaySamples (200.0f);
    run (*reverb, impulse (24000, 1.0f, 1.0f));

    reverb->reset();
    const auto out = run (*reverb, impulse (24000, 0.0f, 0.0f));
    for (size_t i = 0; i < out.left.size(); ++i)
        ASSERT_EQ (std::abs (out.left[i]) + std::abs (out.right[i]), 0.0f) << i;
}

TEST (ReverbProcessor, MaximumDecayWithoutDampingStaysFinite)
{
    auto reverb = makeReverb();
    reverb->setDecay (1.0f);
    reverb->setCutoff (1.0f);
    reverb->setTilt (0.3f);
    juce::Random random (99);
    float left[reverbBlock], right[reverbBlock];
    float peak = 0.0f;

    for (int b = 0; b < (int) (60.0 * reverbRate) / reverbBlock; ++b)
    {
        for (int i = 0; i < reverbBlock; ++i)
        {
            left[i] = random.nextFloat() * 2.0f - 1.0f;
            right[i] = random.nextFloat() * 2.0f - 1.0f;
        }

        reverb->process (left, right, reverbBlock);
        for (int i = 0; i < reverbBlock; ++i)
            peak = std::max ({peak, std::abs (left[i]), std::abs (right[i])});

        ASSERT_TRUE (std::isfinite (peak)) << "block " << b;
    }
}

TEST (ReverbProcessor, FadingTailFlushesToZeroInsteadOfDenormals)
{
    auto reverb = makeReverb();
    reverb->setPredelaySamples (10.0f);
    reverb->setDecay (0.0f);
    reverb->setTilt (-0.5f);
    const auto out = run (*reverb, impulse (480000, 1.0f, 1.0f));

    for (size_t i = 0; i < out.left.size(); ++i)
    {
        ASSERT_TRUE (out.left[i] == 0.0f || std::abs (out.left[i]) >= FLT_MIN) << "denormal at " << i;
        ASSERT_TRUE (out.right[i] == 0.0f || std::abs (out.right[i]) >= FLT_MIN) << "denormal at " << i;
    }

    EXPECT_EQ (out.left.back(), 0.0f);
}

TEST (ReverbProcessor, MixAndTiltBypass)
{
    // Mix 0 is the dry signal exactly.
    {
        auto reverb = makeReverb();
        reverb->setMix (0.0f);
        auto in = impulse (4000, 0.5f, -0.25f);
        in.left[1234] = 0.75f;
        const auto out = run (*reverb, in);
        EXPECT_EQ (out.left, in.left);
        EXPECT_EQ (out.right, in.right);
    }

    // Tilt 0.001 or less leaves the wet signal unfiltered.
    {
        auto flat = makeReverb();
        auto nearlyFlat = makeReverb();
        nearlyFlat->setTilt (0.001f);
        EXPECT_EQ (run (*flat, impulse (4000, 1.0f, 0.0f)).left, run (*nearlyFlat, impulse (4000, 1.0f, 0.0f)).left);
    }

    // Nothing happens before prepare.
    ReverbProcessor unprepared;
    float l = 0.5f, r = -0.5f;
    unprepared.process (&l, &r, 1);
    EXPECT_EQ (l, 0.5f);
    EXPECT_EQ (r, -0.5f);
}

// Lines sized for a shorter longest predelay sound exactly as the full ones
// for every predelay they reach, and keep what they hold when a later prepare
// asks for longer ones; a predelay beyond them is held at their end.
TEST (ReverbProcessor, PredelayLinesSizedForTheLongestPredelaySoundAsTheFullOnes)
{
    auto full = makeReverb();
    ReverbProcessor sized;
    sized.prepare (reverbRate, reverbBlock, 1000.0f);

    sized.setPredelaySamples (50000.0f);
    EXPECT_EQ (sized.getPredelaySamples(), 1000.0f);

    juce::Random random (7);
    std::vector<float> fullOut, sizedOut;
    constexpr int blocks = 900;
    constexpr int growAt = 300;
    constexpr int agesCoveredAt = growAt + 2 * 5000 / reverbBlock + 2; // bypassed blocks write nothing

    for (int b = 0; b < blocks; ++b)
    {
        if (b == growAt)
            sized.prepare (reverbRate, reverbBlock, 5000.0f);

        // Before the lines grow, and until everything the longer lines hold
        // was written after they grew, the predelay stays within the shorter
        // lines; then it sweeps the longer ones.
        const float longest = b < agesCoveredAt ? 1000.0f : 5000.0f;
        const float predelay = (b / 16) % 5 == 0 ? 0.5f : longest * (float) ((b * 37) % 101) / 100.0f + 0.25f * (float) (b % 4);
        float left[reverbBlock], right[reverbBlock];

        for (int i = 0; i < reverbBlock; ++i)
        {
            left[i] = (b / 40) % 3 == 0 ? random.nextFloat() - 0.5f : 0.0f;
            right[i] = (b / 40) % 3 == 0 ? random.nextFloat() - 0.5f : 0.0f;
        }

        float left2[reverbBlock], right2[reverbBlock];
        std::copy (left, left + reverbBlock, left2);
        std::copy (right, right + reverbBlock, right2);

        full->setPredelaySamples (std::min (predelay, longest));
        sized.setPredelaySamples (std::min (predelay, longest));
        full->process (left, right, reverbBlock);
        sized.process (left2, right2, reverbBlock);
        fullOut.insert (fullOut.end(), left, left + reverbBlock);
        fullOut.insert (fullOut.end(), right, right + reverbBlock);
        sizedOut.insert (sizedOut.end(), left2, left2 + reverbBlock);
        sizedOut.insert (sizedOut.end(), right2, right2 + reverbBlock);
    }

    EXPECT_GT (energy ({fullOut, fullOut}, 0, fullOut.size()), 1.0);
    EXPECT_EQ (fullOut, sizedOut);
}

TEST (ReverbProcessor, NothingAllocatesOnTheAudioThread)
{
    auto reverb = makeReverb();
    float l[reverbBlock] = {1.0f}, r[reverbBlock] = {};

    ScopedAllocationCounter counter;
    for (int b = 0; b < 200; ++b)
    {
        reverb->setPredelaySamples ((float) b * 10.0f);
        reverb->setDecay (0.9f);
        reverb->setCutoff (0.4f);
        reverb->setTilt (b % 2 == 0 ? -0.5f : 0.5f);
        reverb->process (l, r, reverbBlock);
    }
    reverb->reset();
    EXPECT_EQ (counter.getCount(), 0u);
}

// Silence into a tail that has died away is skipped, yet the output stays that
// of a reverb rendering every block: through the tail, the silence and the
// next sound (the modulation and the tank positions move on while skipped).
TEST (ReverbProcessor, SkippingSilenceNeverCutsATailAndResumesInStep)
{
    // A long decay needs a longer silence before its tail falls below the
    // skipping threshold.
    struct Case
    {
        float decay, predelay;
        int resumeSecond;
    };

    for (const auto [decay, predelay, resumeSecond] : {Case{0.5f, 0.0f, 10}, Case{0.5f, 2400.0f, 10}, Case{0.8f, 0.0f, 30}})
    {
        auto full = makeReverb();
        auto skipping = makeReverb();

        for (auto* r : {full.get(), skipping.get()})
        {
            r->setDecay (decay);
            r->setPredelaySamples (predelay);
        }

        const int seconds = resumeSecond + 2;
        auto burst = [] (int i)
        { return i < 4800 ? 0.5f * std::sin (0.05f * (float) i) : 0.0f; };

        int skipped = 0, skippedAtResume = 0;
        bool burstRendered = false;
        float worst = 0.0f, tailPeak = 0.0f;

        for (int start = 0; start < seconds * (int) reverbRate; start += reverbBlock)
        {
            // A burst at the start, another at the resume second.
            const int resume = resumeSecond * (int) reverbRate;
            const int local = start >= resume ? start - resume : start;
            float a[2][reverbBlock], b[2][reverbBlock];

            for (int i = 0; i < reverbBlock; ++i)
                a[0][i] = a[1][i] = b[0][i] = b[1][i] = burst (local + i);

            full->process (a[0], a[1], reverbBlock);

            const bool rendered = skipping->processUnlessSilent (b[0], b[1], reverbBlock);

            if (!rendered)
                ++skipped;

            if (start == resumeSecond * (int) reverbRate)
            {
                skippedAtResume = skipped;
                burstRendered = rendered;
            }

            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < reverbBlock; ++i)
                {
                    worst = std::max (worst, std::abs (a[ch][i] - b[ch][i]));

                    if (start > 4800 && start < (int) reverbRate)
                        tailPeak = std::max (tailPeak, std::abs (a[ch][i]));
                }
        }

        EXPECT_GT (tailPeak, 1.0e-3f) << "decay " << decay << ", predelay " << predelay;
        EXPECT_GT (skippedAtResume, 0) << "decay " << decay << ", predelay " << predelay;
        EXPECT_TRUE (burstRendered) << "the second burst wakes it, decay " << decay << ", predelay " << predelay;
        EXPECT_LE (worst, 2.0e-6f) << "decay " << decay << ", predelay " << predelay;
    }
}
