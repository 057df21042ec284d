/*
 * Checks the parameter list that ParameterSet::createParameterList builds. It checks how the
 * entries split between the three attachments (raw, non-patch, tree), that the identifiers are
 * unique and short, and each entry's host index, name, range, default and step count. It also
 * checks the automation flags and version hints, and the texts the host shows and reads back
 * through each parameter. A small host processor attaches the list the way the plug-in does. The
 * last test uses it to check that the host sees the parameters in list order, and that a fresh
 * state tree holds the expected PARAM entries next to the tracks and artwork skeleton. The ID sets
 * at namespace scope are the expected split that several tests share.
 */
#include "core/ParameterSet.h"
#include "common/Identifiers.h"
#include "core/ParameterText.h"
#include "core/StateTreeSkeleton.h"

#include <gtest/gtest.h>

#include <set>

namespace
{
    using ParameterSet::Attachment;

    // Builds the list from default-constructed Defaults; only
    // RoutingAndInputDefaultsComeFromDefaults passes defaults of its own.
    std::vector<ParameterSet::Entry> makeDefaultList()
    {
        return ParameterSet::createParameterList (ParameterSet::Defaults{});
    }

    // Linear search by parameter ID, returning the first match or nullptr when no entry has it;
    // the pointer stays owned by the list entry, so it is valid only while that list lives and its
    // entries still hold their parameters.
    const juce::RangedAudioParameter* findParameter (const std::vector<ParameterSet::Entry>& list,
                                                     const juce::String& id)
    {
        for (const auto& entry : list)
            if (entry.parameter->getParameterID() == id)
                return entry.parameter.get();

        return nullptr;
    }

    // Builds prefix plus number for the numbers 1 to count under each prefix, for example numbered
    // ({"rec_input_", "rec_input_mode_"}, 4) gives the 8 IDs rec_input_1 to rec_input_4 and
    // rec_input_mode_1 to rec_input_mode_4; a count below 1 gives an empty set.
    std::set<juce::String> numbered (std::initializer_list<const char*> prefixes, int count)
    {
        std::set<juce::String> ids;

        for (const auto* prefix : prefixes)
            for (int n = 1; n <= count; ++n)
                ids.insert (juce::String (prefix) + juce::String (n));

        return ids;
    }

    // Takes the first set by value and returns it with the second merged in, so neither argument
    // is changed and an ID found in both appears once.
    std::set<juce::String> unite (std::set<juce::String> a, const std::set<juce::String>& b)
    {
        a.insert (b.begin(), b.end());
        return a;
    }

    /** The smallest processor that can hold a parameter tree, attaching the
        list the way the plug-in's processor does. */
    class ParameterHostProcessor : public juce::AudioProcessor
    {
    public:
        // Takes the list by value and empties every entry: raw entries go to the processor itself,
        // the others to the value tree state, and in both cases the entry's unique_ptr gives up
        // ownership.
        explicit ParameterHostProcessor (std::vector<ParameterSet::Entry> list)
        {
            for (auto& entry : list)
            {
                if (entry.attachment == Attachment::raw)
                {
                    // The pointer is read before release() hands ownership to addParameter, so
                    // rawParameters keeps non-owning pointers to parameters the processor deletes.
                    rawParameters.push_back (entry.parameter.get());
                    addParameter (entry.parameter.release());
                }
                else
                {
                    // Only the ID is recorded here; the parameter itself still goes to the value
                    // tree state like a tree one, which is why the last test counts PARAM entries
                    // for non-patch parameters too.
                    if (entry.attachment == Attachment::nonPatch)
                        nonPatchIDs.insert (entry.parameter->getParameterID());

                    // Both this call and addParameter append to the processor's parameter list, so
                    // host indices follow list order whichever way an entry is attached; the last
                    // test relies on that.
                    parameters.createAndAddParameter (std::move (entry.parameter));
                }
            }

            // The state is installed only after every parameter is added; the last test finds in
            // it the skeleton's root properties, the four tracks and the artwork node.
            parameters.state = StateTreeSkeleton::createRoot();
            StateTreeSkeleton::addTracksTree (parameters.state);
            StateTreeSkeleton::addArtworkNode (parameters.state);
        }

