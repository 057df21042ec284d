#include "TapeTrackPanel.h"

#include "GUIAssets.h"
#include "MainAreaLayout.h"

#include "core/VornakiteAudioProcessor.h"

namespace
{
    constexpr double unityGain = 0.7943282127380371;
}

TapeTrackPanel::TapeTrackPanel (VornakiteAudioProcessor& p, juce::AudioProcessorValueTreeState& t, int track,
                                TrackLevelFaderHandler* handler, ParameterInteractionController* controller,
                                RecordingWarningBlinker& w)
    : trackNumber (track)
    , processor (p)
    , tree (t)
    , warning (w)
    , driveMeter (p.getTrack (track).getDriveMeter())
    , levelMeter (p.getTrack (track).getLevelMeter())
    , armButton (makeFilmstrip (GUIAssets::get ("ARM_4frames.png"), 4), nullptr, nullptr)
    , inputSelector (p, popupLookAndFeel, menuLookAndFeel, 1, track, true)
{
    namespace L = MainAreaLayout::Track;
    auto* undo = &processor.getUndoManager();
    const auto n = juce::String (track);

    struct KnobSpec
    {
        KnobIndex index;
        const char* image;
        const char* prefix;
        double detent;
        juce::Point<int> place;
    };
    const KnobSpec specs[] = {
        {drive, "RedKnob_127frames.png", "drive_", -1.0, L::driveKnob},
        {highEq, "WhiteKnob_127frames.png", "high_eq_", 0.5, L::highEqKnob},
        {lowEq, "WhiteKnob_127frames.png", "low_eq_", 0.5, L::lowEqKnob},
        {delaySend, "BlueKnob_127frames.png", "delay_amount_", unityGain, L::delaySendKnob},
        {reverbSend, "BlueKnob_127frames.png", "reverb_amount_", unityGain, L::reverbSendKnob},
        {pan, "WhiteKnob_127frames.png", "pan_", 0.5, L::panKnob},
    };

    for (const auto& spec : specs)
    {
        auto knob = std::make_unique<HMKnob> (makeFilmstrip (GUIAssets::get (spec.image), 127),
                                              tree.getParameter (spec.prefix + n), undo, &tree);
        if (spec.detent >= 0.0)
            knob->addDetent (spec.detent);
        knob->showsPopupOnPress = knob->showsTooltipOnHover = true;
        knob->pixelsPerRange = 150;
        knob->setLookAndFeel (&popupLookAndFeel);
        knob->setTopLeftPosition (spec.place);
        addAndMakeVisible (*knob);
        knobs[(size_t) spec.index] = std::move (knob);
    }

    levelFader = std::make_unique<TrackLevelFader> (track, FaderCap{GUIAssets::get ("BlackFaderCap.png"), 1, 33},
                                                    tree.getParameter ("level_" + n), MainAreaLayout::levelFaderTravel,
                                                    undo, handler, controller, &tree);
    levelFader->addDetent (unityGain);
    levelFader->setPopupOptions (true, true, 2000);
    levelFader->setFaderLookAndFeel (&popupLookAndFeel);
    addAndMakeVisible (*levelFader);

    levelMeter.updateSize();
    addAndMakeVisible (levelMeter);

    ledShine.setImage (GUIAssets::get ("LEDShine.png"), juce::RectanglePlacement::fillDestination);
    ledShine.setSize (ledShine.getImage().getWidth() / 2, ledShine.getImage().getHeight() / 2);
    ledShine.setInterceptsMouseClicks (false, false);
    addAndMakeVisible (ledShine);

    auto makeButton = [&] (const char* image, int frames, const char* prefix)
    {
        auto button = std::make_unique<HMButton> (makeFilmstrip (GUIAssets::get (image), frames),
                                                  tree.getParameter (prefix + n), undo, &tree);
        button->showsPopupOnPress = button->showsTooltipOnHover = true;
        button->setLookAndFeel (&popupLookAndFeel);
        addAndMakeVisible (*button);
        return button;
    };

    soloButton = makeButton ("SoloButton_3frames.png", 3, "solo_");
    muteButton = makeButton ("MuteButton_3frames.png", 3, "mute_");
    autoFaderButton = makeButton ("AF_Grey2_4frames.png", 4, "auto_fader_");

    armButton.setLookAndFeel (&popupLookAndFeel);
    armButton.showsTooltipOnHover = true;
    armButton.setTooltip ("Record Enable");
    armButton.setOn (processor.isRecordEnabled (track));
    addAndMakeVisible (armButton);

    driveMeter.setInterceptsMouseClicks (false, false);
    addAndMakeVisible (driveMeter);

    inputSelector.setName ("InputSelector");
    nameDisplay.setName ("AudioFileNameDisplay");
    addAndMakeVisible (inputSelector);
    addAndMakeVisible (nameDisplay);

    dropHighlight.setInterceptsMouseClicks (false, false);
    addAndMakeVisible (dropHighlight);

    warning.addListener (this);
    setSize (MainAreaLayout::trackPanelWidth, MainAreaLayout::trackPanelHeight);
}

TapeTrackPanel::~TapeTrackPanel()
{
    warning.removeListener (this);

    for (auto& knob : knobs)
        knob->setLookAndFeel (nullptr);

    levelFader->setFaderLookAndFeel (nullptr);

    for (auto* button : {muteButton.get(), soloButton.get(), autoFaderButton.get(), &armButton})
        button->setLookAndFeel (nullptr);
}

void TapeTrackPanel::resized()
{
    namespace L = MainAreaLayout::Track;
    levelFader->setTopLeftPosition (L::levelFader);
    levelMeter.setTopLeftPosition (L::levelMeter);
    ledShine.setTopLeftPosition (L::ledShine);
    soloButton->setTopLeftPosition (L::soloButton);
    muteButton->setTopLeftPosition (L::muteButton);
    autoFaderButton->setTopLeftPosition (L::autoFaderButton);
    armButton.setTopLeftPosition (L::armButton);
    driveMeter.setBounds (L::driveMeter());
    inputSelector.setBounds (L::inputSelector());
    nameDisplay.setBounds (L::nameDisplay());
    dropHighlight.setBounds (getLocalBounds());
}

void TapeTrackPanel::updateAutoFaderButton()
{
    const auto* parameter = processor.getAutoFaderParameter (trackNumber);
    autoFaderButton->setOn (parameter != nullptr && parameter->getValue() > 0.5f);
}

void TapeTrackPanel::setAutoFaderHighlight (bool alternate)
{
    if (autoFaderButton->alternate != alternate)
    {
        autoFaderButton->alternate = alternate;
        autoFaderButton->repaint();
    }
}

void TapeTrackPanel::warningBlinkChanged()
{
    armButton.alternate = warning.isArmWarningOn() && warning.isBlinkOn();
    armButton.repaint();
}
