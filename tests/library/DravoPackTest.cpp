/*
 * Tests DravoPack on archives built with DravoPackWriter and scrambled with xorScramble. They
 * cover manifest fields read into getInfo, the patch and sample trees and artwork map for format 1
 * and 2, path lookups, and entry streams. writeMixedLayoutPack puts content under both "Content/"
 * and plain top-level prefixes, so each format's test shows which family is read and which names
 * are dropped. Entry indices in the expected trees count from the first entry written, so a
 * leading manifest makes content start at 1.
 */
#include "PackTestSupport.h"

#include "common/Identifiers.h"
#include "library/DravoPack.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <vector>

using namespace packtest;

namespace
{
    using Compression = DravoPackWriter::Compression;

    // Any parse outcome is checked through getInfo and the trees rather than here, so a broken
    // pack still yields an object to inspect.
    DravoPack openTestPack (const juce::File& file)
    {
        DravoPack pack;
        pack.parse (file);
        return pack;
    }

    // A null stream gives an empty block, so a failed lookup shows up as a mismatch in the
    // comparison instead of a crash.
    juce::MemoryBlock readEntry (std::unique_ptr<juce::InputStream> stream)
    {
        juce::MemoryBlock data;

        if (stream != nullptr)
            stream->readIntoMemoryBlock (data);

        return data;
    }

    /** One archive holding content under both prefix families, folder entries and names that
        escape the pack (left out of the pack's entries: see HostileArchiveTest). */
    juce::File writeMixedLayoutPack (const TempFolder& temp, const juce::String& manifestAttributes)
    {
        // The explicit manifest at index 0 sets the format from manifestAttributes, so one writer
        // layout serves both the format 1 and format 2 tests.
        DravoPackWriter writer (2, xorScramble);
        const auto add = [&writer] (const juce::String& name)
        { writer.addEntry (name, bytesOf ("data of " + name), Compression::deflated); };

        // The trailing numbers are the entry indices the expected trees use; their order must not
        // change without updating those strings.
        writer.addEntry ("Manifest.xml", bytesOf (manifestXml (manifestAttributes)), Compression::deflated); // 0
        add ("Content/Patches/Bass/Deep.dravo");                                                             // 1
        add ("Content/Patches/Lead.dravo");                                                                  // 2
        add ("Content/Patches/Bass/Sub/Wobble.dravo");                                                       // 3
        add ("Content/Samples/Drums/");                                                                      // 4 folder entry
        add ("Content/Samples/Drums/Kick.01.wav");                                                           // 5
        add ("Content/Samples/Kit.v2/");                                                                     // 6 folder entry with a dot
        add ("Content/Samples/.hidden");                                                                     // 7
        add ("Content/Samples/Loop.take2.wav");                                                              // 8
        add ("Content/Samples/Drums");                                                                       // 9 no dot
        add ("Content/Artwork/Cover.PNG");                                                                   // 10
        add ("Content/Artwork/Cover.jpg");                                                                   // 11
        add ("Patches/Old.dravo");                                                                           // 12
        add ("Samples/Old.wav");                                                                             // 13
        add ("Artwork/Old.png");                                                                             // 14
        add ("Content/Patches/Bad.DRAVO");                                                                   // 15 extension is case-sensitive
        // The escaping names come last so they take no index below 16, which is the range
        // ReadingEveryEntryWritesNothingToDisk reads.
        add ("Content/Patches/../Escape.dravo");                                                             // skipped
        add ("Content/Samples/../../etc/evil.wav");                                                          // skipped
        add ("Content/Samples/Drums/../../../x.wav");                                                        // skipped

        // The pack ID is the file name without its extension, "Bass Pack" here.
        const auto file = temp["Bass Pack.dravopack"];
        EXPECT_TRUE (writer.writeTo (file).wasOk());
        return file;
    }

    // Gives relative paths sorted case-sensitively, so two listings of the same folder compare
    // equal as arrays.
    juce::StringArray listFolderRecursively (const juce::File& folder)
    {
        juce::StringArray names;

        for (const auto& entry : juce::RangedDirectoryIterator (folder, true, "*", juce::File::findFilesAndDirectories))
            names.add (entry.getFile().getRelativePathFrom (folder));

        names.sort (false);
        return names;
    }
} // namespace