        // The rest of the AudioProcessor interface does nothing, because the tests only read
        // parameters and state; they never process audio, open an editor or save.
        const juce::String getName() const override { return "ParameterHost"; }
        void prepareToPlay (double, int) override {}
        void releaseResources() override {}
        void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override {}
        using juce::AudioProcessor::processBlock;
        double getTailLengthSeconds() const override { return 0.0; }
        bool acceptsMidi() const override { return false; }
        bool producesMidi() const override { return false; }
        juce::AudioProcessorEditor* createEditor() override { return nullptr; }
        bool hasEditor() const override { return false; }
        int getNumPrograms() override { return 1; }
        int getCurrentProgram() override { return 0; }
        void setCurrentProgram (int) override {}
        const juce::String getProgramName (int) override { return {}; }
        void changeProgramName (int, const juce::String&) override {}
        void getStateInformation (juce::MemoryBlock&) override {}
        void setStateInformation (const void*, int) override {}

        // Declared before parameters so that it is constructed first, since parameters takes its
        // address; JUCE's UndoManager takes the most units to keep and the fewest transactions to
        // keep.
        juce::UndoManager undoManager{30000, 30};
        juce::AudioProcessorValueTreeState parameters{*this, &undoManager};
        // Non-owning: the processor owns these once addParameter has them.
        std::vector<juce::AudioProcessorParameter*> rawParameters;
        // Filled from nonPatch entries and compared with the namespace-scope set of the same name.
        std::set<juce::String> nonPatchIDs;
    };

    // The 10 raw IDs: the three transport buttons, locator_state_1 to 3 and rec_enabled_1 to 4.
    const std::set<juce::String> rawIDs = unite ({"return_to_zero", "fast_forward", "rewind"},
                                                 unite (numbered ({"locator_state_"}, 3), numbered ({"rec_enabled_"}, 4)));

    // The 22 non-patch IDs: rec_input_ and rec_input_mode_ for 4 channels (8), plus output_bus_
    // and output_mode_ for 7 outputs (14).
    const std::set<juce::String> nonPatchIDs = unite (numbered ({"rec_input_", "rec_input_mode_"}, 4),
                                                      numbered ({"output_bus_", "output_mode_"}, 7));
} // namespace

// Sorts each entry by attachment. Raw and non-patch IDs must match the expected sets exactly, and
// the tree ones are only counted. With every entry in one of the three cases, 75 tree, 10 raw and
// 22 non-patch entries make the 107 that numParameters must equal.
TEST (ParameterSet, CountsByAttachment)
{
    const auto list = makeDefaultList();
    ASSERT_EQ ((int) list.size(), ParameterSet::numParameters);

    std::set<juce::String> raw, nonPatch;
    int tree = 0;

    for (const auto& entry : list)
    {
        switch (entry.attachment)
        {
            case Attachment::raw:
                raw.insert (entry.parameter->getParameterID());
                break;
            case Attachment::nonPatch:
                nonPatch.insert (entry.parameter->getParameterID());
                break;
            case Attachment::tree:
                ++tree;
                break;
        }
    }

    EXPECT_EQ (raw, rawIDs);
    EXPECT_EQ (nonPatch, nonPatchIDs);
    EXPECT_EQ (tree, 75);
}

// Each ID must be under 32 characters and appear only once; insert().second is false when the ID
// is already in the set.
TEST (ParameterSet, IdentifiersAreUniqueAndShort)
{
    std::set<juce::String> ids;

    for (const auto& entry : makeDefaultList())
    {
        const auto id = entry.parameter->getParameterID();
        EXPECT_LT (id.length(), 32) << id;
        EXPECT_TRUE (ids.insert (id).second) << "duplicate " << id;
    }
}

