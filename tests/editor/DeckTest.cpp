/*
 * Exercises the deck's widgets one at a time: the tape counter, the reels, the transport and
 * locator keys, the recording warning blinker, the delay display, and the cassette lid with its
 * artworks. Each test builds widgets directly over the fixture's processor, parameter tree,
 * transport and undo manager, and drives them with synthetic mouse events. Keys that light or
 * flash for a time read an injected clock, so their frames are checked at exact millisecond steps.
 * Tests that depend on the host's transport set it before the press and set it back to stopped at
 * the end.
 */
#include "EditorTestSupport.h"

#include "editor/CassetteArtwork.h"
#include "editor/CassetteLid.h"
#include "editor/DelayDisplay.h"
#include "editor/LocatorButton.h"
#include "editor/TapeCounter.h"
#include "editor/TapeReel.h"
#include "editor/TransportKeys.h"
#include "widgets/GUIAssets.h"
#include "widgets/RecordingWarningBlinker.h"

using namespace editor_testing;

namespace
{
    struct Deck : EditorFixture
    {
        GUIAssets::ScopedArchiveOverride archive{juce::File (DRAVOLUNE_RESOURCE_ARCHIVE)};
        TapeTransport& transport() { return processor.getTransport(); }

        // A click is a press followed by a release at (3, 3) with the same modifiers, using the
        // left button by default.
        static void click (juce::Component& c, juce::ModifierKeys mods = juce::ModifierKeys::leftButtonModifier)
        {
            c.mouseDown (mouseAt (c, {3, 3}, mods));
            c.mouseUp (mouseAt (c, {3, 3}, mods));
        }

        // Reads a parameter's normalised value by id.
        float value (const juce::String& id) { return parameter (id).getValue(); }
    };
} // namespace

TEST_F (Deck, CounterDigitsFromOneCountOfHundredths)
{
    // Marker for a digit position that shows nothing.
    constexpr int b = TapeCounter::blank;
    struct Case
    {
        double t;
        std::array<int, 6> digits;
        bool colon;
    };
    // Seconds are rounded to whole hundredths and split into minutes, seconds and hundredths, with
    // leading zeros blanked. For example, 75.25 reads 1 15 25, 9.999 rounds to 10 00, and 899.994
    // becomes 89999 hundredths, reading 14 59 99. The colon shows from one minute on.
    const Case cases[] = {
        {0.0, {b, b, b, 0, 0, 0}, false},
        {0.5, {b, b, b, 0, 5, 0}, false},
        {9.999, {b, b, 1, 0, 0, 0}, false},
        {60.0, {b, 1, 0, 0, 0, 0}, true},
        {75.25, {b, 1, 1, 5, 2, 5}, true},
        {605.1, {1, 0, 0, 5, 1, 0}, true},
        {899.994, {1, 4, 5, 9, 9, 9}, true},
    };

    for (const auto& c : cases)
    {
        const auto r = TapeCounter::read (c.t);
        EXPECT_EQ (r.digits, c.digits) << c.t;
        EXPECT_EQ (r.colonVisible, c.colon) << c.t;
    }

    TapeCounter counter (transport());
    // The counter reads its position through a replaceable source, fixed here at 75.25.
    counter.positionSource = []
    { return 75.25; };
    counter.update();
    EXPECT_EQ (counter.getShownReading().digits, (std::array<int, 6>{b, 1, 1, 5, 2, 5}));
    EXPECT_EQ (counter.getWidth(), 150);
}

TEST_F (Deck, ReelsTurnWithTheTapeAndBlurWhenWinding)
{
    TapeReel reel (transport());

    // The first paint only starts the clock.
    EXPECT_EQ (reel.advance (1000, 1.0).second, 0);
    EXPECT_EQ (reel.getPhase(), 0.0);

    // Standing tape: no turn.
    reel.advance (2000, 0.0);
    EXPECT_EQ (reel.getPhase(), 0.0);

    // Play speed: 0.0011375 of a turn per millisecond.
    auto [blurred, frame] = reel.advance (2100, 1.0);
    EXPECT_FALSE (blurred);
    EXPECT_NEAR (reel.getPhase(), 0.11375, 1.0e-6);
    EXPECT_EQ (frame, (int) std::lround (143 * reel.getPhase()));

    // Blur starts at a speed of 5 in either direction; 4.9 stays sharp.
    EXPECT_TRUE (reel.advance (2101, 5.0).first);
    EXPECT_TRUE (reel.advance (2102, -5.0).first);
    EXPECT_FALSE (reel.advance (2103, 4.9).first);

    // Reverse wraps below zero to just under one.
    TapeReel back (transport());
    // The first call sets the clock and the second runs 10 ms backwards, giving −0.011375, which
    // wraps to 0.988625.
    back.advance (1, -1.0);
    back.advance (11, -1.0);
    EXPECT_NEAR (back.getPhase(), 1.0 - 0.011375, 1.0e-6);
}