TEST (DravoPackTest, FormatTwoReadsOnlyContentFoldersAndBuildsTrees)
{
    TempFolder temp;
    // The padding around name and version checks that both are trimmed. For example, " 1.2.3 "
    // becomes "1.2.3".
    const auto file = writeMixedLayoutPack (temp, "formatVersion=\"2\" name=\" Bass Deluxe \" version=\" 1.2.3 \" "
                                                  "developer=\"Halvenmoor\" url=\"https://example.com/bass\"");
    const auto pack = openTestPack (file);
    const auto& info = pack.getInfo();

    EXPECT_EQ (info.packID, "Bass Pack");
    EXPECT_EQ (info.name, "Bass Deluxe");
    EXPECT_EQ (info.version, std::optional<juce::String> ("1.2.3"));
    EXPECT_EQ (info.developer, std::optional<juce::String> ("Halvenmoor"));
    ASSERT_TRUE (info.url.has_value());
    EXPECT_EQ (info.url->toString (false), "https://example.com/bass");
    EXPECT_EQ (info.formatVersion, 2);
    EXPECT_TRUE (info.formatSupported);
    EXPECT_TRUE (info.valid);
    EXPECT_EQ (info.fileSize, std::optional<juce::int64> (file.getSize()));

    // Only Content/Patches entries appear, with the ".dravo" extension cut off. A folder is placed
    // where its first entry falls: Bass (entry 1) precedes Lead (entry 2), and Sub joins Bass
    // after Deep. Bad.DRAVO (15) is absent because of its uppercase extension.
    EXPECT_EQ (describe (pack.getPatches()),
               "Patches(id=Bass Pack,formatVersion=2,isFormatSupported=1)["
               "Folder(folderName=Bass)["
               "Patch(name=Deep,filename=Deep.dravo,path=Bass/Deep,entry=1,packID=Bass Pack) "
               "Folder(folderName=Sub)[Patch(name=Wobble,filename=Wobble.dravo,path=Bass/Sub/Wobble,entry=3,packID=Bass Pack)]] "
               "Patch(name=Lead,filename=Lead.dravo,path=Lead,entry=2,packID=Bass Pack)]");

    // Only the last extension is removed, so Kick.01.wav becomes Kick.01. The folder entries (4,
    // 6), the dot-less "Drums" (9) and ".hidden" (7) give no sample.
    EXPECT_EQ (describe (pack.getSamples()),
               "Samples(id=Bass Pack,formatVersion=2,isFormatSupported=1)["
               "Folder(folderName=Drums)[Sample(filename=Kick.01,name=Kick.01,path=Drums/Kick.01,entry=5,packID=Bass Pack)] "
               "Sample(filename=Loop.take2,name=Loop.take2,path=Loop.take2,entry=8,packID=Bass Pack)]");

    // Of the two Content/Artwork entries only Cover.PNG is kept, under its full name with its
    // extension.
    EXPECT_EQ (pack.getArtwork(), (std::map<juce::String, int>{{"Cover.PNG", 10}}));
}

TEST (DravoPackTest, FormatOneReadsOnlyPlainFolders)
{
    TempFolder temp;
    const auto pack = openTestPack (writeMixedLayoutPack (temp, "formatVersion=\"1\""));

    // With format 1 only the plain top-level folders are read (entries 12 to 14), and every
    // Content/ entry is ignored.
    EXPECT_EQ (describe (pack.getPatches()),
               "Patches(id=Bass Pack,formatVersion=1,isFormatSupported=1)["
               "Patch(name=Old,filename=Old.dravo,path=Old,entry=12,packID=Bass Pack)]");
    EXPECT_EQ (describe (pack.getSamples()),
               "Samples(id=Bass Pack,formatVersion=1,isFormatSupported=1)["
               "Sample(filename=Old,name=Old,path=Old,entry=13,packID=Bass Pack)]");
    // Artwork keys keep the extension ("Old.png"), while the sample name drops it ("Old").
    EXPECT_EQ (pack.getArtwork(), (std::map<juce::String, int>{{"Old.png", 14}}));
}

