/*
 * Tests saving and loading cassettes, which are zip archives holding one patch document, the
 * samples the tracks play and optional artwork. Helpers build a one-sample pack in the shared data
 * folder, write a small PNG, and list an archive through python3's zipfile so a second reader
 * checks names, stored method, times, sizes and CRCs. Other helpers pull the patch document and
 * per-track Sample elements out of an archive. Each test drives the fixture's processor through
 * saveCassette, loadCassette, loadPatch or newCassette. It then checks the archive, the live
 * state, the undo history and, in the round trip, a fresh processor's rendered audio.
 */
#include "PatchTestSupport.h"

#include "common/SharedConstants.h"
#include "core/CassetteWriter.h"
#include "library/DravoPackWriter.h"
#include "library/PackScramble.h"

using namespace patch_test;

namespace
{
    using ProcessorCassette = PatchFixture;

    const juce::String packID ("FixturePack");

    // ASSERT_ macros in a void helper only return from the helper, so the calling test goes on
    // after a failure here.
    void writeFixturePack (const juce::File& sample)
    {
        // The callback passes whatever data and size the writer gives it to PackScramble::apply.
        DravoPackWriter writer (2, [] (void* data, size_t size)
                                { PackScramble::apply (data, size); });
        writer.addManifest ({"Fixture Pack", "1.0.0", "Halvenmoor", {}});

        juce::MemoryBlock bytes;
        ASSERT_TRUE (sample.loadFileAsData (bytes));
        writer.addSample ("Pad.wav", bytes);

        const auto folder = DataFolders::getSharedDataFolder();
        // createDirectory also succeeds when the folder already exists, so repeated runs pass this
        // check.
        ASSERT_TRUE (folder.createDirectory().wasOk());
        ASSERT_TRUE (writer.writeTo (folder.getChildFile (packID + packFileExtension)).wasOk());
    }

    juce::File writePng (const juce::File& file)
    {
        // An 8 by 8 RGB image with one red pixel, enough for a real, decodable picture.
        juce::Image image (juce::Image::RGB, 8, 8, true);
        image.setPixelAt (3, 3, juce::Colours::red);
        // FileOutputStream appends to an existing file, so the old one is deleted first to get a
        // file holding only this PNG.
        file.deleteFile();
        juce::FileOutputStream out (file);
        juce::PNGImageFormat().writeImageToStream (image, out);
        return file;
    }

    /** What an independent zip reader (python's zipfile) sees: name, method, date-time fields, size; then its CRC check. */
    juce::var listWithPython (const juce::File& archive)
    {
        juce::ChildProcess python;
        // The archive path is the script's only argument; the script prints one JSON object whose
        // entries list each member's name, compression type, six date-time fields and size, and
        // whose bad field is the first member failing its CRC check, or null.
        const juce::StringArray command{"python3", "-c",
                                        "import zipfile,sys,json\n"
                                        "z=zipfile.ZipFile(sys.argv[1])\n"
                                        "print(json.dumps({'entries':[[i.filename,i.compress_type,list(i.date_time),i.file_size] for i in z.infolist()],'bad':z.testzip()}))",
                                        archive.getFullPathName()};

        // A void result makes callers' isObject checks fail with a message when python3 cannot
        // start.
        if (!python.start (command))
            return {};

        // The output is read to its end before the wait, which is capped at 10000 ms and whose
        // result is not checked.
        const auto output = python.readAllProcessOutput();
        python.waitForProcessToFinish (10000);
        return juce::JSON::parse (output);
    }

    juce::var zipTimeFields (juce::Time t)
    {
        // The six date_time fields as zipfile gives them; JUCE counts months from 0, hence the +1.
        return juce::Array<juce::var>{t.getYear(), t.getMonth() + 1, t.getDayOfMonth(), t.getHours(), t.getMinutes(), t.getSeconds()};
    }