TEST_F (Deck, TransportKeysWithHostStoppedAndPlaying)
{
    RecordingWarningBlinker warning (processor, transport());
    PlayButton play (tree(), transport(), &undo(), warning);
    StopButton stop (processor, tree(), transport());
    CueButton cue (tree(), transport(), &undo());

    struct Case
    {
        bool hostPlaying;
        const char* key;
        float autoPlayBefore;
        float autoPlayAfter;
        juce::String undoName;
    };
    // Auto play is the synchro_start parameter. With the host stopped, play leaves it alone. With
    // the host playing, play switches it on and stop switches it off. Cue toggles it either way.
    // An undo entry named Change Auto Play appears only when the value actually changed.
    const Case cases[] = {
        {false, "play", 0.0f, 0.0f, ""},
        {true, "play", 0.0f, 1.0f, "Change Auto Play"},
        {true, "play", 1.0f, 1.0f, ""},
        {true, "stop", 1.0f, 0.0f, "Change Auto Play"},
        {true, "stop", 0.0f, 0.0f, ""},
        {false, "cue", 0.0f, 1.0f, "Change Auto Play"},
        {false, "cue", 1.0f, 0.0f, "Change Auto Play"},
    };

    for (const auto& c : cases)
    {
        transport().setHostPlaying (c.hostPlaying);
        parameter ("synchro_start").setValueNotifyingHost (c.autoPlayBefore);
        // Clearing the undo history lets each case check whether its own click added an entry.
        undo().clearUndoHistory();
        // A stop press with the tape standing presses the return-to-zero locator, so the locator
        // is released before each case.
        transport().getReturnToZeroLocator().setPressed (false);

        juce::Component& key = juce::String (c.key) == "play"   ? (juce::Component&) play
                               : juce::String (c.key) == "stop" ? (juce::Component&) stop
                                                                : (juce::Component&) cue;
        click (key);

        SCOPED_TRACE (juce::String (c.key) + (c.hostPlaying ? " host playing" : " host stopped"));
        EXPECT_EQ (value ("synchro_start"), c.autoPlayAfter);
        if (c.undoName.isEmpty())
            EXPECT_FALSE (undo().canUndo());
        else
            EXPECT_EQ (undo().getUndoDescription(), c.undoName);
    }

    // Leaves the host stopped for later tests.
    transport().setHostPlaying (false);
}

TEST_F (Deck, StopKeyFramesAndReturnToZero)
{
    juce::uint32 now = 5000;
    StopButton stop (processor, tree(), transport());
    // The stop key reads time for its flash from this fake clock.
    stop.clock = [&]
    { return now; };

    ASSERT_FALSE (transport().isTapeMoving());
    stop.mouseDown (mouseAt (stop, {3, 3}));
    // Frame 1 is the held picture; with the tape standing, the press also presses the
    // return-to-zero locator.
    EXPECT_EQ (stop.getCurrentFrame(), 1);
    EXPECT_TRUE (transport().getReturnToZeroLocator().isPressed());

    stop.mouseUp (mouseAt (stop, {3, 3}));
    EXPECT_FALSE (transport().getReturnToZeroLocator().isPressed());
    now += 100;
    // After release the key flashes frame 2: it still shows 100 ms later and is dark 201 ms after
    // release.
    EXPECT_EQ (stop.getCurrentFrame(), 2);
    now += 101;
    EXPECT_EQ (stop.getCurrentFrame(), 0);
}

