#pragma once

#include "Filmstrip.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

class TapeTransport;

/** The cassette's two reels, turning with the tape speed (opposite phases),
    motion-blurred from five times play speed on. The phase advances by the
    time elapsed between paints, so timer jitter does not change the speed.

    Thread contract: message thread only.
*/
class TapeReel : public juce::Component,
                 private juce::Timer
{
public:
    explicit TapeReel (TapeTransport& transport);

    /** Advances the phase to `now` at `speed` and returns the strip to draw
        (true: blurred) and the left reel's frame. */
    std::pair<bool, int> advance (juce::uint32 now, double speed);
    double getPhase() const noexcept { return phase; }

    void paint (juce::Graphics& g) override;

    std::function<juce::uint32()> clock = []
    { return juce::Time::getMillisecondCounter(); };
    std::function<double()> speedSource;

private:
    void timerCallback() override { repaint(); }

    TapeTransport& transport;
    Filmstrip reels, blurredReels;
    double phase = 0.0;
    juce::uint32 lastPaintTime = 0;
};
