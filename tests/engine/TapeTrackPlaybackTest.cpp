/*
 * Renders a track that holds a synthetic sample through a simulated tape and measures the output.
 * Tests set the clip, step a TapeDriver block by block through render, and then check the
 * frequency, level and largest sample-to-sample step. This catches wrong speed, wrong reading
 * direction, sound outside the clip, and clicks at seams, seeks or window edges. Further tests
 * check the fade curve and clip envelope directly, the bounds that setters put on stored values,
 * notifications, that blocks allocate nothing, and non-finite output under random input.
 */
#include "TrackTestSupport.h"

#include "engine/FadeCurve.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

using namespace trackTests;

namespace
{
    // Every sine sample is made at 44100 Hz, so the host rates of 48 and 96 kHz make the track
    // resample.
    constexpr double sourceRate = 44100.0;

    /** A prepared track holding a sine, its clip over [start, end] with the loop over the whole sample. */
    struct SineTrack
    {
        TapeTrack track{1};

        // The sample holds seconds * 44100 frames on the given number of channels.
        SineTrack (double hostRate, double frequency, double seconds, float amplitude, int channels = 2)
        {
            track.prepare (hostRate);
            EXPECT_TRUE (installSample (track, makeSine (channels, static_cast<int> (seconds * sourceRate), sourceRate, frequency, amplitude),
                                        sourceRate));
        }
    };

    /** A number as part of a test name: 0.5 -> "0p5", -2 -> "Minus2". */
    std::string nameFor (double value)
    {
        std::ostringstream text;
        // The absolute value is written, so that a minus sign never reaches the name; the sign
        // comes back below as "Minus".
        text << std::abs (value);
        auto name = text.str();
        // E.g. -0.5 is written as "0.5", becomes "0p5" and is returned as "Minus0p5".
        std::replace (name.begin(), name.end(), '.', 'p');
        return value < 0.0 ? "Minus" + name : name;
    }

    /** "seek while playing" -> "SeekWhilePlaying". */
    std::string camelCase (const char* words)
    {
        juce::String name;

        // Splits on whitespace and capitalises the first letter of each word.
        for (auto& word : juce::StringArray::fromTokens (words, false))
            name << word.substring (0, 1).toUpperCase() << word.substring (1);

        return name.toStdString();
    }
} // namespace

//==============================================================================
struct SpeedCase
{
    double hostRate;
    double speed;
    float pitch;
    double expectedHz;
};

// GoogleTest finds the printers beside their cases' types.
void PrintTo (const SpeedCase& c, std::ostream* os);
// Gives failure messages a readable form of the case.
void PrintTo (const SpeedCase& c, std::ostream* os)
{
    *os << c.hostRate << " Hz host, speed " << c.speed << ", pitch " << c.pitch << " -> " << c.expectedHz << " Hz";
}

class TapeTrackFrequency : public ::testing::TestWithParam<SpeedCase>
{
};

// The measured frequency must be 440 Hz times the absolute tape speed times the pitch: 0.5 gives
// 220 and pitch 2 gives 880, while speed -1 stays at 440.
TEST_P (TapeTrackFrequency, SineComesOutAtTapeSpeedTimesPitch)
{
    const auto c = GetParam();
    SineTrack s (c.hostRate, 440.0, 2.0, 0.05f);
    s.track.setStart (0.0f);
    // The clip spans 0 to 9 s of the 10 s tape, so the 1 s render from 5 s stays inside it.
    s.track.setEnd (9.0f);
    s.track.setOffset (0.0f);
    s.track.setPitch (c.pitch);

    TapeDriver driver (c.hostRate, 10.0f, c.speed);
    driver.position = 5.0;
    // The driver's position was moved by hand, so the track is told of the jump.
    s.track.tapePositionJumped (5.0f);
    const auto out = render (s.track, driver, 1.0);

    const auto n = out.getNumSamples();
    // Measured from a quarter of the way in, so that the start of playback is left out; the
    // tolerance is 0.3 % of the expected value.
    EXPECT_NEAR (measureFrequency (out.getReadPointer (0), n / 4, n, c.hostRate), c.expectedHz, c.expectedHz * 0.003);
    EXPECT_NEAR (measureFrequency (out.getReadPointer (1), n / 4, n, c.hostRate), c.expectedHz, c.expectedHz * 0.003);
}

