/*
 * Checks that malformed or hostile XML is refused by the host-state, patch, cassette, preferences
 * and pack-manifest readers without hanging and without changing what was already loaded. The
 * fixture table builds each hostile document around whichever root element the reader under test
 * expects. Small helpers wrap that text as a host-state blob, a zip entry or a pack. Each parsing
 * call runs under a HangWatchdog scoped to just that call. Each test then shows that a well-formed
 * document still loads, so the refusals come from the document and not from a reader that refuses
 * everything; StrictUtf8 is also checked directly against a byte table.
 */
#include "StateTestSupport.h"

#include "support/HangWatchdog.h"

#include "common/SharedConstants.h"
#include "common/StrictUtf8.h"
#include "core/Preferences.h"
#include "library/DravoPackRegistry.h"
#include "library/DravoPackWriter.h"

#include <string>

using namespace state_test;

namespace
{
    using HostileDocument = StateFixture;

    // Concatenates s times copies of s, so repeated ("<a>", 3) gives "<a><a><a>".
    std::string repeated (const std::string& s, int times)
    {
        std::string out;
        // Reserving the final length up front (3 * 100000 bytes for the deepest fixture's opening
        // tags) avoids repeated regrowth while appending.
        out.reserve (s.size() * (size_t) times);

        for (int i = 0; i < times; ++i)
            out += s;

        return out;
    }

    /** Documents that hang, overflow or over-read the framework's parser, each
        a few bytes to a few hundred kilobytes. The root is what the reader
        expects, so only the hostile part can make it refuse. */
    struct Fixture
    {
        const char* what;
        // Takes the root element name, so one hostile body can be aimed at the "Vornakite",
        // "PROPERTIES" and "DravoPack" readers alike.
        std::string (*make) (const std::string& root);
    };

    // The nesting fixture builds 300000 bytes of opening tags plus 400000 of closing ones; in the
    // expansion fixture b stands for 8 copies of a, which is 64 characters.
    const Fixture fixtures[] = {
        {"processing instruction then text", [] (const std::string& root)
         { return "<" + root + " stateFormatVersion=\"2\"><?p?>x</" + root + ">"; }},
        {"100000 nested elements", [] (const std::string& root)
         { return "<" + root + " stateFormatVersion=\"2\">" + repeated ("<a>", 100000) + repeated ("</a>", 100000) + "</" + root + ">"; }},
        {"self-referencing entity", [] (const std::string& root)
         { return "<!DOCTYPE " + root + " [<!ENTITY e \"&e;\">]><" + root + " stateFormatVersion=\"2\" name=\"&e;\"/>"; }},
        {"entity expansion", [] (const std::string& root)
         { return "<!DOCTYPE " + root + " [<!ENTITY a \"aaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;\">]><" + root + " name=\"&b;\"/>"; }},
        {"overlong UTF-8 in an attribute", [] (const std::string& root)
         { return "<" + root + " stateFormatVersion=\"2\" name=\"\xc1\x81\"/>"; }},
        {"surrogate in UTF-8", [] (const std::string& root)
         { return "<" + root + " name=\"\xed\xa0\x80\"/>"; }},
        {"code point past U+10FFFF", [] (const std::string& root)
         { return "<" + root + " name=\"\xf4\x90\x80\x80\"/>"; }},
        {"truncated UTF-8 at the end", [] (const std::string& root)
         { return "<" + root + "/>\xe2\x82"; }},
        {"latin-1 declaration", [] (const std::string& root)
         { return "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><" + root + "/>"; }},
        {"bad name", [] (const std::string& root)
         { return "<" + root + "><1a/></" + root + ">"; }},
    };

    // Frames the text as a host-state blob: a fixed int header, the text length counting its
    // terminating zero, the text, then that zero. A 10-byte text gives a size field of 11 and a
    // 19-byte block.
    juce::MemoryBlock wrapBytes (const std::string& text)
    {
        juce::MemoryBlock block;
        juce::MemoryOutputStream out (block, false);
        out.writeInt (0x21324356);
        out.writeInt ((int) text.size() + 1);
        out.write (text.data(), text.size());
        out.writeByte (0);
        return block;
    }

    // Serialises the whole parameter state to XML text, so two calls can be compared to detect any
    // change at all.
    juce::String liveText (VornakiteAudioProcessor& p)
    {
        return p.getParameterTree().copyState().toXmlString();
    }

    juce::File writeZip (const juce::File& file, const juce::String& entryName, const std::string& bytes)
    {
        juce::ZipFile::Builder builder;
        // Level 0 stores the entry without compression, and the true flag makes the stream keep
        // its own copy of the bytes.
        builder.addEntry (new juce::MemoryInputStream (bytes.data(), bytes.size(), true), 0, entryName, juce::Time::getCurrentTime());
        // JUCE's FileOutputStream appends to an existing file, so the old archive is removed
        // first; the same cassette path is reused on every loop pass.
        file.deleteFile();
        juce::FileOutputStream out (file);
        builder.writeToStream (out, nullptr);
        return file;
    }

