/*
 * Checks DelayProcessor at 48 kHz in 32-sample blocks. The cases cover tempo-synced and free delay
 * times, feedback decay, the clamp at the longest delay, staying finite at full feedback,
 * pass-through below the minimum, the fade-in, tilt filtering, denormal flushing, a dry mix, the
 * glide, allocation-free processing and skipping silent blocks. The helpers drive most cases: run
 * feeds one mono signal to both channels block by block and returns the left channel, and settle
 * waits out the glide and fade-in. impulseResponse and loudestSample then locate where an echo
 * lands. Each case prepares a fresh processor before it settles or processes it.
 */
#include "engine/DelayProcessor.h"
#include "support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <vector>

namespace
{
    // Every expected sample index below assumes this rate: a delay of s seconds lands at s *
    // 48000, so 0.25 s lands at 12000.
    constexpr double delayRate = 48000.0;
    constexpr int delayBlock = 32;

    /** Runs a prepared delay over a mono signal fed to both channels, 32 samples a call. */
    std::vector<float> run (DelayProcessor& delay, const std::vector<float>& input)
    {
        // Both channels start as copies of the input and are processed in place, but only the left
        // result is returned, so the right channel goes unchecked by these helpers.
        std::vector<float> left (input), right (input);
        for (size_t offset = 0; offset < input.size(); offset += delayBlock)
        {
            // The last call is shorter than 32 samples when the length is not a multiple of the
            // block: 6000 * 5 = 30000 ends with a call of 16.
            const int n = (int) std::min<size_t> (delayBlock, input.size() - offset);
            delay.process (left.data() + offset, right.data() + offset, n);
        }
        return left;
    }

    /** A delay at the given time in samples with the glide finished and the
        fade-in done, so an impulse fed now gives clean echoes. */
    void settle (DelayProcessor& delay, float delaySamples)
    {
        delay.setDelaySamples (delaySamples);
        // 4000 silent blocks are 128000 samples, about 2.7 s, and put nothing into the line; the
        // assertion then confirms the glide has reached the target exactly.
        std::vector<float> silence (delayBlock * 4000, 0.0f);
        run (delay, silence);
        ASSERT_FLOAT_EQ (delay.getCurrentDelaySamples(), delaySamples);
    }

    // A unit impulse at sample 0 followed by zeros, so out[n] is the response n samples later.
    std::vector<float> impulseResponse (DelayProcessor& delay, size_t length)
    {
        std::vector<float> input (length, 0.0f);
        input[0] = 1.0f;
        return run (delay, input);
    }

    // Returns the index of the largest magnitude in [from, to); the strict comparison keeps the
    // earliest index on ties, and an empty range returns from.
    size_t loudestSample (const std::vector<float>& x, size_t from, size_t to)
    {
        size_t best = from;
        for (size_t i = from; i < to; ++i)
            if (std::abs (x[i]) > std::abs (x[best]))
                best = i;
        return best;
    }
} // namespace

TEST (DelayProcessor, SyncedAndFreeDelayTimesLandOnTheExpectedSample)
{
    struct Case
    {
        const char* name;
        float seconds;
        size_t expectedSample;
    };

    // Note index 5 at 120 BPM gives 0.5 s, so 24000 samples, and halving the tempo doubles it to
    // 48000; index 1 at 120 BPM gives 0.125 s, 6000 samples. Free times bypass the table: 0.05 s *
    // 48000 = 2400.
    const Case cases[] = {
        {"1/4 at 120 BPM", DelayProcessor::getSyncedDelaySeconds (5, 120.0), 24000},
        {"1/4 at 60 BPM", DelayProcessor::getSyncedDelaySeconds (5, 60.0), 48000},
        {"1/16 at 120 BPM", DelayProcessor::getSyncedDelaySeconds (1, 120.0), 6000},
        {"sync off, 0.25 s", 0.25f, 12000},
        {"sync off, 0.05 s", 0.05f, 2400},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        DelayProcessor delay;
        delay.prepare (delayRate, delayBlock);
        delay.setFeedback (0.0f);
        // Feedback 0 leaves a single echo, so the impulse response has exactly one peak to find.
        settle (delay, c.seconds * (float) delayRate);

        // 4000 samples past the expected echo make sure no later, louder sample follows it.
        const auto out = impulseResponse (delay, c.expectedSample + 4000);
        EXPECT_EQ (loudestSample (out, 0, out.size()), c.expectedSample);
        // The echo must be one sample at full level with silent neighbours, which requires the
        // settled delay to be a whole number of samples with nothing spread by interpolation.
        EXPECT_NEAR (out[c.expectedSample], 1.0f, 1.0e-5f);
        EXPECT_NEAR (out[c.expectedSample - 1], 0.0f, 1.0e-5f);
        EXPECT_NEAR (out[c.expectedSample + 1], 0.0f, 1.0e-5f);
    }
}

