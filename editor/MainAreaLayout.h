#pragma once

#include <juce_graphics/juce_graphics.h>

/** Where everything sits on the deck's front panel, in main-area pixels
    (the 950 x 650 area below the menu bar).

    One table shared by the main area's resized() and by the artwork tool, which
    draws the panel picture (strips, fader slots, meter wells, labels, the
    cassette bay) around these places. Positions are top-left corners; sizes of
    image widgets come from their pictures (half the stored pixels).

    Plain constants and geometry helpers only: safe from any thread.
*/
namespace MainAreaLayout
{
    using Point = juce::Point<int>;
    using Rect = juce::Rectangle<int>;

    constexpr int width = 950;
    constexpr int height = 650;

    // Where the send knobs and the effects' level knobs rest at unity gain
    // (their detent), as a normalised knob position.
    constexpr double unityGainDetent = 0.7943282127380371;

    //==============================================================================
    // Track strips: panel N (1 to 4) at x = 20 + 112 (N - 1), 112 x 550.
    constexpr int trackPanelCount = 4;
    constexpr int trackPanelLeft = 20;
    constexpr int trackPanelPitch = 112;
    constexpr int trackPanelWidth = 112;
    constexpr int trackPanelHeight = 550;

    inline Rect trackPanelBounds (int trackNumber)
    {
        return {trackPanelLeft + trackPanelPitch * (trackNumber - 1), 0, trackPanelWidth, trackPanelHeight};
    }

    /** Children of one track panel, in panel coordinates. */
    namespace Track
    {
        inline Rect inputSelector() { return {2, 10, 34, 22}; }
        inline Rect nameDisplay() { return {7, 36, 91, 14}; }
        constexpr Point armButton{70, 10};
        constexpr Point driveKnob{33, 63};
        constexpr Point highEqKnob{33, 125};
        constexpr Point lowEqKnob{33, 180};
        constexpr Point delaySendKnob{33, 240};
        constexpr Point reverbSendKnob{33, 295};
        constexpr Point panKnob{33, 355};
        constexpr Point levelFader{37, 405};
        constexpr Point levelMeter{21, 422};
        constexpr Point ledShine{20, 421};
        constexpr Point soloButton{76, 422};
        constexpr Point muteButton{76, 457};
        constexpr Point autoFaderButton{76, 495};
        inline Rect driveMeter() { return {88, 60, 8, 8}; }

        /** Learn-frame trims of the strip's knobs and mute/solo buttons. */
        constexpr Point knobLearnTrim{8, 8};
        constexpr Point muteSoloLearnTrim{3, 4};
    } // namespace Track

    //==============================================================================
    // Faders: travel in pixels for the full range.
    constexpr int levelFaderTravel = 100;
    constexpr int switchTravel = 10;

    //==============================================================================
    // Delay section.
    constexpr Point delayOnButton{9, 561};
    constexpr Point delayTimeKnob{77, 581};
    constexpr Point delaySyncButton{148, 609};
    constexpr Point delayFeedbackKnob{220, 581};
    constexpr Point delayTiltKnob{296, 581};
    constexpr Point delayLevelKnob{363, 581};
    inline Rect delayDisplay() { return {131, 585, 54, 19}; }
    constexpr Point delayDisplayDark{130, 578};
    constexpr Point delayMeter{37, 569};
    constexpr Point delayMeterShine{35, 567};

    // Reverb section.
    constexpr Point reverbOnButton{483, 561};
    constexpr Point reverbPredelayKnob{552, 581};
    constexpr Point reverbDecayKnob{621, 581};
    constexpr Point reverbCutoffKnob{692, 581};
    constexpr Point reverbTiltKnob{763, 581};
    constexpr Point reverbLevelKnob{835, 581};
    constexpr Point reverbMeter{511, 569};
    constexpr Point reverbMeterShine{509, 567};

    // Master section.
    constexpr Point autoFadeButton{486, 361};
    constexpr Point masterFader{505, 405};
    constexpr Point mainMeter{546, 422};
    constexpr Point mainMeterShineLeft{545, 421};
    constexpr Point mainMeterShineRight{557, 421};

