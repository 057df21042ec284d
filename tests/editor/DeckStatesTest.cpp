// The deck's keys against a rendering transport, the recording warning's
// states and the cassette lid's own pictures.

#include "EditorTestSupport.h"

#include "editor/CassetteLid.h"
#include "editor/TransportKeys.h"
#include "widgets/ContentWrapper.h"
#include "widgets/GUIAssets.h"
#include "widgets/RecordingWarningBlinker.h"

using namespace editor_testing;

namespace
{
    struct DeckStates : EditorFixture
    {
        // Block size used both to prepare the processor and to size the render buffer.
        static constexpr int blockSize = 256;
        GUIAssets::ScopedArchiveOverride archive{juce::File (DRAVOLUNE_RESOURCE_ARCHIVE)};
        juce::AudioBuffer<float> buffer;

        void SetUp() override
        {
            EditorFixture::SetUp();
            processor.prepareToPlay (44100.0, blockSize);
            // The buffer needs as many channels as the larger of the input and output counts,
            // because processBlock works in place on a single buffer.
            buffer.setSize (juce::jmax (processor.getTotalNumInputChannels(), processor.getTotalNumOutputChannels()), blockSize);
        }

        TapeTransport& transport() { return processor.getTransport(); }

        /** Renders blocks, the first with one MIDI message when given. */
        void render (int blocks = 4, std::optional<juce::MidiMessage> message = std::nullopt)
        {
            // Each block gets a fresh MIDI buffer and a cleared audio buffer, so a message sent in
            // the first block is not repeated in later ones.
            for (int i = 0; i < blocks; ++i)
            {
                juce::MidiBuffer midi;
                if (i == 0 && message.has_value())
                    midi.addEvent (*message, 0);
                buffer.clear();
                processor.processBlock (buffer, midi);
            }
        }

        // Presses and releases land at (3, 3), inside the component's bounds.
        static void press (juce::Component& c) { c.mouseDown (mouseAt (c, {3, 3})); }
        static void release (juce::Component& c) { c.mouseUp (mouseAt (c, {3, 3})); }
    };

    // Counts change notifications so that a step can check how many it caused.
    struct BlinkCounter : RecordingWarningBlinker::Listener
    {
        void warningBlinkChanged() override { ++calls; }
        int calls = 0;
    };

    juce::File writeImage (const juce::File& file, juce::ImageFileFormat& format, int width, int height)
    {
        juce::Image image (juce::Image::RGB, width, height, true);
        juce::Graphics (image).fillAll (juce::Colours::orange);
        // The old file is deleted first because FileOutputStream writes at the end of an existing
        // file, which would leave stale bytes ahead of the new picture.
        file.deleteFile();
        juce::FileOutputStream out (file);
        format.writeImageToStream (image, out);
        return file;
    }
} // namespace

TEST_F (DeckStates, KeysDriveTheTransport)
{
    // The play key needs a warning blinker, so one is built over the same transport.
    RecordingWarningBlinker warning (processor, transport());
    PlayButton play (tree(), transport(), &undo(), warning);
    StopButton stop (processor, tree(), transport());
    CueButton cue (tree(), transport(), &undo());
    RewindButton rewind (processor);
    FFButton ff (processor);
    RecordButton record (transport());

    // Play starts the tape; its key is lit while the tape plays.
    press (play);
    release (play);
    render();
    EXPECT_TRUE (transport().isPlaying());
    // Frame 2 is the lit picture of a key and frame 0 the dark one.
    EXPECT_EQ (play.getCurrentFrame(), 2);

    // Winding while held, lit from the transport.
    for (auto [key, winding] : {std::pair<TransportButton*, bool (TapeTransport::*)() const noexcept> (&ff, &TapeTransport::isFastForwarding),
                                std::pair<TransportButton*, bool (TapeTransport::*)() const noexcept> (&rewind, &TapeTransport::isRewinding)})
    {
        press (*key);
        // Winding follows the held key: it is on after rendering with the key down and off after
        // rendering with it up, and then the key is dark again.
        render();
        EXPECT_TRUE ((transport().*winding)()) << key->getName();
        release (*key);
        render();
        EXPECT_FALSE ((transport().*winding)()) << key->getName();
        EXPECT_EQ (key->getCurrentFrame(), 0);
    }

    // Record arms a pending recording and a second press takes it back.
    press (record);
    release (record);
    // Arming a recording takes effect without rendering.
    EXPECT_TRUE (transport().isRecordPending());
    EXPECT_EQ (record.getCurrentFrame(), 2);
    press (record);
    release (record);
    EXPECT_FALSE (transport().isRecordPending());

    // Stop stops the tape.
    press (stop);
    // Stop is held while pressed and let go on release; the tape has stopped by the next render.
    EXPECT_TRUE (transport().isStopHeld());
    release (stop);
    render();
    EXPECT_FALSE (transport().isPlaying());
    EXPECT_FALSE (transport().isStopHeld());

    // Auto play follows the key on the transport as on the parameter.
    press (cue);
    release (cue);
    render();
    // Cue toggles auto play on the transport, and the key stays lit while auto play is on.
    EXPECT_TRUE (transport().isAutoPlay());
    EXPECT_EQ (cue.getCurrentFrame(), 2);
    press (cue);
    release (cue);
    render();
    EXPECT_FALSE (transport().isAutoPlay());
}

