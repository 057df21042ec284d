// The state as the host sees it: the schema, saving and loading, format
// versions and migration, values brought into range, the tree's
// notifications and the program name.

#include "StateTestSupport.h"

#include <thread>

using namespace state_test;

namespace
{
    using ProcessorState = StateFixture;
} // namespace

//==============================================================================
TEST_F (ProcessorState, FreshStateHoldsTheWholeSchema)
{
    // Saves from a fresh processor that was never settled, so the output is the schema as it is
    // first built.
    VornakiteAudioProcessor processor;
    const auto xml = unwrap (save (processor));
    ASSERT_NE (xml, nullptr);
    ASSERT_TRUE (xml->hasTagName ("Vornakite"));

    // Root properties in the order they are made.
    const juce::StringArray rootNames{"Name", "PatchLocationType", "PatchLocationBase", "PatchLocationPath", "stateFormatVersion", "tapeLengthMode"};
    const juce::StringArray rootValues{"", "0", "", "", "2", "1"};
    // The exact attribute count means any added or missing root property fails the test, not only
    // a wrong value.
    ASSERT_EQ (xml->getNumAttributes(), rootNames.size());

    for (int i = 0; i < rootNames.size(); ++i)
    {
        // getAttributeName(i) checks position as well as name, so the order in which the
        // properties are created is part of the format.
        EXPECT_EQ (xml->getAttributeName (i), rootNames[i]);
        EXPECT_EQ (xml->getAttributeValue (i), rootValues[i]) << rootNames[i];
    }

    // One entry per tree parameter (107 less the ten raw ones), then Tracks, then Artwork.
    int params = 0;
    for (auto* child : xml->getChildIterator())
        if (child->hasTagName ("PARAM"))
            ++params;

    EXPECT_EQ (params, 97);
    // All PARAM children come first, so Tracks sits at index 97 and Artwork at 98, making 99
    // children in all.
    EXPECT_EQ (xml->getChildElement (97)->getTagName(), "Tracks");
    EXPECT_EQ (xml->getChildElement (98)->getTagName(), "Artwork");
    EXPECT_EQ (xml->getNumChildElements(), 99);
    EXPECT_EQ (xml->getChildElement (98)->getStringAttribute ("location"), "preset://1");

    // Values are stored in the parameter's own units, as tape_length at 10 and output_bus_7 at 7
    // show, and are compared within 1e-6.
    for (const auto& [id, value] : {std::pair{"tape_speed", 0.5}, {"level_1", 0.707945}, {"tape_length", 10.0}, {"output_bus_7", 7.0}, {"output_mode_1", 1.0}, {"auto_fader_4", 0.0}})
    {
        auto* param = findParam (*xml, id);
        ASSERT_NE (param, nullptr) << id;
        EXPECT_NEAR (param->getDoubleAttribute ("value"), value, 1.0e-6) << id;
    }

    // These parameters are never written as PARAM entries, so each lookup has to come back empty.
    for (const auto* raw : {"return_to_zero", "fast_forward", "rewind", "locator_state_1", "rec_enabled_4"})
        EXPECT_EQ (findParam (*xml, raw), nullptr) << raw;

    auto* tracks = xml->getChildByName ("Tracks");
    ASSERT_EQ (tracks->getNumChildElements(), 4);

    // Every Sample is compared as text, attribute by attribute and in order. This is why pitch has
    // to read "1.0" while the other numbers read "0".
    const juce::StringArray sampleNames{"location", "start", "end", "offset", "fadeIn", "fadeOut", "fadeInCurve", "fadeOutCurve", "reversed", "pitch"};
    const juce::StringArray sampleValues{"", "0", "0", "0", "0", "0", "0.5", "0.5", "0", "1.0"};

    for (int t = 0; t < 4; ++t)
    {
        auto* track = tracks->getChildElement (t);
        EXPECT_TRUE (track->hasTagName ("Track"));
        // Tracks are numbered 1 to 4 in document order.
        EXPECT_EQ (track->getIntAttribute ("number"), t + 1);

        auto* sample = track->getChildByName ("Sample");
        ASSERT_NE (sample, nullptr);
        ASSERT_EQ (sample->getNumAttributes(), sampleNames.size());

        for (int i = 0; i < sampleNames.size(); ++i)
        {
            EXPECT_EQ (sample->getAttributeName (i), sampleNames[i]);
            EXPECT_EQ (sample->getAttributeValue (i), sampleValues[i]) << sampleNames[i];
        }
    }
}