TEST (DelayProcessor, SyncNoteTableAndTempoFallback)
{
    // At 120 BPM a beat is 0.5 s: index 0 yields an eighth of it, index 2 a third of it, and index
    // 9 at 60 BPM spans four 1 s beats.
    EXPECT_FLOAT_EQ (DelayProcessor::getSyncedDelaySeconds (0, 120.0), 0.0625f);
    EXPECT_FLOAT_EQ (DelayProcessor::getSyncedDelaySeconds (2, 120.0), 0.333333f * 0.5f);
    EXPECT_FLOAT_EQ (DelayProcessor::getSyncedDelaySeconds (9, 60.0), 4.0f);

    // Out-of-range indices take the nearest note.
    EXPECT_FLOAT_EQ (DelayProcessor::getSyncedDelaySeconds (-3, 120.0), 0.0625f);
    // 42 takes the last index, 9, whose four beats at 120 BPM make 2 s.
    EXPECT_FLOAT_EQ (DelayProcessor::getSyncedDelaySeconds (42, 120.0), 2.0f);

    // Zero, negative, NaN and infinite tempos all fall back to 120 BPM, so index 5 then yields 0.5
    // s.
    for (const double badTempo : {0.0, -90.0, std::nan (""), HUGE_VAL, -HUGE_VAL})
    {
        EXPECT_FLOAT_EQ (DelayProcessor::getEffectiveTempo (badTempo), 120.0f) << badTempo;
        EXPECT_FLOAT_EQ (DelayProcessor::getSyncedDelaySeconds (5, badTempo), 0.5f) << badTempo;
    }

    // A valid fractional tempo passes through unchanged.
    EXPECT_FLOAT_EQ (DelayProcessor::getEffectiveTempo (93.5), 93.5f);
}

TEST (DelayProcessor, SuccessiveEchoesFallByTheFeedbackRatio)
{
    for (const float feedback : {0.15f, 0.5f, 0.9f, 1.0f})
    {
        SCOPED_TRACE (feedback);
        DelayProcessor delay;
        delay.prepare (delayRate, delayBlock);
        delay.setFeedback (feedback);
        // 6000 samples is 0.125 s, so echo n arrives at n * 6000.
        settle (delay, 6000.0f);

        const auto out = impulseResponse (delay, 6000 * 5);
        // The first echo comes at full level and each later one is the previous one times
        // feedback: for 0.5 the levels at 6000, 12000, 18000 and 24000 are 1, 0.5, 0.25 and 0.125,
        // while feedback 1 keeps all four at 1.
        float expected = 1.0f;
        for (size_t echo = 1; echo <= 4; ++echo)
        {
            EXPECT_NEAR (out[echo * 6000], expected, 1.0e-5f) << "echo " << echo;
            // Each echo must also be the peak of the 6000-sample window around it, so nothing
            // moves its energy off the exact sample.
            EXPECT_EQ (loudestSample (out, echo * 6000 - 3000, echo * 6000 + 3000), echo * 6000);
            expected *= feedback;
        }
    }
}

