/*
 * Shows the tape position as six filmstrip digits plus a colon. read turns seconds into digit
 * frames, and update compares them with the frames shown and repaints only the digits that differ.
 * It slows its timer after a second without change.
 */
#include "TapeCounter.h"

#include "MainAreaLayout.h"
#include "widgets/GUIAssets.h"

#include "engine/TapeTransport.h"

#include <cmath>

void TapeCounter::Digit::setFilmstrip (Filmstrip strip)
{
    filmstrip = std::move (strip);
    const auto drawn = filmstrip.getDrawnFrameBounds();
    setSize (drawn.getWidth(), drawn.getHeight());
}

TapeCounter::Reading TapeCounter::read (double seconds)
{
    // Rounding happens once, before splitting; negative positions clamp to zero.
    const long long hundredths = std::max (0LL, std::llround (seconds * 100.0));
    const long long totalSeconds = hundredths / 100;
    const int m = static_cast<int> (totalSeconds / 60);
    const int s = static_cast<int> (totalSeconds % 60);
    const int fraction = static_cast<int> (hundredths % 100);

    // Example: 75.456 s gives 7546 hundredths, so 1 min 15 s 46, shown as blank 1 1 5 4 6 with the
    // colon; 5.3 s shows blank blank blank 5 3 0 without it. Minutes above 99 keep only their last
    // two digits.
    Reading r{};
    r.digits[0] = m >= 10 ? (m / 10) % 10 : blank;
    r.digits[1] = m >= 1 ? m % 10 : blank;
    r.digits[2] = (m < 1 && s < 10) ? blank : s / 10;
    r.digits[3] = s % 10;
    r.digits[4] = fraction / 10;
    r.digits[5] = fraction % 10;
    r.colonVisible = m > 0;
    return r;
}

TapeCounter::TapeCounter (TapeTransport& t)
    : transport (t)
{
    positionSource = [this]
    { return static_cast<double> (transport.getPosition()); };

    for (size_t i = 0; i < digits.size(); ++i)
    {
        // The last two digits, tenths and hundredths, use the smaller strip; both strips have 11
        // frames, frame 10 being blank.
        digits[i].setFilmstrip (makeFilmstrip (GUIAssets::get (i >= 4 ? "SmallDisplay_Numbers.png" : "Display_Numbers.png"), 11));
        digits[i].setInterceptsMouseClicks (false, false);
        addAndMakeVisible (digits[i]);
    }

    setSize (MainAreaLayout::tapeCounterWidth, digits[0].getHeight());

    for (auto [image, name] : {std::pair{&colon, "DisplayDots.png"}, std::pair{&point, "DisplayDot.png"}})
    {
        image->setImage (GUIAssets::get (name), juce::RectanglePlacement::fillDestination);
        image->setSize (image->getImage().getWidth() / 2, image->getImage().getHeight() / 2);
        image->setInterceptsMouseClicks (false, false);
        addAndMakeVisible (*image);
    }

    setInterceptsMouseClicks (false, false);
    // Set once before the timer starts so the first paint already shows the position.
    update();
    startTimer (activeInterval);
}

void TapeCounter::update()
{
    const auto r = read (positionSource());
    bool changed = colon.isVisible() != r.colonVisible;

    for (size_t i = 0; i < digits.size(); ++i)
    {
        if (digits[i].frame != r.digits[i])
        {
            digits[i].frame = r.digits[i];
            digits[i].repaint();
            changed = true;
        }
    }

    colon.setVisible (r.colonVisible);

    if (changed)
        countRepaint();

    // A second without change: the tape stands; look less often.
    unchangedTicks = changed ? 0 : unchangedTicks + 1;
    // With 40 ms ticks, 25 unchanged ticks switch to the 100 ms period; any change returns to 40
    // ms.
    const int interval = unchangedTicks >= 1000 / activeInterval ? restingInterval : activeInterval;

    // Restarted only when the period differs.
    if (getTimerInterval() != interval)
        startTimer (interval);
}

TapeCounter::Reading TapeCounter::getShownReading() const
{
    Reading r{};
    for (size_t i = 0; i < digits.size(); ++i)
        r.digits[i] = digits[i].frame;
    r.colonVisible = colon.isVisible();
    return r;
}

void TapeCounter::resized()
{
    for (size_t i = 0; i < digits.size(); ++i)
        digits[i].setTopLeftPosition (MainAreaLayout::counterDigitX[i], 0);

    colon.setTopLeftPosition (MainAreaLayout::counterColon);
    point.setTopLeftPosition (MainAreaLayout::counterPoint);
}
