#pragma once

#include "common/PulseTimer.h"
#include "widgets/Filmstrip.h"
#include "widgets/PanelImage.h"
#include "widgets/RepaintCounting.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <functional>

class TapeTransport;

/** The deck's six-digit tape position: minutes, seconds, tenths and
    hundredths, drawn from digit filmstrips (frames 0 to 9, frame 10 blank).
    Reads the transport's atomic position from a 25 Hz timer, slowed to 10 Hz
    after a second without change; only the digits that change repaint.

    Thread contract: message thread only.
*/
class TapeCounter : public juce::Component,
                    public RepaintCounting,
                    private PulseTimer
{
public:
    static constexpr int blank = 10;
    static constexpr int activeInterval = 40;
    static constexpr int restingInterval = 100;

    class Digit : public juce::Component
    {
    public:
        void setFilmstrip (Filmstrip strip);
        void paint (juce::Graphics& g) override { filmstrip.drawFrame (g, frame, getLocalBounds()); }
        int frame = blank;

    private:
        Filmstrip filmstrip;
    };

    struct Reading
    {
        std::array<int, 6> digits;
        bool colonVisible;
    };

    /** The digits for t seconds of tape: every digit from one count of
        hundredths, so the display never disagrees with itself. */
    static Reading read (double seconds);

    explicit TapeCounter (TapeTransport& transport);
    ~TapeCounter() override { stopTimer(); }

    /** Sets the digits from the transport's position, repainting those that
        changed, and sets the timer's pace. */
    void update();
    /** The timer's current period in milliseconds. */
    int getTickInterval() const noexcept { return getTimerInterval(); }
    Reading getShownReading() const;

    void resized() override;

    /** Where the position comes from (the transport by default). */
    std::function<double()> positionSource;

private:
    void timerCallback() override { update(); }

    TapeTransport& transport;
    std::array<Digit, 6> digits;
    PanelImage colon, point;
    int unchangedTicks = 0;
};