// Each case is named from its numbers, e.g. "Host44100Speed0p5Pitch1".
INSTANTIATE_TEST_SUITE_P (Speeds, TapeTrackFrequency,
                          ::testing::Values (SpeedCase{44100.0, 1.0, 1.0f, 440.0},
                                             SpeedCase{48000.0, 1.0, 1.0f, 440.0},
                                             SpeedCase{96000.0, 1.0, 1.0f, 440.0},
                                             SpeedCase{44100.0, 0.5, 1.0f, 220.0},
                                             SpeedCase{44100.0, 1.0, 2.0f, 880.0},
                                             SpeedCase{44100.0, -1.0, 1.0f, 440.0}),
                          [] (const auto& testInfo)
                          {
                              const auto& c = testInfo.param;
                              return "Host" + nameFor (c.hostRate) + "Speed" + nameFor (c.speed) + "Pitch" + nameFor (c.pitch);
                          });

// Silent before and after the 0.5..0.8 s window and inside it when the tape stands still.
TEST (TapeTrackPlayback, SilentOutsideTheClipWindowAndWhileTheTapeStands)
{
    SineTrack s (44100.0, 440.0, 1.0, 0.05f);
    s.track.setStart (0.5f);
    s.track.setEnd (0.8f);
    s.track.setOffset (0.5f);

    TapeDriver moving (44100.0, 10.0f, 1.0);
    const auto out = render (s.track, moving, 1.0);
    const auto* left = out.getReadPointer (0);

    // 22000 samples are about 0.499 s at 44100 Hz, just before the window opens.
    EXPECT_LT (rms (left, 0, 22000), 1.0e-6f);                   // before 0.5 s
    // About 0.52 to 0.77 s: inside the window, clear of its fades.
    EXPECT_GT (rms (left, 23000, 34000), 0.01f);                 // inside the window
    // From about 0.816 s, after the window has closed and faded out.
    EXPECT_LT (rms (left, 36000, out.getNumSamples()), 1.0e-6f); // after 0.8 s

    TapeDriver standing (44100.0, 10.0f, 0.0);
    // Inside the window, but at speed 0, so nothing may play.
    standing.position = 0.6;
    const auto still = render (s.track, standing, 0.2);
    EXPECT_LT (rms (still.getReadPointer (0), 0, still.getNumSamples()), 1.0e-6f);
}

//==============================================================================
struct SeamCase
{
    const char* name;
    double speed;
    // When jump is false, only the loop seam moves the read position.
    bool jump; // a seek while the clip sounds instead of the loop seam
};

void PrintTo (const SeamCase& c, std::ostream* os);
void PrintTo (const SeamCase& c, std::ostream* os)
{
    *os << c.name;
}

class TapeTrackSeam : public ::testing::TestWithParam<SeamCase>
{
};

// A click shows as a step between neighbouring samples far larger than the steady sine ever makes.
TEST_P (TapeTrackSeam, JumpsOfTheReadPositionAreCrossfadedWithoutAClick)
{
    const auto c = GetParam();

    // A 101.3 Hz sine longer than the loop: at the seam the read position jumps
    // back to the start of the sample, 0.3 of a period out of phase.
    SineTrack s (44100.0, 101.3, 2.0, 0.02f);
    const auto seamTapeLength = 1.0f;
    // Start and offset at 0.2 s put the sample's start at that point on the tape.
    s.track.setStart (0.2f);
    s.track.setEnd (1.2f); // covers the whole loop
    s.track.setOffset (0.2f);

    TapeDriver driver (44100.0, seamTapeLength, c.speed);
    // Starts 0.3 s into the 1 s loop.
    driver.position = 0.3;

    const auto seekBlock = 600;
    // The callback runs before each block and seeks to 0.777 s once, in block 600, for the seek
    // cases.
    const auto out = render (s.track, driver, 3.0, [&] (int block)
                             {
        if (c.jump && block == seekBlock)
        {
            driver.position = 0.777;
            s.track.tapePositionJumped (0.777f);
        } });

    const auto* left = out.getReadPointer (0);
    const auto n = out.getNumSamples();

    // The steepest step of the steady sine, measured well away from any seam.
    const auto steady = maxStep (left, 2000, 4000);
    // A zero step would mean silence, which would make the bound below pass without testing
    // anything.
    ASSERT_GT (steady, 0.0f);

    // The largest step anywhere once the clip plays (the first block may start with the fade-in).
    EXPECT_LT (maxStep (left, 2000, n), 3.0f * steady) << c.name;
}