TEST_F (Deck, ReverseKeyTogglesAndLightsAgainstTheMidiKey)
{
    ReverseButton reverse (tree().getParameter ("reverse"), transport(), &undo(), &tree());
    EXPECT_EQ (reverse.getCurrentFrame(), 0);
    click (reverse);
    // One click turns reverse on as an undoable change named Change Reverse and lights the key.
    EXPECT_GT (value ("reverse"), 0.5f);
    EXPECT_EQ (undo().getUndoDescription(), "Change Reverse");
    EXPECT_EQ (reverse.getCurrentFrame(), 2);
    click (reverse);
    EXPECT_LT (value ("reverse"), 0.5f);
}

TEST_F (Deck, WindKeysTouchParametersOnlyWhileTheHostPlays)
{
    FFButton ff (processor);
    GestureCounter gestures (*processor.getFastForwardParameter());

    // With the host stopped, the key only shows its pressed frame and starts no parameter gesture.
    ff.mouseDown (mouseAt (ff, {3, 3}));
    EXPECT_EQ (ff.getCurrentFrame(), 1);
    ff.mouseUp (mouseAt (ff, {3, 3}));
    EXPECT_EQ (gestures.begun, 0);

    transport().setHostPlaying (true);
    // With the host playing, the press sets the fast-forward parameter on and the release sets it
    // off, within one gesture and with no undo entry.
    ff.mouseDown (mouseAt (ff, {3, 3}));
    EXPECT_GT (processor.getFastForwardParameter()->getValue(), 0.5f);
    ff.mouseUp (mouseAt (ff, {3, 3}));
    EXPECT_LT (processor.getFastForwardParameter()->getValue(), 0.5f);
    EXPECT_EQ (gestures.begun, 1);
    EXPECT_EQ (gestures.ended, 1);
    EXPECT_FALSE (undo().canUndo());
    transport().setHostPlaying (false);
}

TEST_F (Deck, CueHiddenMidPressCompletesTheToggle)
{
    CueButton cue (tree(), transport(), &undo());
    juce::Component parent;
    parent.addAndMakeVisible (cue);
    parameter ("synchro_start").setValueNotifyingHost (1.0f);

    cue.mouseDown (mouseAt (cue, {3, 3}));
    // Hiding the key in the middle of a press completes the toggle, from on to off, and drops the
    // pressed state.
    cue.setVisible (false);
    EXPECT_LT (value ("synchro_start"), 0.5f);
    EXPECT_FALSE (cue.isPressedByMouse());
}

TEST_F (Deck, LocatorKeyFlashesAndPressesItsLocator)
{
    juce::uint32 now = 100;
    auto& locator = transport().getLocator (0);
    // A three-frame filmstrip made from a 40 × 120 image; the key is expected to size itself to 20
    // × 20.
    LocatorButton key (locator, makeFilmstrip (makeImage (40, 120), 3), processor.getGoToLocatorParameter (0),
                       "Go To Locator 1 (F#1)");
    key.clock = [&]
    { return now; };
    EXPECT_EQ (key.getWidth(), 20);
    EXPECT_EQ (key.getHeight(), 20);

    key.mouseDown (mouseAt (key, {3, 3}));
    // With the host stopped, the press presses the transport's locator directly.
    EXPECT_TRUE (locator.isPressed());
    EXPECT_EQ (key.getCurrentFrame(), 1);
    key.mouseUp (mouseAt (key, {3, 3}));
    EXPECT_FALSE (locator.isPressed());
    // After release the key flashes frame 2 and goes dark 200 ms later.
    EXPECT_EQ (key.getCurrentFrame(), 2);
    now += 200;
    EXPECT_EQ (key.getCurrentFrame(), 0);

    // While the host plays the key moves the parameter, inside one gesture.
    transport().setHostPlaying (true);
    GestureCounter gestures (*processor.getGoToLocatorParameter (0));
    // With the host playing, the locator is left alone and the go-to-locator parameter carries the
    // press instead.
    key.mouseDown (mouseAt (key, {3, 3}));
    EXPECT_FALSE (locator.isPressed());
    EXPECT_GT (processor.getGoToLocatorParameter (0)->getValue(), 0.5f);
    key.mouseUp (mouseAt (key, {3, 3}));
    EXPECT_LT (processor.getGoToLocatorParameter (0)->getValue(), 0.5f);
    EXPECT_EQ (gestures.begun, 1);
    EXPECT_EQ (gestures.ended, 1);
    transport().setHostPlaying (false);
}