TEST_F (ProcessorState, SaveLoadSaveGivesTheSameBytes)
{
    VornakiteAudioProcessor first;
    settle (first);
    // Changes a parameter, a routing value and the artwork, so the round trip carries more than
    // the defaults.
    setValue (first, "wow", 0.2f);
    setValue (first, "output_bus_2", 5.0f);
    first.getParameterTree().state.getChildWithName (IDs::Artwork).setProperty (IDs::location, "preset://3", nullptr);
    const auto fresh = save (first);

    VornakiteAudioProcessor second;
    settle (second);
    // second is settled, so the load applies at once and nothing stays pending.
    load (second, fresh);
    ASSERT_FALSE (second.hasPendingState());
    EXPECT_FLOAT_EQ (valueOf (second, "wow"), 0.2f);
    const auto saved = save (second);

    // Loading writes back the clip times the tracks hold (as numbers, with
    // their source loop), which is all it adds to the fresh schema.
    auto expected = unwrap (fresh);
    // The expected text is fresh with all seven time attributes of each Sample set to "0.0".
    // setAttribute overwrites start, end, offset, fadeIn and fadeOut, and adds the two source loop
    // attributes.
    for (auto* track : expected->getChildByName ("Tracks")->getChildIterator())
        for (const auto* time : {"start", "end", "offset", "fadeIn", "fadeOut", "sourceLoopStart", "sourceLoopEnd"})
            track->getChildByName ("Sample")->setAttribute (time, "0.0");
    EXPECT_EQ (unwrap (saved)->toString(), expected->toString());

    // From then on a state goes round unchanged, byte for byte.
    VornakiteAudioProcessor third;
    settle (third);
    load (third, saved);
    // Once a state has been through one load, saving it again yields the same bytes. This holds
    // for a new processor and also for first, which produced the original.
    EXPECT_EQ (save (third), saved);

    load (first, saved);
    EXPECT_EQ (save (first), saved);
}

TEST_F (ProcessorState, SavedStateHoldsParameterChangesNotYetWrittenToTheTree)
{
    VornakiteAudioProcessor processor;
    // The processor is not settled, so the save has to read the parameter value itself rather than
    // trust the tree alone.
    setValue (processor, "drift", 0.125f);

    auto xml = unwrap (save (processor));
    EXPECT_FLOAT_EQ ((float) findParam (*xml, "drift")->getDoubleAttribute ("value"), 0.125f);

    // A host thread gets the same, without touching the live tree.
    setValue (processor, "drift", 0.375f);
    juce::MemoryBlock fromHostThread;
    // getStateInformation on another thread also reports the latest value, 0.375.
    std::thread ([&]
                 { processor.getStateInformation (fromHostThread); })
        .join();
    xml = unwrap (fromHostThread);
    EXPECT_FLOAT_EQ ((float) findParam (*xml, "drift")->getDoubleAttribute ("value"), 0.375f);
}

//==============================================================================
TEST_F (ProcessorState, FormatVersionTable)
{
    struct Case
    {
        const char* version; // nullptr: no attribute
        int expectedStatus;
    };

    // A missing version, 1 and 2 load. 0, -1 and text that is not a number are invalid. 3 and 17
    // count as a newer format.
    const Case cases[] = {{nullptr, LoadResult::loaded}, {"1", LoadResult::loaded}, {"2", LoadResult::loaded}, {"0", LoadResult::invalid}, {"-1", LoadResult::invalid}, {"abc", LoadResult::invalid}, {"3", LoadResult::newerFormat}, {"17", LoadResult::newerFormat}};

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.version == nullptr ? "none" : c.version);

        auto doc = savedDocument ("tape_speed", 0.9f);

        if (c.version == nullptr)
            doc->removeAttribute ("stateFormatVersion");
        else
            doc->setAttribute ("stateFormatVersion", c.version);

        const auto blob = wrap (*doc);

        VornakiteAudioProcessor processor;
        settle (processor);
        CountingListener listener;
        processor.addUIListener (&listener);
        // The save taken before the load is the baseline that an invalid blob must leave unchanged
        // byte for byte.
        const auto before = save (processor);

        load (processor, blob);
        const auto after = save (processor);

        switch (c.expectedStatus)
        {
            case LoadResult::loaded:
                EXPECT_FLOAT_EQ (valueOf (processor, "tape_speed"), 0.9f);
                // A loaded state is always saved back at version 2, even when it arrived with no
                // version or with version 1.
                EXPECT_EQ (unwrap (after)->getIntAttribute ("stateFormatVersion"), 2);
                EXPECT_EQ (listener.unsupported, 0);
                break;

            case LoadResult::invalid:
                EXPECT_FLOAT_EQ (valueOf (processor, "tape_speed"), 0.5f);
                EXPECT_EQ (after, before);
                EXPECT_EQ (listener.unsupported, 0);
                break;

            default:
                EXPECT_FLOAT_EQ (valueOf (processor, "tape_speed"), 0.5f);
                // A newer-format state is not applied. It is handed back unchanged on this save
                // and on the next, while the live values stay at their defaults.
                EXPECT_EQ (after, blob); // byte for byte, on every save
                EXPECT_EQ (save (processor), blob);
                // The reported version is the attribute read as an integer, for example 17 from
                // "17".
                EXPECT_EQ (processor.getUnsupportedStateVersion(), juce::String (c.version).getIntValue());
                EXPECT_TRUE (processor.isStateUnsupported());
                EXPECT_EQ (listener.unsupported, 1);
                break;
        }

        processor.removeUIListener (&listener);
    }
}

