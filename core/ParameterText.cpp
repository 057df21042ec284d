/*
 * Converts the host parameters' real values to display text and back, one pair of functions per
 * kind of parameter. Decibel texts go through decibelText and readDecibels, and times go through
 * millisecondsToText. Most readers drop a fixed-length unit suffix with readDroppingLast before
 * reading the number. Choice parameters map an index to a name in a small table, and their readers
 * fall back to index 0 on text they do not know. Each reader inverts its writer's law, so a shown
 * text reads back to about the value that made it.
 */
#include "ParameterText.h"

#include "common/SharedConstants.h"

#include <cmath>
#include <optional>

namespace ParameterText
{
    namespace
    {
        // Halves away from zero.
        int nearest (float value) { return (int) std::lround (value); }

        // Toward zero.
        int whole (float value) { return (int) value; }

        // The number as a default-precision stream writes it: "50", "3.46", "-12".
        juce::String generalNumberText (double value) { return juce::String (value); }

        float readNumber (const juce::String& text) { return text.getFloatValue(); }

        // Drops the last count characters unchecked, so the text is expected to end in its unit:
        // "20%" with count 1 reads 20.
        float readDroppingLast (const juce::String& text, int count) { return readNumber (text.dropLastCharacters (count)); }

        const juce::String& minusInfinityPrefix()
        {
            static const juce::String prefix = juce::String::fromUTF8 ("-\xe2\x88\x9e");
            return prefix;
        }

        juce::String decibelText (double decibels)
        {
            // A zero ratio makes log10 give minus infinity, which lands here and shows as silence.
            if (std::isinf (decibels) || std::isnan (decibels))
                return minusInfinityDbText();

            // A hair below zero would print as "-0.00 dB"; it shows as the 0 dB it rounds to.
            if (decibels > -0.005 && decibels < 0.0)
                decibels = 0.0;

            // The plus sign starts at 0.0095 dB: 0 prints "0.00 dB", 6 prints "+6.00 dB".
            return (decibels >= 0.0095 ? "+" : "") + juce::String::formatted ("%.2f dB", decibels);
        }

        // "-∞ dB" reads as silence; any other text as a number of decibels.
        std::optional<double> readDecibels (const juce::String& text)
        {
            // Compared on the trimmed text and only at its start, so silence is recognised after
            // leading blanks and with or without the unit.
            if (text.trim().startsWith (minusInfinityPrefix()))
                return std::nullopt;

            // Drops "dB" and leaves the blank before it to the number reader: "+6.00 dB" reads 6.
            return (double) readDroppingLast (text, 2);
        }

        const int barCounts[] = {4, 2, 1};

        const juce::String inputModeNames[] = {"Stereo", "Mono Left", "Mono Right"};
        const juce::String outputModeNames[] = {"None", "Stereo", "Mono Left", "Mono Right"};
    } // namespace

    const juce::String& minusInfinityDbText()
    {
        static const juce::String text = juce::String::fromUTF8 ("-\xe2\x88\x9e dB");
        return text;
    }

    juce::String switchToText (float value, int) { return value < 0.5f ? "Off" : "On"; }

    float textToSwitch (const juce::String& text) { return text == "Off" ? 0.0f : 1.0f; }

    juce::String percentToText (float value, int)
    {
        // Rounded to whole percent: 0.204 shows "20%".
        return generalNumberText (std::round (value * 100.0f)) + "%";
    }

    float textToPercent (const juce::String& text) { return readDroppingLast (text, 1) / 100.0f; }

    juce::String signedPercentToText (float value, int)
    {
        // lround rounds halves away from zero, and only positive results get a sign: 0.35 shows
        // "+35%", -0.004 shows "0%".
        const auto percent = nearest (value * 100.0f);
        return (percent > 0 ? "+" : "") + juce::String (percent) + "%";
    }