    // Handed to the pack writer as its byte-range function; it leaves the bytes unchanged.
    void noScramble (void*, size_t) {}

    void writePack (const juce::File& file, const std::string& manifest)
    {
        DravoPackWriter writer (1, noScramble);
        writer.addEntry ("Manifest.xml", juce::MemoryBlock (manifest.data(), manifest.size()), DravoPackWriter::Compression::deflated);
        // Each pack also carries one tiny patch, so the pack's contents are otherwise well formed
        // and only the manifest is hostile.
        writer.addEntry ("Patches/P.dravo", juce::MemoryBlock ("<p/>", 4), DravoPackWriter::Compression::deflated);
        ASSERT_TRUE (writer.writeTo (file).wasOk());
    }
} // namespace

TEST (StrictUtf8, AcceptsOnlyTheShortestFormOfEveryCharacter)
{
    struct Case
    {
        std::string bytes;
        // Whether both StrictUtf8 calls must accept the bytes.
        bool valid;
    };
    // Mixes sequences that must be accepted, including the empty string, with ones that must be
    // refused; the last case passes an explicit length of 3 so the embedded zero byte is kept
    // rather than ending the string.
    const Case cases[] = {
        {"", true},
        {"plain", true},
        {"\xc3\xa9", true},
        {"\xe2\x88\x9e", true},
        {"\xf0\x9f\x8e\xb5", true},
        {"\xef\xbb\xbf<a/>", true},
        {"\xf4\x8f\xbf\xbf", true},
        {"\xed\x9f\xbf", true},
        {"\xc0\x80", false},
        {"\xc1\x81", false},
        {"\xe0\x80\xaf", false},
        {"\xf0\x80\x80\xaf", false},
        {"\xed\xa0\x80", false},
        {"\xed\xbf\xbf", false},
        {"\xf4\x90\x80\x80", false},
        {"\xf5\x80\x80\x80", false},
        {"\xff", false},
        {"\x80", false},
        {"\xe2\x82", false},
        {"\xc3", false},
        {"\xe2\x28\xa1", false},
        {std::string ("a\0b", 3), false},
    };

    for (const auto& c : cases)
    {
        // On failure the bytes are printed as hex, because the raw sequences may not print
        // readably.
        EXPECT_EQ (StrictUtf8::isValid (c.bytes.data(), c.bytes.size()), c.valid) << juce::String::toHexString (c.bytes.data(), (int) c.bytes.size());
        // toString must yield a value exactly when isValid accepts the bytes, so the two entry
        // points cannot disagree.
        EXPECT_EQ (StrictUtf8::toString (c.bytes.data(), c.bytes.size()).has_value(), c.valid);
    }
}

TEST_F (HostileDocument, HostStatesPatchesAndCassettesAreRefusedWithoutHangOrOverflow)
{
    VornakiteAudioProcessor processor;
    settle (processor);
    setValue (processor, "tape_speed", 0.3f);
    testing_support::runMessageLoop (10);
    const auto before = liveText (processor);
    // Clearing history here lets the canUndo check below prove that no refused load added a step.
    processor.getUndoManager().clearUndoHistory();
    const auto cassette = base.getChildFile ("hostile.cassette");

    for (const auto& f : fixtures)
    {
        SCOPED_TRACE (f.what);
        const auto document = f.make ("Vornakite");

        {
            // The watchdog lives only for this block, so it times the blob load alone.
            testing_support::HangWatchdog watchdog (f.what);
            const auto blob = wrapBytes (document);
            processor.setStateInformation (blob.getData(), (int) blob.getSize());
        }

        // Pumping the message loop first lets any change the load scheduled for later become
        // visible before the state is compared.
        testing_support::runMessageLoop (5);
        EXPECT_EQ (liveText (processor), before);

        {
            testing_support::HangWatchdog watchdog (f.what);
            juce::MemoryInputStream stream (document.data(), document.size(), false);
            EXPECT_EQ (processor.loadPatch (stream, "Hostile", {}, 1, true, {}).status, LoadResult::invalid);
            // writeZip returns the file it wrote, so the cassette is built and loaded in one
            // expression.
            EXPECT_EQ (processor.loadCassette (writeZip (cassette, "Patch.dravo", document)).status, LoadResult::invalid);
        }

        EXPECT_EQ (liveText (processor), before);
        EXPECT_FALSE (processor.getUndoManager().canUndo());
    }

    // The same documents made harmless still load, so the refusals above are the gate's.
    const std::string good = "<Vornakite stateFormatVersion=\"2\"><PARAM id=\"tape_speed\" value=\"0.9\"/></Vornakite>";
    // Without this load succeeding, every refusal above could come from a loader that refuses
    // everything.
    juce::MemoryInputStream stream (good.data(), good.size(), false);
    EXPECT_EQ (processor.loadPatch (stream, "Good", {}, 1, true, {}).status, LoadResult::loaded);
    EXPECT_FLOAT_EQ (valueOf (processor, "tape_speed"), 0.9f);
}