// Names come from the case text, e.g. "SeekWhilePlayingBackwards".
INSTANTIATE_TEST_SUITE_P (Seams, TapeTrackSeam,
                          ::testing::Values (SeamCase{"forward loop seam", 1.0, false},
                                             SeamCase{"reverse loop seam", -1.0, false},
                                             SeamCase{"half speed loop seam", 0.5, false},
                                             SeamCase{"double speed loop seam", 2.0, false},
                                             SeamCase{"seek while playing", 1.0, true},
                                             SeamCase{"seek while playing backwards", -1.0, true}),
                          [] (const auto& testInfo)
                          { return camelCase (testInfo.param.name); });

//==============================================================================
TEST (TapeTrackPlayback, ReversedClipPlaysTheSampleBackwards)
{
    // A rising saw: played forwards most sample-to-sample steps rise, backwards they fall.
    juce::AudioBuffer<float> saw (2, 44100);

    // A period of 200 samples running from -0.02 up to just under +0.02. Forwards, 199 of every
    // 200 steps rise and one drops.
    for (int i = 0; i < saw.getNumSamples(); ++i)
        for (int c = 0; c < 2; ++c)
            saw.setSample (c, i, 0.02f * (static_cast<float> (i % 200) / 100.0f - 1.0f));

    // Renders half a second with the clip played forwards or reversed and returns the share of
    // rising steps from sample 2000 on.
    const auto risingFraction = [&saw] (bool reversed)
    {
        TapeTrack track (1);
        track.prepare (44100.0);
        EXPECT_TRUE (installSample (track, saw, 44100.0));
        // The clip end is set well past the render, so the clip never ends in it.
        track.setEnd (9.0f);
        track.setReversed (reversed);

        TapeDriver driver (44100.0, 10.0f, 1.0);
        const auto out = render (track, driver, 0.5);
        const auto* left = out.getReadPointer (0);

        int rising = 0, total = 0;

        for (int i = 2000; i < out.getNumSamples(); ++i, ++total)
            rising += left[i] > left[i - 1] ? 1 : 0;

        return static_cast<double> (rising) / total;
    };

    // More than 90 % rising forwards and under 10 % when reversed.
    EXPECT_GT (risingFraction (false), 0.9);
    EXPECT_LT (risingFraction (true), 0.1);
}

// The loop of 0.25..0.5 s at 44100 Hz covers frames 11025 up to 22050.
TEST (TapeTrackPlayback, ReversedReaderStartsAtTheLastFrameOfTheLoop)
{
    TapeTrack track (1);
    track.prepare (44100.0);
    ASSERT_TRUE (installSample (track, makeSine (1, 44100, 44100.0, 100.0, 0.1f), 44100.0));
    track.setSourceLoopStart (0.25f);
    track.setSourceLoopEnd (0.5f);

    double position = -1.0;
    track.getSampleReader().positionForClipTime (0.0f, position);
    // Forwards, clip time 0 reads the loop's first frame, 0.25 * 44100 = 11025.
    EXPECT_DOUBLE_EQ (position, 11025.0);

    track.setReversed (true);
    track.getSampleReader().positionForClipTime (0.0f, position);
    // Reversed, it reads the last frame inside the loop, 22050 - 1 = 22049.
    EXPECT_DOUBLE_EQ (position, 22049.0);
}

//==============================================================================
TEST (FadeCurve, ShapesFollowTheCurveParameter)
{
    struct Case
    {
        float x, curve, expected;
    };

    // Curve 0.5 is linear. Curve 1 gives 0.5^4 = 0.0625 at the midpoint and curve 0 gives 1 -
    // 0.0625 = 0.9375. x is held to 0..1, so x = 2 gives 1, and curve 7 acts as curve 1.
    for (const auto& c : {Case{0.5f, 0.5f, 0.5f}, Case{0.5f, 1.0f, 0.0625f}, Case{0.5f, 0.0f, 0.9375f},
                          Case{0.0f, 0.3f, 0.0f}, Case{1.0f, 0.8f, 1.0f}, Case{2.0f, 0.5f, 1.0f}, Case{0.5f, 7.0f, 0.0625f}})
        EXPECT_NEAR (applyFadeCurve (c.x, c.curve), c.expected, 1.0e-6f) << "x " << c.x << " curve " << c.curve;
}

