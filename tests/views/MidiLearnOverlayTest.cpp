/*
 * Checks the MIDI-learn overlay laid over a panel of plain components. It covers where the popup
 * opens, and how a controller sent through processBlock is shown, assigned and marked. It also
 * covers how a conflict is put to an alert presenter, what Clear, Escape and leaving learn mode
 * do, and how frames follow hidden or destroyed controls. The fixture prepares the processor and
 * turns learn mode on before each test; build() makes the controls and a fresh overlay wired to
 * AnsweringPresenter. Controllers reach the learn engine only through processBlock, and the popup
 * takes them up on its own poll, so tests pump messages until it shows them.
 */
#include "editor/EditorTestSupport.h"

#include "views/MidiLearnOverlay.h"

using namespace editor_testing;

namespace
{
    /** Records the questions it is asked and answers when the test says so. */
    struct AnsweringPresenter : AlertPresenter
    {
        // Keeps the answer callback instead of answering, replacing any one still pending, so the
        // test decides when and how each question is answered.
        void present (const Alert& alert, Answer answer) override
        {
            asked.push_back (alert);
            pending = std::move (answer);
        }

        // The callback is taken out of pending before it runs, so it is called at most once and a
        // present made from inside it is kept; asserts that a question is waiting.
        void answer (int result)
        {
            auto a = std::exchange (pending, nullptr);
            ASSERT_TRUE (a != nullptr);
            a (result);
        }

        std::vector<Alert> asked;
        Answer pending;
    };

    /** A plain panel of stand-in controls under a real overlay, driven by a
        prepared processor that receives controllers through processBlock. */
    struct MidiLearnOverlayTest : EditorFixture
    {
        // The overlay covers the whole panel, so the popup and badges are kept inside these
        // bounds; the badge test expects a right edge at panelWidth - 2.
        static constexpr int panelWidth = 400, panelHeight = 300;

        juce::Component panel;
        std::vector<std::unique_ptr<juce::Component>> controls;
        std::unique_ptr<MidiLearnOverlay> overlay;
        AnsweringPresenter presenter;
        // Sized in SetUp to 32 samples and to the larger of the input and output channel counts,
        // so processBlock has a channel for every bus channel.
        juce::AudioBuffer<float> buffer;

        void SetUp() override
        {
            EditorFixture::SetUp();
            // sendController calls processBlock, so the processor is prepared here first.
            processor.prepareToPlay (48000.0, 512);
            buffer.setSize (juce::jmax (processor.getTotalNumInputChannels(), processor.getTotalNumOutputChannels()), 32);
            panel.setBounds (0, 0, panelWidth, panelHeight);
            panel.setVisible (true);
            processor.setMidiLearnActive (true);
        }

        void TearDown() override
        {
            overlay.reset();
            processor.setMidiLearnActive (false);
        }

        /** Controls at the given bounds, learnable for the given identifiers, under a fresh overlay. */
        void build (std::vector<std::pair<juce::String, juce::Rectangle<int>>> places)
        {
            std::vector<MidiLearnTarget> targets;

            // Controls are appended, not replaced, so a test that builds twice clears controls
            // first; each target records its id and the component it follows.
            for (auto& [id, bounds] : places)
            {
                controls.push_back (std::make_unique<juce::Component> (id));
                controls.back()->setBounds (bounds);
                panel.addAndMakeVisible (*controls.back());
                targets.push_back ({id, controls.back().get(), 0, 0});
            }

            // A fresh overlay each time, given the presenter so conflict questions reach the test,
            // and set to the panel's full bounds before its targets arrive.
            overlay = std::make_unique<MidiLearnOverlay> (processor, tree());
            overlay->alerts = &presenter;
            panel.addAndMakeVisible (*overlay);
            overlay->setBounds (panel.getLocalBounds());
            overlay->setTargets (std::move (targets));
        }

        // Frames are indexed in the order the places were given to build().
        MidiLearnTargetComponent& frame (int index) { return overlay->getTargetComponent (index); }
        MidiLearnPopup& popup() { return overlay->getPopup(); }