TEST (DelayProcessor, LongestDelaysNeverReadTheNewestSamples)
{
    // "4/4" at 60 BPM is exactly the longest delay at 48 kHz, slower tempos
    // clamp to it, and a fractional delay just below it interpolates across
    // its neighbours: none of them may pick up the sample just written.
    struct Case
    {
        const char* name;
        float delaySamples;
    };

    // 4/4 at 60 BPM is 4 s, 192000 samples at 48 kHz; at 45 BPM it would be about 5.33 s, beyond
    // the longest delay.
    const Case cases[] = {
        {"4/4 at 60 BPM", DelayProcessor::getSyncedDelaySeconds (9, 60.0) * (float) delayRate},
        {"4/4 at 45 BPM", DelayProcessor::getSyncedDelaySeconds (9, 45.0) * (float) delayRate},
        {"just below the longest", (float) DelayProcessor::maximumDelaySamples - 0.5f},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        DelayProcessor delay;
        delay.prepare (delayRate, delayBlock);
        delay.setFeedback (0.5f);
        // settle asserts that the current delay equals the value it is given, so the 45 BPM case
        // is clamped here to the longest delay the processor holds.
        settle (delay, std::min (c.delaySamples, (float) DelayProcessor::maximumDelaySamples));

        // 64 samples past the longest delay leave room for the echo itself.
        const auto out = impulseResponse (delay, DelayProcessor::maximumDelaySamples + 64);
        const size_t echo = loudestSample (out, 0, out.size());
        // Reading at maximum - 0.5 may put the peak one sample early, hence the allowance of one.
        EXPECT_GE (echo, (size_t) DelayProcessor::maximumDelaySamples - 1);

        // The silence check stops 8 samples short of the longest delay, leaving the neighbourhood
        // where interpolation may spread the echo.
        for (size_t i = 0; i + 8 < (size_t) DelayProcessor::maximumDelaySamples; ++i)
            ASSERT_LT (std::abs (out[i]), 1.0e-6f) << "early output at sample " << i;
    }
}

TEST (DelayProcessor, TenMinutesAtMaximumFeedbackStayFinite)
{
    // Feedback 1 through the resonant tilt settings keeps adding loud noise
    // into the loop; the repeats must stay bounded, never inf or NaN.
    DelayProcessor delay;
    delay.prepare (delayRate, delayBlock);
    delay.setFeedback (1.0f);

    juce::Random random (1234);
    float left[delayBlock], right[delayBlock];
    // 600 s * 48000 / 32 = 900000 blocks.
    const int blocks = (int) (600.0 * delayRate) / delayBlock;
    const float tilts[] = {0.0f, -1.0f, -0.4f, 0.2f, 1.0f, 0.12f};
    // 191999 sits one sample under the 192000-sample longest delay, and 9000.5 forces a fractional
    // read.
    const float times[] = {120.0f, 2400.0f, 480.0f, 60.0f, 191999.0f, 9000.5f};
    float peak = 0.0f;

    for (int b = 0; b < blocks; ++b)
    {
        // Every 20000 blocks (640000 samples, about 13.3 s) the tilt moves to the next of six
        // settings, while the delay time advances only every second change, so each time is held
        // across two tilts.
        if (b % 20000 == 0)
        {
            const int step = b / 20000;
            delay.setTilt (tilts[step % 6]);
            delay.setDelaySamples (times[(step / 2) % 6]);
        }

        for (int i = 0; i < delayBlock; ++i)
        {
            // Full-scale noise on both channels keeps pushing energy into the loop for the whole
            // run.
            left[i] = random.nextFloat() * 2.0f - 1.0f;
            right[i] = random.nextFloat() * 2.0f - 1.0f;
        }

        delay.process (left, right, delayBlock);

        for (int i = 0; i < delayBlock; ++i)
            peak = std::max ({peak, std::abs (left[i]), std::abs (right[i])});

        ASSERT_TRUE (std::isfinite (peak)) << "block " << b;
    }

    // Being finite is not enough: the peak over all ten minutes must also stay under twice
    // lineLimit.
    EXPECT_LT (peak, 2.0f * DelayProcessor::lineLimit);
}