TEST_F (ProcessorState, NewerStateHeldUntilALoadableOneArrives)
{
    VornakiteAudioProcessor processor;
    settle (processor);
    CountingListener listener;
    processor.addUIListener (&listener);

    auto newer = savedDocument ("tape_speed", 0.9f);
    newer->setAttribute ("stateFormatVersion", 17);
    load (processor, wrap (*newer));

    // Invalid data neither replaces nor clears the held-back state.
    load (processor, wrapText ("<Other/>"));
    EXPECT_EQ (processor.getUnsupportedStateVersion(), 17);

    load (processor, wrap (*savedDocument ("tape_speed", 0.7f)));
    // A loadable state replaces the held one, which clears both the version and the unsupported
    // flag.
    EXPECT_EQ (processor.getUnsupportedStateVersion(), 0);
    EXPECT_FALSE (processor.isStateUnsupported());
    EXPECT_FLOAT_EQ (valueOf (processor, "tape_speed"), 0.7f);
    EXPECT_EQ (unwrap (save (processor))->getIntAttribute ("stateFormatVersion"), 2);
    // An invalid load sends no notification, as the version table shows. So the second
    // notification comes from clearing, after the one for the newer state.
    EXPECT_EQ (listener.unsupported, 2);

    processor.removeUIListener (&listener);
}

TEST_F (ProcessorState, VersionOneHostStateGetsRoutingAutoFadersAndLoopTape)
{
    // A version-1 state: no version, no tape-length mode, some routing given.
    const auto text = R"(<Vornakite Name="Old">
      <PARAM id="tape_speed" value="0.75"/>
      <PARAM id="output_bus_2" value="5"/>
      <PARAM id="output_mode_4" value="3"/>
      <PARAM id="auto_fader_2" value="1"/>
    </Vornakite>)";

    VornakiteAudioProcessor processor;
    settle (processor);
    // The live output_bus_6 is moved away from its default first, to show that the migration
    // overwrites it.
    setValue (processor, "output_bus_6", 2.0f);
    load (processor, wrapText (text));

    EXPECT_FLOAT_EQ (valueOf (processor, "tape_speed"), 0.75f);
    EXPECT_FLOAT_EQ (valueOf (processor, "output_bus_2"), 5.0f);
    EXPECT_FLOAT_EQ (valueOf (processor, "output_mode_4"), 3.0f);
    EXPECT_FLOAT_EQ (valueOf (processor, "output_bus_6"), 6.0f); // migrated default replaces the live value
    EXPECT_FLOAT_EQ (valueOf (processor, "output_mode_1"), 1.0f);
    EXPECT_FLOAT_EQ (valueOf (processor, "auto_fader_2"), 1.0f);
    EXPECT_FLOAT_EQ (valueOf (processor, "auto_fader_3"), 0.0f);

    const auto& root = processor.getParameterTree().state;
    // A version-1 state gets tape-length mode 0, which is not the linear mode, and is then
    // recorded at version 2.
    EXPECT_EQ ((int) root[IDs::tapeLengthMode], 0);
    EXPECT_FALSE (processor.isLinearTapeMode());
    EXPECT_EQ ((int) root[IDs::stateFormatVersion], 2);
    EXPECT_EQ (root[IDs::Name].toString(), "Old");

    // The loaded tree had no tracks or artwork: the live ones stay.
    EXPECT_TRUE (processor.getSampleTree (4).isValid());
    // The artwork keeps the default location from the fresh schema, because the loaded tree had
    // none.
    EXPECT_EQ (root.getChildWithName (IDs::Artwork)[IDs::location].toString(), "preset://1");
}