// The clip lies from 1 to 3 s. It fades in over 1..2 s and fades out over 2.5..3 s.
TEST (TapeTrackPlayback, ClipEnvelopeFollowsFadesAndCurves)
{
    TapeTrack track (1);
    track.setStart (1.0f);
    track.setEnd (3.0f);
    track.setFadeIn (1.0f);
    track.setFadeOut (0.5f);

    const auto gainAt = [&] (double tapeTime)
    {
        // A stereo single frame of ones, so the sample after the envelope is the gain itself.
        juce::AudioBuffer<float> ones (2, 1);
        ones.setSample (0, 0, 1.0f);
        ones.setSample (1, 0, 1.0f);
        ClipVoice voice{0.0, tapeTime, 1.0f, 1.0f};
        TapeTrack::applyClipEnvelope (track.getPlayedClip(), ones, voice, 1.0, 44100.0);
        // Both channels must get the same gain.
        EXPECT_EQ (ones.getSample (0, 0), ones.getSample (1, 0));
        return ones.getSample (0, 0);
    };

    struct Case
    {
        float inCurve, outCurve;
        double time;
        float expected;
    };

    // At 1.5 s the fade-in is halfway, and at 2.75 s the fade-out is halfway. 2.2 s falls between
    // the fades at full gain, while 0.9 and 3.1 s are outside the clip and give 0.
    for (const auto& c : {Case{0.5f, 0.5f, 1.5, 0.5f}, Case{1.0f, 0.5f, 1.5, 0.0625f}, Case{0.0f, 0.5f, 1.5, 0.9375f},
                          Case{0.5f, 0.5f, 2.75, 0.5f}, Case{0.5f, 1.0f, 2.75, 0.0625f}, Case{0.5f, 0.0f, 2.75, 0.9375f},
                          Case{0.5f, 0.5f, 2.2, 1.0f}, Case{0.5f, 0.5f, 0.9, 0.0f}, Case{0.5f, 0.5f, 3.1, 0.0f}})
    {
        track.setFadeInCurve (c.inCurve);
        track.setFadeOutCurve (c.outCurve);
        EXPECT_NEAR (gainAt (c.time), c.expected, 1.0e-4f) << "t " << c.time << " curves " << c.inCurve << "/" << c.outCurve;
    }

    // A fade longer than the clip is limited to the clip.
    track.setFadeInCurve (0.5f);
    track.setFadeOutCurve (0.5f);
    track.setFadeOut (0.0f);
    // A 10 s fade-in is limited to the 2 s clip, so 2.0 s is halfway through it and the linear
    // curve gives 0.5.
    track.setFadeIn (10.0f);
    EXPECT_NEAR (gainAt (2.0), 0.5f, 1.0e-4f);
}