TEST (DelayProcessor, DelaysBelowTwoMillisecondsPassTheInputThrough)
{
    // 88 samples at 44.1 kHz lie below the 88.2-sample minimum.
    DelayProcessor delay;
    delay.prepare (44100.0, delayBlock);
    delay.setFeedback (0.8f);
    delay.setDelaySamples (88.0f);

    // 2000 silent blocks let the glide settle near 88 before the assertion confirms it is under
    // the minimum.
    std::vector<float> silence (delayBlock * 2000, 0.0f);
    run (delay, silence);
    ASSERT_LT (delay.getCurrentDelaySamples(), delay.getMinimumDelaySamples());

    std::vector<float> input (256, 0.0f);
    input[5] = 0.7f;
    const auto out = run (delay, input);

    // Below the minimum the output equals the input sample for sample, even with feedback 0.8 set:
    // no echo and no added delay.
    for (size_t i = 0; i < out.size(); ++i)
        EXPECT_NEAR (out[i], input[i], 1.0e-6f) << i;
}

TEST (DelayProcessor, LinesFadeInAfterResetAndWhenRisingAboveTheMinimum)
{
    DelayProcessor delay;
    delay.prepare (48000.0, delayBlock);
    delay.setFeedback (0.0f);
    // Settling first means reset is the only thing that arms the fade-in checked next.
    settle (delay, 1000.0f);

    // A steady input: right after reset the first echoes rise from silence
    // over 10 ms (480 samples), then stay at full level.
    delay.reset();
    EXPECT_TRUE (delay.isFadingIn());
    std::vector<float> ones (4000, 1.0f);
    const auto out = run (delay, ones);

    // out[1000] echoes input sample 0, which entered at the first fade step of 1/480; out[1239]
    // echoes sample 239 at 240/480 = 0.5; out[1600] echoes sample 600, after the 480-sample ramp
    // has ended, so it is at full level.
    EXPECT_NEAR (out[1000], 1.0f / 480.0f, 1.0e-4f);
    EXPECT_NEAR (out[1000 + 239], 0.5f, 1.0e-2f);
    EXPECT_NEAR (out[1000 + 600], 1.0f, 1.0e-6f);
    EXPECT_FALSE (delay.isFadingIn());

    // Dropping below the minimum fades the lines out and arms the next fade-in.
    delay.setDelaySamples (0.0f);
    std::vector<float> silence (delayBlock * 2000, 0.0f);
    run (delay, silence);
    EXPECT_TRUE (delay.isFadingIn());
    // With the lines faded out the fade gain sits at 0, so rising above the minimum again starts a
    // fresh ramp.
    EXPECT_EQ (delay.getFadeGain(), 0.0f);
}

TEST (DelayProcessor, TiltShapesTheRepeats)
{
    struct Case
    {
        float tilt;
        float frequency;
        float minGain;
        float maxGain;
    };

    // -1: 440 Hz low-pass; 1: 5440 Hz high-pass; 0.005: below the threshold, flat;
    // 0.1: a 445 Hz high-pass mixed in at one half.
    const Case cases[] = {
        {-1.0f, 5000.0f, 0.0f, 0.05f},
        {-1.0f, 100.0f, 0.9f, 1.1f},
        {1.0f, 200.0f, 0.0f, 0.05f},
        {1.0f, 15000.0f, 0.85f, 1.2f},
        {0.005f, 3000.0f, 0.999f, 1.001f},
        {0.1f, 20.0f, 0.45f, 0.55f},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "tilt " << c.tilt << " at " << c.frequency << " Hz");
        DelayProcessor delay;
        delay.prepare (delayRate, delayBlock);
        delay.setFeedback (0.0f);
        delay.setTilt (c.tilt);
        // 480 samples is 10 ms, short against the one-second sine.
        settle (delay, 480.0f);

        std::vector<float> sine (48000);
        for (size_t i = 0; i < sine.size(); ++i)
            sine[i] = std::sin (juce::MathConstants<float>::twoPi * c.frequency * (float) i / (float) delayRate);

        const auto out = run (delay, sine);
        double in2 = 0.0, out2 = 0.0;
        // Gain is measured over the second half only, from sample 24000, so the delay, its fade-in
        // and any filter start-up lie outside the window.
        for (size_t i = 24000; i < sine.size(); ++i)
        {
            in2 += (double) sine[i] * sine[i];
            out2 += (double) out[i] * out[i];
        }

        // The RMS ratio of output to input over that window; for tilt 0.005 it must stay within
        // 0.1 % of flat.
        const auto gain = (float) std::sqrt (out2 / in2);
        EXPECT_GE (gain, c.minGain);
        EXPECT_LE (gain, c.maxGain);
    }
}

