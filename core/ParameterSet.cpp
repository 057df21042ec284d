/*
 * Builds the processor's parameter list: every entry pairs a value-tree parameter, with its range,
 * default and text conversions, with an Attachment kind that says how it is held.
 * Defaults::fromPreferences gathers the routing defaults from the user preferences, and
 * createParameterList turns them into the defaults of the record-input and output-routing
 * parameters. getPlainUnit and getLogicalOutputName answer lookups by identifier and by output
 * index. The call order in createParameterList is the list order, and its length must equal
 * numParameters.
 */
#include "ParameterSet.h"

#include "ParameterIDs.h"
#include "ParameterText.h"
#include "Preferences.h"

namespace ParameterSet
{
    namespace
    {
        using Attributes = juce::AudioProcessorValueTreeStateParameterAttributes;
        using Parameter = juce::AudioProcessorValueTreeState::Parameter;
        namespace Text = ParameterText;

        // Every record: empty label, generic category, not meta, not inverted.
        Attributes withText (juce::AudioParameterFloatAttributes::StringFromValue toText,
                             juce::AudioParameterFloatAttributes::ValueFromString toValue)
        {
            // A fresh Attributes receives both conversion functions by move; every record below
            // starts from this and adds flags by copy.
            return Attributes().withStringFromValueFunction (std::move (toText)).withValueFromStringFunction (std::move (toValue));
        }

        // Members initialise in declaration order, so onOffNotAutomatable must stay after onOff,
        // which it copies; moving it above would copy an unconstructed member.
        struct AttributeRecords
        {
            Attributes onOff = withText (Text::switchToText, Text::textToSwitch).withDiscrete (true).withBoolean (true);
            Attributes onOffNotAutomatable = onOff.withAutomatable (false);
            Attributes percent = withText (Text::percentToText, Text::textToPercent);
            Attributes signedPercent = withText (Text::signedPercentToText, Text::textToPercent);
            Attributes speed = withText (Text::tapeSpeedToText, Text::textToTapeSpeed);
            Attributes minutes = withText (Text::minutesSecondsToText, Text::textToMinutesSeconds);
            Attributes hertz = withText (Text::frequencyToText, Text::textToUnitValue);
            Attributes equaliser = withText (Text::equaliserGainToText, Text::textToUnitValue);
            Attributes level = withText (Text::levelToText, Text::textToLevel);
            Attributes send = withText (Text::sendLevelToText, Text::textToSendLevel);
            Attributes delayTime = withText (Text::delayTimeToText, Text::textToDelayTime);
            Attributes predelay = withText (Text::predelayToText, Text::textToPredelay);
            Attributes syncNote = withText (Text::syncedDelayTimeToText, Text::textToSyncedDelayTime).withDiscrete (true);
            Attributes bars = withText (Text::barsToText, Text::textToBars).withDiscrete (true);
            Attributes tapeType = withText (Text::tapeTypeToText, Text::textToTapeType).withDiscrete (true);
            // The four routing records are discrete and not automatable, so hosts offer them as
            // stepped values but cannot automate them.
            Attributes inputBus = withText (Text::inputBusToText, Text::textToInputBus).withDiscrete (true).withAutomatable (false);
            Attributes inputMode = withText (Text::inputModeToText, Text::textToInputMode).withDiscrete (true).withAutomatable (false);
            Attributes outputPair = withText (Text::outputPairToText, Text::textToOutputPair).withDiscrete (true).withAutomatable (false);
            Attributes outputMode = withText (Text::outputModeToText, Text::textToOutputMode).withDiscrete (true).withAutomatable (false);
            // With no text functions set, these parameters fall back to the parameter's built-in
            // text for their 0 or 1 value.
            Attributes raw = Attributes().withDiscrete (true).withBoolean (true);
        };

        // An interval of 0 leaves the range continuous; 1 snaps to whole numbers, so stepped
        // (1.0f, 4.0f) allows only 1, 2, 3 and 4.
        juce::NormalisableRange<float> continuous (float start, float end) { return {start, end, 0.0f}; }
        juce::NormalisableRange<float> stepped (float start, float end) { return {start, end, 1.0f}; }

        class ListBuilder
        {
        public:
            // Each Parameter is owned through a unique_ptr in its Entry; the version hint is
            // passed in juce::ParameterID: 1 for tree entries and the transport commands, 2 for
            // the recording and routing entries.
            void add (const juce::String& id, int versionHint, const juce::String& name, juce::NormalisableRange<float> range,
                      float defaultValue, const Attributes& attributes, Attachment attachment)
            {
                entries.push_back ({std::make_unique<Parameter> (juce::ParameterID{id, versionHint}, name, range, defaultValue, attributes),
                                    attachment});
            }

