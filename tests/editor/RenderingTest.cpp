/*
 * Checks that the editor and its widgets repaint only when what they show changes, and that the
 * OpenGL context follows the rendering preference. The Rendering fixture opens editors while an
 * asset archive override is in place. collectRenderingCounters walks a component tree for widgets
 * that count their repaints, and ScopedRenderingMode sets the shared OpenGL preference for one
 * scope. The idle and ticker tests run a real message loop against a whole editor. The later tests
 * drive single widgets tick by tick through injected clocks and value sources, comparing repaint
 * counts with the frame, segment or brightness step each should show.
 */
#include "EditorTestSupport.h"

#include "editor/OpenGLRendering.h"
#include "editor/TapeCounter.h"
#include "editor/TapeReel.h"
#include "editor/VornakiteAudioProcessorEditor.h"
#include "support/MessageLoop.h"
#include "widgets/DriveMeterComponent.h"
#include "widgets/GUIAssets.h"
#include "widgets/HMKnob.h"
#include "widgets/LevelMeterComponent.h"
#include "widgets/WidgetTicker.h"

#include <functional>
#include <map>
#include <thread>
#include <typeinfo>

using namespace editor_testing;

namespace
{
    struct Rendering : EditorFixture
    {
        // Built before openEditor can be called and kept for the fixture's life, so every editor
        // in these tests is created while this archive path is in force.
        GUIAssets::ScopedArchiveOverride archive{juce::File (DRAVOLUNE_RESOURCE_ARCHIVE)};

        std::unique_ptr<VornakiteAudioProcessorEditor> openEditor()
        {
            // The caller owns the editor. If createEditor returns another editor type, the
            // dynamic_cast yields null and the pointer comes back empty.
            return std::unique_ptr<VornakiteAudioProcessorEditor> (
                dynamic_cast<VornakiteAudioProcessorEditor*> (processor.createEditor()));
        }
    };

    /** Every widget below `root` that counts its repaints, by its class. */
    void collectRenderingCounters (juce::Component& root, std::multimap<std::string, RepaintCounting*>& found)
    {
        // Goes depth first over every descendant. A counting widget is searched too, since it can
        // hold counting children of its own.
        for (auto* child : root.getChildren())
        {
            // typeid on the dereferenced pointer gives the dynamic class, so the key is the
            // widget's concrete type. A multimap is needed because many widgets, such as the
            // knobs, share one type.
            if (auto* counting = dynamic_cast<RepaintCounting*> (child))
                found.emplace (typeid (*child).name(), counting);

            collectRenderingCounters (*child, found);
        }
    }

    struct ScopedRenderingMode
    {
        // previous is read in the initialiser list before the body changes the mode, so the
        // destructor puts back the value that was in force on entry.
        explicit ScopedRenderingMode (int mode)
            : previous (getSharedPreferences()->getOpenGLMode())
        {
            getSharedPreferences()->setOpenGLMode (mode);
        }
        ~ScopedRenderingMode() { getSharedPreferences()->setOpenGLMode (previous); }
        int previous;
    };
} // namespace

TEST (RenderingChoice, SoftwareRenderersLeaveTheContextDetachedThePreferenceOverrides)
{
    struct Case
    {
        const char* renderer;
        int mode;
        bool attach;
    };
    // Automatic mode attaches only for hardware renderer names: every software name here, and an
    // empty name, stays detached. always and never win over the renderer name either way.
    const Case cases[] = {
        {"llvmpipe (LLVM 15.0.6, 256 bits)", OpenGLRendering::automatic, false},
        {"softpipe", OpenGLRendering::automatic, false},
        {"Software Rasterizer", OpenGLRendering::automatic, false},
        {"swrast", OpenGLRendering::automatic, false},
        {"", OpenGLRendering::automatic, false},
        {"Mesa Intel(R) UHD Graphics 620 (KBL GT2)", OpenGLRendering::automatic, true},
        {"AMD Radeon RX 580 Series (radeonsi, polaris10, LLVM 15.0.6, DRM 3.49)", OpenGLRendering::automatic, true},
        {"NVIDIA GeForce RTX 3060/PCIe/SSE2", OpenGLRendering::automatic, true},
        {"llvmpipe (LLVM 15.0.6, 256 bits)", OpenGLRendering::always, true},
        {"", OpenGLRendering::always, true},
        {"NVIDIA GeForce RTX 3060/PCIe/SSE2", OpenGLRendering::never, false},
    };

    for (const auto& c : cases)
        EXPECT_EQ (OpenGLRendering::shouldAttach (c.renderer, c.mode), c.attach) << c.renderer << " mode " << c.mode;

    auto preferences = getSharedPreferences();
    // The out-of-range value 7 must read back as never. before is put back afterwards, so later
    // tests see the default automatic mode that this test also expects to find.
    const int before = preferences->getOpenGLMode();
    EXPECT_EQ (before, OpenGLRendering::automatic);
    preferences->setOpenGLMode (7);
    EXPECT_EQ (preferences->getOpenGLMode(), OpenGLRendering::never);
    preferences->setOpenGLMode (before);
}