// A parameter is automatable unless its ID is in notAutomatable: retrig, trimmers, auto_fader_1 to
// 4 and the 22 non-patch IDs, 28 in all, which leaves 107 - 28 = 79. A version hint of 2 marks the
// 22 non-patch IDs plus rec_enabled_1 to 4 (26 IDs); every other parameter carries 1.
TEST (ParameterSet, AutomatableSetAndVersionHints)
{
    const auto notAutomatable = unite (unite ({"retrig", "trimmers"}, numbered ({"auto_fader_"}, 4)), nonPatchIDs);
    const auto versionTwo = unite (nonPatchIDs, numbered ({"rec_enabled_"}, 4));

    int automatable = 0;

    for (const auto& entry : makeDefaultList())
    {
        const auto& parameter = *entry.parameter;
        const auto id = parameter.getParameterID();

        EXPECT_EQ (parameter.isAutomatable(), notAutomatable.count (id) == 0) << id;
        EXPECT_EQ (parameter.getVersionHint(), versionTwo.count (id) != 0 ? 2 : 1) << id;
        automatable += parameter.isAutomatable() ? 1 : 0;
    }

    EXPECT_EQ (automatable, 79);
}

// Picks entries by their position in the list, which is also their host index, and checks ID, full
// name, real range and real default.
TEST (ParameterSet, HostIndicesNamesRangesAndDefaults)
{
    struct Case
    {
        int index;
        const char* id;
        const char* name;
        float start, end, defaultValue;
    };

    const Case cases[] = {
        {0, "tape_speed", "Tape Speed", 0.0f, 1.0f, 0.5f},
        {3, "return_to_zero", "Return to Zero", 0.0f, 1.0f, 0.0f},
        {6, "locator_pos_1", "Locator 1 Position", 0.0f, 900.0f, 0.0f},
        {9, "locator_state_1", "Go To Locator 1", 0.0f, 1.0f, 0.0f},
        {11, "locator_state_3", "Go To Locator 3", 0.0f, 1.0f, 0.0f},
        {20, "tape_length", "Tape Length", 0.1f, 900.0f, 10.0f},
        {21, "level_1", "Channel 1 Level", 0.0f, 1.0f, 0.707945f},
        {26, "pan_2", "Channel 2 Pan", -1.0f, 1.0f, 0.0f},
        {36, "high_eq_4", "Channel 4 High EQ", -24.0f, 24.0f, 0.0f},
        {57, "rec_enabled_1", "Channel 1 Enable Recording", 0.0f, 1.0f, 0.0f},
        {60, "rec_enabled_4", "Channel 4 Enable Recording", 0.0f, 1.0f, 0.0f},
        {61, "rec_input_1", "Channel 1 Source", 1.0f, 4.0f, 1.0f},
        {68, "rec_input_mode_4", "Channel 4 Input Mode", 0.0f, 2.0f, 0.0f},
        {69, "output_bus_1", "Main Output Destination", 1.0f, 7.0f, 1.0f},
        {75, "output_bus_7", "Reverb Destination", 1.0f, 7.0f, 7.0f},
        {78, "output_mode_3", "Track 2 Destination Mode", 0.0f, 3.0f, 1.0f},
        {85, "delay_time_synced", "Synced Delay Time", 0.0f, 9.0f, 4.0f},
        {88, "delay_level", "Delay Level", 0.0f, 1.0f, 0.7943282f},
        {89, "reverb_predelay", "Reverb Predelay Time", 0.0f, 1.0f, 0.283f},
        {100, "bars", "Bars", 0.0f, 2.0f, 2.0f},
        {101, "tape_type", "Tape Type", 0.0f, 1.0f, 1.0f},
        {102, "dropouts", "Dropouts Amount", 0.0f, 1.0f, 0.2f},
        {106, "auto_fader_4", "Channel 4 Auto Fade On", 0.0f, 1.0f, 0.0f},
    };

    // Indexed directly with no bounds check, so every index in the cases must be below
    // numParameters.
    const auto list = makeDefaultList();

    for (const auto& c : cases)
    {
        // An entry inserted or moved earlier in createParameterList shifts every index after it
        // and fails these cases.
        const auto& parameter = *list[(size_t) c.index].parameter;
        EXPECT_EQ (parameter.getParameterID(), c.id) << c.index;
        // A length of 100 is asked for so that the full name comes back uncut.
        EXPECT_EQ (parameter.getName (100), c.name) << c.index;
        EXPECT_EQ (parameter.range.start, c.start) << c.id;
        EXPECT_EQ (parameter.range.end, c.end) << c.id;
        // A skew of 1 means the normalised value maps linearly onto the range, so tape speed's
        // uneven text (0.25 shows 75%) comes from its text rule, not from the range.
        EXPECT_EQ (parameter.range.skew, 1.0f) << c.id;
        // The default is held normalised; converting it back gives the real value, for example
        // tape_length's 10 within its range of 0.1 to 900.
        EXPECT_EQ (parameter.convertFrom0to1 (parameter.getDefaultValue()), c.defaultValue) << c.id;
    }
}

