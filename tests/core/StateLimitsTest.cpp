/*
 * Checks that a state at each of the reader's size limits survives a full round trip. Each case
 * builds document text and wraps it by hand. The test then requires StateDocument to accept it and
 * a processor to apply it at once. The state that processor saves must read again and load into a
 * second processor, whose own save must read as well.
 */
#include "StateTestSupport.h"

#include "core/StateDocument.h"

#include <string>

using namespace state_test;

namespace
{
    using StateLimits = StateFixture;

    // Writes the same header value, length plus one and trailing zero byte as wrapText, but copies
    // the std::string's bytes unchanged, so many megabytes of text never pass through
    // juce::String.
    juce::MemoryBlock wrapLimitsDocument (const std::string& text)
    {
        juce::MemoryBlock block;
        juce::MemoryOutputStream out (block, false);
        out.writeInt (0x21324356);
        out.writeInt ((int) text.size() + 1);
        out.write (text.data(), text.size());
        out.writeByte (0);
        return block;
    }

    const std::string limitsRootStart = "<Vornakite stateFormatVersion=\"2\"><PARAM id=\"tape_speed\" value=\"0.3\"/>";
    const std::string limitsRootEnd = "</Vornakite>";

    // Reserves the whole length once, since times runs close to maxElements in the MIDI case.
    std::string limitsRepeated (const std::string& s, int times)
    {
        std::string out;
        out.reserve (s.size() * (size_t) times);

        for (int i = 0; i < times; ++i)
            out += s;

        return out;
    }

    /** Children with distinct ids, so the merge keeps each beside the plug-in's own. */
    std::string limitsDistinctChildren (int count)
    {
        std::string out;

        for (int i = 0; i < count; ++i)
            out += "<X id=\"x" + std::to_string (i) + "\"/>";

        return out;
    }

    // One named way to build a document; make returns its full XML text. In the element cases the
    // fixed part counts too: root and PARAM make 2, so maxElements - 2 children reach maxElements
    // exactly, and MidiMappings is a third.
    struct LimitsCase
    {
        const char* what;
        std::string (*make)();
    };

    // Each is as large as the reader accepts in one way: elements, nesting or bytes.
    const LimitsCase limitsCases[] = {
        {"as many elements as the reader takes, each one new", []
         { return limitsRootStart + limitsDistinctChildren (StateDocument::maxElements - 2) + limitsRootEnd; }},
        {"as many MIDI mappings as the reader takes", []
         { return limitsRootStart + "<MidiMappings>" + limitsRepeated ("<Map parameterID=\"tape_speed\" sourceType=\"cc\" channel=\"1\" number=\"7\"/>", StateDocument::maxElements - 3) + "</MidiMappings>" + limitsRootEnd; }},
        {"nested as deep as the reader takes", []
         { const auto depth = StateDocument::maxNestingDepth - 1;
           // The D elements stack one level each below the root, so the root plus maxNestingDepth
           // - 1 Ds make maxNestingDepth levels.
           return limitsRootStart + limitsRepeated ("<D>", depth) + limitsRepeated ("</D>", depth) + limitsRootEnd; }},
        {"text that grows fourfold as it is written back", []
         { return limitsRootStart + "<Blob id=\"b\" data=\"" + std::string (17 * 1024 * 1024, '>') + "\"/>" + limitsRootEnd; }},
        {"a root attribute that grows sixfold as it is written back", []
         { return "<Vornakite stateFormatVersion=\"2\" note='" + std::string (11 * 1024 * 1024, '"') + "'><PARAM id=\"tape_speed\" value=\"0.3\"/>" + limitsRootEnd; }},
    };
} // namespace

TEST_F (StateLimits, TheLargestStatesTheReaderAcceptsSaveIntoStatesItReadsAgain)
{
    for (const auto& c : limitsCases)
    {
        SCOPED_TRACE (c.what);
        VornakiteAudioProcessor processor;
        settle (processor);
        VornakiteAudioProcessor second;
        settle (second);
        // For the escaping cases the saved text outgrows the input: 17 MiB of '>' is written back
        // as '&gt;', about 68 MiB, and 11 MiB of '"' as '&quot;', about 66 MiB.
        const auto blob = wrapLimitsDocument (c.make());

        // Accepted: the reader takes it whole, and so does the plug-in.
        ASSERT_NE (StateDocument::fromBinary (blob.getData(), (int) blob.getSize()), nullptr);
        // Moving tape_speed to 0.9 first means reading 0.3 afterwards proves the document's own
        // value was applied, with nothing left pending.
        setValue (processor, "tape_speed", 0.9f);
        processor.setStateInformation (blob.getData(), (int) blob.getSize());
        ASSERT_FALSE (processor.hasPendingState());
        EXPECT_FLOAT_EQ (valueOf (processor, "tape_speed"), 0.3f);

        // Saved: what the host gets back reads again, here and in another instance.
        const auto saved = save (processor);
        ASSERT_NE (StateDocument::fromBinary (saved.getData(), (int) saved.getSize()), nullptr);

        // A fresh instance shows the saved blob stands on its own, not on state left in the first
        // processor.
        setValue (second, "tape_speed", 0.9f);
        second.setStateInformation (saved.getData(), (int) saved.getSize());
        ASSERT_FALSE (second.hasPendingState());
        EXPECT_FLOAT_EQ (valueOf (second, "tape_speed"), 0.3f);

        const auto savedAgain = save (second);
        EXPECT_NE (StateDocument::fromBinary (savedAgain.getData(), (int) savedAgain.getSize()), nullptr);
    }
}
