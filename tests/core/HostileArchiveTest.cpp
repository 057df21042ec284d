/*
 * Checks how cassette and sample-pack archives load once their bytes have been tampered with. Each
 * test writes a good archive through the program itself, with saveCassette or DravoPackWriter,
 * then edits its bytes: it renames entries in place with names of the same length, so no offset
 * moves, or splices extra end records and directories onto the end. Odd-named entries must be
 * skipped and logged while the rest of the archive is used; structural faults must refuse the
 * whole archive, leaving the live state and undo history as they were. ArchiveLogCapture collects
 * the log, so each check can find the line naming its file and reason.
 */
#include "PatchTestSupport.h"

#include "common/SharedConstants.h"
#include "library/DravoPackRegistry.h"
#include "library/DravoPackWriter.h"
#include "library/PackScramble.h"

#include <string>

namespace
{
    using HostileArchive = patch_test::PatchFixture;

    /** Keeps every log line (the scanner thread logs too) and passes the rest on. */
    struct ArchiveLogCapture : public juce::Logger
    {
        // Becomes the current logger on construction; the destructor puts back the logger it
        // replaced.
        ArchiveLogCapture()
            : previous (juce::Logger::getCurrentLogger())
        {
            juce::Logger::setCurrentLogger (this);
        }

        ~ArchiveLogCapture() override { juce::Logger::setCurrentLogger (previous); }

        // The lock is needed because the pack scanner logs from its own thread while the test
        // reads. A line starting with "JUCE Assertion failure" also fails the current test.
        void logMessage (const juce::String& message) override
        {
            {
                const juce::ScopedLock sl (lock);
                lines.add (message);
            }

            if (message.startsWith ("JUCE Assertion failure"))
                ADD_FAILURE() << message;
        }

        // Returns the first stored line containing text, or an empty string when none does, so a
        // missing line fails the callers' contains checks and prints as empty.
        juce::String find (const juce::String& text) const
        {
            const juce::ScopedLock sl (lock);

            for (const auto& line : lines)
                if (line.contains (text))
                    return line;

            return {};
        }

        juce::Logger* previous;
        juce::CriticalSection lock;
        juce::StringArray lines;
    };

    // ZIP stores its numbers little-endian; at must leave four bytes within the string.
    juce::uint32 archiveUInt32 (const std::string& bytes, size_t at)
    {
        return juce::ByteOrder::littleEndianInt (bytes.data() + at);
    }

    // Writes the four bytes low byte first, the order archiveUInt32 reads them in.
    void archivePutUInt32 (std::string& bytes, size_t at, juce::uint32 value)
    {
        for (int i = 0; i < 4; ++i)
            bytes[at + (size_t) i] = (char) ((value >> (8 * i)) & 0xff);
    }

    void archivePutUInt16 (std::string& bytes, size_t at, int value)
    {
        bytes[at] = (char) (value & 0xff);
        bytes[at + 1] = (char) ((value >> 8) & 0xff);
    }

    /** The end record of an archive the program wrote itself: the last 22 bytes. */
    size_t archiveEndRecord (const std::string& bytes)
    {
        // 22 bytes is the end record's fixed size, so this holds only while the archive comment is
        // empty.
        return bytes.size() - 22;
    }

    std::string archiveDirectory (const std::string& bytes)
    {
        const auto end = archiveEndRecord (bytes);
        // The end record gives the directory's size at offset 12 and its start at offset 16; a
        // directory of 120 bytes starting at 500, for example, is bytes 500 to 619.
        return bytes.substr (archiveUInt32 (bytes, end + 16), archiveUInt32 (bytes, end + 12));
    }

    /** Where the directory record of the entry of that name starts. */
    size_t archiveRecordOf (const std::string& bytes, const std::string& name)
    {
        // The search starts at the directory, so the same name in the entry's local header is
        // passed over. In the directory the name follows the record's fixed 46-byte part, hence
        // the subtraction.
        const auto at = bytes.find (name, archiveUInt32 (bytes, archiveEndRecord (bytes) + 16));
        EXPECT_NE (at, std::string::npos) << name;
        return at - 46;
    }

