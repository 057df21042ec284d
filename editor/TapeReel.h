#pragma once

#include "common/PulseTimer.h"
#include "widgets/Filmstrip.h"
#include "widgets/RepaintCounting.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

class TapeTransport;

/** The cassette's two reels, turning with the tape speed (opposite phases),
    motion-blurred from five times play speed on. The phase advances by the
    time elapsed between ticks, so timer jitter does not change the speed.

    The timer ticks at 60 Hz while the tape turns and polls slowly while it
    stands; the reels repaint only when the strip or frame they show changes.

    Thread contract: message thread only.
*/
class TapeReel : public juce::Component,
                 public RepaintCounting,
                 private PulseTimer
{
public:
    static constexpr int turningInterval = 1000 / 60;
    static constexpr int standingInterval = 100;

    explicit TapeReel (TapeTransport& transport);
    ~TapeReel() override { stopTimer(); }

    /** Advances the phase to `now` at `speed` and returns the strip to draw
        (true: blurred) and the left reel's frame. */
    std::pair<bool, int> advance (juce::uint32 now, double speed);
    double getPhase() const noexcept { return phase; }

    /** One tick: advances from the clock and the speed source, repaints when
        the picture changed and sets the timer's pace. */
    void update();
    int getShownFrame() const noexcept { return shownFrame; }
    /** The timer's current period in milliseconds. */
    int getTickInterval() const noexcept { return getTimerInterval(); }

    void paint (juce::Graphics& g) override;

    std::function<juce::uint32()> clock = []
    { return juce::Time::getMillisecondCounter(); };
    std::function<double()> speedSource;

private:
    void timerCallback() override { update(); }

    TapeTransport& transport;
    Filmstrip reels, blurredReels;
    double phase = 0.0;
    juce::uint32 lastPaintTime = 0;
    bool shownBlurred = false;
    int shownFrame = 0;
};
