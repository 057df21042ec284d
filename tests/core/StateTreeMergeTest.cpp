/*
 * Tests how a loaded tree is merged into the live one and how old states are migrated.
 * StateTreeMerge pairs nodes by a merge key, updates paired nodes, keeps unpaired live ones and
 * appends new ones. MIDI mappings are replaced as one block. StateMigration drops or adds routing
 * parameters by state kind and rebases cassette paths.
 */
#include "core/StateTreeMerge.h"
#include "common/Identifiers.h"
#include "core/StateMigration.h"

#include <gtest/gtest.h>

namespace
{
    // Gives an invalid tree when the text doesn't parse, so a bad literal fails the comparison
    // instead of crashing.
    juce::ValueTree fromText (const char* text)
    {
        auto xml = juce::parseXML (juce::String (text));
        return xml == nullptr ? juce::ValueTree() : juce::ValueTree::fromXml (*xml);
    }

    // Single-line output without a header lets two trees compare as plain strings, whatever the
    // source literals' layout.
    juce::String textOf (const juce::ValueTree& tree)
    {
        return tree.toXmlString (juce::XmlElement::TextFormat().singleLine().withoutHeader());
    }
} // namespace

TEST (StateTreeMerge, MergeKeys)
{
    struct Case
    {
        const char* node;
        const char* key;
    };
    // A PARAM or Artwork id gives "id:<id>", and only Track uses number, as "Track:<n>". Anything
    // else, even a numbered Sample or a Map with parameterID, falls back to "type:<tag>", so all
    // Maps share one key.
    const Case cases[] = {
        {R"(<PARAM id="wow" value="1"/>)", "id:wow"},
        {R"(<Track number="3"/>)", "Track:3"},
        {R"(<Track/>)", "type:Track"},
        {R"(<Sample number="2"/>)", "type:Sample"},
        {R"(<Map parameterID="wow"/>)", "type:Map"},
        {R"(<Artwork id="x"/>)", "id:x"},
    };

    for (const auto& c : cases)
        EXPECT_EQ (StateTreeMerge::getMergeKey (fromText (c.node)), c.key) << c.node;
}

