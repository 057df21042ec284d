/*
 * Tests each ParameterText rule by itself, in both directions. It turns values into text for every
 * rule and reads text back into values, including unreadable, miscased and out-of-range input. It
 * also checks the rounding of minutes and seconds and the single shared minus-infinity text. Each
 * table row carries a rule label and a std::function for the rule, so one loop per table runs them
 * all and names the failing rule and input.
 */
#include "core/ParameterText.h"

#include <gtest/gtest.h>

#include <functional>

namespace
{
    namespace T = ParameterText;

    using ToText = std::function<juce::String (float, int)>;
    using ToValue = std::function<float (const juce::String&)>;

    // Built with fromUTF8 so that the bytes are read as UTF-8; the last test checks that the
    // library's own text holds these same bytes.
    const juce::String minusInfinity = juce::String::fromUTF8 ("-\xe2\x88\x9e dB");

    // rule only labels failure messages; toText receives the value and a length, which is 8 in
    // every case.
    struct ToTextCase
    {
        const char* rule;
        ToText toText;
        float value;
        juce::String expected;
    };

    // A tolerance of 0 asks for an exact result, as used where a reader returns a whole choice
    // index or an exact fallback value.
    struct ToValueCase
    {
        const char* rule;
        ToValue toValue;
        juce::String text;
        float expected;
        float tolerance;
    };
} // namespace