        // Calls the handlers directly at the centre with no real mouse; a press and release on one
        // component make the click.
        void click (juce::Component& c)
        {
            const auto centre = c.getLocalBounds().getCentre().toFloat();
            c.mouseDown (mouseAt (c, centre));
            c.mouseUp (mouseAt (c, centre));
        }

        // The controller sits at sample 0 of an otherwise cleared buffer; whatever the learn
        // engine captures, it captures during this call.
        void sendController (int channel, int number, int value)
        {
            juce::MidiBuffer midi;
            midi.addEvent (juce::MidiMessage::controllerEvent (channel, number, value), 0);
            buffer.clear();
            processor.processBlock (buffer, midi);
        }

        /** Waits until the popup's poll has taken up what the audio thread captured. */
        bool popupShows (const juce::String& status)
        {
            // The audio side captures the controller, but the popup shows it only after its own
            // poll runs, hence the pumping.
            return pumpUntil ([&]
                              { return popup().getStatusText() == status; });
        }

        /** Learns `id` for a controller through the overlay: click, move, Assign. */
        void learn (int index, int channel, int number)
        {
            // Assign is enabled only once the popup has seen the capture, so the wait comes before
            // the click.
            click (frame (index));
            sendController (channel, number, 100);
            ASSERT_TRUE (pumpUntil ([&]
                                    { return popup().getAssignButton().isEnabled(); }));
            click (popup().getAssignButton());
        }

        std::optional<MidiMapping> mappingOf (const juce::String& id)
        {
            return processor.getMidiLearnEngine().getMappingForParameter (id);
        }
    };
} // namespace

TEST_F (MidiLearnOverlayTest, PopupSitsBesideTheClickedControlInsideTheOverlay)
{
    struct Case
    {
        juce::Rectangle<int> control;
        juce::Point<int> popupAt;
    };
    // The popup is 190 by 92 and sits 8 px beside the control, kept 4 px inside the 400 by 300
    // overlay. A control at x 340 to 390 leaves no room on the right, so x = 340 - 8 - 190 = 142.
    // One at y 250 would end at 342, so y = 300 - 4 - 92 = 204. The 240 px wide control would need
    // x = 150 - 8 - 190 = -48, which is held at 4.
    const Case cases[] = {
        {{40, 40, 50, 50}, {98, 40}},   // 8 px right of the control
        {{340, 40, 50, 50}, {142, 40}}, // no room on the right: left of it
        {{40, 250, 50, 40}, {98, 204}}, // near the bottom: raised to end 4 px above it
        {{2, 0, 10, 10}, {20, 4}},      // never above y = 4
        {{150, 20, 240, 10}, {4, 20}},  // never left of x = 4
    };

    for (const auto& c : cases)
    {
        // The previous pass destroyed its overlay, so clearing the controls here leaves no frame
        // following a deleted component.
        controls.clear();
        build ({{"tape_speed", c.control}});
        click (frame (0));

        EXPECT_TRUE (popup().isVisible());
        EXPECT_EQ (popup().getBounds(), juce::Rectangle<int> (c.popupAt.x, c.popupAt.y, 190, 92)) << c.control.toString();
        EXPECT_EQ (popup().getTargetName(), processor.getMidiLearnTargetName ("tape_speed"));
        EXPECT_EQ (popup().getStatusText(), "Move a MIDI controller...");
        EXPECT_FALSE (popup().getAssignButton().isEnabled());
        EXPECT_FALSE (popup().getClearButton().isEnabled());
        EXPECT_EQ (processor.getMidiLearnEngine().getLearnTarget(), "tape_speed");

        // The clicked control's brackets are orange.
        EXPECT_TRUE (frame (0).isLearnTarget);
        const auto image = frame (0).createComponentSnapshot (frame (0).getLocalBounds());
        EXPECT_NEAR (image.getPixelAt (2, 1).getRed(), 0xFF, 4);
        EXPECT_NEAR (image.getPixelAt (2, 1).getGreen(), 0xA5, 8);

        // Cancelling clears the engine's learn target before the overlay goes, so the next pass
        // starts with none.
        overlay->cancelFromPopup();
        overlay.reset();
    }
}