    juce::String tapeSpeedToText (float value, int)
    {
        const auto sign = value > 0.5f ? 1.0f : -1.0f;
        const auto deviation = 2.0f * value - 1.0f;
        // Square law around the middle: 0 gives factor 0, 0.5 gives 1, 0.75 gives 1.25 and 1 gives
        // 2, shown as "0%", "100%", "125%" and "200%".
        const auto factor = sign * deviation * deviation + 1.0f;
        return generalNumberText (std::round (factor * 100.0f)) + "%";
    }

    float textToTapeSpeed (const juce::String& text)
    {
        const auto factor = readDroppingLast (text, 1) / 100.0f;

        // Inverts the law on its side of 100%: "125%" gives (0.5 + 1) / 2 = 0.75, "75%" gives (1 -
        // 0.5) / 2 = 0.25, and "100%" takes the second branch to 0.5.
        if (factor > 1.0f)
            return (std::sqrt (factor - 1.0f) + 1.0f) / 2.0f;

        return (1.0f - std::sqrt (1.0f - factor)) / 2.0f;
    }

    juce::String minutesSecondsToText (float value, int)
    {
        // Rounded to hundredths before the minutes are split off: 119.996 s is "2:00.00", never "1:60.00".
        const auto magnitude = std::isfinite (value) ? std::abs ((double) value) : 0.0;
        // 65.5 s is 6550 hundredths, 1 minute and 550 within it, shown "1:05.50"; non-finite
        // values show "0:00.00", and -0.001 rounds to 0 hundredths so it gets no minus sign.
        const auto hundredths = std::llround (magnitude * 100.0);
        const auto minutes = hundredths / 6000;
        const auto withinMinute = (int) (hundredths % 6000);
        return juce::String (value < 0.0f && hundredths > 0 ? "-" : "") + juce::String (minutes) + ":" + juce::String::formatted ("%02d.%02d", withinMinute / 100, withinMinute % 100);
    }

    float textToMinutesSeconds (const juce::String& text)
    {
        // A lone number counts as minutes: "2" reads 120 s, "1:30" reads 90 s, and empty text
        // reads 0.
        const auto parts = juce::StringArray::fromTokens (text, ":", "\"");
        const auto minutes = parts.size() > 0 ? readNumber (parts[0]) : 0.0f;
        const auto seconds = parts.size() > 1 ? readNumber (parts[1]) : 0.0f;
        return minutes * 60.0f + seconds;
    }

    juce::String frequencyToText (float value, int) { return juce::String::formatted ("%.1fHz", (double) value); }

    float textToUnitValue (const juce::String& text) { return readDroppingLast (text, 2); }

    juce::String equaliserGainToText (float value, int)
    {
        // Rounded to hundredths of a decibel: 3.456 shows "+3.46dB".
        return (value > 0.0f ? "+" : "") + generalNumberText ((double) nearest (value * 100.0f) / 100.0) + "dB";
    }

    juce::String levelToText (float value, int)
    {
        const auto ratio = (double) value / (double) levelReference;
        // Power law: 20 log10(r^2) = 40 log10(r), so v equal to levelReference shows 0 dB and v of
        // 0 shows silence.
        return decibelText (20.0 * std::log10 (ratio * ratio));
    }

    float textToLevel (const juce::String& text)
    {
        const auto decibels = readDecibels (text);

        if (!decibels.has_value())
            return 0.0f;

        // Inverse of levelToText: "+6.00 dB" gives 10^(6/40) times levelReference.
        return (float) (std::pow (10.0, *decibels / 40.0) * (double) levelReference);
    }

    juce::String sendLevelToText (float value, int)
    {
        const auto ratio = (double) value / (double) sendLevelReference;
        // Cube law, 60 log10 of the ratio; textToSendLevel inverts it with decibels / 60.
        return decibelText (20.0 * std::log10 (ratio * ratio * ratio));
    }