TEST_F (Rendering, TheContextFollowsThePreferenceAfterTheFirstFrameOnScreen)
{
    for (const int mode : {OpenGLRendering::never, OpenGLRendering::always})
    {
        // Declared before editor, so each pass destroys the editor first and only then restores
        // the previous mode.
        ScopedRenderingMode preference (mode);
        auto editor = openEditor();
        EXPECT_FALSE (editor->isOpenGLAttached()) << "a new context would show black before its first frame";

        // The attach check waits until the editor, put on the desktop and made visible, has shown
        // its first frame, and then runs a further runMessageLoop (20).
        editor->addToDesktop (0);
        editor->setVisible (true);
        ASSERT_TRUE (pumpUntil ([&]
                                { return editor->hasShownFirstFrame(); }));
        testing_support::runMessageLoop (20);

#if !DRAVOLUNE_NO_OPENGL
        // Builds with DRAVOLUNE_NO_OPENGL skip this check, so there only the detached start above
        // is tested.
        EXPECT_EQ (editor->isOpenGLAttached(), mode == OpenGLRendering::always) << mode;
#endif
        editor->removeFromDesktop();
    }
}

TEST_F (Rendering, AnIdleStoppedEditorRepaintsNoDisplayWidget)
{
    auto editor = openEditor();
    // Drawn once, as on screen, so every widget knows what it shows.
    editor->createComponentSnapshot (editor->getLocalBounds());

    // The loop below checks that each of the five display types appears at least once, so an empty
    // search cannot pass the idle check by default.
    std::multimap<std::string, RepaintCounting*> widgets;
    collectRenderingCounters (*editor, widgets);

    for (const auto* type : {typeid (TapeReel).name(), typeid (TapeCounter).name(), typeid (LevelMeterComponent).name(),
                             typeid (DriveMeterComponent).name(), typeid (HMKnob).name()})
        EXPECT_GT (widgets.count (type), 0u) << type;

    // Keyed by widget pointer, because the multimap's type key is shared by many widgets.
    std::map<RepaintCounting*, int> before;
    for (auto& [type, widget] : widgets)
        before[widget] = widget->getRepaintCount();

    // With the transport stopped and nothing fed in, every count must stay as it was across this
    // whole run.
    testing_support::runMessageLoop (1000);

    for (auto& [type, widget] : widgets)
        EXPECT_EQ (widget->getRepaintCount(), before[widget]) << type;

    auto& mainArea = editor->getMainArea();
    auto* reel = dynamic_cast<TapeReel*> (mainArea.findChild ("tapeReel"));
    auto* meter = dynamic_cast<LevelMeterComponent*> (mainArea.findChild ("mainMeter"));
    ASSERT_NE (reel, nullptr);
    ASSERT_NE (meter, nullptr);
    // Idle display widgets must also have dropped to their slow polling intervals, not merely
    // skipped drawing.
    EXPECT_EQ (reel->getTickInterval(), TapeReel::standingInterval);
    EXPECT_EQ (meter->getTickInterval(), LevelMeterComponent::restingInterval);
}