    //==============================================================================
    // Tape section: the normal knobs and the trimmer panel share one origin.
    constexpr Point tapeControls{579, 459};

    namespace Tape
    {
        // Normal view, in tapeControls coordinates.
        constexpr Point tapeSpeedKnob{268, 13};
        constexpr Point tapeLagKnob{209, 29};
        constexpr Point wobbleKnob{152, 29};
        constexpr Point noiseKnob{32, 29};
        constexpr Point dropoutsKnob{89, 29};

        // Trimmer panel, in its own coordinates.
        constexpr Point tapeSpeedTrimmer{287, 31};
        constexpr Point tapeLagTrimmer{217, 38};
        constexpr Point wobbleTrimmer{160, 38};
        constexpr Point noiseTrimmer{39, 38};
        constexpr Point dropoutsTrimmer{97, 38};
        constexpr Point wowTrimmer{190, 18};
        constexpr Point flutterTrimmer{132, 18};
        constexpr Point driftTrimmer{132, 64};
        constexpr Point wowFrequencyTrimmer{190, 41};
        constexpr Point flutterFrequencyTrimmer{132, 41};

        constexpr Point bigKnobLearnTrim{6, 4};
        constexpr Point smallKnobLearnTrim{5, 4};

        /** The invisible toggles at the four corners of a trimmer panel of size (w, h),
            in main-area coordinates. */
        constexpr int toggleSize = 20;
        inline Rect trimmerPanelToggle (int index, int w, int h)
        {
            const int x = (index % 2 == 0) ? tapeControls.x : tapeControls.x + w - toggleSize;
            const int y = (index < 2) ? tapeControls.y : tapeControls.y + h - toggleSize;
            return {x, y, toggleSize, toggleSize};
        }
    } // namespace Tape

    //==============================================================================
    // Counter, locators and return-to-zero.
    constexpr Point tapeCounter{605, 213};
    constexpr int tapeCounterWidth = 150;
    constexpr int counterDigitX[6] = {0, 22, 54, 76, 110, 132};
    constexpr Point counterColon{43, 8};
    constexpr Point counterPoint{100, 22};

    constexpr Point rtzButton{768, 208};
    constexpr Point locatorButton[3] = {{850, 209}, {875, 209}, {898, 209}};
    constexpr Point setLocatorButton[3] = {{850, 231}, {875, 231}, {898, 231}};
    constexpr Point retrigButton{851, 271};
    constexpr Point onBarButton{887, 271};
    constexpr Point barsSwitch{856, 320};
    constexpr Point tapeTypeSwitch{856, 370};

    //==============================================================================
    // Transport keys, left to right: cue, stop, play, rewind, fast forward, reverse, record.
    constexpr int transportY = 417;
    constexpr int transportX[7] = {592, 631, 666, 701, 736, 771, 806};

    //==============================================================================
    // Cassette window: artwork behind the lid, reels behind the artwork.
    constexpr Point artwork{607, 258};
    constexpr int artworkWidth = 221;
    constexpr int artworkHeight = 141;
    constexpr Point cassetteLid{595, 255};
    constexpr Point tapeReel{630, 280};
    constexpr int reelSpacing = 90; // x distance from the left reel to the right one

    //==============================================================================
    // Overlay pages and the virtual keyboard.
    constexpr Point screenPixels{-2, 0};
    constexpr int overlayHitHeight = 405; // pages take clicks above this line only
    constexpr int virtualKeyboardTop = 554;

    inline Rect virtualKeyboard() { return {0, virtualKeyboardTop, width, juce::jmax (0, height - virtualKeyboardTop)}; }

    // The notice of failed takes: over the speaker and the name plate, right
    // of the strips and above the tape counter, where nothing is played; the
    // transport keys and locators stay free. The card is at most this tall.
    inline Rect recordingFailureNotice() { return {478, 10, 464, 184}; }

    // The notice of the program around the instrument (its audio device):
    // over the reverb's row at the deck's foot, apart from the take notices.
    inline Rect appNotice() { return {474, 558, 472, 88}; }
} // namespace MainAreaLayout
