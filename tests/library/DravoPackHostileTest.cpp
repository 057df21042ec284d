#include "PackTestSupport.h"

#include "library/DravoPack.h"

#include <gtest/gtest.h>

using namespace packtest;

namespace
{
    using Compression = DravoPackWriter::Compression;
    using EntryKind = DravoPack::EntryKind;

    juce::MemoryBlock zeros (size_t numBytes)
    {
        juce::MemoryBlock block (numBytes, true);
        return block;
    }

    /** A small valid pack: manifest, one patch, one sample. */
    juce::File writeGoodPack (const juce::File& file)
    {
        DravoPackWriter writer (2, xorScramble);
        writer.addManifest ({"Good", "1.0.0", {}, {}});
        writer.addPatch ("Deep.dravo", bytesOf ("<patch/>"));
        writer.addSample ("Kick.wav", bytesOf ("kick sample bytes"));
        EXPECT_TRUE (writer.writeTo (file).wasOk());
        return file;
    }

    DravoPack openPack (const juce::File& file)
    {
        DravoPack pack;
        pack.parse (file);
        return pack;
    }

    void overwriteWith (const juce::File& file, const juce::MemoryBlock& data)
    {
        ASSERT_TRUE (file.replaceWithData (data.getData(), data.getSize()));
    }
} // namespace

TEST (DravoPackHostileTest, ArchivesThatCannotBeOpenedAreInvalid)
{
    TempFolder temp;
    juce::MemoryBlock good;
    writeGoodPack (temp["Good.dravopack"]).loadFileAsData (good);

    struct Damage
    {
        const char* label;
        std::function<juce::MemoryBlock (juce::MemoryBlock)> apply;
    };

    const Damage damages[]{
        {"cut in half", [] (juce::MemoryBlock d)
         { d.setSize (d.getSize() / 2); return d; }},
        {"last bytes cut", [] (juce::MemoryBlock d)
         { d.setSize (d.getSize() - 5); return d; }},
        {"directory cut", [] (juce::MemoryBlock d)
         { d.removeSection (d.getSize() - 40, 10); return d; }},
        {"random bytes", [] (juce::MemoryBlock d)
         {
              juce::Random random (42);
              random.fillBitsRandomly (d.getData(), d.getSize());
              return d; }},
        {"lying directory offset", [] (juce::MemoryBlock d)
         {
              auto* end = static_cast<char*> (d.getData()) + d.getSize() - 22;
              end[16] = 4; end[17] = end[18] = end[19] = 0;
              return d; }},
        {"huge entry count", [] (juce::MemoryBlock d)
         {
              auto* end = static_cast<char*> (d.getData()) + d.getSize() - 22;
              end[8] = end[9] = end[10] = end[11] = (char) 0xff;
              return d; }},
        {"text file", [] (juce::MemoryBlock)
         { return bytesOf ("just some text, not an archive"); }},
    };

    for (const auto& damage : damages)
    {
        SCOPED_TRACE (damage.label);
        const auto file = temp["Damaged.dravopack"];
        overwriteWith (file, damage.apply (good));

        const auto pack = openPack (file);
        EXPECT_FALSE (pack.getInfo().valid);
        EXPECT_EQ (pack.getPatches().getNumChildren(), 0);
        EXPECT_EQ (pack.createEntryStream (0), nullptr);
    }
}

TEST (DravoPackHostileTest, LyingSizeFieldsGiveNoStream)
{
    TempFolder temp;
    DravoPackWriter writer (2, xorScramble);
    writer.addManifest ({});
    writer.addSample ("Big.wav", zeros (200000));
    ASSERT_TRUE (writer.writeTo (temp["T.dravopack"]).wasOk());

    const auto pack = openPack (temp["T.dravopack"]);
    ASSERT_TRUE (pack.getInfo().valid);

    // Lying size fields: more declared than stored, and a forged huge size.
    ASSERT_TRUE (forgeDeclaredSize (temp["T.dravopack"], "Content/Samples/Big.wav", 300000));
    EXPECT_EQ (pack.createSampleStream ("Big"), nullptr);

    ASSERT_TRUE (forgeDeclaredSize (temp["T.dravopack"], "Content/Samples/Big.wav", 0xfffffff0u));
    EXPECT_EQ (pack.createSampleStream ("Big"), nullptr);
}