// Switches report 2 steps and are boolean. Choices report their number of choices and are discrete
// but not boolean, and that includes tape_type with only 2. Continuous parameters report the
// processor's default step count.
TEST (ParameterSet, StepsOfSwitchesChoicesAndContinuousParameters)
{
    struct Case
    {
        const char* id;
        int steps;
        bool discrete, boolean;
    };

    const Case cases[] = {
        {"synchro_start", 2, true, true},
        {"return_to_zero", 2, true, true},
        {"mute_1", 2, true, true},
        {"auto_fader_2", 2, true, true},
        {"rec_input_1", 4, true, false},
        {"rec_input_mode_1", 3, true, false},
        {"output_bus_1", 7, true, false},
        {"output_mode_1", 4, true, false},
        {"delay_time_synced", 10, true, false},
        {"bars", 3, true, false},
        {"tape_type", 2, true, false},
        {"tape_speed", juce::AudioProcessor::getDefaultNumParameterSteps(), false, false},
        {"locator_pos_2", juce::AudioProcessor::getDefaultNumParameterSteps(), false, false},
    };

    // The lookup is asserted non-null first, so a missing ID fails its case instead of crashing
    // the test.
    const auto list = makeDefaultList();

    for (const auto& c : cases)
    {
        const auto* parameter = findParameter (list, c.id);
        ASSERT_NE (parameter, nullptr) << c.id;
        EXPECT_EQ (parameter->getNumSteps(), c.steps) << c.id;
        EXPECT_EQ (parameter->isDiscrete(), c.discrete) << c.id;
        EXPECT_EQ (parameter->isBoolean(), c.boolean) << c.id;
    }
}

// Defaults supplies the defaults of the input and routing parameters. recordInputs and
// recordInputModes pass through as they are (rec_input_1 defaults to 4, rec_input_mode_3 to 0).
// The pair {2, 2} gives output 1 a default bus of 3 and mode of 2, and {0, 0} gives output 7 bus 1
// and mode 0. Output 2, left alone, keeps bus 2 and mode 1.
TEST (ParameterSet, RoutingAndInputDefaultsComeFromDefaults)
{
    ParameterSet::Defaults defaults;
    defaults.recordInputs = {4, 3, 2, 1};
    defaults.recordInputModes = {2, 1, 0, 2};
    defaults.outputAssignments[0] = {2, 2};
    defaults.outputAssignments[6] = {0, 0};

    const auto list = ParameterSet::createParameterList (defaults);
    // Converts the normalised default back to the real value; the lookup is dereferenced
    // unchecked, so each ID passed here must be in the list.
    const auto defaultOf = [&] (const char* id)
    {
        const auto* parameter = findParameter (list, id);
        return parameter->convertFrom0to1 (parameter->getDefaultValue());
    };

    EXPECT_EQ (defaultOf ("rec_input_1"), 4.0f);
    EXPECT_EQ (defaultOf ("rec_input_4"), 1.0f);
    EXPECT_EQ (defaultOf ("rec_input_mode_1"), 2.0f);
    EXPECT_EQ (defaultOf ("rec_input_mode_3"), 0.0f);
    EXPECT_EQ (defaultOf ("output_bus_1"), 3.0f);
    EXPECT_EQ (defaultOf ("output_mode_1"), 2.0f);
    EXPECT_EQ (defaultOf ("output_bus_2"), 2.0f);
    EXPECT_EQ (defaultOf ("output_mode_2"), 1.0f);
    EXPECT_EQ (defaultOf ("output_bus_7"), 1.0f);
    EXPECT_EQ (defaultOf ("output_mode_7"), 0.0f);
}