    std::unique_ptr<juce::XmlElement> readPatchDocument (const juce::File& cassette)
    {
        // Only an entry named exactly Patch.dravo is found; anything else gives null.
        juce::ZipFile zip (cassette);
        const auto index = zip.getIndexOfFileName ("Patch.dravo");

        if (index < 0)
            return nullptr;

        std::unique_ptr<juce::InputStream> in (zip.createStreamForEntry (index));
        // The entry is read in full while both the stream and the ZipFile are still alive.
        return juce::parseXML (in->readEntireStreamAsString());
    }

    juce::XmlElement* sampleElement (juce::XmlElement& doc, int track)
    {
        // Tracks are matched by their number attribute, 1-based here; null comes back when there
        // is no Tracks element, no matching Track or no Sample child.
        if (auto* tracks = doc.getChildByName ("Tracks"))
            for (auto* t : tracks->getChildWithTagNameIterator ("Track"))
                if (t->getIntAttribute ("number") == track)
                    return t->getChildByName ("Sample");

        return nullptr;
    }

    /** Renders the tape from key 60 and gives each track output's frequency. */
    std::array<double, 4> playTracks (PatchFixture& fixture, VornakiteAudioProcessor& p, juce::AudioBuffer<float>& buffer,
                                      const std::function<void (VornakiteAudioProcessor&, int)>& render)
    {
        juce::MidiBuffer midi;
        // The note-on goes only into this first processBlock; the later render calls get just a
        // sample count.
        midi.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 0);
        // Sized to the larger channel count at 512 samples, with no content kept and
        // avoidReallocating set; clearing it gives the first block silent input.
        buffer.setSize (juce::jmax (p.getTotalNumInputChannels(), p.getTotalNumOutputChannels()), 512, false, false, true);
        buffer.clear();
        p.processBlock (buffer, midi);

        // 40 blocks of 512 samples, about 0.43 s at 48 kHz, are rendered and discarded before
        // measuring.
        for (int i = 0; i < 40; ++i)
            render (p, 512);

        // 80 blocks give 40960 samples per track, about 0.85 s at 48 kHz, for the measurement.
        constexpr int blocks = 80;
        juce::AudioBuffer<float> out (4, blocks * 512);

        for (int b = 0; b < blocks; ++b)
        {
            render (p, 512);

            // Index t copies the left channel 2 + 2t from the processed buffer: indexes 0 to 3
            // read channels 2, 4, 6 and 8, and channels 0 and 1 are skipped.
            for (int t = 0; t < 4; ++t)
                out.copyFrom (t, b * 512, buffer, 2 + 2 * t, 0, 512);
        }

        std::array<double, 4> result{};

        // An RMS of 0.01 or less reports 0 Hz, which tells an empty track apart; the pitch is
        // measured at an assumed rate of 48000 Hz.
        for (int t = 0; t < 4; ++t)
            result[(size_t) t] = out.getRMSLevel (t, 0, out.getNumSamples()) > 0.01f
                                     ? measureFrequency (out.getReadPointer (t), out.getNumSamples(), 48000.0)
                                     : 0.0;

        juce::ignoreUnused (fixture);
        return result;
    }

    void makeDry (VornakiteAudioProcessor& p)
    {
        // Each listed id is set to 0 through state_test::setValue.
        for (const char* id : {"wobble", "wow", "flutter", "drift", "noise_level", "dropouts", "tape_lag", "tape_type"})
            state_test::setValue (p, id, 0.0f);
    }
} // namespace