TEST (DravoPackHostileTest, ZipBombsGiveNoStream)
{
    TempFolder temp;
    const auto patchLimit = DravoPack::getEntryLimit (EntryKind::patch);

    DravoPackWriter writer (2, xorScramble);
    writer.addManifest ({});
    writer.addEntry ("Content/Patches/Honest.dravo", zeros ((size_t) patchLimit + 1), Compression::deflated);
    writer.addEntry ("Content/Patches/Lying.dravo", zeros (4 * 1024 * 1024), Compression::deflated);
    writer.addEntry ("Content/Patches/Fine.dravo", zeros (1000), Compression::deflated);
    ASSERT_TRUE (writer.writeTo (temp["Bomb.dravopack"]).wasOk());

    // Deflated zeros take a tiny fraction of their inflated size.
    EXPECT_LT (temp["Bomb.dravopack"].getSize(), 100000);

    ASSERT_TRUE (forgeDeclaredSize (temp["Bomb.dravopack"], "Content/Patches/Lying.dravo", 100));
    const auto pack = openPack (temp["Bomb.dravopack"]);
    ASSERT_TRUE (pack.getInfo().valid);

    EXPECT_EQ (pack.createPatchStream ("Honest"), nullptr); // inflates past the patch limit
    EXPECT_EQ (pack.createPatchStream ("Lying"), nullptr);  // inflates past its declared size
    EXPECT_NE (pack.createPatchStream ("Fine"), nullptr);

    // The same honest entry is within the limit for samples.
    const auto honestEntry = (int) pack.findPatch ("Honest").getProperty ("entry");
    EXPECT_NE (pack.createEntryStream (honestEntry, EntryKind::sample), nullptr);
}

TEST (DravoPackHostileTest, OversizedManifestIsIgnored)
{
    TempFolder temp;
    const auto limit = (size_t) DravoPack::getEntryLimit (EntryKind::manifest);
    auto manifest = manifestXml ("formatVersion=\"3\" name=\"Huge\"");

    while ((size_t) manifest.getNumBytesAsUTF8() <= limit)
        manifest << juce::String::repeatedString ("<!-- padding -->", 4096);

    DravoPackWriter writer (1, xorScramble);
    writer.addEntry ("Manifest.xml", bytesOf (manifest), Compression::deflated);
    writer.addEntry ("Patches/P.dravo", bytesOf ("<p/>"), Compression::deflated);
    ASSERT_TRUE (writer.writeTo (temp["Huge.dravopack"]).wasOk());

    const auto pack = openPack (temp["Huge.dravopack"]);
    EXPECT_TRUE (pack.getInfo().valid);
    EXPECT_EQ (pack.getInfo().formatVersion, 1);
    EXPECT_EQ (pack.getInfo().name, "Huge");
    EXPECT_EQ (pack.getPatches().getNumChildren(), 1);
}

TEST (DravoPackHostileTest, RandomlyCorruptedArchivesNeverCrash)
{
    TempFolder temp;
    DravoPackWriter writer (2, xorScramble);
    writer.addManifest ({"Good", "1.0.0", {}, {}});
    writer.addPatch ("A/Deep.dravo", zeros (3000));
    writer.addSample ("B/Kick.wav", zeros (5000));
    writer.addArtwork ("Cover.png", zeros (100));
    const auto file = temp["Fuzz.dravopack"];
    ASSERT_TRUE (writer.writeTo (file).wasOk());

    juce::MemoryBlock good;
    ASSERT_TRUE (file.loadFileAsData (good));
    juce::Random random (7);

    for (int round = 0; round < 400; ++round)
    {
        auto damaged = good;
        auto* bytes = static_cast<juce::uint8*> (damaged.getData());

        for (int flips = 1 + random.nextInt (4); --flips >= 0;)
            bytes[random.nextInt ((int) damaged.getSize())] = (juce::uint8) random.nextInt (256);

        overwriteWith (file, damaged);
        const auto pack = openPack (file);

        for (int i = 0; i < 6; ++i)
        {
            if (auto stream = pack.createEntryStream (i))
            {
                EXPECT_LE (stream->getTotalLength(), DravoPack::getEntryLimit (EntryKind::sample));
            }
        }
    }
}
