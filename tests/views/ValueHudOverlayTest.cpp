/*
 * Tests the on-screen value bubble overlay by running its timer by hand against a fake clock. The
 * fixture gives the overlay a clock that returns `now`, and tickAt sets `now` before it calls
 * timerCallback, so every hold, fade and slide step happens at an exact millisecond. Bubbles are
 * looked up by the component they were shown for, and row() gives the y at which the n-th stacked
 * bubble rests. The last test goes through a real knob inside the plugin wrapper and switches the
 * tooltips preference to turn the bubbles on and off.
 */
#include "ViewsTestSupport.h"

#include "core/Preferences.h"
#include "editor/PluginContentWrapper.h"
#include "views/ValueHudOverlay.h"
#include "widgets/HMKnob.h"

using namespace editor_testing;
using namespace views_testing;

namespace
{
    struct ValueHudTest : EditorFixture
    {
        // Fake time in ms. It starts at 10000, so a tick at 10449 is 449 ms after the showValue
        // and hideValue calls the tests make at the start.
        juce::uint32 now = 10000;
        PopupLookAndFeel look;
        ValueHudOverlay overlay;
        juce::Component first, second;

        void SetUp() override
        {
            EditorFixture::SetUp();
            // Every timestamp the overlay reads comes from `now`, so the tests move time only
            // through tickAt or by assigning `now`.
            overlay.clock = [this]
            { return now; };
            overlay.setLookAndFeel (&look);
            // The width 950 is what BubbleWidthIsCapped centres against, as (950 - width) / 2.
            overlay.setSize (950, 679);
        }
        void TearDown() override { overlay.setLookAndFeel (nullptr); }

        /** Runs the timer's work at `time`. */
        void tickAt (juce::uint32 time)
        {
            now = time;
            overlay.timerCallback();
        }

        // Returns null once the overlay has dropped the entry, which is how the tests see that a
        // faded bubble was removed.
        const ValueHudOverlay::Entry* entryOf (const juce::Component& source) const
        {
            for (const auto& e : overlay.getEntries())
                if (e.source.getComponent() == &source)
                    return &e;
            return nullptr;
        }

        // Rows start 16 px down and are spaced by the text height plus 20. A bubble is the text
        // height plus 16 tall, so stacked bubbles sit 4 px apart.
        static float row (int index) { return (float) (16 + index * (ValueHudOverlay::getRowTextHeight() + 20)); }
    };
} // namespace

TEST_F (ValueHudTest, BubblesStackHoldFadeAndSlideUp)
{
    overlay.showValue (first, "Tape Speed: 1.00x");
    overlay.showValue (second, "Wobble: 20%");
    ASSERT_TRUE (overlay.isVisible());
    EXPECT_EQ (entryOf (first)->currentY, row (0));
    EXPECT_EQ (entryOf (second)->currentY, row (1));

    // This only asks for the hide. The bubble keeps full alpha for 450 ms after its last update
    // and only then starts to fade.
    overlay.hideValue (first);
    tickAt (10449);
    EXPECT_EQ (entryOf (first)->fadeStartTime, 0u) << "held for 450 ms after the last update";
    tickAt (10450);
    EXPECT_EQ (entryOf (first)->fadeStartTime, 10450u);
    // Alpha is 0.5 125 ms into the fade, which fits a 250 ms fade that ends at 10700, the tick
    // where the entry is removed.
    tickAt (10575);
    EXPECT_FLOAT_EQ (entryOf (first)->alpha, 0.5f);
    tickAt (10699);
    ASSERT_NE (entryOf (first), nullptr);
    tickAt (10700);
    EXPECT_EQ (entryOf (first), nullptr);

    ASSERT_NE (entryOf (second), nullptr);
    // With the first bubble gone, the second one's target moves up to row 0, but its currentY
    // slides there over several ticks instead of jumping.
    EXPECT_EQ (entryOf (second)->targetY, row (0));
    float previous = entryOf (second)->currentY;

    // Each tick, 60 ms apart, must move the bubble strictly up without passing row 0. The 20000
    // limit ends the loop if it never arrives.
    for (juce::uint32 t = 10760; entryOf (second)->currentY != row (0) && t < 20000; t += 60)
    {
        tickAt (t);
        EXPECT_LT (entryOf (second)->currentY, previous);
        EXPECT_GE (entryOf (second)->currentY, row (0));
        previous = entryOf (second)->currentY;
    }
    EXPECT_EQ (entryOf (second)->currentY, row (0));
}