    /** Every occurrence of a name in the archive (local header and directory) replaced by another of the same length. */
    std::string archiveRenamed (std::string bytes, const std::string& from, const std::string& to)
    {
        // Equal lengths keep every offset and size in the archive valid after the replacement.
        EXPECT_EQ (from.size(), to.size());

        // Each search resumes one byte after the last match, so every copy of the name is
        // replaced, in local headers and directory alike.
        for (auto at = bytes.find (from); at != std::string::npos; at = bytes.find (from, at + 1))
            bytes.replace (at, from.size(), to);

        return bytes;
    }

    // Every hostile archive starts from a good one holding these two entries (and a patch).
    const std::string placeholderName = "Samples/AAAA.wav";
    const std::string secondName = "Samples/BBBB.wav";

    /** Faults in the archive's structure: the whole archive is refused. */
    struct StructuralCase
    {
        const char* what;
        const char* reason; // in the log line of the refusal
        // Builds the hostile bytes from the bytes of the good archive.
        std::string (*make) (const std::string& good);
    };

    const StructuralCase structuralArchiveCases[] = {
        {"a second archive appended, its end record last", "two end records", [] (const std::string& good)
         {
             // The copy's end record describes the copied directory, right before it.
             const auto directory = archiveDirectory (good);
             auto record = good.substr (archiveEndRecord (good));
             // Offset 16 is the directory start: it now points at the directory copy placed right
             // after the good archive, and the copied end record follows that copy.
             archivePutUInt32 (record, 16, (juce::uint32) good.size());
             return good + directory + record; }},
        {"an end record inside the comment", "inside the archive comment", [] (const std::string& good)
         {
             auto bytes = good;
             auto hidden = good.substr (archiveEndRecord (good));
             archivePutUInt16 (hidden, 20, 0xffff); // its own comment runs past the file
             // The outer record's comment length, 22 + 3 = 25, takes in the hidden record and the
             // three bytes of "end" after it, so the outer record still reaches exactly to the
             // file's end.
             archivePutUInt16 (bytes, archiveEndRecord (good) + 20, 22 + 3);
             return bytes + hidden + "end"; }},
        {"a hidden end record and directory of escaping names in the comment", "", [] (const std::string& good)
         {
             // What the framework's reader alone would take: the last signature, whose
             // directory (in the comment) names entries outside the archive.
             auto bytes = good;
             const auto directory = archiveRenamed (archiveDirectory (good), placeholderName, "../../../Evil.wv");
             auto hidden = good.substr (archiveEndRecord (good));
             // The hidden record's directory start points at good.size(), where the renamed copy
             // of the directory is appended.
             archivePutUInt32 (hidden, 16, (juce::uint32) good.size());
             // The outer record's comment length covers both the copied directory and the hidden
             // record, so the good end record still ends exactly at the file's end.
             archivePutUInt16 (bytes, archiveEndRecord (good) + 20, (int) (directory.size() + hidden.size()));
             return bytes + directory + hidden; }},
        {"two entries over the same bytes", "overlap", [] (const std::string& good)
         {
             auto bytes = good;
             const auto first = archiveRecordOf (good, placeholderName);
             // Offset 42 of a directory record is its local header's offset; the second entry is
             // given the first one's, so both claim the same bytes.
             archivePutUInt32 (bytes, archiveRecordOf (good, secondName) + 42, archiveUInt32 (good, first + 42));
             return bytes; }},
        {"an entry whose bytes run into the directory", "runs into the central directory", [] (const std::string& good)
         {
             auto bytes = good;
             // Offset 20 is the compressed size; 0x7fffffff bytes is far more than the whole
             // archive, so the second entry's data would run on through the directory that follows
             // the entries.
             archivePutUInt32 (bytes, archiveRecordOf (good, secondName) + 20, 0x7fffffff);
             return bytes; }},
    };

    /** Entries with names the program will not use: each is skipped and logged, the rest is used. */
    struct OddNameCase
    {
        const char* what;
        std::string from, to; // the same length
        const char* reason;   // in the log line
        const char* shown;    // the name as the log shows it
    };