            void addTree (const juce::String& id, const juce::String& name, juce::NormalisableRange<float> range, float defaultValue,
                          const Attributes& attributes)
            {
                add (id, 1, name, range, defaultValue, attributes, Attachment::tree);
            }

            void addRaw (const juce::String& id, int versionHint, const juce::String& name)
            {
                // Raw entries are 0/1 steps with default 0 and the raw record; only the version
                // hint varies per caller.
                add (id, versionHint, name, stepped (0.0f, 1.0f), 0.0f, records.raw, Attachment::raw);
            }

            void addSwitch (const juce::String& id, const juce::String& name, float defaultValue)
            {
                // A tree switch of 0 or 1 with on/off text; the caller picks the default, which is
                // 1 for delay sync, delay on and reverb on.
                addTree (id, name, stepped (0.0f, 1.0f), defaultValue, records.onOff);
            }

            // Each builder makes its own records; entries owns every Parameter until
            // createParameterList moves them out.
            const AttributeRecords records{};
            std::vector<Entry> entries;
        };

        // channelName (2, " Pan") gives "Channel 2 Pan".
        juce::String channelName (int track, const char* suffix) { return "Channel " + juce::String (track) + suffix; }
    } // namespace

    // Fills one slot per track from the preferences and one output assignment per logical output;
    // slot indices are zero-based, so track 1 is in slot 0.
    Defaults Defaults::fromPreferences (const Preferences& preferences)
    {
        Defaults defaults;

        for (int track = 1; track <= numTracks; ++track)
        {
            defaults.recordInputs[(size_t) track - 1] = preferences.getRecordInput (track);
            defaults.recordInputModes[(size_t) track - 1] = preferences.getRecordInputMode (track);
        }

        // Logical outputs here run from 0 (main) to numLogicalOutputs - 1, matching
        // getLogicalOutputName.
        for (int output = 0; output < numLogicalOutputs; ++output)
            defaults.outputAssignments[(size_t) output] = getDefaultOutputAssignment (preferences, output);

        return defaults;
    }

    // Exact identifiers or prefixes decide the unit: "locator_pos_2" and "tape_length" are
    // seconds, "wow_frequency" is hertz, "low_eq_3" is decibels; every other identifier, including
    // the percent ones, is none.
    PlainUnit getPlainUnit (const juce::String& parameterID)
    {
        namespace id = ParameterIDs;

        // The locators and the tape length in seconds (shown as minutes and
        // seconds), the free delay time in seconds (shown in milliseconds).
        if (parameterID.startsWith (id::locatorPositionPrefix) || parameterID == id::tapeLength || parameterID == id::delayTime)
            return PlainUnit::seconds;

        if (parameterID == id::wowFrequency || parameterID == id::flutterFrequency)
            return PlainUnit::hertz;

        if (parameterID.startsWith (id::highEqPrefix) || parameterID.startsWith (id::lowEqPrefix))
            return PlainUnit::decibels;

        return PlainUnit::none;
    }

    // Indices are zero-based: 0 is main, 1 to 4 the tracks, 5 delay and 6 reverb; any other index
    // gives an empty string.
    juce::String getLogicalOutputName (int logicalOutput)
    {
        if (logicalOutput == 0)
            return "Main Output";

        if (logicalOutput >= 1 && logicalOutput <= 4)
            return "Track " + juce::String (logicalOutput);

        if (logicalOutput == 5)
            return "Delay";

        if (logicalOutput == 6)
            return "Reverb";

        return {};
    }