TEST_F (Deck, LocatorAndStopKeysUndoTheirOwnPressWhateverTheHostDidMeanwhile)
{
    struct JumpCounter : Locator::Listener
    {
        int jumps = 0;
        // Counts the locator's triggers, each of which would jump the tape.
        void locatorTriggered (float) override { ++jumps; }
    };

    juce::uint32 now = 1000;
    std::vector<std::unique_ptr<LocatorButton>> locatorKeys;

    for (int i = 0; i < 3; ++i)
    {
        // Three locator keys, each on its own transport locator and go-to parameter, all sharing
        // the same fake clock.
        locatorKeys.push_back (std::make_unique<LocatorButton> (transport().getLocator (i), makeFilmstrip (makeImage (40, 120), 3),
                                                                processor.getGoToLocatorParameter ((unsigned int) i), "Go To Locator"));
        locatorKeys.back()->clock = [&]
        { return now; };
    }

    StopButton stop (processor, tree(), transport());
    stop.clock = [&]
    { return now; };

    struct Case
    {
        int key; // 0 to 2 the locator keys, 3 the stop key (return to zero while the tape stands)
        bool hostPlayingAtPress;
    };

    // Covers every locator key and the stop key with the host playing at the press, and some of
    // them again with the host stopped; in every case the host's state flips while the key is
    // held.
    const Case cases[] = {{0, true}, {1, true}, {2, true}, {3, true}, {0, false}, {2, false}, {3, false}};

    for (const auto& c : cases)
    {
        const bool isStop = c.key == 3;
        auto& locator = isStop ? transport().getReturnToZeroLocator() : transport().getLocator (c.key);
        auto* switchParameter = isStop ? processor.getReturnToZeroParameter() : processor.getGoToLocatorParameter ((unsigned int) c.key);
        // The stop key and the locator keys share TransportButton, so one reference can drive
        // either.
        TransportButton& key = isStop ? (TransportButton&) stop : (TransportButton&) *locatorKeys[(size_t) c.key];
        SCOPED_TRACE (juce::String (isStop ? "stop" : "locator " + juce::String (c.key + 1)) + (c.hostPlayingAtPress ? ", host stops while held" : ", host starts while held"));

        transport().setHostPlaying (c.hostPlayingAtPress);
        // The stop key means return to zero only while the tape stands, so that is checked first.
        ASSERT_FALSE (transport().isTapeMoving());
        JumpCounter jumps;
        locator.addListener (&jumps);

        key.mouseDown (mouseAt (key, {3, 3}));
        EXPECT_EQ (key.getCurrentFrame(), 1);
        transport().setHostPlaying (!c.hostPlayingAtPress); // the host's transport changes under the held key
        key.mouseUp (mouseAt (key, {3, 3}));
        now += 300; // past the key's flash

        // Nothing is left set: the switch is off, the locator released, the key dark.
        EXPECT_LT (switchParameter->getValue(), 0.5f);
        EXPECT_FALSE (locator.isPressed());
        EXPECT_FALSE (locator.isLit());
        EXPECT_EQ (key.getCurrentFrame(), 0);

        // Later host starts never jump the tape.
        jumps.jumps = 0;
        // Stopping, starting and stopping the host again gives any left-over press a chance to
        // fire; none may.
        transport().setHostPlaying (false);
        transport().setHostPlaying (true);
        transport().setHostPlaying (false);
        EXPECT_EQ (jumps.jumps, 0);
        EXPECT_EQ (key.getCurrentFrame(), 0);
        locator.removeListener (&jumps);
    }

    transport().setHostPlaying (false);
}

TEST_F (Deck, BlinkerIsQuietWithoutARecordingRequest)
{
    juce::uint32 now = 0;
    RecordingWarningBlinker blinker (processor, transport());
    blinker.clock = [&]
    { return now; };
    // With no recording requested, update leaves every warning off.
    blinker.update();
    EXPECT_FALSE (blinker.isPlayWarningOn());
    EXPECT_FALSE (blinker.isArmWarningOn());
    EXPECT_FALSE (blinker.isBlinkOn());
}

