#include "StateTestSupport.h"

#include "core/StateDocument.h"

#include <thread>

using namespace state_test;

namespace
{
    using ProcessorStateFuzz = StateFixture;

    juce::String liveText (VornakiteAudioProcessor& p)
    {
        return p.getParameterTree().copyState().toXmlString();
    }

    /** What the processor must make of a blob: only data that unwraps to a
        "Vornakite" document with a usable version may change the state. */
    int expectedStatus (const juce::MemoryBlock& blob)
    {
        const auto xml = StateDocument::fromBinary (blob.getData(), (int) blob.getSize());
        return VornakiteAudioProcessor::checkStateFormatVersion (xml.get(), IDs::Vornakite).status;
    }

    juce::MemoryBlock mutate (const juce::MemoryBlock& original, juce::Random& random)
    {
        juce::MemoryBlock blob (original);
        auto* bytes = static_cast<juce::uint8*> (blob.getData());

        switch (random.nextInt (6))
        {
            case 0: // flip a few bytes anywhere, the header included
                for (int i = 0, n = 1 + random.nextInt (8); i < n; ++i)
                    bytes[random.nextInt ((int) blob.getSize())] = (juce::uint8) random.nextInt (256);
                break;

            case 1: // truncate
                blob.setSize ((size_t) random.nextInt ((int) blob.getSize()));
                break;

            case 2: // a declared length that lies
                if (blob.getSize() >= 8)
                {
                    const auto length = (juce::uint32) random.nextInt();
                    std::memcpy (bytes + 4, &length, 4);
                }
                break;

            case 3: // pure noise behind a valid header
            {
                juce::MemoryBlock noise ((size_t) (8 + random.nextInt (4096)));
                random.fillBitsRandomly (noise.getData(), noise.getSize());
                std::memcpy (noise.getData(), original.getData(), 4);
                blob = noise;
                break;
            }

            case 4: // pure noise
            {
                juce::MemoryBlock noise ((size_t) random.nextInt (2048));
                random.fillBitsRandomly (noise.getData(), noise.getSize());
                blob = noise;
                break;
            }

            default: // cut a slice out of the text
            {
                const auto from = 8 + random.nextInt (juce::jmax (1, (int) blob.getSize() - 8));
                const auto length = random.nextInt (64);
                blob.removeSection ((size_t) juce::jmin (from, (int) blob.getSize()), (size_t) length);
                break;
            }
        }

        return blob;
    }
} // namespace

TEST_F (ProcessorStateFuzz, DamagedRandomAndHugeBlobsNeverHurtTheState)
{
    VornakiteAudioProcessor processor;
    settle (processor);
    setValue (processor, "tape_speed", 0.9f);
    const auto good = save (processor);

    juce::Random random (0x5eed);
    int invalid = 0;

    for (int i = 0; i < 3000; ++i)
    {
        const auto blob = mutate (good, random);
        const auto status = expectedStatus (blob);
        const auto before = liveText (processor);

        processor.setStateInformation (blob.getData(), (int) blob.getSize());
        ASSERT_FALSE (processor.hasPendingState());

        if (status == LoadResult::invalid)
        {
            ++invalid;
            ASSERT_EQ (liveText (processor), before) << "blob " << i;
        }

        juce::MemoryBlock saved;
        processor.getStateInformation (saved);
        ASSERT_GT (saved.getSize(), 8u);

        // A loadable mutation moved the state: start the next one from the good state again.
        if (status != LoadResult::invalid)
            load (processor, good);
    }

    EXPECT_GT (invalid, 1000);
    EXPECT_FLOAT_EQ (valueOf (processor, "tape_speed"), 0.9f);
}

TEST_F (ProcessorStateFuzz, OversizedAndDeeplyNestedDocumentsAreRefused)
{
    VornakiteAudioProcessor processor;
    settle (processor);
    const auto before = liveText (processor);

    const auto nested = "<Vornakite stateFormatVersion=\"2\">" + juce::String::repeatedString ("<a>", 200000);

    juce::String entities (R"(<!DOCTYPE Vornakite [<!ENTITY a "aaaaaaaaaa"><!ENTITY b "&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;">]>)"
                           R"(<Vornakite stateFormatVersion="2" Name="&b;"/>)");

    juce::MemoryBlock huge ((size_t) StateDocument::maxDataSize + 16);
    std::memcpy (huge.getData(), wrapText ("<Vornakite/>").getData(), 8);

    for (const auto& blob : {wrapText (nested), wrapText (entities), huge})
    {
        processor.setStateInformation (blob.getData(), (int) blob.getSize());
        EXPECT_EQ (liveText (processor), before);
    }
}

TEST_F (ProcessorStateFuzz, FiftyThousandParamNodesAreReadInLinearTime)
{
    VornakiteAudioProcessor processor;
    settle (processor);

    // Unknown identifiers, known ones repeated, and one real value at the end:
    // pairing each node with the live tree must not search the growing tree.
    juce::MemoryOutputStream text;
    text << "<Vornakite stateFormatVersion=\"2\">";

    for (int i = 0; i < 50000; ++i)
        text << (i % 10 == 0 ? "<PARAM id=\"wow\" value=\"0.25\"/>" : "<PARAM id=\"unknown_" + juce::String (i) + "\" value=\"1\"/>");

    text << "<PARAM id=\"tape_speed\" value=\"0.8\"/></Vornakite>";
    const auto blob = wrapText (text.toString());

    std::thread ([&]
                 { load (processor, blob); })
        .join();
    EXPECT_FLOAT_EQ (valueOf (processor, "tape_speed"), 0.8f);
    EXPECT_FLOAT_EQ (valueOf (processor, "wow"), 0.25f);

    // The wait is bounded far above what linear reading needs on a loaded
    // machine and far below the minutes a quadratic one takes.
    ASSERT_TRUE (runUntil ([&]
                           { return !processor.hasPendingState(); },
                           60000));

    EXPECT_FLOAT_EQ (valueOf (processor, "tape_speed"), 0.8f);
    EXPECT_TRUE (processor.getParameterTree().state.getChildWithProperty (IDs::id, "unknown_49999").isValid());
}