//==============================================================================
TEST_F (ProcessorCassette, SaveStoresEachSampleOnceWithArtworkAndTheDocumentLastAndLoadsBackIntoAFreshInstance)
{
    // A 3 s sine at 220 Hz, which track 3 must later play at that pitch.
    writeFixturePack (writeSine (files.getChildFile ("pack/Pad.wav"), 220.0, 3.0));
    auto& p = *processor;
    // runUntil polls until the pack is registered and the registry has settled, so track 3 can
    // load from it.
    p.rescanPacks();
    ASSERT_TRUE (state_test::runUntil ([&p]
                                       { return p.getPackRegistry()->getPack (packID) != nullptr && state_test::registrySettled (p); }));
    makeDry (p);

    // Two tracks whose samples share a display name, a pack sample, user artwork.
    ASSERT_TRUE (loadAndWait (p, 1, fileLocation (writeSine (files.getChildFile ("a/Tone.wav"), 441.0, 4.0))));
    ASSERT_TRUE (loadAndWait (p, 2, fileLocation (writeSine (files.getChildFile ("b/Tone.wav"), 882.0, 2.0))));
    ASSERT_TRUE (loadAndWait (p, 3, SampleLocation (SampleLocation::pack, packID, "Pad")));
    ASSERT_FALSE (p.getTrack (3).isSampleMissing());
    p.setArtworkLocation ("file://" + writePng (files.getChildFile ("Cover Art.png")).getFullPathName(), true);
    // A routing value that must neither reach the document nor overwrite a loading instance's own
    // value.
    state_test::setValue (p, "output_bus_7", 2.0f);

    const auto cassette = files.getChildFile ("My Tape.cassette");
    // Stamps at the zip's two-second resolution taken on both sides of the save; each entry must
    // match one of them, which allows a save that crosses a two-second boundary.
    const auto before = VornakiteAudioProcessor::toZipTimestamp (juce::Time::getCurrentTime());
    ASSERT_TRUE (p.saveCassette (cassette));
    const auto after = VornakiteAudioProcessor::toZipTimestamp (juce::Time::getCurrentTime());

    // The archive as another zip reader sees it.
    const auto listing = listWithPython (cassette);
    ASSERT_TRUE (listing.isObject()) << "python3 zipfile could not read the cassette";
    EXPECT_TRUE (listing["bad"].isVoid()) << listing["bad"].toString();

    const auto* entries = listing["entries"].getArray();
    ASSERT_NE (entries, nullptr);
    juce::StringArray names;

    for (const auto& e : *entries)
    {
        names.add (e[0].toString());
        // Compression type 0 is the zip stored method, so every entry is uncompressed.
        EXPECT_EQ ((int) e[1], 0) << e[0].toString() << " is not stored";
        EXPECT_TRUE (e[2] == zipTimeFields (before) || e[2] == zipTimeFields (after)) << juce::JSON::toString (e[2]);
    }

    // Two different samples that share a name are both kept: the later one under the next free name.
    EXPECT_EQ (names, juce::StringArray ({"Samples/Tone.wav", "Samples/Tone 2.wav", "Cover Art.png", "Patch.dravo"}));
    // Entry 0 holds the first track's file and entry 1 the second's, so the later duplicate is the
    // one given the suffix.
    EXPECT_EQ ((juce::int64) (*entries)[0][3], files.getChildFile ("a/Tone.wav").getSize());
    EXPECT_EQ ((juce::int64) (*entries)[1][3], files.getChildFile ("b/Tone.wav").getSize());

    // The document.
    const auto doc = readPatchDocument (cassette);
    ASSERT_NE (doc, nullptr);
    const auto cassetteBase = "patch://" + cassette.getFullPathName() + "/Tone.wav";
    EXPECT_EQ (sampleElement (*doc, 1)->getStringAttribute ("location"), cassetteBase);
    EXPECT_EQ (sampleElement (*doc, 2)->getStringAttribute ("location"), "patch://" + cassette.getFullPathName() + "/Tone 2.wav");
    // The pack sample is referenced by pack ID and name, and no pack entry appears in the listing.
    EXPECT_EQ (sampleElement (*doc, 3)->getStringAttribute ("location"), "pack://FixturePack/Pad");
    // The empty track 4 still has a Sample element, with an empty location.
    EXPECT_EQ (sampleElement (*doc, 4)->getStringAttribute ("location"), "");
    EXPECT_FALSE (sampleElement (*doc, 1)->hasAttribute ("displayNameOverride"));
    EXPECT_EQ (doc->getChildByName ("Artwork")->getStringAttribute ("location"), "patch://Cover Art.png");

    // Name and location stay out of the document; a loader takes the name from the archive's file
    // name, as the fresh instance's My Tape shows.
    for (const char* property : {"Name", "PatchLocationType", "PatchLocationBase", "PatchLocationPath"})
        EXPECT_FALSE (doc->hasAttribute (property)) << property;

    // Routing and record-input parameters are left out, while tape parameters such as tape_speed
    // are kept.
    EXPECT_EQ (state_test::findParam (*doc, "output_bus_7"), nullptr);
    EXPECT_EQ (state_test::findParam (*doc, "rec_input_1"), nullptr);
    EXPECT_NE (state_test::findParam (*doc, "tape_speed"), nullptr);

    // The live state now refers to the new cassette.
    EXPECT_EQ (p.getPatchLocationType(), 1);
    EXPECT_EQ (p.getPatchLocationBase(), cassette.getFullPathName());
    EXPECT_EQ (p.getParameterTree().state[IDs::Name].toString(), "My Tape");
    EXPECT_EQ (treeClip (p, 1).location.toString(), cassetteBase);
    EXPECT_EQ (treeClip (p, 2).location.toString(), "patch://" + cassette.getFullPathName() + "/Tone 2.wav");
    EXPECT_EQ (p.getLastCassetteFolder(), files);
    // Track 2 reloads from its new location after the save, so the test waits before checking that
    // its sample is present.
    ASSERT_TRUE (waitForTrack (p, 2));
    EXPECT_FALSE (p.getTrack (2).isSampleMissing());

    // A fresh instance plays the same audio from the cassette.
    auto fresh = makeProcessor();
    // Value 3 differs from the saved instance's 2 and must survive the load.
    state_test::setValue (*fresh, "output_bus_7", 3.0f);
    const auto result = fresh->loadCassette (cassette);
    // The second field follows the document's format version; in the invalid-cassette test a
    // version 3 document gives {2, 3}.
    EXPECT_EQ (result, (LoadResult{LoadResult::loaded, 2}));
    // The whole load is one undo step named Load Patch.
    EXPECT_EQ (fresh->getUndoManager().getUndoDescription(), "Load Patch");

    for (int t = 1; t <= 3; ++t)
        ASSERT_TRUE (waitForTrack (*fresh, t));

    EXPECT_FLOAT_EQ (state_test::valueOf (*fresh, "output_bus_7"), 3.0f); // the routing stays the instance's
    EXPECT_EQ (fresh->getParameterTree().state[IDs::Name].toString(), "My Tape");

    // Track 4 is compared too, so the empty track must also match.
    for (int t = 1; t <= 4; ++t)
    {
        EXPECT_EQ (engineClip (*fresh, t), engineClip (p, t)) << "track " << t;
        EXPECT_EQ (fresh->getTrack (t).getSampleLengthInSeconds(), p.getTrack (t).getSampleLengthInSeconds()) << "track " << t;
    }

    const auto renderer = [this] (VornakiteAudioProcessor& q, int n)
    { render (q, n); };
    // Only the fresh instance is measured: 441, 882 and 220 Hz within 2 Hz, and 0 for the empty
    // track.
    const auto freshSound = playTracks (*this, *fresh, buffer, renderer);
    EXPECT_NEAR (freshSound[0], 441.0, 2.0);
    EXPECT_NEAR (freshSound[1], 882.0, 2.0);
    EXPECT_NEAR (freshSound[2], 220.0, 2.0);
    EXPECT_EQ (freshSound[3], 0.0);

    // Saving over the cassette the samples and the artwork come from copies them
    // from the old archive before the new one takes its place.
    const auto sampleSize = (juce::int64) (*entries)[0][3];
    ASSERT_TRUE (fresh->saveCassette (cassette));
    const auto again = listWithPython (cassette);
    ASSERT_TRUE (again.isObject());
    EXPECT_TRUE (again["bad"].isVoid());
    // Reading from the file being replaced must neither add nor drop an entry.
    ASSERT_EQ (again["entries"].size(), 4);
    EXPECT_EQ (again["entries"][0][0].toString(), "Samples/Tone.wav");
    EXPECT_EQ ((juce::int64) again["entries"][0][3], sampleSize);
    EXPECT_EQ (again["entries"][1][0].toString(), "Samples/Tone 2.wav");
    EXPECT_EQ (again["entries"][2][0].toString(), "Cover Art.png");
    EXPECT_EQ (readPatchDocument (cassette)->getChildByName ("Artwork")->getStringAttribute ("location"), "patch://Cover Art.png");
}