    // Every replacement is 16 bytes, like the name it replaces. The shown column is how the log
    // writes a name: control bytes and bytes outside valid UTF-8 appear as \xNN escapes.
    const OddNameCase oddNameCases[] = {
        {"a name that climbs out", placeholderName, "../../../Evil.wv", "climbs out", "../../../Evil.wv"},
        {"an absolute name", placeholderName, "/tmp/Samples/x.w", "absolute path", "/tmp/Samples/x.w"},
        {"a drive letter", placeholderName, "C:/Samples/x.wav", "drive or scheme", "C:/Samples/x.wav"},
        {"a scheme before a colon", placeholderName, "file:Samples/x.w", "drive or scheme", "file:Samples/x.w"},
        {"backslashes that climb out", placeholderName, "Samples\\..\\x.wav", "climbs out", "Samples\\..\\x.wav"},
        {"an empty component", placeholderName, "Samples//AAA.wav", "empty path component", "Samples//AAA.wav"},
        {"a folder icon file", placeholderName, "Samples/ab/Icon\r", "control character", "Samples/ab/Icon\\x0d"},
        {"a zero byte", placeholderName, std::string ("Samples/A\0AA.wav", 16), "control character", "Samples/A\\x00AA.wav"},
        {"Latin-1 instead of UTF-8", placeholderName, "Samples/Caf\xe9.wav", "not UTF-8", "Samples/Caf\\xe9.wav"},
        {"overlong UTF-8", placeholderName, "Samples/\xc0\xaf"
                                            "AA.wav",
         "not UTF-8", "Samples/\\xc0\\xafAA.wav"},
        {"a surrogate in UTF-8", placeholderName, "Samples/\xed\xa0\x80"
                                                  "A.wav",
         "not UTF-8", "Samples/\\xed\\xa0\\x80A.wav"},
        {"two entries of the same name", secondName, placeholderName, "same name", "Samples/AAAA.wav"},
    };

    // Only the duplicate case renames the second entry: BBBB becomes AAAA, giving two entries of
    // the first name, while every other case renames AAAA itself.
    bool isDuplicateCase (const OddNameCase& c)
    {
        return c.from == secondName;
    }

    std::string readArchiveBytes (const juce::File& file)
    {
        juce::MemoryBlock data;
        EXPECT_TRUE (file.loadFileAsData (data));
        return std::string (static_cast<const char*> (data.getData()), data.getSize());
    }

    void writeArchiveBytes (const juce::File& file, const std::string& bytes)
    {
        // ASSERT_TRUE here ends only this helper, so the caller carries on after a failed write.
        ASSERT_TRUE (file.replaceWithData (bytes.data(), bytes.size()));
    }

    // Given to the writer as its scramble step; it changes nothing, so the entry bytes stay as
    // written.
    void noArchiveScramble (void*, size_t) {}

    juce::MemoryBlock archiveFilled (char c)
    {
        // 64 bytes of a single character, so the first byte read back tells which entry was used.
        juce::MemoryBlock block (64);
        block.fillWith ((juce::uint8) c);
        return block;
    }

    std::string goodPackBytes (const juce::File& scratch)
    {
        DravoPackWriter writer (1, noArchiveScramble);
        writer.addManifest ({"Hostile", "1.0.0", {}, {}});
        // 12 is the length of the XML text, without any terminating zero.
        writer.addPatch ("Deep.dravo", juce::MemoryBlock ("<Vornakite/>", 12));
        writer.addEntry (placeholderName, archiveFilled ('a'), DravoPackWriter::Compression::stored);
        writer.addEntry (secondName, archiveFilled ('b'), DravoPackWriter::Compression::stored);
        EXPECT_TRUE (writer.writeTo (scratch).wasOk());
        return readArchiveBytes (scratch);
    }

    /** The first byte of the pack sample's stream, or 0 when there is none. */
    char archiveSampleByte (const DravoPack& pack, const juce::String& name)
    {
        const auto stream = pack.createSampleStream (name);
        // Reads one byte: 'a' or 'b' tells which of the filled entries answered for the name.
        return stream != nullptr ? (char) stream->readByte() : 0;
    }

    juce::String liveArchiveText (VornakiteAudioProcessor& p)
    {
        // The whole parameter tree as XML, compared before and after a refused load to show that
        // nothing in the live state changed.
        return p.getParameterTree().copyState().toXmlString();
    }

    void rescanArchivePacks (VornakiteAudioProcessor& p)
    {
        p.rescanPacks();
        // The scan finishes on another thread, so the test waits until the registry reports it
        // settled before looking at it.
        ASSERT_TRUE (state_test::runUntil ([&p]
                                           { return state_test::registrySettled (p); }));
    }
} // namespace