TEST_F (HostileDocument, AnUnreadablePreferencesFileIsSetAsideAndDefaultsApply)
{
    const auto file = DataFolders::getPreferencesFile();
    // The name expected for the set-aside copy: the preferences path with ".bad" appended.
    const juce::File setAside (file.getFullPathName() + ".bad");
    ASSERT_TRUE (file.getParentDirectory().createDirectory().wasOk());

    std::vector<std::pair<std::string, std::string>> documents;

    for (const auto& f : fixtures)
        documents.emplace_back (f.what, f.make ("PROPERTIES"));

    documents.emplace_back ("invalid UTF-8 in a value", "<PROPERTIES><VALUE name=\"scale\" val=\"2\xff\"/></PROPERTIES>");
    documents.emplace_back ("not a properties file", "<Other/>");
    documents.emplace_back ("not XML", "scale=2");

    for (const auto& [what, bytes] : documents)
    {
        SCOPED_TRACE (what);
        // Deleting the old copy first means the existence check below proves this pass set the
        // file aside.
        setAside.deleteFile();
        ASSERT_TRUE (file.replaceWithData (bytes.data(), bytes.size()));

        {
            testing_support::HangWatchdog watchdog (what.c_str());
            // Constructed inside the watchdog's scope, so reading the file counts toward the hang
            // check; the defaults expected are a window scale of 1.0 with snap on.
            Preferences preferences;
            EXPECT_FLOAT_EQ (preferences.getWindowScale(), 1.0f);
            EXPECT_TRUE (preferences.isSnapEnabled());
        }

        EXPECT_TRUE (setAside.existsAsFile());
        juce::MemoryBlock kept;
        ASSERT_TRUE (setAside.loadFileAsData (kept));
        // The set-aside copy must hold exactly the bytes written, not a partial or rewritten
        // version.
        EXPECT_EQ (kept, juce::MemoryBlock (bytes.data(), bytes.size()));
    }

    // A good file is read and stays where it is.
    setAside.deleteFile();
    {
        // Scoped so this instance is gone before the second instance reads the file back.
        Preferences preferences;
        preferences.setWindowScale (1.5f);
    }

    Preferences reread;
    EXPECT_FLOAT_EQ (reread.getWindowScale(), 1.5f);
    EXPECT_FALSE (setAside.exists());
}

TEST_F (HostileDocument, APackWithAHostileManifestLetsTheScanSettleAndAPendingHostStateApply)
{
    const auto packs = DataFolders::getSharedDataFolder();
    ASSERT_TRUE (packs.createDirectory().wasOk());

    int index = 0;

    for (const auto& f : fixtures)
        writePack (packs.getChildFile ("Hostile " + juce::String (++index) + packFileExtension), f.make ("DravoPack"));

    writePack (packs.getChildFile ("Good" + packFileExtension), "<DravoPack name=\"Good Pack\" version=\"1.0.0\"/>");

    // A host state saved elsewhere and set while the first scan may still be running.
    juce::MemoryBlock state;
    {
        // Built and destroyed in its own scope, so the state comes from a separate processor
        // rather than the one under test.
        VornakiteAudioProcessor source;
        settle (source);
        setValue (source, "tape_speed", 0.7f);
        source.getStateInformation (state);
    }

    VornakiteAudioProcessor processor;
    {
        testing_support::HangWatchdog watchdog ("scan of hostile manifests");
        // The state is set before prepareToPlay, which may start the first pack scan, so it is
        // pending while hostile manifests are read.
        processor.setStateInformation (state.getData(), (int) state.getSize());
        processor.prepareToPlay (48000.0, 512);
        ASSERT_TRUE (runUntil ([&processor]
                               { return registrySettled (processor); },
                               60000));
    }

    ASSERT_TRUE (runUntil ([&processor]
                           { return std::abs (valueOf (processor, "tape_speed") - 0.7f) < 1.0e-4f; },
                           60000));

    const auto infos = processor.getPackRegistry()->getPackInfos();
    juce::StringArray names;

    for (const auto& info : infos)
        names.add (info.name);

    EXPECT_TRUE (names.contains ("Good Pack")) << names.joinIntoString (", ");
    // The byte that opens the overlong sequence in one fixture's name attribute must not reach any
    // listed name.
    EXPECT_FALSE (names.joinIntoString ("|").contains ("\xc1"));
}