TEST_F (Rendering, OneRestingTickerPollsTheIdleEditorsWidgetsAndAutomationStillReachesThem)
{
    // Held outside the editor's scope, so the shared ticker outlives the editor and can be checked
    // once the editor is destroyed.
    juce::SharedResourcePointer<WidgetTicker> ticker;
    {
        auto editor = openEditor();
        editor->createComponentSnapshot (editor->getLocalBounds());

        // Every knob, button, fader and transport key (and the areas' own
        // flags) is polled by the shared ticker.
        int polled = 0;
        std::function<void (juce::Component&)> visit = [&] (juce::Component& c)
        {
            // Each component that is a WidgetTicker client counts once and must be ticking.
            if (auto* client = dynamic_cast<WidgetTicker::Client*> (&c))
            {
                ++polled;
                EXPECT_TRUE (client->isTicking());
            }

            for (auto* child : c.getChildren())
                visit (*child);
        };
        visit (*editor);
        EXPECT_GT (polled, 80);
        EXPECT_GE (ticker->getNumClients(), polled); // and a few helpers that are no components

        // Nothing changes: the ticker comes to rest and nothing repaints.
        ASSERT_TRUE (pumpUntil ([&]
                                { return ticker->getInterval() == WidgetTicker::restingInterval; },
                                20000));
        // The knob bound to delay_feedback is the probe for the rest of this test.
        auto* knob = dynamic_cast<HMKnob*> (editor->getMainArea().findChild ("delay_feedback"));
        ASSERT_NE (knob, nullptr);
        const int repaints = knob->getRepaintCount();
        testing_support::runMessageLoop (300);
        EXPECT_EQ (knob->getRepaintCount(), repaints);
        EXPECT_EQ (ticker->getInterval(), WidgetTicker::restingInterval);

        // Automation on another thread leaves the timer alone; the resting
        // tick still shows it, and the pace comes back for what follows.
        auto* feedback = knob->getParameter();
        // The value jumps to 0.9 or 0.1, whichever is farther from the current one, so the change
        // is at least 0.4 of the range whatever the starting value.
        std::thread automation ([&]
                                { feedback->setValueNotifyingHost (feedback->getValue() < 0.5f ? 0.9f : 0.1f); });
        automation.join();
        // Straight after the other thread's change the interval is still the resting one. Only the
        // next resting tick notices the value, repaints once and raises the pace to active.
        EXPECT_EQ (ticker->getInterval(), WidgetTicker::restingInterval);
        ASSERT_TRUE (pumpUntil ([&]
                                { return knob->getRepaintCount() == repaints + 1; }));
        EXPECT_EQ (ticker->getInterval(), WidgetTicker::activeInterval);

        // A change on the message thread wakes it at once.
        ASSERT_TRUE (pumpUntil ([&]
                                { return ticker->getInterval() == WidgetTicker::restingInterval; },
                                20000));
        // 0.5 differs from both 0.9 and 0.1, so this is a real change, made this time on the
        // message thread.
        feedback->setValueNotifyingHost (0.5f);
        EXPECT_EQ (ticker->getInterval(), WidgetTicker::activeInterval);
    }

    // With the editor gone, every client has left and no interval is left set.
    EXPECT_EQ (ticker->getNumClients(), 0);
    EXPECT_EQ (ticker->getInterval(), 0) << "a closed editor leaves no timer running";
}

TEST_F (Rendering, ReelsRepaintOnlyWhenTheirFrameChanges)
{
    // A stand-alone reel whose time and speed come from the lambdas below, so each tick's frame
    // depends only on now and speed.
    TapeReel reel (processor.getTransport());
    juce::uint32 now = 1000;
    double speed = 0.0;
    reel.clock = [&]
    { return now; };
    reel.speedSource = [&]
    { return speed; };

    // Each phase sets a speed, runs that many ticks and bounds the repaints they cause. At speed
    // 1.0, 60 ticks must give 55 to 60 repaints, nearly one per tick, while the final standing
    // phase gives exactly one.
    struct Phase
    {
        double speed;
        int ticks, fewestRepaints, mostRepaints;
    };
    // Standing; playing (a new frame every 16 ms tick); a crawl (a frame every
    // eight ticks or so); winding (the blurred strip); standing again (the
    // sharp strip once, then nothing).
    const Phase phases[] = {{0.0, 30, 0, 0}, {1.0, 60, 55, 60}, {0.05, 60, 5, 10}, {8.0, 30, 20, 30}, {0.0, 30, 1, 1}};

    for (const auto& p : phases)
    {
        speed = p.speed;
        const int before = reel.getRepaintCount();

        for (int i = 0; i < p.ticks; ++i)
        {
            const int frame = reel.getShownFrame();
            const int repaints = reel.getRepaintCount();
            // Time advances by exactly one turning interval per tick, so the speed alone decides
            // how far the reel turns between updates.
            now += TapeReel::turningInterval;
            reel.update();

            // A changed frame must cost exactly one repaint, never more.
            if (reel.getShownFrame() != frame)
                EXPECT_EQ (reel.getRepaintCount(), repaints + 1);
            else
                EXPECT_LE (reel.getRepaintCount(), repaints + 1); // only for a change of strip
        }

        EXPECT_GE (reel.getRepaintCount() - before, p.fewestRepaints) << p.speed;
        EXPECT_LE (reel.getRepaintCount() - before, p.mostRepaints) << p.speed;
        // Any nonzero speed keeps the reel at turningInterval; only a standing reel drops to
        // standingInterval.
        EXPECT_EQ (reel.getTickInterval(), p.speed == 0.0 ? TapeReel::standingInterval : TapeReel::turningInterval) << p.speed;
    }
}

