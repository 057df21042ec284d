/*
 * Checks PendingEditLog through a Recorder that listens to a live ValueTree and logs each property
 * change, child addition and child removal together with the watched root. The first test makes
 * several edits, then replays the log onto a different tree and compares the result as single-line
 * XML. The second checks that useGeneration keeps the log for a repeated generation and empties it
 * for a new one.
 */
#include "core/PendingEditLog.h"
#include "common/Identifiers.h"

#include <gtest/gtest.h>

namespace
{
    juce::ValueTree fromText (const char* text)
    {
        auto xml = juce::parseXML (juce::String (text));
        return juce::ValueTree::fromXml (*xml);
    }

    juce::String textOf (const juce::ValueTree& tree)
    {
        // Single line without header, so two trees compare equal regardless of the layout of their
        // source text.
        return tree.toXmlString (juce::XmlElement::TextFormat().singleLine().withoutHeader());
    }

    /** Records every change of a live tree into a log. */
    struct Recorder : juce::ValueTree::Listener
    {
        explicit Recorder (juce::ValueTree rootToWatch)
            : root (rootToWatch)
        {
            root.addListener (this);
        }
        // Removed in the destructor so the tree never calls into a destroyed Recorder.
        ~Recorder() override { root.removeListener (this); }

        void valueTreePropertyChanged (juce::ValueTree& node, const juce::Identifier& p) override { log.recordPropertyChange (root, node, p); }
        void valueTreeChildAdded (juce::ValueTree& parent, juce::ValueTree& child) override { log.recordChildAdded (root, parent, child); }
        void valueTreeChildRemoved (juce::ValueTree& parent, juce::ValueTree& child, int) override { log.recordChildRemoved (root, parent, child); }

        // A ValueTree handle refers to the same shared tree as the one passed in, so edits made
        // through the test's copy reach this listener.
        juce::ValueTree root;
        PendingEditLog log;
    };
} // namespace

TEST (PendingEditLog, EditsLandOnTheMatchingNodesOfTheAppliedState)
{
    const auto start = R"(<R Name="Live">
        <PARAM id="wow" value="0.5"/>
        <Tracks><Track number="2"><Sample pitch="1"/></Track></Tracks>
        <MidiMappings><Map parameterID="wow" number="1"/><Map parameterID="drift" number="2"/></MidiMappings>
    </R>)";

    auto live = fromText (start);
    Recorder recorder (live);

    // Edits while a state waits: a parameter, a clip, a new mapping filled in
    // after it was added, a removed mapping and a removed property.
    live.getChildWithProperty (IDs::id, "wow").setProperty (IDs::value, 0.8, nullptr);
    live.getChildWithName (IDs::Tracks).getChild (0).getChild (0).setProperty (IDs::pitch, 2.0, nullptr);
    auto mappings = live.getChildWithName (IDs::MidiMappings);
    juce::ValueTree added (IDs::Map);
    mappings.appendChild (added, nullptr);
    added.setProperty (IDs::parameterID, "tape_speed", nullptr);
    // Removes index 1, which is still the "drift" mapping because the new one was appended after
    // it.
    mappings.removeChild (1, nullptr);
    live.removeProperty (IDs::Name, nullptr);
    EXPECT_EQ (recorder.log.size(), 5u); // the new mapping's own change comes with it

    // The waiting state, as applied; its "wow" entry and its mapping list differ.
    auto applied = fromText (R"(<R Name="Host">
        <PARAM id="wow" value="0.1"/><PARAM id="drift" value="0.3"/>
        <Tracks><Track number="2"><Sample pitch="1.5" start="3"/></Track></Tracks>
        <MidiMappings><Map parameterID="wow" number="1"/><Map parameterID="drift" number="2"/><Map parameterID="x"/></MidiMappings>
    </R>)");

    recorder.log.replay (applied);

    // Live edits win where they touch: wow becomes 0.8, pitch becomes 2.0 and the root loses Name.
    // The applied state's own additions (drift, start="3", mapping x) stay, drift's mapping is
    // gone and tape_speed lands after x.
    EXPECT_EQ (textOf (applied), textOf (fromText (R"(<R>
        <PARAM id="wow" value="0.8"/><PARAM id="drift" value="0.3"/>
        <Tracks><Track number="2"><Sample pitch="2.0" start="3"/></Track></Tracks>
        <MidiMappings><Map parameterID="wow" number="1"/><Map parameterID="x"/><Map parameterID="tape_speed"/></MidiMappings>
    </R>)")));
}

TEST (PendingEditLog, ANewGenerationDropsEarlierEdits)
{
    auto live = fromText (R"(<R><PARAM id="wow" value="0.5"/></R>)");
    Recorder recorder (live);

    recorder.log.useGeneration (1);
    live.getChild (0).setProperty (IDs::value, 0.9, nullptr);
    EXPECT_EQ (recorder.log.size(), 1u);

    // Repeating the current generation keeps the recorded edit.
    recorder.log.useGeneration (1);
    EXPECT_EQ (recorder.log.size(), 1u);

    recorder.log.useGeneration (2);
    EXPECT_TRUE (recorder.log.isEmpty());
}