TEST_F (HostileArchive, CassettesUseEverythingButTheOddEntriesAndAreRefusedWholeForAFaultyStructure)
{
    // A cassette saved the ordinary way: two samples of different lengths under the two names.
    auto& p = *processor;
    ASSERT_TRUE (loadAndWait (p, 1, patch_test::fileLocation (patch_test::writeSine (files.getChildFile ("AAAA.wav"), 441.0, 1.0))));
    // The two lengths, 1.0 and 0.5 seconds, show later which sample ended up on which track.
    ASSERT_TRUE (loadAndWait (p, 2, patch_test::fileLocation (patch_test::writeSine (files.getChildFile ("BBBB.wav"), 882.0, 0.5))));
    // Saved at 0.25 and set to 0.5 before every load below, so reading 0.25 back proves the
    // cassette's patch was applied.
    state_test::setValue (p, "tape_speed", 0.25f);
    ASSERT_TRUE (p.saveCassette (base.getChildFile ("Good.cassette")));
    const auto good = readArchiveBytes (base.getChildFile ("Good.cassette"));
    ASSERT_NE (good.find (placeholderName), std::string::npos);
    ASSERT_NE (good.find (secondName), std::string::npos);
    p.newCassette();
    // Created after the save, so only lines from the loads below are kept; each case's file name
    // is its own, so find picks up that case's line.
    ArchiveLogCapture log;

    for (const auto& c : oddNameCases)
    {
        SCOPED_TRACE (c.what);
        const auto file = base.getChildFile (juce::String ("Odd ") + c.what + ".cassette");
        writeArchiveBytes (file, archiveRenamed (good, c.from, c.to));
        state_test::setValue (p, "tape_speed", 0.5f);

        ASSERT_EQ (p.loadCassette (file).status, LoadResult::loaded);
        EXPECT_FLOAT_EQ (state_test::valueOf (p, "tape_speed"), 0.25f);
        ASSERT_TRUE (waitForTrack (p, 1));
        ASSERT_TRUE (waitForTrack (p, 2));

        // The first of two entries of one name counts; an odd name is as good as absent.
        EXPECT_EQ (p.getTrack (1).isSampleMissing(), !isDuplicateCase (c));
        // In the duplicate case it is track 2's BBBB entry that is gone; in every other case the
        // renamed AAAA leaves track 1 missing.
        EXPECT_EQ (p.getTrack (2).isSampleMissing(), isDuplicateCase (c));

        if (isDuplicateCase (c))
            EXPECT_NEAR (p.getTrack (1).getSampleLengthInSeconds(), 1.0, 0.01);
        else
            EXPECT_NEAR (p.getTrack (2).getSampleLengthInSeconds(), 0.5, 0.01);

        const auto line = log.find ("Cassette \"" + file.getFileName() + "\": entry \"");
        EXPECT_TRUE (line.contains (juce::String ("\"") + c.shown + "\" skipped (")) << line;
        EXPECT_TRUE (line.contains (c.reason)) << line;
    }

    const auto before = liveArchiveText (p);
    // With the history cleared, canUndo staying false shows that a refused load added no undo
    // step.
    p.getUndoManager().clearUndoHistory();

    for (const auto& c : structuralArchiveCases)
    {
        SCOPED_TRACE (c.what);
        const auto file = base.getChildFile (juce::String ("Hostile ") + c.what + ".cassette");
        writeArchiveBytes (file, c.make (good));

        EXPECT_EQ (p.loadCassette (file).status, LoadResult::invalid);
        EXPECT_EQ (liveArchiveText (p), before);
        EXPECT_FALSE (p.getUndoManager().canUndo());

        // A refusal is logged as the file name in quotes, then refused and the reason.
        const auto line = log.find ("\"" + file.getFileName() + "\" refused: ");
        EXPECT_TRUE (line.contains (c.reason)) << line;
    }
}