// Goes through each parameter rather than the text functions, so it checks that each parameter
// applies the right rule to real values.
TEST (ParameterSet, HostTextsThroughTheParameters)
{
    const auto list = makeDefaultList();
    const auto minusInfinity = ParameterText::minusInfinityDbText();

    struct ShowCase
    {
        const char* id;
        float value; // real value
        juce::String text;
    };

    const ShowCase shown[] = {
        {"level_1", 0.707945f, "0.00 dB"},
        {"level_1", 1.0f, "+6.00 dB"},
        {"level_1", 0.0f, minusInfinity},
        {"master_level", 0.707945f, "0.00 dB"},
        {"delay_amount_1", 1.0f, "+6.00 dB"},
        {"delay_amount_1", 0.0f, minusInfinity},
        {"reverb_level", 0.7943282f, "0.00 dB"},
        {"tape_speed", 0.25f, "75%"},
        {"tape_length", 65.5f, "1:05.50"},
        {"tape_length", 119.996f, "2:00.00"},
        {"locator_pos_1", 9.997f, "0:10.00"},
        {"delay_time", 0.05f, "50.0ms"},
        {"high_eq_1", 3.456f, "+3.46dB"},
        {"pan_1", -0.5f, "-50%"},
        {"bars", 0.0f, "4"},
        {"rec_input_mode_1", 0.0f, "Stereo"},
        {"output_mode_1", 0.0f, "None"},
        {"return_to_zero", 1.0f, "1"},
        {"locator_state_2", 0.0f, "0"},
    };

    for (const auto& c : shown)
    {
        const auto* parameter = findParameter (list, c.id);
        // The real value is normalised first, because getText takes the host's 0 to 1 value.
        EXPECT_EQ (parameter->getText (parameter->convertTo0to1 (c.value), 0), c.text) << c.id << " at " << c.value;
    }

    struct ReadCase
    {
        const char* id;
        juce::String text;
        float value; // real value after the parameter limits it
        float tolerance;
    };

    // Reading goes from text to normalised to real, so text beyond the range comes back limited.
    // For example, 250% tape speed reads as 1.0 here, though textToTapeSpeed alone gives about
    // 1.11. Likewise +12 dB of level reads as 1.0, and Output 9 reads as 7, the top of
    // output_bus_3's range.
    const ReadCase read[] = {
        {"level_1", "+6.00 dB", 1.0f, 2.0e-6f},
        {"level_1", minusInfinity, 0.0f, 0.0f},
        {"level_1", "+12 dB", 1.0f, 0.0f},
        {"tape_speed", "150%", 0.853553f, 1.0e-5f},
        {"tape_speed", "250%", 1.0f, 0.0f},
        {"tape_length", "1:30", 90.0f, 1.0e-3f},
        {"tape_length", "2", 120.0f, 1.0e-3f},
        {"bars", "3", 0.0f, 0.0f},
        {"wobble", "50", 0.05f, 1.0e-6f},
        {"output_bus_3", "Output 9", 7.0f, 0.0f},
    };

    for (const auto& c : read)
    {
        const auto* parameter = findParameter (list, c.id);
        EXPECT_NEAR (parameter->convertFrom0to1 (parameter->getValueForText (c.text)), c.value, c.tolerance)
            << c.id << " reading " << c.text;
    }
}