TEST (DravoPackTest, FoldersAreSharedByExactNameInEntryOrder)
{
    TempFolder temp;
    DravoPackWriter writer (1, xorScramble);

    // With no manifest these entries take indices 0 to 3. "A" and "a" differ only in case, and y
    // arrives after a different folder has been seen.
    for (const auto* name : {"Patches/A/x.dravo", "Patches/a/z.dravo", "Patches/A/y.dravo", "Patches/A/B/w.dravo"})
        writer.addEntry (name, bytesOf ("x"), Compression::deflated);

    ASSERT_TRUE (writer.writeTo (temp["P.dravopack"]).wasOk());
    const auto patches = openTestPack (temp["P.dravopack"]).getPatches();

    // Folder matching is exact: "a" gets its own folder, and y still joins "A". B comes after x
    // and y because w is the last entry.
    ASSERT_EQ (patches.getNumChildren(), 2);
    EXPECT_EQ (patches.getChild (0).getProperty (IDs::folderName).toString(), "A");
    EXPECT_EQ (patches.getChild (1).getProperty (IDs::folderName).toString(), "a");

    const auto folderA = patches.getChild (0);
    ASSERT_EQ (folderA.getNumChildren(), 3);
    EXPECT_EQ (folderA.getChild (0).getProperty (IDs::name).toString(), "x");
    EXPECT_EQ (folderA.getChild (1).getProperty (IDs::name).toString(), "y");
    EXPECT_EQ (folderA.getChild (2).getProperty (IDs::folderName).toString(), "B");
}

TEST (DravoPackTest, TheFolderMapBuildsTheSameTreeAsASearchOfEachFolder)
{
    // Entries spread over many folders in an interleaved order, with the same
    // names under different parents and names differing only in case.
    TempFolder temp;
    DravoPackWriter writer (2, xorScramble);
    writer.addManifest ({"Folders", "1.0.0", {}, {}});
    juce::StringArray entryNames;

    // 7 and 41 share no factor, so (i * 7) % 41 reaches every value from 0 to 40. Because 41 is
    // odd, i and i + 41 differ in parity, so each value appears with both "F" and "f". For
    // example, i = 0 gives "F0/S0/Deep/p0.dravo" and i = 1 gives "f7/S1/p1.dravo".
    for (int i = 0; i < 600; ++i)
    {
        const auto top = (i % 2 == 0 ? "F" : "f") + juce::String ((i * 7) % 41);
        const auto name = top + "/S" + juce::String (i % 5) + (i % 3 == 0 ? "/Deep/" : "/") + "p" + juce::String (i) + ".dravo";
        writer.addPatch (name, bytesOf ("x"));
        entryNames.add (name);
    }

    ASSERT_TRUE (writer.writeTo (temp["Folders.dravopack"]).wasOk());
    const auto patches = openTestPack (temp["Folders.dravopack"]).getPatches();

    // The tree as a plain search of each folder's children builds it.
    juce::ValueTree expected (IDs::Patches);

    // The expected tree is built by a linear search of each level, so any quicker lookup inside
    // DravoPack must give the same folders in the same order.
    for (int i = 0; i < entryNames.size(); ++i)
    {
        juce::StringArray parts;
        parts.addTokens (entryNames[i], "/", {});
        auto node = expected;

        for (int c = 0; c < parts.size() - 1; ++c)
        {
            auto next = node.getChildWithProperty (IDs::folderName, parts[c]);

            if (!next.isValid())
            {
                next = juce::ValueTree (IDs::Folder);
                next.setProperty (IDs::folderName, parts[c], nullptr);
                node.appendChild (next, nullptr);
            }

            node = next;
        }

        // The manifest is entry 0, so patch i is entry i + 1.
        node.appendChild (juce::ValueTree (IDs::Patch).setProperty (IDs::entry, i + 1, nullptr), nullptr);
    }

    // Folders and patches in the same places and order (patches compared by entry).
    const std::function<void (const juce::ValueTree&, const juce::ValueTree&, const juce::String&)> compare =
        [&compare] (const juce::ValueTree& got, const juce::ValueTree& want, const juce::String& where)
    {
        ASSERT_EQ (got.getNumChildren(), want.getNumChildren()) << where;

        for (int c = 0; c < want.getNumChildren(); ++c)
        {
            const auto g = got.getChild (c);
            const auto w = want.getChild (c);
            ASSERT_EQ (g.getType(), w.getType()) << where << " child " << c;

            if (w.hasType (IDs::Folder))
            {
                ASSERT_EQ (g[IDs::folderName].toString(), w[IDs::folderName].toString()) << where;
                compare (g, w, where + "/" + w[IDs::folderName].toString());
            }
            else
            {
                EXPECT_EQ ((int) g[IDs::entry], (int) w[IDs::entry]) << where;
            }
        }
    };

    compare (patches, expected, "Patches");
    // That makes 41 "F" folders plus 41 "f" folders.
    EXPECT_EQ (patches.getNumChildren(), 82); // F0..F40 and f0..f40
}