TEST_F (MidiLearnOverlayTest, ACapturedControllerIsShownAssignedAndThenReadsAssigned)
{
    build ({{"tape_speed", {40, 40, 50, 50}}, {"wobble", {200, 40, 50, 50}}});
    click (frame (0));

    sendController (1, 7, 64);
    ASSERT_TRUE (popupShows ("CC 7 / Ch 1"));
    // The captured value is the controller value over 127.
    EXPECT_FLOAT_EQ (popup().getCapturedValue(), 64.0f / 127.0f);
    EXPECT_TRUE (popup().getAssignButton().isEnabled());

    // The meter follows the controller.
    sendController (1, 7, 127);
    // 127 reads 1.0; after the first capture the popup's meter keeps following the controller.
    ASSERT_TRUE (pumpUntil ([&]
                            { return popup().getCapturedValue() == 1.0f; }));

    click (popup().getAssignButton());
    EXPECT_FALSE (popup().isVisible());
    ASSERT_TRUE (mappingOf ("tape_speed").has_value());
    EXPECT_EQ (undo().getUndoDescription(), "Set MIDI Mapping");
    EXPECT_TRUE (frame (0).hasMapping);
    EXPECT_EQ (frame (0).shortMappingText, "CC7 (1)");
    EXPECT_FALSE (frame (0).isLearnTarget);

    // The same controller again is what is stored already.
    click (frame (0));
    EXPECT_EQ (popup().getStatusText(), "CC 7 / Ch 1  (Assigned)");
    // Sending the same controller again keeps the Assigned text, so the wait is on the meter
    // rather than the text.
    sendController (1, 7, 30);
    ASSERT_TRUE (pumpUntil ([&]
                            { return popup().getCapturedValue() > 0.0f; }));
    EXPECT_EQ (popup().getStatusText(), "CC 7 / Ch 1  (Assigned)");
    EXPECT_FALSE (popup().getAssignButton().isEnabled());
    EXPECT_TRUE (popup().getClearButton().isEnabled());
}

TEST_F (MidiLearnOverlayTest, AConflictAsksAndOverwriteMovesTheMappingWhileCancelKeepsThePopup)
{
    build ({{"tape_speed", {40, 40, 50, 50}}, {"wobble", {200, 40, 50, 50}}});
    learn (1, 1, 7);
    ASSERT_TRUE (mappingOf ("wobble").has_value());

    click (frame (0));
    sendController (1, 7, 90);
    ASSERT_TRUE (popupShows ("CC 7 / Ch 1"));
    click (popup().getAssignButton());

    ASSERT_EQ (presenter.asked.size(), 1u);
    EXPECT_EQ (presenter.asked[0].title, "MIDI Learn Conflict");
    EXPECT_EQ (presenter.asked[0].message, "CC 7 / Ch 1 is already assigned to:\n" + processor.getMidiLearnTargetName ("wobble") + "\n\nOverwrite the old mapping?");
    EXPECT_EQ (presenter.asked[0].buttons, juce::StringArray ({"Overwrite", "Cancel"}));

    // Result 0 leaves both mappings and the popup as they were; result 1 below moves the
    // controller from wobble to tape_speed and closes the popup.
    presenter.answer (0);
    EXPECT_TRUE (popup().isVisible());
    EXPECT_EQ (popup().getStatusText(), "CC 7 / Ch 1");
    EXPECT_TRUE (mappingOf ("wobble").has_value());
    EXPECT_FALSE (mappingOf ("tape_speed").has_value());

    click (popup().getAssignButton());
    presenter.answer (1);
    EXPECT_FALSE (popup().isVisible());
    EXPECT_FALSE (mappingOf ("wobble").has_value());
    ASSERT_TRUE (mappingOf ("tape_speed").has_value());
    EXPECT_FALSE (frame (1).hasMapping);
    EXPECT_TRUE (frame (0).hasMapping);

    // An answer that comes after the overlay is gone does nothing.
    click (frame (1));
    sendController (1, 7, 90);
    ASSERT_TRUE (popupShows ("CC 7 / Ch 1"));
    click (popup().getAssignButton());
    // The overlay is gone before the answer comes, so the late answer must not reach it, and
    // tape_speed keeps its mapping.
    overlay.reset();
    presenter.answer (1);
    EXPECT_TRUE (mappingOf ("tape_speed").has_value());
}

