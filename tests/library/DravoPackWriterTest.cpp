/*
 * Tests DravoPackWriter::writeFromFolder by turning a source folder with Patches, Samples and
 * Artwork into a pack for format 1 and 2, then reading it back with DravoPack. The checks cover
 * the kept entries, the unchanged patch text and scrambled sample bytes. A missing source folder
 * must fail without leaving an output file. packScramble adapts PackScramble::apply to the
 * function form the writer takes.
 */
#include "PackTestSupport.h"

#include "library/DravoPack.h"
#include "library/PackScramble.h"

#include <gtest/gtest.h>

using namespace packtest;

namespace
{
    void packScramble (void* data, size_t size)
    {
        PackScramble::apply (data, size);
    }

    juce::MemoryBlock readWritten (std::unique_ptr<juce::InputStream> stream)
    {
        juce::MemoryBlock data;

        if (stream != nullptr)
            stream->readIntoMemoryBlock (data);

        return data;
    }
} // namespace

TEST (DravoPackWriterTest, FolderBecomesAPackWithScrambledSamples)
{
    TempFolder temp;
    const auto source = temp["source"];

    juce::MemoryBlock kick;

    // 5000 values of two bytes each make a 10,000-byte sample.
    for (int i = 0; i < 5000; ++i)
        kick.append (&i, 2);

    ASSERT_TRUE (source.getChildFile ("Patches/Bass/Deep.dravo").create().wasOk());
    ASSERT_TRUE (source.getChildFile ("Patches/Bass/Deep.dravo").replaceWithText ("<Vornakite/>"));
    // readme.txt and .DS_Store are left out by the writer, which the counts of 1 below show.
    ASSERT_TRUE (source.getChildFile ("Patches/readme.txt").replaceWithText ("not a patch"));
    ASSERT_TRUE (source.getChildFile ("Samples/Drums/Kick.wav").create().wasOk());
    ASSERT_TRUE (source.getChildFile ("Samples/Drums/Kick.wav").replaceWithData (kick.getData(), kick.getSize()));
    ASSERT_TRUE (source.getChildFile ("Samples/.DS_Store").replaceWithText ("hidden"));
    ASSERT_TRUE (source.getChildFile ("Artwork/Cover.PNG").create().wasOk());
    ASSERT_TRUE (source.getChildFile ("Artwork/Cover.PNG").replaceWithText ("png"));

    for (const int formatVersion : {1, 2})
    {
        SCOPED_TRACE (formatVersion);
        const auto packFile = temp["out/Deep Bass.dravopack"];
        const auto result = DravoPackWriter::writeFromFolder (source, {"Deep Bass", "1.0.0", "Dev", "https://example.com"},
                                                              formatVersion, packScramble, packFile);
        ASSERT_TRUE (result.wasOk()) << result.getErrorMessage();

        DravoPack pack;
        pack.parse (packFile);
        EXPECT_TRUE (pack.getInfo().valid);
        EXPECT_EQ (pack.getInfo().formatVersion, formatVersion);
        EXPECT_EQ (pack.getInfo().version, std::optional<juce::String> ("1.0.0"));
        // The patch is entry 1 in both formats, after the manifest at entry 0.
        EXPECT_EQ (describe (pack.getPatches().getChild (0)),
                   "Folder(folderName=Bass)[Patch(name=Deep,filename=Deep.dravo,path=Bass/Deep,entry=1,packID=Deep Bass)]");
        EXPECT_EQ (pack.getPatches().getNumChildren(), 1);
        EXPECT_EQ (pack.getSamples().getNumChildren(), 1);
        EXPECT_EQ (pack.getArtwork().count ("Cover.PNG"), 1u);

        EXPECT_EQ (readWritten (pack.createPatchStream ("Bass/Deep")).toString(), "<Vornakite/>");

        // Format 2 looks up the whole path without its extension. Format 1 finds "Kick.wav"
        // through its name fallback.
        auto stored = readWritten (pack.createSampleStream (formatVersion == 2 ? "Drums/Kick" : "Kick.wav"));
        ASSERT_EQ (stored.getSize(), kick.getSize());
        // The stored bytes differ from the source. Applying the scramble once more restores them,
        // so it undoes itself on this data.
        EXPECT_NE (stored, kick);
        PackScramble::apply (stored);
        EXPECT_EQ (stored, kick);
    }
}

TEST (DravoPackWriterTest, MissingSourceFolderFails)
{
    TempFolder temp;
    // The output path must not exist after a failure.
    const auto result = DravoPackWriter::writeFromFolder (temp["nowhere"], {}, 2, packScramble, temp["x.dravopack"]);
    EXPECT_TRUE (result.failed());
    EXPECT_FALSE (temp["x.dravopack"].exists());
}