//==============================================================================
TEST (TapeTrackClipValues, StoredValuesAreBoundedBeforeTheAudioThreadSeesThem)
{
    TapeTrack track (1);
    const auto nan = std::numeric_limits<float>::quiet_NaN();
    const auto inf = std::numeric_limits<float>::infinity();

    // A negative fade becomes 0, as does NaN.
    track.setFadeIn (-1.0f);
    EXPECT_EQ (track.getFadeIn(), 0.0f);
    track.setFadeIn (nan);
    EXPECT_EQ (track.getFadeIn(), 0.0f);
    // Curves are held to 0..1, and a NaN curve falls back to 0.5.
    track.setFadeInCurve (2.0f);
    EXPECT_EQ (track.getFadeInCurve(), 1.0f);
    track.setFadeOutCurve (nan);
    EXPECT_EQ (track.getFadeOutCurve(), 0.5f);
    track.setStart (nan);
    EXPECT_EQ (track.getStart(), 0.0f);
    track.setEnd (inf);
    EXPECT_TRUE (std::isfinite (track.getEnd()));
    track.setPitch (nan);
    EXPECT_EQ (track.getPitch(), 1.0f);
    // A pitch of zero is raised to some positive value.
    track.setPitch (0.0f);
    EXPECT_GT (track.getPitch(), 0.0f);

    // Absurd values from a stored state still render (silence or sound), never read outside the sample.
    track.prepare (44100.0);
    ASSERT_TRUE (installSample (track, makeSine (2, 4410, 44100.0, 440.0, 0.1f), 44100.0));
    // Values set after the sample is installed, to check that they stay bounded while the track
    // plays.
    track.setStart (-inf);
    track.setEnd (inf);
    track.setOffset (nan);
    track.setSourceLoopStart (-1.0e30f);
    track.setSourceLoopEnd (nan);
    track.setPitch (inf);

    TapeDriver driver (44100.0, 10.0f, 1.0);
    const auto out = render (track, driver, 0.2);

    // Only finiteness is checked; whether the result is silence or sound is left open.
    for (int i = 0; i < out.getNumSamples(); ++i)
        ASSERT_TRUE (std::isfinite (out.getSample (0, i)));
}

TEST (TapeTrackClipValues, SettersNotifyAndReverseOnlyOnChange)
{
    TapeTrack track (1);
    LoadEvents events;
    track.addListener (&events);

    // Each setter call is announced as a clip change, even one that repeats the value, so three
    // calls count as three.
    track.setStart (1.0f);
    track.setStart (1.0f);
    track.setPitch (1.0f);
    EXPECT_EQ (events.clipChanged, 3);

    // Setting the value that is already there announces no reversal.
    track.setReversed (false);
    EXPECT_EQ (events.reversed, 0);
    track.setReversed (true);
    EXPECT_EQ (events.reversed, 1);
    EXPECT_TRUE (track.isReversed());

    track.removeListener (&events);
}

//==============================================================================
#include "support/AllocationCounter.h"

// Process must not allocate in any block: through seams, a seek, a reverse at 1.5 times speed and
// the swap to the waiting sample.
TEST (TapeTrackRealtime, BlocksAllocateNothingIncludingSeamsSeeksAndTheSampleSwap)
{
    TapeTrack track (2);
    track.setReverbSend (0.3f);
    // Prepared at 48 kHz for a 44.1 kHz sample, so resampling is in the path too.
    track.prepare (48000.0);
    ASSERT_TRUE (installSample (track, makeSine (1, 44100, 44100.0, 300.0, 0.2f), 44100.0));
    track.setStart (0.1f);
    track.setEnd (1.1f); // the whole 1 s loop: a seam every pass
    track.setOffset (0.1f);

    // A new sample waits in the hand-over slot; the audio thread swaps it in.
    track.setLoadedSample (makeSine (2, 22050, 44100.0, 500.0, 0.2f), 44100.0);

    TapeDriver driver (48000.0, 1.0f, 1.0);
    driver.state.noiseLevel = 0.01f;
    // 3000 blocks of 32 samples are 2 s at 48 kHz, so the 1 s loop passes its seam twice.
    juce::AudioBuffer<float> block (4, 32), reverb (2, 32), delay (2, 32);

    for (int b = 0; b < 3000; ++b)
    {
        if (b == 1000)
        {
            driver.position = 0.5;
            track.tapePositionJumped (0.5f);
        }

        if (b == 2000)
            driver.state.currentSpeed = -1.5;

        block.clear();
        // Counts only what happens during this block's process call.
        ScopedAllocationCounter counter;
        track.process (block, reverb, delay, TapeTrack::OwnOutput::on, driver.next());
        ASSERT_EQ (counter.getCount(), 0u) << "block " << b;
    }

    // The sample that was swapped in is 22050 frames, or 0.5 s, at 44100 Hz.
    EXPECT_TRUE (pumpUntil (track, [&]
                            { return std::abs (track.getSampleLengthInSeconds() - 0.5f) < 1.0e-4f && !track.isLoading(); }));
}

//==============================================================================
class TapeTrackWindow : public ::testing::TestWithParam<double>
{
};