TEST_F (HostileArchive, PacksUseEverythingButTheOddEntriesAndAreLeftOutOfTheScanForAFaultyStructure)
{
    const auto packs = DataFolders::getSharedDataFolder();
    ASSERT_TRUE (packs.createDirectory().wasOk());
    // goodPackBytes writes its pack into the scanned folder itself, so Good is scanned along with
    // the others.
    const auto good = goodPackBytes (packs.getChildFile ("Good" + packFileExtension));
    ArchiveLogCapture log;
    int number = 0;

    // Numbered names keep the pack ids unique; the same numbering is repeated when the packs are
    // read back.
    for (const auto& c : oddNameCases)
        writeArchiveBytes (packs.getChildFile ("Odd " + juce::String (++number) + packFileExtension), archiveRenamed (good, c.from, c.to));

    number = 0;

    for (const auto& c : structuralArchiveCases)
        writeArchiveBytes (packs.getChildFile ("Hostile " + juce::String (++number) + packFileExtension), c.make (good));

    // One rescan covers every pack written above.
    rescanArchivePacks (*processor);
    auto* registry = processor->getPackRegistry();
    number = 0;

    for (const auto& c : oddNameCases)
    {
        SCOPED_TRACE (c.what);
        const auto id = "Odd " + juce::String (++number);
        const auto pack = registry->getPack (id);
        ASSERT_NE (pack, nullptr);
        EXPECT_NE (pack->createPatchStream ("Deep"), nullptr);
        // The same rule as for cassettes: the duplicate case keeps AAAA's first entry and loses
        // BBBB, while every other case keeps BBBB only.
        EXPECT_EQ (archiveSampleByte (*pack, "AAAA"), isDuplicateCase (c) ? 'a' : 0);
        EXPECT_EQ (archiveSampleByte (*pack, "BBBB"), isDuplicateCase (c) ? 0 : 'b');
        // Either way exactly one sample entry survives.
        EXPECT_EQ (pack->getSamples().getNumChildren(), 1);

        const auto line = log.find ("Sample pack \"" + id + packFileExtension + "\": entry \"");
        EXPECT_TRUE (line.contains (juce::String ("\"") + c.shown + "\" skipped (")) << line;
        EXPECT_TRUE (line.contains (c.reason)) << line;
    }

    number = 0;

    for (const auto& c : structuralArchiveCases)
    {
        SCOPED_TRACE (c.what);
        const auto id = "Hostile " + juce::String (++number);
        // A pack with a faulty structure is left out of the registry entirely.
        EXPECT_EQ (registry->getPack (id), nullptr);

        const auto line = log.find ("\"" + id + packFileExtension + "\" refused: ");
        EXPECT_TRUE (line.contains (c.reason)) << line;
    }

    // The good pack they were made from is there whole.
    const auto pack = registry->getPack ("Good");
    ASSERT_NE (pack, nullptr);
    EXPECT_NE (pack->createPatchStream ("Deep"), nullptr);
    EXPECT_EQ (archiveSampleByte (*pack, "AAAA"), 'a');
    EXPECT_EQ (archiveSampleByte (*pack, "BBBB"), 'b');
}

