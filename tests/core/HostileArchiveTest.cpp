#include "StateTestSupport.h"

#include "common/SharedConstants.h"
#include "library/DravoPackRegistry.h"
#include "library/DravoPackWriter.h"

#include <string>

using namespace state_test;

namespace
{
    using HostileArchive = StateFixture;

    /** Keeps every log line (the scanner thread logs too) and passes the rest on. */
    struct ArchiveLogCapture : public juce::Logger
    {
        ArchiveLogCapture()
            : previous (juce::Logger::getCurrentLogger())
        {
            juce::Logger::setCurrentLogger (this);
        }

        ~ArchiveLogCapture() override { juce::Logger::setCurrentLogger (previous); }

        void logMessage (const juce::String& message) override
        {
            {
                const juce::ScopedLock sl (lock);
                lines.add (message);
            }

            if (message.startsWith ("JUCE Assertion failure"))
                ADD_FAILURE() << message;
        }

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

    juce::uint32 archiveUInt32 (const std::string& bytes, size_t at)
    {
        return juce::ByteOrder::littleEndianInt (bytes.data() + at);
    }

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
        return bytes.size() - 22;
    }

    std::string archiveDirectory (const std::string& bytes)
    {
        const auto end = archiveEndRecord (bytes);
        return bytes.substr (archiveUInt32 (bytes, end + 16), archiveUInt32 (bytes, end + 12));
    }

    /** Every occurrence of a name in the archive (local header and directory) replaced by another of the same length. */
    std::string archiveRenamed (std::string bytes, const std::string& from, const std::string& to)
    {
        EXPECT_EQ (from.size(), to.size());

        for (auto at = bytes.find (from); at != std::string::npos; at = bytes.find (from, at + 1))
            bytes.replace (at, from.size(), to);

        return bytes;
    }

    // Every hostile archive starts from a good one holding this entry (and a second one).
    const std::string placeholderName = "Samples/AAAA.wav";
    const std::string secondName = "Samples/BBBB.wav";

    struct HostileArchiveCase
    {
        const char* what;
        const char* reason; // in the log line of the refusal
        std::string (*make) (const std::string& good);
    };

    const HostileArchiveCase hostileArchiveCases[] = {
        {"a second archive appended, its end record last", "two end records", [] (const std::string& good)
         {
             // The copy's end record describes the copied directory, right before it.
             const auto directory = archiveDirectory (good);
             auto record = good.substr (archiveEndRecord (good));
             archivePutUInt32 (record, 16, (juce::uint32) good.size());
             return good + directory + record; }},
        {"an end record inside the comment", "inside the archive comment", [] (const std::string& good)
         {
             auto bytes = good;
             auto hidden = good.substr (archiveEndRecord (good));
             archivePutUInt16 (hidden, 20, 0xffff); // its own comment runs past the file
             archivePutUInt16 (bytes, archiveEndRecord (good) + 20, 22 + 3);
             return bytes + hidden + "end"; }},
        {"a hidden end record and directory of escaping names in the comment", "", [] (const std::string& good)
         {
             // What the framework's reader alone would take: the last signature, whose
             // directory (in the comment) names entries outside the archive.
             auto bytes = good;
             const auto directory = archiveRenamed (archiveDirectory (good), placeholderName, "../../../Evil.wv");
             auto hidden = good.substr (archiveEndRecord (good));
             archivePutUInt32 (hidden, 16, (juce::uint32) good.size());
             archivePutUInt16 (bytes, archiveEndRecord (good) + 20, (int) (directory.size() + hidden.size()));
             return bytes + directory + hidden; }},
        {"a name that climbs out", "entry name", [] (const std::string& good)
         { return archiveRenamed (good, placeholderName, "../../../Evil.wv"); }},
        {"an absolute name", "entry name", [] (const std::string& good)
         { return archiveRenamed (good, placeholderName, "/tmp/Samples/x.w"); }},
        {"a drive letter", "entry name", [] (const std::string& good)
         { return archiveRenamed (good, placeholderName, "C:/Samples/x.wav"); }},
        {"backslashes that climb out", "entry name", [] (const std::string& good)
         { return archiveRenamed (good, placeholderName, "Samples\\..\\x.wav"); }},
        {"an empty component", "entry name", [] (const std::string& good)
         { return archiveRenamed (good, placeholderName, "Samples//AAA.wav"); }},
        {"overlong UTF-8", "entry name", [] (const std::string& good)
         { return archiveRenamed (good, placeholderName, "Samples/\xc0\xaf"
                                                         "AA.wav"); }},
        {"a surrogate in UTF-8", "entry name", [] (const std::string& good)
         { return archiveRenamed (good, placeholderName, "Samples/\xed\xa0\x80"
                                                         "A.wav"); }},
        {"a truncated UTF-8 sequence", "entry name", [] (const std::string& good)
         { return archiveRenamed (good, placeholderName, "Samples/AAA\xe2\x82"
                                                         "wav"); }},
        {"a control character", "entry name", [] (const std::string& good)
         { return archiveRenamed (good, placeholderName, "Samples/A\x01"
                                                         "AA.wav"); }},
        {"a zero byte", "entry name", [] (const std::string& good)
         { return archiveRenamed (good, placeholderName, std::string ("Samples/A\0AA.wav", 16)); }},
        {"two entries of the same name", "same name", [] (const std::string& good)
         { return archiveRenamed (good, secondName, placeholderName); }},
    };