TEST_F (DeckStates, ReverseKeyLightsWhenSwitchAndMidiKeyDisagree)
{
    ReverseButton reverse (tree().getParameter ("reverse"), transport(), &undo(), &tree());
    // MIDI note number that the transport takes as its reverse key.
    constexpr int reverseKey = 43;

    struct Case
    {
        bool switchOn, keyHeld;
        int frame;
    };
    // The key is lit (frame 2) when exactly one of the switch and the MIDI key is on; both on or
    // both off leave it dark.
    const Case cases[] = {{false, false, 0}, {true, false, 2}, {false, true, 2}, {true, true, 0}};

    for (const auto& c : cases)
    {
        parameter ("reverse").setValueNotifyingHost (c.switchOn ? 1.0f : 0.0f);
        // A note on holds the key and a note off lets it go, each sent as the only message in one
        // rendered block.
        render (1, c.keyHeld ? juce::MidiMessage::noteOn (1, reverseKey, (juce::uint8) 100)
                             : juce::MidiMessage::noteOff (1, reverseKey));
        ASSERT_EQ (transport().isReverseKeyHeld(), c.keyHeld);
        EXPECT_EQ (reverse.getCurrentFrame(), c.frame) << c.switchOn << c.keyHeld;
    }

    // Lets go of the MIDI key so the transport does not keep it held after the test.
    render (1, juce::MidiMessage::noteOff (1, reverseKey));
}

TEST_F (DeckStates, RecordingWarningStates)
{
    // Fake millisecond clock for the blinker; each step advances it by its own amount.
    juce::uint32 now = 1000;
    auto& t = transport();

    struct Step
    {
        const char* what;
        std::function<void()> action;
        juce::uint32 advance;
        bool play, arm, blink;
        int notifications; // -1: not checked
    };

    // toggleRecord (true) requests or takes back a recording. Each scenario calls it exactly
    // twice, so it ends with no request pending.
    auto toggleRecord = [&]
    { t.toggleRecord (true); };
    // Returns an action instead of running it, so steps can store it; the action captures the
    // fixture to reach the processor.
    auto arm = [&] (int track, bool on)
    { return [this, track, on]
      { processor.setRecordEnabled (track, on); }; };
    auto nothing = [] {};

    // In the first scenario the blink phase flips at 500 ms: it is still lit 499 ms after the
    // start, dark 1 ms later, and lit again 500 ms after that. In the second, recording is
    // requested with no armed track, so the arm warning joins the play warning until a track is
    // armed.
    const std::vector<std::vector<Step>> scenarios = {
        {
            {"armed track, record pending, tape standing", [&]
             { arm (1, true)(); toggleRecord(); },
             0, true, false, true, 1},
            {"still lit before 500 ms", nothing, 499, true, false, true, 0},
            {"dark at 500 ms", nothing, 1, true, false, false, 1},
            {"lit again", nothing, 500, true, false, true, 1},
            {"request ends while lit", toggleRecord, 0, false, false, false, 1},
            {"quiet stays quiet", nothing, 500, false, false, false, 0},
        },
        {
            {"no armed track: both warnings, one phase", toggleRecord, 0, true, true, true, 1},
            {"arming a track ends the arm warning", arm (2, true), 0, true, false, true, 1},
            {"disarming does not bring it back", arm (2, false), 0, true, false, true, 0},
            {"dark phase", nothing, 500, true, false, false, 1},
            {"request ends while dark", toggleRecord, 0, false, false, false, 1},
        },
    };

    for (const auto& scenario : scenarios)
    {
        // Tracks 1 to 4 are disarmed so that each scenario starts with no armed track, whatever
        // the previous one left.
        for (int track = 1; track <= 4; ++track)
            processor.setRecordEnabled (track, false);

        RecordingWarningBlinker blinker (processor, t);
        blinker.clock = [&]
        { return now; };
        BlinkCounter counter;
        blinker.addListener (&counter);

        for (const auto& step : scenario)
        {
            // Counting restarts at each step, so the notifications counted are those caused by
            // this step's action and update alone.
            counter.calls = 0;
            step.action();
            now += step.advance;
            // update reads the clock and the record states; the expectations after it judge the
            // state it leaves.
            blinker.update();
            SCOPED_TRACE (step.what);
            EXPECT_EQ (blinker.isPlayWarningOn(), step.play);
            EXPECT_EQ (blinker.isArmWarningOn(), step.arm);
            EXPECT_EQ (blinker.isBlinkOn(), step.blink);
            if (step.notifications >= 0)
            {
                EXPECT_EQ (counter.calls, step.notifications);
            }
        }

        blinker.removeListener (&counter);
        // Each scenario must end with its recording request taken back, or the next one would
        // start with a request pending.
        ASSERT_FALSE (t.isRecordPending());
    }
}