TEST_F (HostileArchive, EntriesOfOneNameFollowTheirFormatsRuleAndACassetteWithTwoPatchDocumentsIsRefused)
{
    ArchiveLogCapture log;

    // A pack: the first manifest and the first sample of a name count; a later
    // artwork of the same file name replaces the earlier one, in any folder.
    {
        const auto packs = DataFolders::getSharedDataFolder();
        ASSERT_TRUE (packs.createDirectory().wasOk());
        const auto packFile = packs.getChildFile ("Twice" + packFileExtension);
        // Entries are written in this order, and the order decides which of two same-named entries
        // comes first.
        DravoPackWriter writer (1, noArchiveScramble);
        writer.addManifest ({"First", "1.0.0", {}, {}});
        writer.addEntry ("Artwork/Cover.png", archiveFilled ('1'), DravoPackWriter::Compression::stored);
        writer.addEntry ("Artwork/Old/Back.png", archiveFilled ('3'), DravoPackWriter::Compression::stored);
        writer.addEntry ("Samples/Kick.wav", archiveFilled ('a'), DravoPackWriter::Compression::stored);
        writer.addManifest ({"Second", "2.0.0", {}, {}});
        writer.addEntry ("Samples/Kick.wav", archiveFilled ('b'), DravoPackWriter::Compression::stored);
        writer.addEntry ("Artwork/Cover.png", archiveFilled ('2'), DravoPackWriter::Compression::stored);
        writer.addEntry ("Artwork/Back.png", archiveFilled ('4'), DravoPackWriter::Compression::stored);
        ASSERT_TRUE (writer.writeTo (packFile).wasOk());

        rescanArchivePacks (*processor);
        const auto pack = processor->getPackRegistry()->getPack ("Twice");
        ASSERT_NE (pack, nullptr);

        const auto artworkByte = [&pack] (const juce::String& name)
        {
            const auto stream = pack->createArtworkStream (name);
            return stream != nullptr ? (char) stream->readByte() : 0;
        };

        // Worked from the writes: Cover.png was written as '1' and then '2', and Back.png as '3'
        // under Artwork/Old and then '4' under Artwork. The later artwork therefore wins by file
        // name whatever its folder, while the manifest and Kick keep the first ones, "First" and
        // 'a'.
        EXPECT_EQ (artworkByte ("Cover.png"), '2');
        EXPECT_EQ (artworkByte ("Back.png"), '4');
        EXPECT_EQ (pack->getInfo().name, "First");
        EXPECT_EQ (archiveSampleByte (*pack, "Kick"), 'a');
        EXPECT_EQ (pack->getSamples().getNumChildren(), 1);

        const auto what = "Sample pack \"" + packFile.getFileName() + "\": entry \"";
        EXPECT_TRUE (log.find (what + "Samples/Kick.wav\" skipped (a later entry of the same name)").isNotEmpty());
        EXPECT_TRUE (log.find (what + "Manifest.xml\" skipped (a later entry of the same name)").isNotEmpty());
        EXPECT_TRUE (log.find (what + "Artwork/").isEmpty()) << "an artwork that replaces another is not skipped";
    }

    // A cassette holds exactly one patch document: a second one of the same
    // name, or of that name in a sub-folder, makes it invalid.
    auto& p = *processor;
    ASSERT_TRUE (loadAndWait (p, 1, patch_test::fileLocation (patch_test::writeSine (files.getChildFile ("AAAA.wav"), 441.0, 1.0))));
    state_test::setValue (p, "tape_speed", 0.25f);
    const auto good = base.getChildFile ("Good.cassette");
    ASSERT_TRUE (p.saveCassette (good));

    struct Case
    {
        const char* what;
        const char* extraName;
        bool extraFirst;
    };

    const Case cases[] = {
        {"two Patch.dravo entries, the other first", "Patch.dravo", true},
        {"two Patch.dravo entries, the other last", "Patch.dravo", false},
        {"a second Patch.dravo in a sub-folder", "Old/Patch.dravo", false},
    };

    // Sets tape_speed to 0.9, which differs from both 0.25 and 0.5, so any use of this document
    // would show in the state.
    const auto otherPatch = juce::String ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<Vornakite stateFormatVersion=\"2\"><PARAM id=\"tape_speed\" value=\"0.9\"/></Vornakite>");
    p.newCassette();
    state_test::setValue (p, "tape_speed", 0.5f);
    // The snapshot is taken after newCassette and setting 0.5, and the history is cleared next, so
    // every refused load below must leave both exactly so.
    const auto before = liveArchiveText (p);
    p.getUndoManager().clearUndoHistory();

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // The case's index, taken from its address within cases, keeps each file name distinct.
        const auto file = base.getChildFile (juce::String ("Twice ") + juce::String ((int) (&c - cases)) + ".cassette");

        {
            juce::ZipFile source (good);
            juce::ZipFile::Builder builder;
            // Each stream is handed to the builder; the extra patch document is added before or
            // after the copied entries, as the case says.
            const auto addOther = [&]
            { builder.addEntry (new juce::MemoryInputStream (otherPatch.toRawUTF8(), otherPatch.getNumBytesAsUTF8(), true), 0, c.extraName, juce::Time::getCurrentTime()); };

            if (c.extraFirst)
                addOther();

            for (int i = 0; i < source.getNumEntries(); ++i)
            {
                juce::MemoryBlock bytes;
                // Every entry of the saved cassette is copied across unchanged, read out through
                // juce::ZipFile.
                std::unique_ptr<juce::InputStream> in (source.createStreamForEntry (i));
                ASSERT_NE (in, nullptr);
                in->readIntoMemoryBlock (bytes);
                builder.addEntry (new juce::MemoryInputStream (bytes, true), 0, source.getEntry (i)->filename, juce::Time::getCurrentTime());
            }

            if (!c.extraFirst)
                addOther();

            // Inside the block so the output stream is closed and flushed before loadCassette
            // reads the file.
            juce::FileOutputStream out (file);
            ASSERT_TRUE (builder.writeToStream (out, nullptr));
        }

        EXPECT_EQ (p.loadCassette (file).status, LoadResult::invalid);
        EXPECT_EQ (liveArchiveText (p), before);
        EXPECT_FALSE (p.getUndoManager().canUndo());
        // The refusal names how many patch documents were found, two in every case.
        EXPECT_TRUE (log.find ("Cassette \"" + file.getFileName() + "\" refused: 2 patch documents.").isNotEmpty());
    }

    // The good cassette they were made from loads.
    EXPECT_EQ (p.loadCassette (good).status, LoadResult::loaded);
    // Shows that loading still works after the refusals: the good cassette's 0.25 comes back.
    EXPECT_FLOAT_EQ (state_test::valueOf (p, "tape_speed"), 0.25f);
}