// Choice rules take their index as a float, and the on-off rule still shows Off at 0.49. Speed
// maps 0, 0.25, 0.5, 0.75 and 1 to 0%, 75%, 100%, 125% and 200%, so the two halves scale
// differently. A delay of 0.09996 keeps the one decimal of 50.0ms even though it rounds to 100,
// while 0.5 shows none.
TEST (ParameterText, ValueToTextForEveryRule)
{
    const ToTextCase cases[] = {
        {"on-off", T::switchToText, 0.0f, "Off"},
        {"on-off", T::switchToText, 0.49f, "Off"},
        {"on-off", T::switchToText, 1.0f, "On"},
        {"percent", T::percentToText, 0.2f, "20%"},
        {"percent", T::percentToText, 0.0f, "0%"},
        {"percent", T::percentToText, 1.0f, "100%"},
        {"percent", T::percentToText, 0.283f, "28%"},
        {"signed percent", T::signedPercentToText, 0.35f, "+35%"},
        {"signed percent", T::signedPercentToText, 0.0f, "0%"},
        {"signed percent", T::signedPercentToText, 0.004f, "0%"},
        {"signed percent", T::signedPercentToText, -0.5f, "-50%"},
        {"signed percent", T::signedPercentToText, -1.0f, "-100%"},
        {"speed", T::tapeSpeedToText, 0.0f, "0%"},
        {"speed", T::tapeSpeedToText, 0.25f, "75%"},
        {"speed", T::tapeSpeedToText, 0.5f, "100%"},
        {"speed", T::tapeSpeedToText, 0.75f, "125%"},
        {"speed", T::tapeSpeedToText, 1.0f, "200%"},
        {"minutes", T::minutesSecondsToText, 0.0f, "0:00.00"},
        {"minutes", T::minutesSecondsToText, 10.0f, "0:10.00"},
        {"minutes", T::minutesSecondsToText, 65.5f, "1:05.50"},
        {"minutes", T::minutesSecondsToText, 900.0f, "15:00.00"},
        {"hertz", T::frequencyToText, 3.0f, "3.0Hz"},
        {"hertz", T::frequencyToText, 0.5f, "0.5Hz"},
        {"hertz", T::frequencyToText, 100.0f, "100.0Hz"},
        {"equaliser", T::equaliserGainToText, 3.456f, "+3.46dB"},
        {"equaliser", T::equaliserGainToText, -12.0f, "-12dB"},
        {"equaliser", T::equaliserGainToText, 0.0f, "0dB"},
        {"equaliser", T::equaliserGainToText, 24.0f, "+24dB"},
        {"level", T::levelToText, T::levelReference, "0.00 dB"},
        {"level", T::levelToText, 1.0f, "+6.00 dB"},
        {"level", T::levelToText, 0.5f, "-6.04 dB"},
        {"level", T::levelToText, 0.7079f, "0.00 dB"},    // -0.001 dB: never "-0.00 dB"
        {"level", T::levelToText, 0.70823f, "0.01 dB"},   // +0.007 dB: below the plus threshold
        {"level", T::levelToText, 0.708434f, "+0.01 dB"}, // +0.012 dB: from 0.0095 dB up the plus shows
        {"level", T::levelToText, 0.0f, minusInfinity},
        {"send", T::sendLevelToText, T::sendLevelReference, "0.00 dB"},
        {"send", T::sendLevelToText, 1.0f, "+6.00 dB"},
        {"send", T::sendLevelToText, 0.0f, minusInfinity},
        {"delay time", T::delayTimeToText, 0.05f, "50.0ms"},
        {"delay time", T::delayTimeToText, 0.5f, "500ms"},
        {"delay time", T::delayTimeToText, 0.09996f, "100.0ms"},
        {"delay time", T::delayTimeToText, 1.0f, "1000ms"},
        {"predelay", T::predelayToText, 0.283f, "20.0ms"},
        {"predelay", T::predelayToText, 1.0f, "250ms"},
        {"predelay", T::predelayToText, 0.0f, "0.0ms"},
        {"sync note", T::syncedDelayTimeToText, 0.0f, "1/32"},
        {"sync note", T::syncedDelayTimeToText, 2.0f, "1/8T"},
        {"sync note", T::syncedDelayTimeToText, 4.0f, "3/16"},
        {"sync note", T::syncedDelayTimeToText, 9.0f, "4/4"},
        {"bars", T::barsToText, 0.0f, "4"},
        {"bars", T::barsToText, 1.0f, "2"},
        {"bars", T::barsToText, 2.0f, "1"},
        {"tape type", T::tapeTypeToText, 0.0f, "Chrome"},
        {"tape type", T::tapeTypeToText, 1.0f, "Normal"},
        {"input bus", T::inputBusToText, 2.0f, "Input Bus 2"},
        {"input mode", T::inputModeToText, 0.0f, "Stereo"},
        {"input mode", T::inputModeToText, 1.0f, "Mono Left"},
        {"input mode", T::inputModeToText, 2.0f, "Mono Right"},
        {"output pair", T::outputPairToText, 3.0f, "Output 3"},
        {"output mode", T::outputModeToText, 0.0f, "None"},
        {"output mode", T::outputModeToText, 1.0f, "Stereo"},
        {"output mode", T::outputModeToText, 2.0f, "Mono Left"},
        {"output mode", T::outputModeToText, 3.0f, "Mono Right"},
    };

    for (const auto& c : cases)
        EXPECT_EQ (c.toText (c.value, 8), c.expected) << c.rule << " at " << c.value;
}