TEST_F (DeckStates, LidTakesOnlyPicturesOfTheCassetteSize)
{
    juce::TemporaryFile folder;
    folder.getFile().createDirectory();
    juce::PNGImageFormat png;
    juce::JPEGImageFormat jpeg;

    // The lid sits inside a 950 × 679 content wrapper so that its refusal alerts have a parent to
    // appear in.
    ContentWrapper wrapper;
    wrapper.setSize (950, 679);
    CassetteLid lid (processor);
    lid.setSize (221, 141);
    wrapper.addAndMakeVisible (lid);
    processor.setArtworkLocation ("preset://4", false);
    // Remembered so the drop check can show that a dropped file leaves the chooser's folder
    // unchanged.
    const auto folderBefore = processor.getLastArtworkFolder();

    struct Case
    {
        const char* name;
        bool jpegContent;
        int width, height;
        bool taken;
    };
    // A picture is taken by its size, not its file name: JPEG data named .png at 442 × 282 is
    // taken, while a 400 × 300 PNG is refused.
    const Case cases[] = {
        {"jpeg-inside.png", true, 442, 282, true},
        {"small.png", false, 400, 300, false},
        {"right.png", false, 442, 282, true},
    };

    for (const auto& c : cases)
    {
        // Reset each time so that a picture taken in one case does not carry into the next.
        processor.setArtworkLocation ("preset://4", false);
        const auto file = writeImage (folder.getFile().getChildFile (c.name), c.jpegContent ? (juce::ImageFileFormat&) jpeg : png,
                                      c.width, c.height);
        SCOPED_TRACE (c.name);

        EXPECT_EQ (lid.loadCustomArtwork (file), c.taken);
        EXPECT_EQ (processor.getArtworkLocation(), c.taken ? "file://" + file.getFullPathName() : juce::String ("preset://4"));

        // A refused picture is told in an alert inside the content.
        auto* alert = dynamic_cast<juce::AlertWindow*> (wrapper.getChildren().getLast());
        // An alert is the wrapper's last child only when the picture was refused.
        EXPECT_EQ (alert != nullptr, !c.taken);
        if (alert != nullptr)
        {
            EXPECT_EQ (alert->getName(), "Bad format");
            // Closing the modal alert and pumping until only the lid is left stops the next case
            // from finding the old alert.
            juce::ModalComponentManager::getInstance()->cancelAllModalComponents();
            pumpUntil ([&]
                       { return wrapper.getNumChildComponents() == 1; });
        }
    }

    // Dropping is for one PNG; a dropped picture leaves the chooser's folder alone.
    const auto right = folder.getFile().getChildFile ("right.png").getFullPathName();
    // A drag is accepted only when it holds exactly one file with a png extension, in any letter
    // case; two files or a jpg are refused.
    EXPECT_TRUE (lid.isInterestedInFileDrag ({right}));
    EXPECT_TRUE (lid.isInterestedInFileDrag ({"/tmp/ART.PNG"}));
    EXPECT_FALSE (lid.isInterestedInFileDrag ({right, right}));
    EXPECT_FALSE (lid.isInterestedInFileDrag ({"/tmp/art.jpg"}));
    processor.setArtworkLocation ("preset://4", false);
    lid.filesDropped ({right}, 10, 10);
    EXPECT_EQ (processor.getArtworkLocation(), "file://" + right);
    EXPECT_EQ (processor.getLastArtworkFolder(), folderBefore);

    // The lid's alerts and menus are dark on the default look-and-feel.
    EXPECT_EQ (juce::LookAndFeel::getDefaultLookAndFeel().findColour (juce::AlertWindow::backgroundColourId), juce::Colour (0xff222222));
    folder.getFile().deleteRecursively();
}