    // Entries are appended in call order, which fixes each parameter's place in the list;
    // reserving numParameters avoids regrowth while filling.
    std::vector<Entry> createParameterList (const Defaults& defaults)
    {
        namespace id = ParameterIDs;

        ListBuilder list;
        list.entries.reserve ((size_t) numParameters);
        const auto& r = list.records;

        list.addTree (id::tapeSpeed, "Tape Speed", continuous (0.0f, 1.0f), 0.5f, r.speed);
        list.addTree (id::tapeLag, "Transport Lag", continuous (0.0f, 1.0f), 0.5f, r.percent);
        list.addSwitch (id::synchroStart, "Auto Play", 0.0f);
        // Transport commands are raw 0/1 entries rather than tree switches.
        list.addRaw (id::returnToZero, 1, "Return to Zero");
        list.addRaw (id::fastForward, 1, "Fast Forward");
        list.addRaw (id::rewind, 1, "Rewind");

        // Locator positions are seconds from 0 to 900, shown as minutes and seconds; getPlainUnit
        // reports them as seconds by prefix.
        for (int n = 1; n <= numLocators; ++n)
            list.addTree (id::makeLocatorPositionParameterID (n), "Locator " + juce::String (n) + " Position",
                          continuous (0.0f, 900.0f), 0.0f, r.minutes);

        for (int n = 1; n <= numLocators; ++n)
            list.addRaw (id::makeGoToLocatorParameterID (n), 1, "Go To Locator " + juce::String (n));

        list.addSwitch (id::reverse, "Reverse", 0.0f);
        list.addTree (id::wobble, "Wobble Amount", continuous (0.0f, 1.0f), 0.5f, r.percent);
        list.addTree (id::wow, "Wow Amount", continuous (0.0f, 1.0f), 0.5f, r.percent);
        list.addTree (id::flutter, "Flutter Amount", continuous (0.0f, 1.0f), 0.4f, r.percent);
        list.addTree (id::drift, "Drift Amount", continuous (0.0f, 1.0f), 0.5f, r.percent);
        list.addTree (id::wowFrequency, "Wow Frequency", continuous (0.5f, 6.0f), 3.0f, r.hertz);
        list.addTree (id::flutterFrequency, "Flutter Frequency", continuous (6.0f, 100.0f), 30.0f, r.hertz);
        list.addTree (id::noiseLevel, "Noise Level", continuous (0.0f, 1.0f), 0.2f, r.percent);
        // Tape length starts at 0.1 seconds rather than 0, with a default of 10 seconds.
        list.addTree (id::tapeLength, "Tape Length", continuous (0.1f, 900.0f), 10.0f, r.minutes);

        // Track and master levels default to ParameterText::levelReference rather than a literal.
        for (int n = 1; n <= numTracks; ++n)
            list.addTree (id::makeLevelParameterID (n), channelName (n, " Level"), continuous (0.0f, 1.0f),
                          ParameterText::levelReference, r.level);

        for (int n = 1; n <= numTracks; ++n)
            list.addTree (id::makePanParameterID (n), channelName (n, " Pan"), continuous (-1.0f, 1.0f), 0.0f, r.signedPercent);

        for (int n = 1; n <= numTracks; ++n)
            list.addTree (id::makeDriveParameterID (n), channelName (n, " Drive"), continuous (0.0f, 1.0f), 0.25f, r.percent);

        for (int n = 1; n <= numTracks; ++n)
            list.addTree (id::makeHighEqParameterID (n), channelName (n, " High EQ"), continuous (-24.0f, 24.0f), 0.0f, r.equaliser);

        for (int n = 1; n <= numTracks; ++n)
            list.addTree (id::makeLowEqParameterID (n), channelName (n, " Low EQ"), continuous (-24.0f, 24.0f), 0.0f, r.equaliser);

        for (int n = 1; n <= numTracks; ++n)
            list.addTree (id::makeDelayAmountParameterID (n), channelName (n, " Delay Amount"), continuous (0.0f, 1.0f), 0.0f, r.send);

        for (int n = 1; n <= numTracks; ++n)
            list.addTree (id::makeReverbAmountParameterID (n), channelName (n, " Reverb Amount"), continuous (0.0f, 1.0f), 0.0f, r.send);

        for (int n = 1; n <= numTracks; ++n)
            list.addSwitch (id::makeMuteParameterID (n), channelName (n, " Mute"), 0.0f);

        for (int n = 1; n <= numTracks; ++n)
            list.addSwitch (id::makeSoloParameterID (n), channelName (n, " Solo"), 0.0f);

        // Record enable is raw with version hint 2, unlike the raw transport entries with hint 1.
        for (int n = 1; n <= numTracks; ++n)
            list.addRaw (id::makeRecordEnableParameterID (n), 2, channelName (n, " Enable Recording"));

        // Record inputs are stepped 1 to 4 and take the stored default as is, without the +1 that
        // the output buses add.
        for (int n = 1; n <= numTracks; ++n)
            list.add (id::makeNumbered (id::recordInputPrefix, n), 2, channelName (n, " Source"), stepped (1.0f, 4.0f),
                      (float) defaults.recordInputs[(size_t) n - 1], r.inputBus, Attachment::nonPatch);

        for (int n = 1; n <= numTracks; ++n)
            list.add (id::makeNumbered (id::recordInputModePrefix, n), 2, channelName (n, " Input Mode"), stepped (0.0f, 2.0f),
                      (float) defaults.recordInputModes[(size_t) n - 1], r.inputMode, Attachment::nonPatch);

        // Parameter number n names logical output n - 1, so output_bus_1 is "Main Output
        // Destination" and output_bus_7 is "Reverb Destination". A default assignment with bus 0
        // sets the parameter to 1, the bottom of its 1 to 7 range.
        for (int n = 1; n <= numLogicalOutputs; ++n)
            list.add (id::makeNumbered (id::outputBusPrefix, n), 2, getLogicalOutputName (n - 1) + " Destination", stepped (1.0f, 7.0f),
                      (float) (defaults.outputAssignments[(size_t) n - 1].bus + 1), r.outputPair, Attachment::nonPatch);

        // Modes are stored unshifted in 0 to 3.
        for (int n = 1; n <= numLogicalOutputs; ++n)
            list.add (id::makeNumbered (id::outputModePrefix, n), 2, getLogicalOutputName (n - 1) + " Destination Mode", stepped (0.0f, 3.0f),
                      (float) defaults.outputAssignments[(size_t) n - 1].mode, r.outputMode, Attachment::nonPatch);

        list.addTree (id::delayTime, "Delay Time", continuous (0.0f, 1.0f), 0.5f, r.delayTime);
        list.addSwitch (id::delaySync, "Delay Tempo Sync", 1.0f);
        // The synced delay time is one of ten whole steps, 0 to 9, starting at step 4.
        list.addTree (id::delayTimeSynced, "Synced Delay Time", stepped (0.0f, 9.0f), 4.0f, r.syncNote);
        list.addTree (id::delayTilt, "Delay Tilt", continuous (-1.0f, 1.0f), 0.0f, r.signedPercent);
        list.addTree (id::delayFeedback, "Delay Feedback", continuous (0.0f, 1.0f), 0.15f, r.percent);
        list.addTree (id::delayLevel, "Delay Level", continuous (0.0f, 1.0f), ParameterText::sendLevelReference, r.send);
        list.addTree (id::reverbPredelay, "Reverb Predelay Time", continuous (0.0f, 1.0f), 0.283f, r.predelay);
        list.addTree (id::reverbDecay, "Reverb Decay", continuous (0.0f, 1.0f), 0.5f, r.percent);
        list.addTree (id::reverbCutoff, "Reverb Lowpass Cutoff", continuous (0.0f, 1.0f), 1.0f, r.percent);
        list.addTree (id::reverbTilt, "Reverb Tilt", continuous (-1.0f, 1.0f), 0.0f, r.signedPercent);
        list.addTree (id::reverbLevel, "Reverb Level", continuous (0.0f, 1.0f), ParameterText::sendLevelReference, r.send);
        // These two and the auto-fade switches use addTree with the not-automatable on/off record
        // instead of addSwitch, so hosts cannot automate them.
        list.addTree (id::retrig, "Return To Zero On Key", stepped (0.0f, 1.0f), 0.0f, r.onOffNotAutomatable);
        list.addTree (id::trimmers, "Open Trimmer Panel", stepped (0.0f, 1.0f), 0.0f, r.onOffNotAutomatable);
        list.addSwitch (id::delayOn, "Delay On", 1.0f);
        list.addSwitch (id::reverbOn, "Reverb On", 1.0f);
        list.addTree (id::masterLevel, "Master Level", continuous (0.0f, 1.0f), ParameterText::levelReference, r.level);
        list.addSwitch (id::onBar, "Return To Zero On Bar", 0.0f);
        // Bars (0 to 2) and tape type (0 or 1) are discrete choices that default to their top
        // step.
        list.addTree (id::bars, "Bars", stepped (0.0f, 2.0f), 2.0f, r.bars);
        list.addTree (id::tapeType, "Tape Type", stepped (0.0f, 1.0f), 1.0f, r.tapeType);
        list.addTree (id::dropouts, "Dropouts Amount", continuous (0.0f, 1.0f), 0.2f, r.percent);

        for (int n = 1; n <= numTracks; ++n)
            list.addTree (id::makeNumbered (id::autoFaderPrefix, n), channelName (n, " Auto Fade On"), stepped (0.0f, 1.0f), 0.0f,
                          r.onOffNotAutomatable);

        // Debug builds stop here when the count differs from numParameters, so adding or removing
        // a parameter needs that constant changed too.
        jassert ((int) list.entries.size() == numParameters);
        // entries is a member, not a local, so without std::move the return would try to copy a
        // vector whose entries hold unique_ptrs and cannot be copied.
        return std::move (list.entries);
    }
} // namespace ParameterSet