TEST_F (ProcessorCassette, EntryTimesAreTheSaveTimeAtTwoSecondResolutionInTheDosFields)
{
    // DOS times store seconds halved, so 37.9 s drops its milliseconds and rounds down to the even
    // 36.
    const auto stamp = VornakiteAudioProcessor::toZipTimestamp (juce::Time (2026, 2, 14, 10, 15, 37, 900, true));
    EXPECT_EQ (stamp, juce::Time (2026, 2, 14, 10, 15, 36, 0, true));
    // 59.999 s becomes 58, the highest even second, without moving into the next minute.
    EXPECT_EQ (VornakiteAudioProcessor::toZipTimestamp (juce::Time (2026, 2, 14, 10, 15, 59, 999, true)).getSeconds(), 58);

    CassetteWriter writer;
    writer.addEntry ("a.txt", juce::MemoryBlock ("abc", 3));
    const auto file = files.getChildFile ("t.zip");
    // The explicit stamp is used here instead of the current time.
    ASSERT_TRUE (writer.writeToFile (file, stamp));

    const auto listing = listWithPython (file);
    ASSERT_TRUE (listing.isObject());
    // Python reports month 3 for a juce::Time built with month 2, since JUCE months count from 0.
    EXPECT_EQ (juce::JSON::toString (listing["entries"][0][2], true), "[2026, 3, 14, 10, 15, 36]");

    const juce::ZipFile zip (file);
    ASSERT_EQ (zip.getNumEntries(), 1);
    // JUCE's reader gets back the same stamp, so both readers agree on the DOS fields.
    EXPECT_EQ (zip.getEntry (0)->fileTime, stamp);
}