TEST (DelayProcessor, DecayingRepeatsFlushToZeroInsteadOfDenormals)
{
    DelayProcessor delay;
    delay.prepare (delayRate, delayBlock);
    // With a 100-sample delay, feedback 0.01 makes each repeat a hundredth of the one before, so
    // without flushing the level would fall into the denormal range within the second rendered
    // below.
    delay.setFeedback (0.01f);
    delay.setTilt (-0.6f);
    settle (delay, 100.0f);

    const auto out = impulseResponse (delay, 48000);
    // FLT_MIN is the smallest normal float, so any non-zero magnitude below it is a denormal.
    for (size_t i = 0; i < out.size(); ++i)
        ASSERT_TRUE (out[i] == 0.0f || std::abs (out[i]) >= FLT_MIN) << "denormal at " << i;

    // By the end of the second the repeats must have been flushed to exact zero.
    EXPECT_EQ (out.back(), 0.0f);
}

TEST (DelayProcessor, MixZeroIsDryAndNothingHappensBeforePrepare)
{
    DelayProcessor unprepared;
    std::vector<float> x{0.5f, -0.25f, 1.0f};
    const auto copy = x;
    // Without prepare, process leaves the samples untouched; the same buffer serves as both
    // channels here.
    unprepared.process (x.data(), x.data(), (int) x.size());
    EXPECT_EQ (x, copy);

    DelayProcessor delay;
    delay.prepare (delayRate, delayBlock);
    delay.setMix (0.0f);
    settle (delay, 500.0f);

    std::vector<float> input (1000);
    for (size_t i = 0; i < input.size(); ++i)
        input[i] = std::sin (0.01f * (float) i);
    // Mix 0 must give the input back bit for bit, compared exactly after the delay has settled.
    EXPECT_EQ (run (delay, input), input);
}

TEST (DelayProcessor, ANewDelayTimeGlides)
{
    DelayProcessor delay;
    delay.prepare (delayRate, delayBlock);
    settle (delay, 1000.0f);

    // One block moves the delay by (target - current) * 500 / rate, and the
    // same step is taken by smoothDelayTime while the delay is switched off.
    const float k = 500.0f / (float) delayRate;
    delay.setDelaySamples (2000.0f);
    float l[delayBlock] = {}, r[delayBlock] = {};
    delay.process (l, r, delayBlock);
    // With k = 500 / 48000 ≈ 0.0104, one 32-sample block moves 1000 toward 2000 by 1000 * k ≈
    // 10.4, to about 1010.4.
    EXPECT_FLOAT_EQ (delay.getCurrentDelaySamples(), 1000.0f + 1000.0f * k);

    delay.smoothDelayTime();
    // smoothDelayTime takes the same step from the new distance, 1000 - 10.4 ≈ 989.6, adding about
    // 10.3 to reach about 1020.7.
    const float afterTwo = 1000.0f + 1000.0f * k + (1000.0f - 1000.0f * k) * k;
    EXPECT_FLOAT_EQ (delay.getCurrentDelaySamples(), afterTwo);

    // Targets are clamped to the longest delay; NaN is ignored.
    delay.setDelaySamples (1.0e9f);
    EXPECT_EQ (delay.getTargetDelaySamples(), (float) DelayProcessor::maximumDelaySamples);
    delay.setDelaySamples (-5.0f);
    // Negative targets clamp to 0.
    EXPECT_EQ (delay.getTargetDelaySamples(), 0.0f);
    delay.setDelaySamples (std::nanf (""));
    // NaN leaves the previous target, 0, in place.
    EXPECT_EQ (delay.getTargetDelaySamples(), 0.0f);
}

