/*
 * Turns the two reel pictures from the transport's speed. On each tick, advance moves a phase by
 * elapsed time times speed and picks a frame, and update repaints only when the strip or frame
 * changed.
 */
#include "TapeReel.h"

#include "MainAreaLayout.h"
#include "widgets/GUIAssets.h"

#include "engine/TapeTransport.h"

#include <cmath>

TapeReel::TapeReel (TapeTransport& t)
    : transport (t)
    , reels (makeFilmstrip (GUIAssets::get ("Wheels_144frames.png"), 144))
    , blurredReels (makeFilmstrip (GUIAssets::get ("WheelsBlur_24.png"), 24))
{
    speedSource = [this]
    { return transport.getCurrentSpeed(); };
    const auto drawn = reels.getDrawnFrameBounds();
    setSize (drawn.getWidth() + MainAreaLayout::reelSpacing, drawn.getHeight());
    setInterceptsMouseClicks (false, false);
    startTimer (standingInterval);
}

std::pair<bool, int> TapeReel::advance (juce::uint32 now, double speedValue)
{
    const auto speed = static_cast<float> (speedValue);
    // The first call only records the time. At speed 1, 100 ms moves the phase by 0.11375;
    // unsigned subtraction keeps the step right across a counter wrap.
    const double delta = lastPaintTime != 0 ? static_cast<double> (now - lastPaintTime) * (speed * 0.7 * 0.001625) : 0.0;

    double x = phase + delta;
    // Example: -1.25 becomes 0.75, so reverse play wraps into the range 0 to 1.
    if (x < 0.0)
        x += 1.0 - std::trunc (x);
    phase = std::fmod (x, 1.0);
    lastPaintTime = now;

    const bool blurred = std::abs (speed) >= 5.0f;
    const int n = blurred ? blurredReels.frameCount : reels.frameCount;
    // With 144 frames, phase 0.75 gives frame 107; paint then draws the right reel at (107 + 72) %
    // 144 = 35.
    return {blurred, static_cast<int> (std::lround ((n - 1) * phase))};
}

void TapeReel::update()
{
    const double speed = speedSource();
    const auto [blurred, frame] = advance (clock(), speed);

    if (blurred != shownBlurred || frame != shownFrame)
    {
        shownBlurred = blurred;
        shownFrame = frame;
        countRepaint();
        repaint();
    }

    const int interval = speed != 0.0 ? turningInterval : standingInterval;

    if (getTimerInterval() != interval)
        startTimer (interval);
}

void TapeReel::paint (juce::Graphics& g)
{
    const bool blurred = shownBlurred;
    const int frame = shownFrame;
    const auto& strip = blurred ? blurredReels : reels;
    const int n = strip.frameCount;
    const int w = reels.image.getWidth() / 2;

    strip.drawFrame (g, frame, {0, 0, w, getHeight()});
    strip.drawFrame (g, (frame + n / 2) % n, {MainAreaLayout::reelSpacing, 0, w, getHeight()});
}