TEST_F (ProcessorState, OutOfRangeAndUnreadableValuesAreBroughtIntoRange)
{
    VornakiteAudioProcessor processor;
    settle (processor);
    load (processor, wrapText (R"(<Vornakite stateFormatVersion="2">
      <PARAM id="tape_speed" value="7"/>
      <PARAM id="tape_length" value="-3"/>
      <PARAM id="wow" value="1e999"/>
      <PARAM id="drift" value="abc"/>
      <PARAM id="unknown_parameter" value="3"/>
    </Vornakite>)"));

    // Out-of-range values are clamped to the ends of each parameter's range: 7 becomes 1 for
    // tape_speed, and -3 becomes 0.1 for tape_length.
    EXPECT_FLOAT_EQ (valueOf (processor, "tape_speed"), 1.0f);
    EXPECT_FLOAT_EQ (valueOf (processor, "tape_length"), 0.1f);
    EXPECT_FLOAT_EQ (valueOf (processor, "wow"), 0.5f);   // not a finite number: the default
    EXPECT_FLOAT_EQ (valueOf (processor, "drift"), 0.0f); // text without a number reads as 0
}

TEST_F (ProcessorState, TreeChangesNotifyTheListeners)
{
    VornakiteAudioProcessor processor;
    settle (processor);
    CountingListener listener;
    processor.addUIListener (&listener);
    processor.addPatchLoadingListener (&listener);
    auto root = processor.getParameterTree().state;

    root.getChildWithName (IDs::Artwork).setProperty (IDs::location, "preset://2", nullptr);
    // A single change to the artwork location sends exactly one artwork notification.
    EXPECT_EQ (listener.artwork, 1);

    // With the artwork removed, a loaded state that has no artwork brings back the default artwork
    // child and notifies again.
    root.removeChild (root.getChildWithName (IDs::Artwork), nullptr);
    load (processor, wrapText (R"(<Vornakite stateFormatVersion="2"/>)"));
    ASSERT_TRUE (runUntil ([&]
                           { return !processor.hasPendingState(); }));
    EXPECT_EQ (root.getChildWithName (IDs::Artwork)[IDs::location].toString(), "preset://1");
    EXPECT_EQ (listener.artwork, 2);

    const auto patchBefore = listener.patch;
    root.setProperty (IDs::Name, "Other", nullptr);
    root.setProperty (IDs::PatchLocationPath, "A/B", nullptr);
    // Each of the two root property changes notifies the patch listener once.
    EXPECT_EQ (listener.patch, patchBefore + 2);

    // "tapeLengthMode" 0 from the loaded tree, then 1 again.
    ASSERT_EQ ((int) root[IDs::tapeLengthMode], 0);
    const auto modeBefore = listener.tapeLengthMode;
    // Going back to mode 1 sends one notification and turns linear mode on.
    processor.setTapeLengthMode (1, false);
    EXPECT_EQ (listener.tapeLengthMode, modeBefore + 1);
    EXPECT_TRUE (processor.isLinearTapeMode());

    processor.removeUIListener (&listener);
    processor.removePatchLoadingListener (&listener);
}

TEST_F (ProcessorState, ProgramIsNamedAfterThePatchOrUntitled)
{
    VornakiteAudioProcessor processor;
    settle (processor);
    // An empty Name gives "Untitled".
    EXPECT_EQ (processor.getProgramName (0), "Untitled");

    auto doc = savedDocument ("wow", 0.3f);
    doc->setAttribute ("Name", "Brindle Hollow");
    // Loaded on a host thread, the name takes effect as soon as the call returns, while the rest
    // of the state is still waiting.
    std::thread ([&]
                 { load (processor, wrap (*doc)); })
        .join();
    EXPECT_EQ (processor.getProgramName (0), "Brindle Hollow");

    ASSERT_TRUE (runUntil ([&]
                           { return !processor.hasPendingState(); }));
    EXPECT_EQ (processor.getProgramName (0), "Brindle Hollow");

    doc->removeAttribute ("Name");
    // A state without a Name brings the program name back to "Untitled".
    load (processor, wrap (*doc));
    EXPECT_EQ (processor.getProgramName (0), "Untitled");
}