    std::string readArchiveBytes (const juce::File& file)
    {
        juce::MemoryBlock data;
        EXPECT_TRUE (file.loadFileAsData (data));
        return std::string (static_cast<const char*> (data.getData()), data.getSize());
    }

    void writeArchiveBytes (const juce::File& file, const std::string& bytes)
    {
        ASSERT_TRUE (file.replaceWithData (bytes.data(), bytes.size()));
    }

    void noArchiveScramble (void*, size_t) {}

    std::string goodPackBytes (const juce::File& scratch)
    {
        DravoPackWriter writer (1, noArchiveScramble);
        writer.addManifest ({"Hostile", "1.0.0", {}, {}});
        writer.addPatch ("Deep.dravo", juce::MemoryBlock ("<Vornakite/>", 12));
        writer.addEntry (placeholderName, juce::MemoryBlock (64, true), DravoPackWriter::Compression::stored);
        writer.addEntry (secondName, juce::MemoryBlock (64, true), DravoPackWriter::Compression::stored);
        EXPECT_TRUE (writer.writeTo (scratch).wasOk());
        return readArchiveBytes (scratch);
    }

    std::string goodCassetteBytes (const juce::File& scratch)
    {
        const std::string patch = "<Vornakite stateFormatVersion=\"2\"><PARAM id=\"tape_speed\" value=\"0.25\"/></Vornakite>";
        juce::ZipFile::Builder builder;
        builder.addEntry (new juce::MemoryInputStream (patch.data(), patch.size(), true), 9, "Patch.dravo", juce::Time::getCurrentTime());

        for (const auto& name : {placeholderName, secondName})
            builder.addEntry (new juce::MemoryInputStream (juce::MemoryBlock (64, true), true), 0, name, juce::Time::getCurrentTime());

        scratch.deleteFile();
        {
            juce::FileOutputStream out (scratch);
            builder.writeToStream (out, nullptr);
        }
        return readArchiveBytes (scratch);
    }

    juce::String liveArchiveText (VornakiteAudioProcessor& p)
    {
        return p.getParameterTree().copyState().toXmlString();
    }
} // namespace

TEST_F (HostileArchive, CassettesWithHiddenEndRecordsOrBadNamesAreRefusedAndTheInstanceStaysUsable)
{
    VornakiteAudioProcessor processor;
    settle (processor);
    const auto good = goodCassetteBytes (base.getChildFile ("Good.cassette"));
    const auto before = liveArchiveText (processor);
    processor.getUndoManager().clearUndoHistory();
    ArchiveLogCapture log;

    for (const auto& c : hostileArchiveCases)
    {
        SCOPED_TRACE (c.what);
        const auto file = base.getChildFile (juce::String ("Hostile ") + c.what + ".cassette");
        writeArchiveBytes (file, c.make (good));

        EXPECT_EQ (processor.loadCassette (file).status, LoadResult::invalid);
        EXPECT_EQ (liveArchiveText (processor), before);
        EXPECT_FALSE (processor.getUndoManager().canUndo());

        const auto line = log.find ("\"" + file.getFileName() + "\" refused: ");
        EXPECT_TRUE (line.contains (c.reason)) << line;
    }

    // The good archive the hostile ones were made from loads into the same instance.
    EXPECT_EQ (processor.loadCassette (base.getChildFile ("Good.cassette")).status, LoadResult::loaded);
    EXPECT_FLOAT_EQ (valueOf (processor, "tape_speed"), 0.25f);
}

TEST_F (HostileArchive, PacksWithHiddenEndRecordsOrBadNamesAreLeftOutOfTheScan)
{
    const auto packs = DataFolders::getSharedDataFolder();
    ASSERT_TRUE (packs.createDirectory().wasOk());
    const auto good = goodPackBytes (packs.getChildFile ("Good" + packFileExtension));
    ArchiveLogCapture log;
    int number = 0;

    for (const auto& c : hostileArchiveCases)
        writeArchiveBytes (packs.getChildFile ("Hostile " + juce::String (++number) + packFileExtension), c.make (good));

    VornakiteAudioProcessor processor;
    settle (processor);
    auto* registry = processor.getPackRegistry();

    number = 0;

    for (const auto& c : hostileArchiveCases)
    {
        SCOPED_TRACE (c.what);
        const auto id = "Hostile " + juce::String (++number);
        EXPECT_EQ (registry->getPack (id), nullptr);

        const auto line = log.find ("\"" + id + packFileExtension + "\" refused: ");
        EXPECT_TRUE (line.contains (c.reason)) << line;
    }

    // The good pack they were made from is there, and its patch can be read.
    const auto pack = registry->getPack ("Good");
    ASSERT_NE (pack, nullptr);
    EXPECT_NE (pack->createPatchStream ("Deep"), nullptr);
    EXPECT_NE (pack->createSampleStream ("AAAA"), nullptr);
}