    float textToSendLevel (const juce::String& text)
    {
        const auto decibels = readDecibels (text);

        if (!decibels.has_value())
            return 0.0f;

        return (float) (std::pow (10.0, *decibels / 60.0) * (double) sendLevelReference);
    }

    juce::String millisecondsToText (float milliseconds)
    {
        // One decimal below 100 ms, whole milliseconds from there: 50 shows "50.0ms", 500 shows
        // "500ms".
        if (milliseconds < 100.0f)
            return juce::String::formatted ("%.1fms", (double) milliseconds);

        return juce::String::formatted ("%dms", nearest (milliseconds));
    }

    juce::String delayTimeToText (float value, int) { return millisecondsToText (value * 1000.0f); }

    float textToDelayTime (const juce::String& text) { return readDroppingLast (text, 2) / 1000.0f; }

    juce::String predelayToText (float value, int) { return millisecondsToText (value * value * 250.0f); }

    float textToPredelay (const juce::String& text)
    {
        // A negative time would have no square root; it reads as no predelay.
        const auto milliseconds = juce::jmax (0.0f, readDroppingLast (text, 2));
        // Inverts v^2 x 250 ms: "62.5ms" gives the square root of 0.25, which is 0.5.
        return std::sqrt (milliseconds / 1000.0f * 4.0f);
    }

    juce::String syncedDelayTimeToText (float value, int)
    {
        // Rounded and limited to the table, so any value names a note.
        return syncNoteNames[(size_t) juce::jlimit (0, numSyncNotes - 1, nearest (value))];
    }

    float textToSyncedDelayTime (const juce::String& text)
    {
        // Only an exact name matches; any other text reads as the first note.
        for (int i = 0; i < numSyncNotes; ++i)
            if (syncNoteNames[(size_t) i] == text)
                return (float) i;

        return 0.0f;
    }

    juce::String barsToText (float value, int)
    {
        // Truncated, then limited to 0..2: 1.7 shows "2", and values past 2 show "1".
        return juce::String (barCounts[juce::jlimit (0, 2, whole (value))]);
    }

    float textToBars (const juce::String& text)
    {
        const auto count = text.getIntValue();

        // Maps the bar count back to its index; an unknown count reads as index 0, four bars.
        for (int i = 0; i < 3; ++i)
            if (barCounts[i] == count)
                return (float) i;

        return 0.0f;
    }

    juce::String tapeTypeToText (float value, int) { return value < 0.5f ? "Chrome" : "Normal"; }

    float textToTapeType (const juce::String& text) { return text == "Chrome" ? 0.0f : 1.0f; }

    juce::String inputBusToText (float value, int) { return "Input Bus " + juce::String (whole (value)); }

    // Takes the number at the text's end: "Input Bus 2" reads 2, and text without one reads 0.
    float textToInputBus (const juce::String& text) { return (float) text.getTrailingIntValue(); }

    juce::String inputModeToText (float value, int)
    {
        const auto mode = whole (value);
        // Modes other than 1 and 2 show as Stereo.
        return inputModeNames[mode == 1 || mode == 2 ? mode : 0];
    }

    float textToInputMode (const juce::String& text)
    {
        if (text == inputModeNames[1])
            return 1.0f;
        if (text == inputModeNames[2])
            return 2.0f;
        return 0.0f;
    }

    juce::String outputPairToText (float value, int) { return "Output " + juce::String (whole (value)); }

    float textToOutputPair (const juce::String& text) { return (float) text.getTrailingIntValue(); }

    juce::String outputModeToText (float value, int)
    {
        const auto mode = whole (value);
        // Any mode outside 1 to 3 shows as "None".
        return outputModeNames[mode >= 1 && mode <= 3 ? mode : 0];
    }

    float textToOutputMode (const juce::String& text)
    {
        for (int mode = 1; mode <= 3; ++mode)
            if (text == outputModeNames[mode])
                return (float) mode;

        return 0.0f;
    }
} // namespace ParameterText