TEST_F (ValueHudTest, ShowingAgainDuringTheFadeRestoresTheBubble)
{
    overlay.showValue (first, "Noise: 10%");
    overlay.hideValue (first);
    tickAt (10450);
    tickAt (10600);
    ASSERT_LT (entryOf (first)->alpha, 1.0f);

    // A new showValue during the fade cancels the hide request and the fade, brings alpha back to
    // 1 and replaces the text.
    overlay.showValue (first, "Noise: 11%");
    const auto* e = entryOf (first);
    EXPECT_EQ (e->alpha, 1.0f);
    EXPECT_FALSE (e->hideRequested);
    EXPECT_EQ (e->fadeStartTime, 0u);
    EXPECT_EQ (e->text, "Noise: 11%");

    tickAt (30000);
    EXPECT_EQ (entryOf (first)->alpha, 1.0f) << "no hide asked since";
}

TEST_F (ValueHudTest, BubbleWidthIsCapped)
{
    overlay.showValue (first, "Drive: 3 dB");
    overlay.showValue (second, juce::String::repeatedString ("Very long value text ", 10));

    const auto narrow = overlay.getBubbleBounds (*entryOf (first));
    const auto wide = overlay.getBubbleBounds (*entryOf (second));
    EXPECT_LT (narrow.getWidth(), 200);
    EXPECT_EQ (narrow.getHeight(), ValueHudOverlay::getRowTextHeight() + 16);
    EXPECT_EQ (narrow.getX(), (950 - narrow.getWidth()) / 2);
    // The long text is capped at 360 px wide and still centred.
    EXPECT_EQ (wide.getWidth(), 360);
    EXPECT_EQ (wide.getX(), (950 - 360) / 2);
}

TEST_F (ValueHudTest, ADestroyedSourceLosesItsBubbleAtTheNextTick)
{
    auto source = std::make_unique<juce::Component>();
    overlay.showValue (*source, "Delay Time: 1/4");
    // The entry still refers to the destroyed component. The next tick drops it, and with no
    // entries left the overlay hides and stops its timer.
    source.reset();

    tickAt (10060);
    EXPECT_TRUE (overlay.getEntries().empty());
    EXPECT_FALSE (overlay.isVisible());
    EXPECT_FALSE (overlay.isTimerRunning());
}

namespace
{
    struct ValueHudGateTest : ViewsFixture
    {
    };
} // namespace

TEST_F (ValueHudGateTest, AKnobShowsItsValueWhileTooltipsAreOn)
{
    PluginContentWrapper wrapper;
    wrapper.setSize (950, 679);
    HMKnob knob (makeFilmstrip (makeImage (60, 60 * 127), 127), &parameter ("tape_speed"), &undo(), &tree());
    knob.setBounds (100, 500, 30, 30);
    wrapper.addAndMakeVisible (knob);
    auto& overlay = wrapper.getValueHudOverlay();
    juce::uint32 now = 5000;
    overlay.clock = [&now]
    { return now; };

    for (const bool tooltips : {true, false})
    {
        // With tooltips on, the drag shows a bubble. With them off, the overlay stays empty.
        getSharedPreferences()->setTooltipsEnabled (tooltips);
        knob.mouseDown (mouseAt (knob, {15.0f, 15.0f}));
        knob.mouseDrag (mouseAt (knob, {15.0f, 5.0f}));

        if (tooltips)
        {
            ASSERT_EQ (overlay.getEntries().size(), 1u);
            EXPECT_TRUE (overlay.getEntries()[0].text.startsWith ("Tape Speed: ")) << overlay.getEntries()[0].text;
            EXPECT_TRUE (overlay.isVisible());
        }
        else
        {
            EXPECT_TRUE (overlay.getEntries().empty());
        }

        knob.mouseUp (mouseAt (knob, {15.0f, 5.0f}));

        if (tooltips)
        {
            EXPECT_TRUE (overlay.getEntries()[0].hideRequested);
        }

        // 500 ms passes the 450 ms hold and starts the fade, and another 300 ms passes the 250 ms
        // fade, so no entry is left.
        for (const juce::uint32 later : {500u, 300u}) // past the hold, then past the fade
        {
            now += later;
            overlay.timerCallback();
        }
        EXPECT_TRUE (overlay.getEntries().empty());
    }
}