TEST_F (ProcessorCassette, NamesFromDisplayNamesStayInsideTheArchiveAndNeverMakeASecondPatchEntry)
{
    auto& p = *processor;
    // Display-name overrides holding parent steps and separators, which must not turn into paths
    // inside the archive.
    ASSERT_TRUE (loadAndWait (p, 1, fileLocation (writeSine (files.getChildFile ("One.wav"), 441.0, 1.0)), juce::String ("../../Evil")));
    ASSERT_TRUE (loadAndWait (p, 2, fileLocation (writeSine (files.getChildFile ("Two.wav"), 441.0, 1.0)), juce::String ("a\\b/..")));
    // A WAV whose name ends in .dravo could pass for a second patch document, and a loader refuses
    // archives with two.
    ASSERT_TRUE (loadAndWait (p, 3, fileLocation (writeSine (files.getChildFile ("Mix.dravo"), 330.0, 1.0))));
    p.setArtworkLocation ("file://" + writePng (files.getChildFile ("Art.dravo")).getFullPathName(), true);

    const auto cassette = files.getChildFile ("Names.cassette");
    ASSERT_TRUE (p.saveCassette (cassette));

    const juce::ZipFile zip (cassette);
    int patchEntries = 0;

    for (int i = 0; i < zip.getNumEntries(); ++i)
    {
        const auto name = zip.getEntry (i)->filename;
        // A name passes only with no .., no backslash and no slash after Samples/.
        EXPECT_FALSE (name.contains ("..") || name.contains ("\\") || name.fromFirstOccurrenceOf ("Samples/", false, false).contains ("/")) << name;
        patchEntries += name.endsWith (".dravo") ? 1 : 0;
    }

    EXPECT_EQ (patchEntries, 1);
    // Expected results: the override ../../Evil becomes __Evil.wav, and Mix.dravo gets a trailing
    // underscore, so it no longer ends in .dravo.
    EXPECT_GE (zip.getIndexOfFileName ("Samples/__Evil.wav"), 0);
    EXPECT_GE (zip.getIndexOfFileName ("Samples/Mix.dravo_"), 0);

    // The override is gone after the save: the name comes from the new location.
    ASSERT_TRUE (waitForTrack (p, 1));
    // After the save the override is cleared and the track takes its name from the renamed entry.
    EXPECT_FALSE (p.getTrack (1).getDisplayNameOverride().has_value());
    EXPECT_EQ (p.getTrack (1).getDisplayName(), "__Evil");
    EXPECT_FALSE (p.getSampleTree (1).hasProperty (IDs::displayNameOverride));

    // The renamed entries are where the document says: a fresh instance loads all three.
    auto fresh = makeProcessor();
    ASSERT_EQ (fresh->loadCassette (cassette).status, LoadResult::loaded);

    for (int t = 1; t <= 3; ++t)
    {
        ASSERT_TRUE (waitForTrack (*fresh, t));
        EXPECT_FALSE (fresh->getTrack (t).isSampleMissing()) << t;
        EXPECT_GT (fresh->getTrack (t).getSampleLengthInSeconds(), 0.9f) << t;
    }

    // startsWith allows the artwork entry to carry a suffix after Art.dravo, as Mix.dravo did.
    EXPECT_TRUE (fresh->getArtworkLocation().startsWith ("patch://" + cassette.getFullPathName() + "/Art.dravo"));
}