TEST (ParameterText, MinutesAndSecondsRoundToHundredthsBeforeTheMinutesSplitOff)
{
    struct Case
    {
        float seconds;
        juce::String text;
    };

    // Just below each whole ten seconds and minute the text rounds up to it, never to 60 seconds.
    const Case cases[] = {
        {0.004f, "0:00.00"},
        {0.006f, "0:00.01"},
        {9.994f, "0:09.99"},
        {9.997f, "0:10.00"},
        {59.994f, "0:59.99"},
        {59.996f, "1:00.00"},
        {69.999f, "1:10.00"},
        {119.996f, "2:00.00"},
        {599.999f, "10:00.00"},
        {899.999f, "15:00.00"},
        {900.0f, "15:00.00"},
    };

    for (const auto& c : cases)
    {
        // Rounding to hundredths comes first: 59.996 becomes 60.00, and only then is it split into
        // 1 minute and 0 seconds, which gives 1:00.00.
        const auto text = T::minutesSecondsToText (c.seconds, 8);
        EXPECT_EQ (text, c.text) << c.seconds;
        // What the text reads back as shows as the same text again.
        EXPECT_EQ (T::minutesSecondsToText (T::textToMinutesSeconds (text), 8), text) << c.seconds;
    }

    // Every form the reader took before is still read.
    EXPECT_NEAR (T::textToMinutesSeconds ("0:60.00"), 60.0f, 1.0e-4f);
    // Seconds of 60 or more after the colon are added as they stand, so 1:60.00 reads as 60 + 60 =
    // 120 seconds; a leading zero in the seconds, as in 0:010.00, is ignored.
    EXPECT_NEAR (T::textToMinutesSeconds ("1:60.00"), 120.0f, 1.0e-4f);
    EXPECT_NEAR (T::textToMinutesSeconds ("0:010.00"), 10.0f, 1.0e-4f);

    // A time before the tape start (the tape editor's readout) shows its sign; one that rounds to zero does not.
    EXPECT_EQ (T::minutesSecondsToText (-9.997f, 8), "-0:10.00");
    // -0.001 rounds to zero hundredths, so no sign is shown, while -9.997 rounds to 10.00 and
    // keeps its minus.
    EXPECT_EQ (T::minutesSecondsToText (-0.001f, 8), "0:00.00");
}