TEST_F (Deck, DelayDisplayTextsAndEdits)
{
    DelayDisplay display (processor, tree());
    display.setSize (54, 19);

    // In sync mode a ctrl-click sets delay_time_synced to 4/9, which is shown as 3/16.
    parameter ("delay_sync").setValueNotifyingHost (1.0f);
    display.mouseDown (mouseAt (display, {3, 3}, juce::ModifierKeys::ctrlModifier | juce::ModifierKeys::leftButtonModifier));
    EXPECT_NEAR (value ("delay_time_synced"), 4.0f / 9.0f, 1.0e-6f);
    EXPECT_EQ (display.getDisplayText(), "3/16");

    // Menu result 3 selects 2/9; result 0 changes nothing.
    display.applyMenuResult (3);
    EXPECT_NEAR (value ("delay_time_synced"), 2.0f / 9.0f, 1.0e-6f);
    display.applyMenuResult (0);
    EXPECT_NEAR (value ("delay_time_synced"), 2.0f / 9.0f, 1.0e-6f);

    parameter ("delay_sync").setValueNotifyingHost (0.0f);
    // In free mode a delay_time value of 0.35 reads 350ms.
    parameter ("delay_time").setValueNotifyingHost (0.35f);
    EXPECT_EQ (display.getDisplayText(), "350ms");

    undo().clearUndoHistory();
    display.mouseDown (mouseAt (display, {10, 10}));
    // Dragging 10 pixels up adds 0.1, which is 0.01 per pixel.
    display.mouseDrag (mouseAt (display, {10, 0}));
    EXPECT_NEAR (value ("delay_time"), 0.45f, 1.0e-4f);
    // With shift held, the next 100 pixels add only 0.01.
    display.mouseDrag (mouseAt (display, {10, -100}, juce::ModifierKeys::shiftModifier | juce::ModifierKeys::leftButtonModifier));
    EXPECT_NEAR (value ("delay_time"), 0.46f, 1.0e-4f);
    // A long drag clamps the value at 1.
    display.mouseDrag (mouseAt (display, {10, -1000}));
    EXPECT_EQ (value ("delay_time"), 1.0f);
    display.mouseUp (mouseAt (display, {10, -1000}));
    // The drag leaves nothing in the undo history.
    EXPECT_FALSE (undo().canUndo());
}

TEST_F (Deck, LidStepsThroughTheBuiltInArtworks)
{
    struct Case
    {
        const char* location;
        bool rightHalf;
        int next;
    };
    // stepArtwork moves within 15 artworks. Stepping right gives n mod 15 + 1 and stepping left
    // gives (n − 2) mod 15 + 1, with the mod taken into 0 to 14. So 16 steps to 2 or 15; the
    // digits 20 of -20 give 6 or 4; the twenty nines are 9 mod 15 and give 10 or 8; an empty
    // number counts as 0 and gives 1 or 14. A location that is not a preset gives 1 either way.
    const Case cases[] = {
        {"preset://1", true, 2},
        {"preset://7", true, 8},
        {"preset://15", true, 1},
        {"preset://1", false, 15},
        {"preset://7", false, 6},
        {"file:///home/me/cover.png", true, 1}, // a user picture goes back to the first artwork
        {"file:///home/me/cover.png", false, 1},
        {"", true, 1},
        {"", false, 1},
        {"preset://16", true, 2}, // out of range wraps as the numbers say
        {"preset://16", false, 15},
        {"preset://-20", true, 6}, // the trailing digits count, not the sign
        {"preset://-20", false, 4},
        {"preset://99999999999999999999", true, 10}, // exact for any number of digits
        {"preset://99999999999999999999", false, 8},
        {"preset://", true, 1},
        {"preset://", false, 14},
    };

    CassetteLid lid (processor);
    lid.setSize (240, 160);

    for (const auto& c : cases)
    {
        EXPECT_EQ (CassetteLid::stepArtwork (c.location, c.rightHalf), c.next) << c.location;

        // A real click: the right half starts past the middle, x 120 of 240 is still the left.
        processor.setArtworkLocation (c.location, false);
        lid.mouseDown (mouseAt (lid, {c.rightHalf ? 121.0f : 120.0f, 50.0f}));
        EXPECT_EQ (processor.getArtworkLocation(), "preset://" + juce::String (c.next)) << c.location;
    }
}