TEST_F (ProcessorCassette, InvalidCassettesChangeNothing)
{
    const auto patchText = [] (int version)
    {
        // A minimal state document at the given stateFormatVersion holding only tape_speed 0.9.
        return juce::String ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<Vornakite stateFormatVersion=\"") + juce::String (version) + "\"><PARAM id=\"tape_speed\" value=\"0.9\"/></Vornakite>";
    };

    const auto makeZip = [this] (const juce::String& fileName, const std::vector<std::pair<juce::String, juce::String>>& entries)
    {
        const auto file = files.getChildFile (fileName);
        juce::ZipFile::Builder builder;

        for (const auto& [name, text] : entries)
            builder.addEntry (new juce::MemoryInputStream (text.toRawUTF8(), text.getNumBytesAsUTF8(), true), 0, name, juce::Time::getCurrentTime());

        juce::FileOutputStream out (file);
        builder.writeToStream (out, nullptr);
        return file;
    };

    struct Case
    {
        const char* what;
        juce::File file;
        LoadResult expected;
    };

    const auto notZip = files.getChildFile ("text.cassette");
    // It begins with PK like a zip signature but has no zip structure.
    notZip.replaceWithText ("PK not really a zip");

    // Every case gives {1, 1} except the newer format version, which gives {2, 3} and is reported
    // to UI listeners.
    const std::vector<Case> cases{
        {"missing file", files.getChildFile ("absent.cassette"), {1, 1}},
        {"a folder", files, {1, 1}},
        {"not a zip", notZip, {1, 1}},
        {"no .dravo", makeZip ("none.cassette", {{"Samples/x.wav", "x"}}), {1, 1}},
        {"two .dravo", makeZip ("two.cassette", {{"Patch.dravo", patchText (2)}, {"Sub/Other.dravo", patchText (2)}}), {1, 1}},
        {"upper-case .DRAVO only", makeZip ("upper.cassette", {{"Patch.DRAVO", patchText (2)}}), {1, 1}},
        {"not a state document", makeZip ("other.cassette", {{"Patch.dravo", "<Other/>"}}), {1, 1}},
        {"newer format version", makeZip ("newer.cassette", {{"Patch.dravo", patchText (3)}}), {2, 3}},
    };

    struct VersionListener : VornakiteAudioProcessor::UIListener
    {
        // Collects reported versions so the test can show that only the newer-version case raises
        // the callback, and only once.
        void unsupportedPatchVersionEncountered (int version) override { versions.add (version); }
        juce::Array<int> versions;
    } listener;

    auto& p = *processor;
    p.addUIListener (&listener);
    state_test::setValue (p, "tape_speed", 0.3f);
    const auto stateBefore = stateText (p);
    // With the history cleared, canUndo shows that no failed load added an undo step.
    p.getUndoManager().clearUndoHistory();

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        EXPECT_EQ (p.loadCassette (c.file), c.expected);
        // Comparing the full state text shows that a failed load changes nothing, the name and
        // location included.
        EXPECT_EQ (stateText (p), stateBefore);
        EXPECT_FALSE (p.getUndoManager().canUndo());
    }

    EXPECT_EQ (listener.versions, juce::Array<int> ({3}));

    // A single patch document in a sub-folder is fine.
    EXPECT_EQ (p.loadCassette (makeZip ("deep.cassette", {{"Deep/Down/Mine.dravo", patchText (2)}})), (LoadResult{0, 2}));
    EXPECT_FLOAT_EQ (state_test::valueOf (p, "tape_speed"), 0.9f);
    EXPECT_EQ (p.getParameterTree().state[IDs::Name].toString(), "deep");
    // The listener is a local, so it is removed before it goes out of scope.
    p.removeUIListener (&listener);
}