TEST_F (Rendering, MetersCounterAndKnobsRepaintOnlyWhenWhatTheyShowChanges)
{
    // Each meter reads the rms fields of its own LevelMeter, which the loop writes directly
    // between updates. The drive light is fed each level plus 0.25.
    LevelMeter source;
    LevelMeterComponent meter (source);
    LevelMeter drive;
    DriveMeterComponent light (drive);

    // Levels as the audio thread leaves them between ticks (4 dB a segment):
    // silence, 14 segments three times over, 13, silence.
    const float levels[] = {0.0f, 0.0f, 0.5f, 0.51f, 0.52f, 0.5f, 0.25f, 0.25f, 0.0f, 0.0f};
    // A widget repaints only when its lit segment count, or its brightness step (brightness times
    // 255, rounded), differs from what it last showed. Both start at zero, so the opening silence
    // costs nothing. For the meter, the steps 0→14, 14→13 and 13→0 give the three repaints checked
    // after the loop.
    int expectedMeter = 0, expectedLight = 0, shownLit = 0, shownStep = 0;

    for (const float level : levels)
    {
        source.rmsLeft = source.rmsRight = level;
        drive.rmsLeft = drive.rmsRight = level + 0.25f;
        const int lit = meter.getLitSegments (level);
        const int step = juce::roundToInt (255.0f * DriveMeterComponent::getBrightness (level + 0.25f));
        expectedMeter += lit != shownLit ? 1 : 0;
        expectedLight += step != shownStep ? 1 : 0;
        shownLit = lit;
        shownStep = step;
        meter.update();
        light.update();
        EXPECT_EQ (meter.getRepaintCount(), expectedMeter) << level;
        EXPECT_EQ (light.getRepaintCount(), expectedLight) << level;
        // The meter polls at the active interval while any segment is lit, and falls back to
        // restingInterval at silence.
        EXPECT_EQ (meter.getTickInterval(), lit > 0 ? LevelMeterComponent::activeInterval : LevelMeterComponent::restingInterval);
    }
    EXPECT_EQ (expectedMeter, 3);

    // The counter: a change within one hundredth shows nothing new.
    TapeCounter counter (processor.getTransport());
    // 1.0 is first shown by the update below. 1.001, 1.004 and the return to 1.0 all stay within
    // one hundredth of it, while 1.01 reaches the next hundredth and repaints once.
    double position = 1.0;
    counter.positionSource = [&]
    { return position; };
    counter.update();
    const int counterBefore = counter.getRepaintCount();

    for (const double p : {1.001, 1.004, 1.0})
    {
        position = p;
        counter.update();
    }
    EXPECT_EQ (counter.getRepaintCount(), counterBefore);
    position = 1.01;
    counter.update();
    EXPECT_EQ (counter.getRepaintCount(), counterBefore + 1);
    EXPECT_EQ (counter.getTickInterval(), TapeCounter::activeInterval);

    // Ticks enough to fill 1000 at the active interval with no change: no repaint, and the counter
    // slows to its resting interval.
    for (int i = 0; i < 1000 / TapeCounter::activeInterval; ++i)
        counter.update();
    EXPECT_EQ (counter.getRepaintCount(), counterBefore + 1);
    EXPECT_EQ (counter.getTickInterval(), TapeCounter::restingInterval);

    // A knob: a value change inside one of its 127 frames draws nothing.
    auto& gain = parameter ("delay_amount_1");
    // A strip of 127 frames, each 40×40, so one frame covers about 1/127 ≈ 0.008 of the normalised
    // range. A 0.001 step stays on the snapshot's frame, while 0.1 moves about 13 frames.
    HMKnob knob (makeFilmstrip (makeImage (40, 40 * 127), 127), &gain, &undo());
    // Drawn once so the knob has a current frame to compare against.
    knob.createComponentSnapshot (knob.getLocalBounds());
    const int frame = knob.getCurrentFrame();
    // Calls tick through the WidgetTicker::Client interface, as the shared ticker does.
    auto tick = [&]
    { static_cast<WidgetTicker::Client&> (knob).tick(); };

    gain.setValueNotifyingHost (gain.getValue() + 0.001f);
    tick();
    EXPECT_EQ (knob.getCurrentFrame(), frame);
    EXPECT_EQ (knob.getRepaintCount(), 0);

    // After the larger step and two ticks, the frame has moved and exactly one repaint has been
    // drawn.
    gain.setValueNotifyingHost (gain.getValue() + 0.1f);
    tick();
    tick();
    EXPECT_NE (knob.getCurrentFrame(), frame);
    EXPECT_EQ (knob.getRepaintCount(), 1);
}