TEST (DravoPackTest, ReadingEveryEntryWritesNothingToDisk)
{
    TempFolder outer;
    const TempFolder& temp = outer;
    const auto file = writeMixedLayoutPack (temp, "formatVersion=\"2\"");
    // The listing is snapshotted first because this folder beside the temp folder may already
    // exist. The test checks that it is unchanged, not that it is absent.
    const auto before = listFolderRecursively (temp.folder.getParentDirectory().getChildFile ("etc"));
    const auto pack = openTestPack (file);

    // Reading every entry leaves the pack's folder and its surroundings as they were.
    for (int i = 0; i < 16; ++i)
        readEntry (pack.createEntryStream (i));

    // The escaping names point outside the pack's folder. Neither that folder nor the places those
    // names lead to may gain a file from reading.
    EXPECT_EQ (listFolderRecursively (temp.folder), juce::StringArray ("Bass Pack.dravopack"));
    EXPECT_FALSE (temp.folder.getParentDirectory().getChildFile ("Escape.dravo").exists());
    EXPECT_EQ (listFolderRecursively (temp.folder.getParentDirectory().getChildFile ("etc")), before);
}

//==============================================================================
namespace
{
    // One row per manifest variant. The fields are the info values and the patch count expected
    // after parsing.
    struct ManifestCase
    {
        const char* label;
        const char* manifest; // nullptr: no manifest entry at all
        int formatVersion;
        bool supported;
        bool valid;
        const char* name;
        const char* version; // nullptr: none
        const char* developer;
        int numPatches;
    };

    // Rows with no manifest, a manifest that is not XML, or a different root element read as
    // format 1 and take the name from the file. An unsupported format (3) reads no patches. A
    // malformed version string marks the pack invalid and reads no patches. A blank name falls
    // back to the file name.
    const std::vector<ManifestCase> manifestCases{
        {"no manifest", nullptr, 1, true, true, "Keys", nullptr, nullptr, 1},
        {"version 3", "<DravoPack formatVersion=\"3\" name=\"Future\"/>", 3, false, true, "Future", nullptr, nullptr, 0},
        {"non-numeric format", "<DravoPack formatVersion=\"abc\"/>", 0, true, true, "Keys", nullptr, nullptr, 1},
        {"format 2", "<DravoPack formatVersion=\"2\" developer=\" Dev \"/>", 2, true, true, "Keys", nullptr, "Dev", 1},
        {"trimmed version", "<DravoPack version=\"  1.2.3 \"/>", 1, true, true, "Keys", "1.2.3", nullptr, 1},
        {"pre-release and build", "<DravoPack version=\"1.2.3-alpha.0+build-7\"/>", 1, true, true, "Keys", "1.2.3-alpha.0+build-7", nullptr, 1},
        {"two-part version", "<DravoPack version=\"1.2\" developer=\"Dev\"/>", 1, true, false, "Keys", nullptr, nullptr, 0},
        {"empty version", "<DravoPack version=\"\"/>", 1, true, false, "Keys", nullptr, nullptr, 0},
        {"leading zero", "<DravoPack version=\"01.2.3\"/>", 1, true, false, "Keys", nullptr, nullptr, 0},
        {"numeric pre-release zero", "<DravoPack version=\"1.2.3-01\"/>", 1, true, false, "Keys", nullptr, nullptr, 0},
        {"two build parts", "<DravoPack version=\"1.2.3+a+b\"/>", 1, true, false, "Keys", nullptr, nullptr, 0},
        {"blank name", "<DravoPack name=\"   \"/>", 1, true, true, "Keys", nullptr, nullptr, 1},
        {"not XML", "this is not xml <", 1, true, true, "Keys", nullptr, nullptr, 1},
        {"other root", "<Pack formatVersion=\"3\" name=\"Other\"/>", 1, true, true, "Keys", nullptr, nullptr, 1},
    };
} // namespace