TEST_F (ProcessorCassette, AFailedSaveLeavesAnExistingCassetteByteForByte)
{
    auto& p = *processor;
    const auto sample = writeSine (files.getChildFile ("Tone.wav"), 441.0, 1.0);
    ASSERT_TRUE (loadAndWait (p, 1, fileLocation (sample)));

    const auto folder = files.getChildFile ("out");
    folder.createDirectory();
    const auto cassette = folder.getChildFile ("Keep.cassette");
    // The first save succeeds, and its bytes are kept for comparison after the failed saves.
    ASSERT_TRUE (p.saveCassette (cassette));
    juce::MemoryBlock original;
    ASSERT_TRUE (cassette.loadFileAsData (original));

    // The saved track now plays its sample from the cassette: that load ends
    // first (a save waits for no load, it refuses while one runs).
    ASSERT_TRUE (waitForTrack (p, 1));

    // (A picture that cannot be read no longer fails a save: the cassette is
    // written without it, see the hostile-picture tests.)
    struct Case
    {
        const char* what;
        std::function<void()> arrange;
        // Whether the failed save should leave the missing-samples page showing.
        bool opensMissingSamples;
    };

    const std::vector<Case> cases{
        {"a track's sample file gone", [&]
         {
              // With the artwork set to a preset, only the missing sample can make the save fail.
              p.setArtworkLocation ("preset://2", false);
              ASSERT_TRUE (loadAndWait (p, 2, fileLocation (writeSine (files.getChildFile ("Brief.wav"), 300.0, 1.0))));
              // Track 2 is left pointing at a file that no longer exists.
              files.getChildFile ("Brief.wav").deleteFile(); },
         true},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        c.arrange();
        const auto stateBefore = stateText (p);

        EXPECT_FALSE (p.saveCassette (cassette));

        juce::MemoryBlock now;
        ASSERT_TRUE (cassette.loadFileAsData (now));
        EXPECT_TRUE (now == original);
        // Only the cassette is left in the folder, so a failed save leaves no temporary file
        // behind.
        EXPECT_EQ (folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 1); // no temporary file left
        EXPECT_EQ (stateText (p), stateBefore);
        EXPECT_EQ (p.getOverlayPage() == VornakiteAudioProcessor::missingSamplesPage, c.opensMissingSamples);
    }

    // An empty name once made legal is refused before anything is written.
    EXPECT_FALSE (p.saveCassette (folder.getChildFile ("???.cassette")));
    // Still only the first cassette.
    EXPECT_EQ (folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 1);
}