TEST_F (Deck, ArtworkFromLocations)
{
    auto tape = [] (int n)
    { return CassetteArtwork::getBuiltIn (n); };
    auto same = [] (const juce::Image& a, const juce::Image& b)
    {
        return a.isValid() && b.isValid() && a.getWidth() == b.getWidth() && a.getPixelAt (100, 100) == b.getPixelAt (100, 100) && a.getPixelAt (300, 200) == b.getPixelAt (300, 200);
    };

    // load clamps instead of wrapping: 0 and -4 give artwork 1, while 16 and the twenty nines give
    // 15. An unknown pack gives 1.
    EXPECT_TRUE (same (CassetteArtwork::load (processor, "preset://15"), tape (15)));
    EXPECT_TRUE (same (CassetteArtwork::load (processor, "preset://0"), tape (1)));
    EXPECT_TRUE (same (CassetteArtwork::load (processor, "preset://-4"), tape (1)));
    EXPECT_TRUE (same (CassetteArtwork::load (processor, "preset://16"), tape (15)));
    EXPECT_TRUE (same (CassetteArtwork::load (processor, "preset://99999999999999999999"), tape (15)));
    EXPECT_TRUE (same (CassetteArtwork::load (processor, "pack://missing/art.png"), tape (1)));

    juce::TemporaryFile folder;
    folder.getFile().createDirectory();
    auto writePng = [&] (const juce::String& name, juce::Image image)
    {
        auto file = folder.getFile().getChildFile (name);
        juce::FileOutputStream out (file);
        juce::PNGImageFormat().writeImageToStream (image, out);
        return file;
    };

    // A picture that is not 442 × 282 is refused, and the first built-in artwork is shown instead.
    const auto wrongSize = writePng ("small.png", makeImage (400, 300, juce::Colours::red));
    EXPECT_TRUE (same (CassetteArtwork::load (processor, "file://" + wrongSize.getFullPathName()), tape (1)));

    // A 442 x 282 picture with a transparent hole shows the second artwork through it.
    juce::Image holed (juce::Image::ARGB, 442, 282, true);
    juce::Graphics (holed).fillAll (juce::Colours::red);
    holed.clear ({80, 80, 40, 40});
    const auto holedFile = writePng ("holed.png", holed);
    const auto shown = CassetteArtwork::load (processor, "file://" + holedFile.getFullPathName());
    ASSERT_EQ (shown.getWidth(), 442);
    EXPECT_EQ (shown.getPixelAt (100, 100), tape (2).getPixelAt (100, 100));
    // Outside the hole, the picture's own red shows.
    EXPECT_EQ (shown.getPixelAt (10, 10).getRed(), 255);

    // A tiny file declaring a huge picture is never decoded.
    juce::MemoryOutputStream bomb;
    juce::PNGImageFormat().writeImageToStream (makeImage (4, 4), bomb);
    juce::MemoryBlock data (bomb.getData(), bomb.getDataSize());
    auto* bytes = static_cast<juce::uint8*> (data.getData());
    // Offsets 16 and 20 hold a PNG's width and height in its IHDR chunk. Both are overwritten
    // big-endian with 20000, while the data stays that of a 4 × 4 picture.
    for (int offset : {16, 20})
    {
        const juce::uint32 declared = 20000;
        bytes[offset] = (juce::uint8) (declared >> 24);
        bytes[offset + 1] = (juce::uint8) (declared >> 16);
        bytes[offset + 2] = (juce::uint8) (declared >> 8);
        bytes[offset + 3] = (juce::uint8) declared;
    }
    const auto bombFile = folder.getFile().getChildFile ("bomb.png");
    bombFile.replaceWithData (data.getData(), data.getSize());
    juce::MemoryInputStream in (data, false);
    // decodeBounded refuses the picture when read from a stream, and load from a file falls back
    // to artwork 1.
    EXPECT_FALSE (CassetteArtwork::decodeBounded (in).isValid());
    EXPECT_TRUE (same (CassetteArtwork::load (processor, "file://" + bombFile.getFullPathName()), tape (1)));
    folder.getFile().deleteRecursively();
}