TEST (DelayProcessor, NothingAllocatesOnTheAudioThread)
{
    DelayProcessor delay;
    delay.prepare (delayRate, delayBlock);
    // Only the first left sample is 1, giving the line something to carry; the same buffers are
    // reused for every block.
    float l[delayBlock] = {1.0f}, r[delayBlock] = {};

    ScopedAllocationCounter counter;
    for (int b = 0; b < 200; ++b)
    {
        // Switching from 3000 samples to 10 after 100 blocks drops below the 96-sample minimum at
        // 48 kHz, so the fade-out path also runs while allocations are counted.
        delay.setDelaySamples (b < 100 ? 3000.0f : 10.0f);
        delay.setFeedback (0.7f);
        delay.setTilt (b % 2 == 0 ? -0.5f : 0.5f);
        delay.process (l, r, delayBlock);
    }
    // smoothDelayTime and reset are counted as well.
    delay.smoothDelayTime();
    delay.reset();
    EXPECT_EQ (counter.getCount(), 0u);
}

// Silence after the repeats have died away is skipped; the output stays that
// of a delay rendering every block, and a longer delay time set while
// skipping brings back nothing that a full render would not.
TEST (DelayProcessor, SkippingSilenceKeepsEveryRepeatAndResumesInStep)
{
    // full renders every block, while skipping goes through processUnlessSilent; the two outputs
    // are compared sample by sample.
    DelayProcessor full, skipping;

    for (auto* d : {&full, &skipping})
    {
        d->prepare (delayRate, delayBlock);
        d->setFeedback (0.6f);
        // 4800 samples is 0.1 s, so with feedback 0.6 the repeats shrink by 0.6 every tenth of a
        // second and die away well before the change at 5 s.
        d->setDelaySamples (4800.0f);
    }

    int skipped = 0, skippedBeforeChange = 0;
    float worst = 0.0f, echoPeak = 0.0f;
    // Eight seconds are 384000 samples, 12000 blocks.
    const int total = 8 * (int) delayRate;

    for (int start = 0; start < total; start += delayBlock)
    {
        // A burst after a second (the glide and fade-in done), another after six.
        const int local = start >= 6 * (int) delayRate ? start - 6 * (int) delayRate : start - (int) delayRate;
        float a[2][delayBlock], b[2][delayBlock];

        for (int i = 0; i < delayBlock; ++i)
        {
            const int k = local + i;
            // Each burst is 2400 samples (50 ms) of a 0.5-amplitude sine, written identically to
            // both processors and both channels.
            a[0][i] = a[1][i] = b[0][i] = b[1][i] = (k >= 0 && k < 2400) ? 0.5f * std::sin (0.03f * (float) k) : 0.0f;
        }

        // At 5 s both move to 96000 samples (2 s), so their reads reach back over blocks the
        // skipping processor skipped; the burst at 6 s would echo only at 8 s, the end of the run.
        if (start == 5 * (int) delayRate)
        {
            // Recorded so that skipping is shown to have happened before the change, not only
            // after it.
            skippedBeforeChange = skipped;

            for (auto* d : {&full, &skipping})
                d->setDelaySamples (96000.0f);
        }

        full.process (a[0], a[1], delayBlock);

        // A false return marks a skipped block; worst still compares whatever the buffers hold for
        // those blocks.
        if (!skipping.processUnlessSilent (b[0], b[1], delayBlock))
            ++skipped;

        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < delayBlock; ++i)
            {
                worst = std::max (worst, std::abs (a[ch][i] - b[ch][i]));
                echoPeak = std::max (echoPeak, std::abs (a[ch][i]));
            }
    }

    // echoPeak rules out a trivial pass: the full render must have produced audible output for the
    // comparison to mean anything.
    EXPECT_GT (echoPeak, 0.1f);
    EXPECT_GT (skippedBeforeChange, 0);
    // 2e-6 allows only rounding-level differences between the two renders.
    EXPECT_LE (worst, 2.0e-6f);
}
