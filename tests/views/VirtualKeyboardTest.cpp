/*
 * Tests the on-screen keyboard's key layout, its hit testing and how pointer sources press and
 * release notes. A Recorder listener logs each press as "+note" and each release as "-note". The
 * keyboard is 950 by 96 px with 22 white keys, and onWhite picks a point low enough that only
 * white keys are hit. Later tests press keys directly through pressSource, moveSource and
 * releaseSource, and check that hiding or destroying the keyboard releases held notes. The last
 * test goes through the processor to show that hiding the keyboard leaves no key held in the
 * transport.
 */
#include "ViewsTestSupport.h"

#include "editor/MainArea.h"
#include "views/VirtualKeyboard.h"
#include "widgets/GUIAssets.h"

using namespace editor_testing;

namespace
{
    struct Recorder : VirtualKeyboard::Listener
    {
        void virtualKeyPressed (int note, float velocity) override
        {
            events.push_back ("+" + juce::String (note));
            // Every virtual press is expected at full velocity.
            EXPECT_EQ (velocity, 1.0f);
        }
        void virtualKeyReleased (int note) override { events.push_back ("-" + juce::String (note)); }

        // Returns the events so far and clears the log, so each check sees only what happened
        // since the previous take.
        std::vector<juce::String> take() { return std::exchange (events, {}); }
        std::vector<juce::String> events;
    };

    using Events = std::vector<juce::String>;

    struct VirtualKeyboardTest : ::testing::Test
    {
        Recorder recorder;
        VirtualKeyboard keyboard{recorder};

        void SetUp() override { keyboard.setSize (950, 96); }

        // 950 px shared by 22 white keys gives about 43.18 px per key.
        float whiteWidth() const { return 950.0f / 22.0f; }
        // A point low on the n-th white key, where no black key reaches.
        juce::Point<float> onWhite (int index) const { return {whiteWidth() * ((float) index + 0.5f), 90.0f}; }
    };
} // namespace

TEST_F (VirtualKeyboardTest, Layout)
{
    ASSERT_EQ (keyboard.getWhiteKeys().size(), 22u);
    ASSERT_EQ (keyboard.getBlackKeys().size(), 15u);
    EXPECT_NEAR (keyboard.getWhiteKeys()[0].bounds.getWidth(), 43.18f, 0.01f);
    EXPECT_NEAR (keyboard.getBlackKeys()[0].bounds.getWidth(), 26.77f, 0.01f);
    // 57.6 px is 60% of the 96 px height, so y 60 and y 90 lie below every black key.
    EXPECT_NEAR (keyboard.getBlackKeys()[0].bounds.getHeight(), 57.6f, 0.01f);

    const float w = whiteWidth();
    struct Case
    {
        juce::Point<float> at;
        int note;
    };
    // 22 white keys from note 48 to note 84 make three octaves plus the top C, which gives 3 × 5 =
    // 15 black keys. A point exactly on a key boundary belongs to the key on its right, and y 96
    // is already outside.
    const Case cases[] = {
        {{w, 1.0f}, 49},  // top of the first C/D boundary: the black key
        {{w, 60.0f}, 50}, // below the black key, the line belongs to D
        {{w - 1.0f, 60.0f}, 48},
        {onWhite (0), 48},
        {onWhite (21), 84},
        {{3.0f * w, 1.0f}, 53}, // E/F has no black key
        {{951.0f, 50.0f}, -1},
        {{100.0f, -1.0f}, -1},
        {{100.0f, 96.0f}, -1},
    };

    for (const auto& c : cases)
        EXPECT_EQ (keyboard.getNoteAt (c.at), c.note) << c.at.toString();
}