TEST (StateTreeMerge, PairsByKeyKeepsUnpairedLiveNodesAndAppendsNewOnes)
{
    auto live = fromText (R"(<Vornakite Name="Live" extra="1">
        <PARAM id="a" value="1"/><PARAM id="b" value="2"/>
        <Tracks><Track number="1"><Sample location="x" pitch="1"/></Track><Track number="2"><Sample location="y"/></Track></Tracks>
        <Artwork location="preset://1"/>
        <MidiMappings><Map parameterID="a"/><Map parameterID="b"/></MidiMappings>
    </Vornakite>)");

    const auto loaded = fromText (R"(<Vornakite Name="Loaded">
        <PARAM id="b" value="5"/><PARAM id="c" value="6"/>
        <Tracks><Track number="2"><Sample location="z"/></Track></Tracks>
        <Unknown thing="1"/>
    </Vornakite>)");

    juce::UndoManager undo;
    StateTreeMerge::merge (live, loaded, &undo);

    // Root properties become the loaded ones exactly, so extra is gone. b takes 5 and Track 2's
    // sample takes location z. Track 1, Artwork and the mappings have no loaded partner and stay.
    // PARAM c and Unknown have no live partner and are appended last, in loaded order.
    EXPECT_EQ (textOf (live), textOf (fromText (R"(<Vornakite Name="Loaded">
        <PARAM id="a" value="1"/><PARAM id="b" value="5"/>
        <Tracks><Track number="1"><Sample location="x" pitch="1"/></Track><Track number="2"><Sample location="z"/></Track></Tracks>
        <Artwork location="preset://1"/>
        <MidiMappings><Map parameterID="a"/><Map parameterID="b"/></MidiMappings>
        <PARAM id="c" value="6"/><Unknown thing="1"/>
    </Vornakite>)")));

    // One undo step takes it all back.
    undo.undo();
    // Name is back and the five original children return, with c and Unknown gone.
    EXPECT_EQ (live[juce::Identifier ("Name")].toString(), "Live");
    EXPECT_EQ (live.getNumChildren(), 5);
}

TEST (StateTreeMerge, LoadedMappingsReplaceTheLiveOnesWhole)
{
    struct Case
    {
        const char* live;
        const char* loaded;
        const char* expected;
    };
    // Because every Map has the key type:Map, pairing them one by one would be ambiguous. The
    // whole MidiMappings node is swapped instead, or kept when the loaded tree has none.
    const Case cases[] = {
        // Every loaded mapping arrives, none of the old ones stays.
        {R"(<R><MidiMappings><Map parameterID="a"/></MidiMappings></R>)",
         R"(<R><MidiMappings><Map parameterID="b"/><Map parameterID="c"/></MidiMappings></R>)",
         R"(<R><MidiMappings><Map parameterID="b"/><Map parameterID="c"/></MidiMappings></R>)"},
        // No mappings in the loaded tree: the live ones stay.
        {R"(<R><MidiMappings><Map parameterID="a"/></MidiMappings></R>)", R"(<R/>)",
         R"(<R><MidiMappings><Map parameterID="a"/></MidiMappings></R>)"},
        // No live mappings: the whole node is appended.
        {R"(<R/>)", R"(<R><MidiMappings><Map parameterID="a"/><Map parameterID="b"/></MidiMappings></R>)",
         R"(<R><MidiMappings><Map parameterID="a"/><Map parameterID="b"/></MidiMappings></R>)"},
    };

    for (const auto& c : cases)
    {
        auto live = fromText (c.live);
        StateTreeMerge::merge (live, fromText (c.loaded), nullptr);
        EXPECT_EQ (textOf (live), textOf (fromText (c.expected))) << c.live << " + " << c.loaded;
    }
}

TEST (StateMigration, PatchesLoseRoutingHostStatesGainIt)
{
    const auto text = R"(<Vornakite><PARAM id="output_bus_3" value="6"/><PARAM id="output_mode_9" value="2"/><PARAM id="auto_fader_1" value="1"/></Vornakite>)";

    auto patch = fromText (text);
    // Kind 1 removes output_bus and output_mode parameters and adds missing auto_fader entries as
    // 0, while auto_fader_1 keeps 1.
    StateMigration::migrate (patch, 1);
    EXPECT_FALSE (patch.getChildWithProperty (IDs::id, "output_bus_3").isValid());
    EXPECT_FALSE (patch.getChildWithProperty (IDs::id, "output_mode_9").isValid());
    EXPECT_EQ ((int) patch.getChildWithProperty (IDs::id, "auto_fader_1")[IDs::value], 1);
    EXPECT_EQ ((int) patch.getChildWithProperty (IDs::id, "auto_fader_4")[IDs::value], 0);

    auto host = fromText (text);
    // Kind 0 keeps given routing values (output_bus_3 stays 6) and fills missing ones, e.g.
    // output_bus_7 gets 7 and output_mode_2 gets 1.
    StateMigration::migrate (host, 0);
    EXPECT_EQ ((int) host.getChildWithProperty (IDs::id, "output_bus_3")[IDs::value], 6);
    EXPECT_EQ ((int) host.getChildWithProperty (IDs::id, "output_bus_7")[IDs::value], 7);
    EXPECT_EQ ((int) host.getChildWithProperty (IDs::id, "output_mode_2")[IDs::value], 1);

    // Each pass is safe to run twice.
    for (auto kind : {0, 1})
    {
        // Migrating a copy a second time must leave it equivalent to the once-migrated tree, for
        // both kinds.
        auto once = fromText (text);
        StateMigration::migrate (once, kind);
        auto twice = once.createCopy();
        StateMigration::migrate (twice, kind);
        EXPECT_TRUE (once.isEquivalentTo (twice)) << kind;
    }
}

TEST (StateMigration, CassetteLocationsAreRebasedOntoTheCassette)
{
    auto tree = fromText (R"(<Vornakite>
        <Tracks>
          <Track number="1"><Sample location="patch:///old/Mine.cassette/Samples/kick.wav"/></Track>
          <Track number="2"><Sample location="file://" fadeIn="2"/></Track>
          <Track number="3"><Sample location="pack://p/Drums/a.wav"/></Track>
        </Tracks>
        <Artwork location="patch:///old/Mine.cassette/cover.png"/>
    </Vornakite>)");

    const juce::String cassette = "/home/me/New.cassette";
    // The artwork's old cassette prefix is replaced by the new cassette path. Sample paths also
    // lose their Samples folder, so kick.wav ends up directly under New.cassette.
    StateMigration::rebaseCassetteArtwork (tree, cassette);
    StateMigration::normaliseSampleNodes (tree, cassette);

    EXPECT_EQ (tree.getChildWithName (IDs::Artwork)[IDs::location].toString(), "patch:///home/me/New.cassette/cover.png");
    EXPECT_EQ (StateMigration::findSampleNode (tree, 1)[IDs::location].toString(), "patch:///home/me/New.cassette/kick.wav");
    EXPECT_EQ (StateMigration::findSampleNode (tree, 2)[IDs::location].toString(), "");
    EXPECT_EQ (StateMigration::findSampleNode (tree, 3)[IDs::location].toString(), "pack://p/Drums/a.wav");

    // Missing fades and curves get their defaults; given ones stay.
    const auto sample = StateMigration::findSampleNode (tree, 2);
    EXPECT_EQ ((int) sample[IDs::fadeIn], 2);
    EXPECT_EQ ((int) sample[IDs::fadeOut], 0);
    EXPECT_DOUBLE_EQ ((double) sample[IDs::fadeOutCurve], 0.5);
    // findSampleNode looks tracks up by number; there is no Track 4, so it gives an invalid tree.
    EXPECT_FALSE (StateMigration::findSampleNode (tree, 4).isValid());

    // A pack's patch (base not a cassette) keeps its artwork.
    auto packTree = fromText (R"(<Vornakite><Artwork location="patch://x/y.png"/></Vornakite>)");
    // The base doesn't end in .cassette, so the artwork location is left unchanged.
    StateMigration::rebaseCassetteArtwork (packTree, "Some Pack");
    EXPECT_EQ (packTree.getChildWithName (IDs::Artwork)[IDs::location].toString(), "patch://x/y.png");
}