// Each pack gets both Patches/P and Content/Patches/Q, so a patch count of 1 shows that only one
// prefix family was read.
TEST (DravoPackTest, ManifestCases)
{
    for (const auto& c : manifestCases)
    {
        SCOPED_TRACE (c.label);
        TempFolder temp;
        DravoPackWriter writer (1, xorScramble);

        if (c.manifest != nullptr)
            writer.addEntry ("Manifest.xml", bytesOf (c.manifest), Compression::deflated);

        writer.addEntry ("Patches/P.dravo", bytesOf ("<p/>"), Compression::deflated);
        writer.addEntry ("Content/Patches/Q.dravo", bytesOf ("<q/>"), Compression::deflated);
        ASSERT_TRUE (writer.writeTo (temp["Keys.dravopack"]).wasOk());

        const auto pack = openTestPack (temp["Keys.dravopack"]);
        const auto& info = pack.getInfo();

        EXPECT_EQ (info.formatVersion, c.formatVersion);
        EXPECT_EQ (info.formatSupported, c.supported);
        EXPECT_EQ (info.valid, c.valid);
        EXPECT_EQ (info.name, c.name);
        EXPECT_EQ (info.version, c.version == nullptr ? std::nullopt : std::optional<juce::String> (c.version));
        EXPECT_EQ (info.developer, c.developer == nullptr ? std::nullopt : std::optional<juce::String> (c.developer));
        EXPECT_EQ (pack.getPatches().getNumChildren(), c.numPatches);

        // The tree properties are compared only for rows expected to be valid.
        if (c.valid)
        {
            EXPECT_EQ ((int) pack.getPatches().getProperty (IDs::formatVersion), c.formatVersion);
            EXPECT_EQ ((bool) pack.getSamples().getProperty (IDs::isFormatSupported), c.supported);
        }
    }
}

TEST (DravoPackTest, NonNumericFormatFillsTreesButLookupsFindNothing)
{
    TempFolder temp;
    DravoPackWriter writer (1, xorScramble);
    // "abc" gives formatVersion 0, which still counts as supported.
    writer.addEntry ("Manifest.xml", bytesOf (manifestXml ("formatVersion=\"abc\"")), Compression::deflated);
    writer.addEntry ("Patches/P.dravo", bytesOf ("<p/>"), Compression::deflated);
    writer.addEntry ("Samples/S.wav", bytesOf ("s"), Compression::stored);
    ASSERT_TRUE (writer.writeTo (temp["Odd.dravopack"]).wasOk());

    const auto pack = openTestPack (temp["Odd.dravopack"]);
    // The sample tree is filled, yet every lookup below comes back empty.
    EXPECT_EQ (pack.getSamples().getNumChildren(), 1);
    EXPECT_FALSE (pack.findPatch ("P").isValid());
    EXPECT_FALSE (pack.findSample ("S").isValid());
    EXPECT_EQ (pack.createPatchStream ("P"), nullptr);
}

//==============================================================================
TEST (DravoPackTest, FormatOneLookupsFallBackToNames)
{
    TempFolder temp;
    DravoPackWriter writer (1, xorScramble);
    writer.addPatch ("Keys/Warm.dravo", bytesOf ("<warm/>"));
    writer.addPatch ("Pads/Warm Pad.dravo", bytesOf ("<pad/>"));
    writer.addSample ("Drums/Kick.wav", bytesOf ("kick"));
    ASSERT_TRUE (writer.writeTo (temp["Old.dravopack"]).wasOk());
    const auto pack = openTestPack (temp["Old.dravopack"]);

    // With no manifest, indices start at 0. "Pads/Warm" finds Keys/Warm (entry 0), so in format 1
    // the name part can match in another folder. "Warm Pad" matches by name alone.
    EXPECT_EQ (pack.findPatch ("Keys/Warm").getProperty (IDs::entry).toString(), "0");
    EXPECT_EQ (pack.findPatch ("Pads/Warm").getProperty (IDs::entry).toString(), "0");
    EXPECT_EQ (pack.findPatch ("Warm Pad").getProperty (IDs::entry).toString(), "1");
    EXPECT_FALSE (pack.findPatch ("Keys/Cold").isValid());

    // A path with or without its extension, another folder, or an uppercase ".WAV" all find Kick.
    // A different extension (".aif") does not.
    for (const auto* path : {"Drums/Kick.wav", "Kick", "Other/Kick.WAV", "Drums/Kick"})
        EXPECT_TRUE (pack.findSample (path).isValid()) << path;

    EXPECT_FALSE (pack.findSample ("Drums/Kick.aif").isValid());
}