TEST_F (VirtualKeyboardTest, DraggingPressesTheNewNoteBeforeReleasingTheOld)
{
    keyboard.mouseDown (editor_testing::mouseAt (keyboard, onWhite (0)));
    // A 5 px move within the same key sends nothing. Moving onto the next key presses 50 before
    // releasing 48.
    keyboard.mouseDrag (editor_testing::mouseAt (keyboard, onWhite (0) + juce::Point<float> (5.0f, 0.0f)));
    keyboard.mouseDrag (editor_testing::mouseAt (keyboard, onWhite (1)));
    EXPECT_EQ (recorder.take(), (Events{"+48", "+50", "-48"}));

    // Leaving through the top keeps note 50 held with one press, and only mouseUp releases it.
    keyboard.mouseDrag (editor_testing::mouseAt (keyboard, {onWhite (1).x, -30.0f})); // off the top
    keyboard.mouseExit (editor_testing::mouseAt (keyboard, {onWhite (1).x, -30.0f}));
    EXPECT_TRUE (recorder.take().empty());
    EXPECT_EQ (keyboard.getPressCount (50), 1);

    keyboard.mouseUp (editor_testing::mouseAt (keyboard, {onWhite (1).x, -30.0f}));
    EXPECT_EQ (recorder.take(), (Events{"-50"}));
}

TEST_F (VirtualKeyboardTest, SourcesShareAKey)
{
    // Two sources on one key send a single press and count 2. The release goes out only when the
    // last source lets go.
    keyboard.pressSource (0, onWhite (2));
    keyboard.pressSource (1, onWhite (2));
    EXPECT_EQ (recorder.take(), (Events{"+52"}));
    EXPECT_EQ (keyboard.getPressCount (52), 2);

    // Source 2 never pressed, so moving it plays nothing.
    keyboard.moveSource (2, onWhite (3)); // a source that holds nothing plays nothing
    keyboard.releaseSource (0);
    EXPECT_TRUE (recorder.take().empty());
    keyboard.releaseSource (1);
    EXPECT_EQ (recorder.take(), (Events{"-52"}));
}

TEST_F (VirtualKeyboardTest, HidingAndDestructionReleaseEveryKey)
{
    keyboard.setVisible (true);
    keyboard.pressSource (0, onWhite (0));
    keyboard.pressSource (1, onWhite (4));
    recorder.take();

    // Hiding releases both held notes, 48 and 55.
    keyboard.setVisible (false);
    EXPECT_EQ (recorder.take(), (Events{"-48", "-55"}));

    Recorder other;
    {
        // The keyboard's destructor releases the note it still holds to its own listener.
        VirtualKeyboard second (other);
        second.setSize (950, 96);
        second.pressSource (3, onWhite (1));
        other.take();
    }
    EXPECT_EQ (other.take(), (Events{"-50"}));
}

TEST_F (EditorFixture, KeyboardPlaysTheProcessorAfterBeingHiddenWithAKeyDown)
{
    GUIAssets::ScopedArchiveOverride archive{juce::File (DRAVOLUNE_RESOURCE_ARCHIVE)};
    processor.prepareToPlay (48000.0, 512);
    // The buffer is wide enough for whichever of the input and output channel counts is larger.
    juce::AudioBuffer<float> buffer (juce::jmax (processor.getTotalNumInputChannels(), processor.getTotalNumOutputChannels()), 64);
    juce::MidiBuffer midi;
    // Reads the held-key count only after a processBlock, so notes the keyboard sent are counted
    // after the audio side has run.
    auto heldAfterABlock = [&]
    {
        buffer.clear();
        processor.processBlock (buffer, midi);
        return processor.getTransport().getNumHeldKeys();
    };

    MainArea area (processor, tree());
    auto* keyboard = dynamic_cast<VirtualKeyboard*> (area.findChild ("VirtualKeyboard"));
    ASSERT_NE (keyboard, nullptr);
    // This point is low on the first white key, note 48 as the Layout test shows.
    const juce::Point<float> c3 (10.0f, 90.0f);

    // The second round checks that a keyboard shown again after being hidden with a key down still
    // plays.
    for (int round = 0; round < 2; ++round)
    {
        processor.setVirtualKeyboardVisible (true);
        ASSERT_TRUE (pumpUntil ([&]
                                { return keyboard->isVisible(); }));
        keyboard->mouseDown (mouseAt (*keyboard, c3));
        EXPECT_EQ (heldAfterABlock(), 1) << round;

        // Hiding through the processor while the mouse is still down must leave no key held after
        // the next block.
        processor.setVirtualKeyboardVisible (false);
        ASSERT_TRUE (pumpUntil ([&]
                                { return !keyboard->isVisible(); }));
        EXPECT_EQ (heldAfterABlock(), 0) << round;
    }
}