// A window shorter than the loop is entered and left at each speed, and the level must change
// without a click.
TEST_P (TapeTrackWindow, EnteringAndLeavingTheClipFadesWithoutAClick)
{
    const auto speed = GetParam();

    // Builds a fresh sine track with start and offset at the window start, then renders from the
    // given tape position.
    const auto renderWith = [speed] (float start, float end, float lengthOfTape, double seconds, float from)
    {
        SineTrack s (44100.0, 101.3, 2.0, 0.02f);
        s.track.setStart (start);
        s.track.setEnd (end);
        s.track.setOffset (start);
        TapeDriver driver (44100.0, lengthOfTape, speed);
        driver.position = from;
        s.track.tapePositionJumped (from);
        return render (s.track, driver, seconds);
    };

    // The steepest step of the plain sine at this speed (a clip that never ends).
    const auto reference = renderWith (0.0f, 9.0f, 10.0f, 0.2, 5.0f);
    const auto steady = maxStep (reference.getReadPointer (0), 2000, reference.getNumSamples());
    ASSERT_GT (steady, 0.0f);

    // A 0.4 s window on a 1 s loop, entered and left several times.
    const auto out = renderWith (0.3f, 0.7f, 1.0f, 3.0, 0.05f);
    const auto* left = out.getReadPointer (0);
    // The window must really sound, so the step check cannot pass on silence.
    EXPECT_GT (rms (left, 0, out.getNumSamples()), 0.1f * steady);
    EXPECT_LT (maxStep (left, 0, out.getNumSamples()), 3.0f * steady);
}

// Negative speeds are named "SpeedMinus1" and "SpeedMinus2".
INSTANTIATE_TEST_SUITE_P (Speeds, TapeTrackWindow, ::testing::Values (1.0, -1.0, 0.5, 2.0, -2.0),
                          [] (const auto& testInfo)
                          { return "Speed" + nameFor (testInfo.param); });

//==============================================================================
TEST (TapeTrackClipValues, RandomClipsAndTapesNeverProduceNonFiniteOutput)
{
    TapeTrack track (3);
    track.prepare (44100.0);
    ASSERT_TRUE (installSample (track, makeSine (2, 4410, 44100.0, 440.0, 0.5f), 44100.0));

    // A fixed seed makes the 300 rounds the same on every run.
    juce::Random random (1234);
    const float specials[]{0.0f, -0.0f, 1.0e-30f, -1.0e30f, 1.0e30f, std::numeric_limits<float>::quiet_NaN(),
                           std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity()};

    const auto value = [&]
    {
        // One value in four is a special (zero, signed zero, tiny, huge, NaN or infinity). The
        // others fall in -6..14.
        return random.nextInt (4) == 0 ? specials[random.nextInt (juce::numElementsInArray (specials))]
                                       : (random.nextFloat() - 0.3f) * 20.0f;
    };

    juce::AudioBuffer<float> block (4, 32), reverb (2, 32), delay (2, 32);

    for (int round = 0; round < 300; ++round)
    {
        track.setStart (value());
        track.setEnd (value());
        track.setOffset (value());
        track.setSourceLoopStart (value());
        track.setSourceLoopEnd (value());
        track.setFadeIn (value());
        track.setFadeOut (value());
        track.setFadeInCurve (value());
        track.setFadeOutCurve (value());
        track.setPitch (value());
        track.setReversed (random.nextBool());

        // Tape length at least 0.05 s and up to 20, speed between -4 and 4 (including 0).
        TapeDriver driver (44100.0, juce::jmax (0.05f, random.nextFloat() * 20.0f), (random.nextDouble() - 0.5) * 8.0);
        driver.position = random.nextDouble() * driver.state.tapeLength;

        // Half the rounds tell the track of the new position and half leave it to find out.
        if (random.nextBool())
            track.tapePositionJumped (static_cast<float> (driver.position));

        for (int b = 0; b < 20; ++b)
        {
            block.clear();
            track.process (block, reverb, delay, TapeTrack::OwnOutput::on, driver.next());

            // All four output channels are checked for finite samples below 4 in magnitude.
            for (int c = 0; c < 4; ++c)
                for (int i = 0; i < 32; ++i)
                    ASSERT_TRUE (std::isfinite (block.getSample (c, i)) && std::abs (block.getSample (c, i)) < 4.0f)
                        << "round " << round << " block " << b;
        }
    }
}
