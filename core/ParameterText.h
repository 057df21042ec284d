#pragma once

#include <juce_core/juce_core.h>

/*  Value-to-text and text-to-value rules of the host parameters.

    A value-to-text function takes the parameter's real value (not the
    normalised host value) and a maximum length, which every rule ignores. A
    text-to-value function returns a real value that the parameter then limits
    to its range. Numbers are read with juce::String::getFloatValue: leading
    blanks are skipped and text without a leading number reads as 0.

    Thread contract: pure functions, safe on any thread (the host asks for texts
    from its own threads); they allocate strings.
*/
namespace ParameterText
{
    /** The channel and master level whose law shows 0 dB: gain = (v / levelReference)^2. */
    inline constexpr float levelReference = 0.707945f;

    /** The send, delay and reverb level that shows 0 dB: gain = (v / sendLevelReference)^3. */
    inline constexpr float sendLevelReference = 0.7943282f;

    /** "-∞ dB" (hyphen-minus, U+221E, a blank, "dB"), one process-wide string. */
    const juce::String& minusInfinityDbText();

    juce::String switchToText (float value, int maximumLength); // "Off" / "On"
    float textToSwitch (const juce::String& text);

    juce::String percentToText (float value, int maximumLength); // "20%"
    float textToPercent (const juce::String& text);              // also reads signed percent

    juce::String signedPercentToText (float value, int maximumLength); // "+35%", "0%", "-100%"

    juce::String tapeSpeedToText (float value, int maximumLength); // "0%" .. "100%" .. "200%"
    float textToTapeSpeed (const juce::String& text);

    juce::String minutesSecondsToText (float value, int maximumLength); // "1:05.50", "2:00.00" for 119.996
    float textToMinutesSeconds (const juce::String& text);              // "1:30", "2"

    juce::String frequencyToText (float value, int maximumLength); // "3.0Hz"
    float textToUnitValue (const juce::String& text);              // drops the two-letter unit

    juce::String equaliserGainToText (float value, int maximumLength); // "+3.46dB", "-12dB", "0dB"

    juce::String levelToText (float value, int maximumLength); // "0.00 dB", "+6.00 dB", "-∞ dB"
    float textToLevel (const juce::String& text);

    juce::String sendLevelToText (float value, int maximumLength);
    float textToSendLevel (const juce::String& text);

    juce::String millisecondsToText (float milliseconds); // "50.0ms" below 100, else "500ms"

    juce::String delayTimeToText (float value, int maximumLength); // value in seconds
    float textToDelayTime (const juce::String& text);

    juce::String predelayToText (float value, int maximumLength); // v^2 x 250 ms
    float textToPredelay (const juce::String& text);

    juce::String syncedDelayTimeToText (float value, int maximumLength); // "1/32" .. "4/4"
    float textToSyncedDelayTime (const juce::String& text);

    juce::String barsToText (float value, int maximumLength); // 0 "4", 1 "2", 2 "1"
    float textToBars (const juce::String& text);

    juce::String tapeTypeToText (float value, int maximumLength); // "Chrome" / "Normal"
    float textToTapeType (const juce::String& text);

    juce::String inputBusToText (float value, int maximumLength); // "Input Bus 2"
    float textToInputBus (const juce::String& text);

    juce::String inputModeToText (float value, int maximumLength); // "Stereo", "Mono Left", "Mono Right"
    float textToInputMode (const juce::String& text);

    juce::String outputPairToText (float value, int maximumLength); // "Output 3"
    float textToOutputPair (const juce::String& text);

    juce::String outputModeToText (float value, int maximumLength); // "None", "Stereo", "Mono Left", "Mono Right"
    float textToOutputMode (const juce::String& text);
} // namespace ParameterText