TEST_F (HostileArchive, APresetsPackWithAFolderIconStillGivesTheFirstRunPatchAndItsSample)
{
    const auto packFile = DataFolders::getSharedDataFolder().getChildFile (presetsPackName + packFileExtension);
    juce::MemoryBlock sample;
    ASSERT_TRUE (patch_test::writeSine (files.getChildFile ("Kick.wav"), 441.0, 1.0).loadFileAsData (sample));

    const auto writePresets = [&] (const juce::String& patchXml)
    {
        // Unlike the other packs here, this one is written with the real PackScramble step.
        DravoPackWriter writer (2, [] (void* data, size_t size)
                                { PackScramble::apply (data, size); });
        writer.addManifest ({presetsPackName, "1.0.0", "Halvenmoor", {}});
        // An empty entry named Icon followed by a carriage return, which the scan must skip
        // without losing the rest of the pack.
        writer.addEntry ("Icon\r", {}, DravoPackWriter::Compression::stored); // left by a file browser
        writer.addSample ("Kick.wav", sample);

        // An empty text writes the pack without a patch; the first pass uses this so the sample
        // can be loaded from the pack before the default patch exists.
        if (patchXml.isNotEmpty())
            writer.addPatch (defaultPatchName + patchFileExtension, juce::MemoryBlock (patchXml.toRawUTF8(), patchXml.getNumBytesAsUTF8()));

        ASSERT_TRUE (writer.writeTo (packFile).wasOk());
    };

    // The default patch is the state of an instance playing the pack's sample.
    writePresets ({});
    rescanArchivePacks (*processor);
    ASSERT_TRUE (loadAndWait (*processor, 1, SampleLocation (SampleLocation::pack, presetsPackName, "Kick")));
    ASSERT_FALSE (processor->getTrack (1).isSampleMissing());
    state_test::setValue (*processor, "tape_speed", 0.25f);
    // The state playing the pack's Kick at tape_speed 0.25 becomes the pack's default patch.
    writePresets (processor->getParameterTree().copyState().toXmlString());
    ArchiveLogCapture log;
    rescanArchivePacks (*processor);
    // The carriage return appears in the log as \x0d.
    EXPECT_TRUE (log.find ("\"" + packFile.getFileName() + "\": entry \"Icon\\x0d\" skipped (").isNotEmpty());

    // A fresh instance, as a host makes it on first use.
    auto fresh = makeProcessor();
    // A new processor takes the presets pack's default patch on first use; the checks below show
    // that the patch, its tape_speed and its sample all arrived.
    ASSERT_TRUE (waitForTrack (*fresh, 1));

    EXPECT_EQ (fresh->getParameterTree().state[IDs::Name].toString(), defaultPatchName);
    EXPECT_FLOAT_EQ (state_test::valueOf (*fresh, "tape_speed"), 0.25f);
    EXPECT_FALSE (fresh->getTrack (1).isSampleMissing());
    EXPECT_NEAR (fresh->getTrack (1).getSampleLengthInSeconds(), 1.0, 0.01);
}