TEST (ParameterSet, ShownTextsReadBackToTheSameText)
{
    // What the host shows, typed back in, must show the same again.
    for (const auto& entry : makeDefaultList())
    {
        const juce::RangedAudioParameter& parameter = *entry.parameter;

        // 21 normalised values per parameter (0, 0.05, ..., 1). Only the texts are compared, so a
        // read-back value that differs slightly but shows the same text still passes.
        for (int step = 0; step <= 20; ++step)
        {
            const auto normalised = (float) step / 20.0f;
            const auto shown = parameter.getText (normalised, 0);
            EXPECT_EQ (parameter.getText (parameter.getValueForText (shown), 0), shown)
                << parameter.getParameterID() << " at " << normalised;
        }
    }
}

// Attaches the default list through ParameterHostProcessor, then checks the host order, the split
// the processor recorded and the fresh state tree.
TEST (ParameterSet, AttachedInListOrderAFreshStateHoldsOnlyTreeParameters)
{
    auto list = makeDefaultList();

    // IDs are copied before the list is moved into the processor, which releases every entry's
    // pointer.
    std::vector<juce::String> expectedOrder;
    for (const auto& entry : list)
        expectedOrder.push_back (entry.parameter->getParameterID());

    ParameterHostProcessor processor (std::move (list));

    const auto& parameters = processor.getParameters();
    ASSERT_EQ (parameters.size(), ParameterSet::numParameters);

    for (int i = 0; i < parameters.size(); ++i)
    {
        // Every host parameter, whether raw or attached through the state, must be a
        // RangedAudioParameter for its ID to be read.
        const auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameters[i]);
        ASSERT_NE (ranged, nullptr);
        EXPECT_EQ (ranged->getParameterID(), expectedOrder[(size_t) i]) << i;
    }

    EXPECT_EQ (processor.rawParameters.size(), rawIDs.size());
    EXPECT_EQ (processor.nonPatchIDs, nonPatchIDs);

    const auto& state = processor.parameters.state;
    EXPECT_TRUE (state.hasType (IDs::Vornakite));
    EXPECT_EQ (state[IDs::stateFormatVersion], juce::var (2));
    EXPECT_EQ (state[IDs::tapeLengthMode], juce::var (1));
    EXPECT_EQ (state[IDs::PatchLocationType], juce::var (0));
    EXPECT_EQ (state[IDs::Name].toString(), "");

    // Counts PARAM children of the state. None may carry a raw ID, and there must be 107 - 10 = 97
    // of them, one per tree or non-patch parameter.
    int paramEntries = 0;
    for (const auto& child : state)
    {
        if (child.hasType (IDs::PARAM))
        {
            ++paramEntries;
            EXPECT_EQ (rawIDs.count (child[IDs::id].toString()), 0u) << child[IDs::id].toString();
        }
    }

    EXPECT_EQ (paramEntries, ParameterSet::numParameters - (int) rawIDs.size());

    const auto tracks = state.getChildWithName (IDs::Tracks);
    ASSERT_EQ (tracks.getNumChildren(), 4);

    // Each of the four tracks is numbered from 1 and holds a Sample node with 10 properties, an
    // empty location and the checked defaults.
    for (int i = 0; i < 4; ++i)
    {
        const auto track = tracks.getChild (i);
        EXPECT_TRUE (track.hasType (IDs::Track));
        EXPECT_EQ (track[IDs::number], juce::var (i + 1));

        const auto sample = track.getChildWithName (IDs::Sample);
        ASSERT_TRUE (sample.isValid());
        EXPECT_EQ (sample.getNumProperties(), 10);
        EXPECT_EQ (sample[IDs::location].toString(), "");
        EXPECT_EQ (sample[IDs::fadeInCurve], juce::var (0.5));
        EXPECT_EQ (sample[IDs::pitch], juce::var (1.0));
        EXPECT_FALSE ((bool) sample[IDs::reversed]);
    }

    EXPECT_EQ (state.getChildWithName (IDs::Artwork)[IDs::location].toString(), "preset://1");
}