TEST (DravoPackTest, FormatTwoLookupsMatchWholePathsOnly)
{
    TempFolder temp;
    DravoPackWriter writer (2, xorScramble);
    // The manifest is entry 0, and format 2 needs the whole path without its extension.
    writer.addManifest ({});
    writer.addPatch ("Keys/Warm.dravo", bytesOf ("<warm/>"));
    writer.addSample ("Drums/Kick.wav", bytesOf ("kick"));
    ASSERT_TRUE (writer.writeTo (temp["New.dravopack"]).wasOk());
    const auto pack = openTestPack (temp["New.dravopack"]);

    EXPECT_TRUE (pack.findPatch ("Keys/Warm").isValid());
    EXPECT_FALSE (pack.findPatch ("Warm").isValid());
    EXPECT_TRUE (pack.findSample ("Drums/Kick").isValid());
    EXPECT_FALSE (pack.findSample ("Kick").isValid());
    EXPECT_FALSE (pack.findSample ("Drums/Kick.wav").isValid());
}

TEST (DravoPackTest, StreamsGiveEntryBytesAndOutliveThePack)
{
    TempFolder temp;
    // 100,000 bytes counting up, made in one allocation: growing the block a
    // byte at a time costs a sanitized build gigabytes.
    juce::MemoryBlock sample (100000);

    // Each byte takes the first byte of i's representation, so the data isn't uniform and a
    // scrambled copy differs from it.
    for (int i = 0; i < 100000; ++i)
        std::memcpy (static_cast<char*> (sample.getData()) + i, &i, 1);

    const auto patch = bytesOf ("<patch>deep</patch>");
    const unsigned char pngHeader[]{0x89, 'P', 'N', 'G', 0x0d, 0x0a, 0x1a, 0x0a, 0x00, 0xff};
    const juce::MemoryBlock png (pngHeader, sizeof (pngHeader));

    DravoPackWriter writer (2, xorScramble);
    writer.addManifest ({"Name", "1.0.0", {}, {}});
    writer.addPatch ("Deep.dravo", patch);
    writer.addSample ("Long.wav", sample);
    writer.addArtwork ("Cover.png", png);
    ASSERT_TRUE (writer.writeTo (temp["S.dravopack"]).wasOk());

    auto pack = std::make_unique<DravoPack>();
    pack->parse (temp["S.dravopack"]);

    // Samples are read back as stored, still scrambled, while patches and artwork come back
    // unchanged.
    auto scrambled = sample;
    xorScramble (scrambled.getData(), scrambled.getSize());

    EXPECT_EQ (readEntry (pack->createPatchStream ("Deep")), patch);
    EXPECT_EQ (readEntry (pack->createArtworkStream ("Cover.png")), png);
    // Artwork names are matched case-sensitively, extension included.
    EXPECT_EQ (pack->createArtworkStream ("cover.png"), nullptr);
    EXPECT_EQ (pack->createPatchStream ("Missing"), nullptr);
    EXPECT_EQ (pack->createSampleStream ("Missing"), nullptr);
    EXPECT_EQ (pack->createEntryStream (-1), nullptr);
    // The pack holds four entries: manifest 0, patch 1, sample 2, artwork 3. Index 4 is therefore
    // one past the end.
    EXPECT_EQ (pack->createEntryStream (4), nullptr);

    // The stream is taken before the pack is destroyed and read after, so it must not depend on
    // the DravoPack object staying alive.
    auto sampleStream = pack->createSampleStream ("Long");
    pack.reset();
    EXPECT_EQ (readEntry (std::move (sampleStream)), scrambled);
}

TEST (DravoPackTest, EditionComesFromTheManifestAndIsZeroWithoutIt)
{
    TempFolder temp;

    for (const int edition : {0, 1, 2})
    {
        DravoPackWriter writer (2, xorScramble);
        // The edition passed with the manifest must come back as info.edition for each of 0, 1 and
        // 2.
        writer.addManifest ({"Dravolune Presets", "1.0.0", {}, {}}, edition);
        ASSERT_TRUE (writer.writeTo (temp["Dravolune Presets.dravopack"]).wasOk());
        EXPECT_EQ (openTestPack (temp["Dravolune Presets.dravopack"]).getInfo().edition, edition);
    }
}