// Readers compare names exactly and fall back on input they cannot use. A miscased name reads as
// another choice: off as On, chrome as Normal, mono left as Stereo. An unknown sync note or bar
// count gives 0, as do empty minutes and a negative predelay. Unreadable level text gives the 0 dB
// reference. The hertz and equaliser texts share textToUnitValue.
TEST (ParameterText, TextToValueForEveryRule)
{
    const ToValueCase cases[] = {
        {"on-off", T::textToSwitch, "Off", 0.0f, 0.0f},
        {"on-off", T::textToSwitch, "On", 1.0f, 0.0f},
        {"on-off", T::textToSwitch, "off", 1.0f, 0.0f}, // names compare exactly
        {"percent", T::textToPercent, "20%", 0.2f, 1.0e-6f},
        {"percent", T::textToPercent, "50", 0.05f, 1.0e-6f}, // the last character is always dropped
        {"percent", T::textToPercent, "abc", 0.0f, 0.0f},
        {"signed percent", T::textToPercent, "-50%", -0.5f, 1.0e-6f},
        {"signed percent", T::textToPercent, "+35%", 0.35f, 1.0e-6f},
        {"speed", T::textToTapeSpeed, "150%", 0.853553f, 1.0e-5f},
        {"speed", T::textToTapeSpeed, "100%", 0.5f, 1.0e-6f},
        {"speed", T::textToTapeSpeed, "75%", 0.25f, 1.0e-6f},
        {"speed", T::textToTapeSpeed, "0%", 0.0f, 1.0e-6f},
        {"speed", T::textToTapeSpeed, "250%", 1.112372f, 1.0e-5f}, // above the range: the parameter limits it
        {"minutes", T::textToMinutesSeconds, "1:30", 90.0f, 1.0e-4f},
        {"minutes", T::textToMinutesSeconds, "2", 120.0f, 1.0e-4f},
        {"minutes", T::textToMinutesSeconds, "1:05.50", 65.5f, 1.0e-4f},
        {"minutes", T::textToMinutesSeconds, "", 0.0f, 0.0f},
        {"hertz", T::textToUnitValue, "3.0Hz", 3.0f, 1.0e-6f},
        {"equaliser", T::textToUnitValue, "+3.46dB", 3.46f, 1.0e-6f},
        {"equaliser", T::textToUnitValue, "-12dB", -12.0f, 1.0e-6f},
        {"level", T::textToLevel, "+6.00 dB", 1.0f, 2.0e-6f}, // the reference is 0.707945, not exactly -3 dB
        {"level", T::textToLevel, "0.00 dB", T::levelReference, 1.0e-7f},
        {"level", T::textToLevel, "-6.04 dB", 0.5f, 1.0e-4f},
        {"level", T::textToLevel, minusInfinity, 0.0f, 0.0f},
        {"level", T::textToLevel, " " + minusInfinity, 0.0f, 0.0f},
        {"level", T::textToLevel, "loud", T::levelReference, 1.0e-7f}, // unreadable: 0 dB
        {"send", T::textToSendLevel, "+6.00 dB", 1.0f, 1.0e-6f},
        {"send", T::textToSendLevel, "0.00 dB", T::sendLevelReference, 1.0e-7f},
        {"send", T::textToSendLevel, minusInfinity, 0.0f, 0.0f},
        {"delay time", T::textToDelayTime, "50.0ms", 0.05f, 1.0e-6f},
        {"delay time", T::textToDelayTime, "500ms", 0.5f, 1.0e-6f},
        {"predelay", T::textToPredelay, "250ms", 1.0f, 1.0e-6f},
        {"predelay", T::textToPredelay, "20.0ms", 0.282843f, 1.0e-5f},
        {"predelay", T::textToPredelay, "-5ms", 0.0f, 0.0f},
        {"sync note", T::textToSyncedDelayTime, "1/8T", 2.0f, 0.0f},
        {"sync note", T::textToSyncedDelayTime, "4/4", 9.0f, 0.0f},
        {"sync note", T::textToSyncedDelayTime, "1/5", 0.0f, 0.0f},
        {"bars", T::textToBars, "4", 0.0f, 0.0f},
        {"bars", T::textToBars, "2", 1.0f, 0.0f},
        {"bars", T::textToBars, "1 bar", 2.0f, 0.0f},
        {"bars", T::textToBars, "3", 0.0f, 0.0f},
        {"tape type", T::textToTapeType, "Chrome", 0.0f, 0.0f},
        {"tape type", T::textToTapeType, "Normal", 1.0f, 0.0f},
        {"tape type", T::textToTapeType, "chrome", 1.0f, 0.0f},
        {"input bus", T::textToInputBus, "Input Bus 3", 3.0f, 0.0f},
        {"input bus", T::textToInputBus, "none", 0.0f, 0.0f},
        {"input mode", T::textToInputMode, "Mono Left", 1.0f, 0.0f},
        {"input mode", T::textToInputMode, "Mono Right", 2.0f, 0.0f},
        {"input mode", T::textToInputMode, "Stereo", 0.0f, 0.0f},
        {"input mode", T::textToInputMode, "mono left", 0.0f, 0.0f},
        {"output pair", T::textToOutputPair, "Output 7", 7.0f, 0.0f},
        {"output mode", T::textToOutputMode, "None", 0.0f, 0.0f},
        {"output mode", T::textToOutputMode, "Stereo", 1.0f, 0.0f},
        {"output mode", T::textToOutputMode, "Mono Left", 2.0f, 0.0f},
        {"output mode", T::textToOutputMode, "Mono Right", 3.0f, 0.0f},
    };

    // The quotes around the text make empty and space-led inputs visible in the failure message.
    for (const auto& c : cases)
        EXPECT_NEAR (c.toValue (c.text), c.expected, c.tolerance) << c.rule << " reading \"" << c.text << "\"";
}

// Both calls return the same address, so the function hands out a reference to one object, not a
// fresh string per call; its UTF-8 bytes must equal those this file builds its own copy from.
TEST (ParameterText, MinusInfinityTextIsOneSharedUtf8String)
{
    EXPECT_EQ (&T::minusInfinityDbText(), &T::minusInfinityDbText());
    EXPECT_STREQ (T::minusInfinityDbText().toRawUTF8(), "-\xe2\x88\x9e dB");
}