TEST_F (MidiLearnOverlayTest, ClearEscapeAndLeavingLearnMode)
{
    build ({{"tape_speed", {40, 40, 50, 50}}, {"wobble", {200, 40, 50, 50}}});
    learn (0, 2, 11);
    ASSERT_TRUE (mappingOf ("tape_speed").has_value());

    // Clear removes the mapping and its badge and closes the popup.
    click (frame (0));
    click (popup().getClearButton());
    EXPECT_FALSE (mappingOf ("tape_speed").has_value());
    EXPECT_EQ (undo().getUndoDescription(), "Clear MIDI Mapping");
    EXPECT_FALSE (frame (0).hasMapping);
    EXPECT_FALSE (popup().isVisible());

    // Esc cancels the learn state and closes the popup; a second Esc has nothing left.
    click (frame (1));
    // handleEscapeKey reports whether there was anything to cancel, so the second call returns
    // false.
    EXPECT_TRUE (overlay->handleEscapeKey());
    EXPECT_FALSE (popup().isVisible());
    EXPECT_FALSE (processor.getMidiLearnEngine().hasLearnTarget());
    EXPECT_FALSE (overlay->handleEscapeKey());

    // Learn mode ending closes the popup and drops the target.
    click (frame (1));
    sendController (1, 20, 5);
    // Learn mode ends while a capture is pending; turning it back on must bring back neither that
    // capture nor the popup.
    processor.setMidiLearnActive (false);
    EXPECT_FALSE (popup().isVisible());
    EXPECT_FALSE (frame (1).isLearnTarget);
    processor.setMidiLearnActive (true);
    EXPECT_FALSE (popup().isVisible());
    EXPECT_FALSE (processor.getMidiLearnEngine().hasCapturedMapping());
}

TEST_F (MidiLearnOverlayTest, HiddenOrDestroyedControlsLoseTheirFramesAndTheLearnTarget)
{
    build ({{"tape_speed", {40, 40, 50, 50}}, {"wobble", {200, 250, 50, 40}}, {"wow", {360, 40, 30, 30}}});
    learn (1, 1, 1);
    learn (2, 1, 2);

    // Badges: below the control, above it near the bottom, moved left at the right edge.
    const auto below = overlay->getBadgeBounds (frame (0).getBounds(), "CC1 (1)");
    EXPECT_EQ (below.getPosition(), juce::Point<int> (40, 93));
    const auto above = overlay->getBadgeBounds (frame (1).getBounds(), "CC1 (1)");
    // Frame 1's control reaches y 290, too close to the 300 px bottom for a badge below it.
    EXPECT_EQ (above.getY(), 250 - 19);
    const auto right = overlay->getBadgeBounds (frame (2).getBounds(), "CC2 (1)");
    EXPECT_EQ (right.getRight(), panelWidth - 2);

    click (frame (0));
    // Hiding a control takes effect only after updateTargetBounds; validateLearnTarget then drops
    // the learn target that pointed at it.
    controls[0]->setVisible (false);
    overlay->updateTargetBounds();
    overlay->validateLearnTarget();
    EXPECT_FALSE (frame (0).isVisible());
    EXPECT_FALSE (processor.getMidiLearnEngine().hasLearnTarget());

    // The unique_ptr is reset in place, so controls keeps its size and indexes still match frames;
    // the destroyed control's frame hides while frame 1 stays visible.
    controls[2].reset();
    overlay->updateTargetBounds();
    EXPECT_FALSE (frame (2).isVisible());
    EXPECT_TRUE (frame (1).isVisible());
}