TEST_F (ProcessorCassette, PatchLoadsKeepMappingsAndRoutingAndNewCassetteUndoesInOneStep)
{
    auto& p = *processor;
    auto& store = p.getMidiMappingStore();
    juce::ValueTree mappings (IDs::MidiMappings);
    juce::ValueTree map (IDs::Map);
    map.setProperty (IDs::parameterID, "tape_speed", nullptr).setProperty (IDs::channel, 1, nullptr).setProperty (IDs::number, 7, nullptr).setProperty (IDs::sourceType, 0, nullptr);
    mappings.appendChild (map, nullptr);
    // UndoMode::none keeps the mapping out of the undo history that the test inspects.
    store.replaceMappings (mappings, MidiMappingStore::UndoMode::none);
    const auto mappingsBefore = store.getMappingsTree().toXmlString();

    // The patch below sets this to 0, and a patch load must keep 2.
    state_test::setValue (p, "output_mode_3", 2.0f);
    // The empty MidiMappings element must not replace the store's mappings.
    const juce::String patch = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<Vornakite stateFormatVersion=\"2\">"
                               "<PARAM id=\"tape_speed\" value=\"0.8\"/><PARAM id=\"output_mode_3\" value=\"0\"/>"
                               "<MidiMappings/></Vornakite>";
    juce::MemoryInputStream stream (patch.toRawUTF8(), patch.getNumBytesAsUTF8(), false);
    // Type 2, base SomePack and path Bass/Deep.dravo come back through the getters below.
    EXPECT_EQ (p.loadPatch (stream, "Deep", "SomePack", 2, true, "Bass/Deep.dravo"), (LoadResult{0, 2}));

    EXPECT_FLOAT_EQ (state_test::valueOf (p, "tape_speed"), 0.8f);
    EXPECT_FLOAT_EQ (state_test::valueOf (p, "output_mode_3"), 2.0f);
    EXPECT_EQ (store.getMappingsTree().toXmlString(), mappingsBefore);
    EXPECT_EQ (p.getPatchLocationType(), 2);
    EXPECT_EQ (p.getPatchLocationBase(), "SomePack");
    EXPECT_EQ (p.getPatchLocationPath(), "Bass/Deep.dravo");
    EXPECT_EQ (p.getProgramName (0), "Deep");
    // Loading sets the transport position back to 0.
    EXPECT_EQ (p.getTransport().getPosition(), 0.0f);

    // Undoing the load brings the mappings and the routing back untouched.
    EXPECT_EQ (p.getUndoManager().getUndoDescription(), "Load Patch");
    ASSERT_TRUE (p.getUndoManager().undo());
    // Undo brings back 0.5, the default shown after newCassette, and location type 0.
    EXPECT_FLOAT_EQ (state_test::valueOf (p, "tape_speed"), 0.5f);
    EXPECT_FLOAT_EQ (state_test::valueOf (p, "output_mode_3"), 2.0f);
    EXPECT_EQ (store.getMappingsTree().toXmlString(), mappingsBefore);
    EXPECT_EQ (p.getPatchLocationType(), 0);
    ASSERT_TRUE (p.getUndoManager().redo());
    EXPECT_EQ (p.getProgramName (0), "Deep");

    // New cassette: every parameter to its default, routing included, and back in one undo.
    p.getUndoManager().clearUndoHistory();
    const auto beforeNew = stateText (p);
    ASSERT_FLOAT_EQ (state_test::valueOf (p, "tape_speed"), 0.8f);
    p.newCassette();
    // Unlike a patch load, New Cassette resets routing as well: output_mode_3 goes from 2 to 1.
    EXPECT_FLOAT_EQ (state_test::valueOf (p, "output_mode_3"), 1.0f);
    const auto* tapeSpeed = p.findParameter ("tape_speed");
    EXPECT_FLOAT_EQ (state_test::valueOf (p, "tape_speed"), tapeSpeed->convertFrom0to1 (tapeSpeed->getDefaultValue()));
    EXPECT_FLOAT_EQ (state_test::valueOf (p, "tape_speed"), 0.5f);
    EXPECT_EQ (p.getPatchLocationType(), 0);
    EXPECT_EQ (p.getArtworkLocation(), "preset://1");
    EXPECT_TRUE (p.isLinearTapeMode());
    // A single entry, so every reset is undone in one step.
    EXPECT_EQ (p.getUndoManager().getUndoDescriptions(), juce::StringArray ("New Cassette"));

    ASSERT_TRUE (p.getUndoManager().undo());
    // One undo gives back the exact earlier state text, routing included, and the mappings were
    // never touched.
    EXPECT_EQ (stateText (p), beforeNew);
    EXPECT_FLOAT_EQ (state_test::valueOf (p, "output_mode_3"), 2.0f);
    EXPECT_FLOAT_EQ (state_test::valueOf (p, "tape_speed"), 0.8f);
    EXPECT_EQ (store.getMappingsTree().toXmlString(), mappingsBefore);
}
