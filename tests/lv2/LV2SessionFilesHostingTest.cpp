// The files a state of the built Dravolune.lv2 names (the samples and takes
// its tracks play) as an LV2 host keeps them with a session (LV2Host.h, on
// lilv): saved by lilv through its state:mapPath into a session folder with
// its copy and link folders, the folder carried elsewhere with the files it
// keeps and the originals gone, the state restored into a new instance plays
// every clip from the carried files. A state saved without a map is the
// plug-in's text alone, as before, and such a state still loads.

#include "LV2Host.h"
#include "support/AudioFixtures.h"
#include "support/MessageLoop.h"
#include "support/TestFolder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>

namespace
{
    constexpr double sessionRate = 48000.0;
    constexpr int sessionBlock = 512;

    std::unique_ptr<juce::XmlElement> sessionDocument (lv2_host::Instance& instance)
    {
        juce::MemoryBlock blob;
        blob.fromBase64Encoding (instance.savePluginState());
        return juce::AudioProcessor::getXmlFromBinary (blob.getData(), (int) blob.getSize());
    }

    /** The plug-in's own state with each track of `files` playing its file, as the wrapper's text. */
    std::string sessionStateWith (lv2_host::Instance& instance, const std::map<int, juce::File>& files)
    {
        auto xml = sessionDocument (instance);

        if (xml == nullptr || xml->getChildByName ("Tracks") == nullptr)
            return {};

        for (auto* track : xml->getChildByName ("Tracks")->getChildIterator())
        {
            const auto found = files.find (track->getIntAttribute ("number"));

            if (found == files.end())
                continue;

            auto* clip = track->getChildByName ("Sample");
            clip->setAttribute ("location", "file://" + found->second.getFullPathName());
            clip->setAttribute ("end", 4.0);
            clip->setAttribute ("sourceLoopEnd", 4.0);
        }

        juce::MemoryBlock edited;
        juce::AudioProcessor::copyXmlToBinary (*xml, edited);
        return edited.toBase64Encoding().toStdString();
    }

    /** The location each track's clip names in the plug-in's state. */
    std::map<int, juce::String> sessionLocations (lv2_host::Instance& instance)
    {
        std::map<int, juce::String> locations;
        const auto xml = sessionDocument (instance);

        if (xml != nullptr && xml->getChildByName ("Tracks") != nullptr)
            for (auto* track : xml->getChildByName ("Tracks")->getChildIterator())
                if (auto* clip = track->getChildByName ("Sample"))
                    locations[track->getIntAttribute ("number")] = clip->getStringAttribute ("location");

        return locations;
    }

    /** Whether the key sounds with only `track` heard (the others muted), within the bound. */
    bool sessionTrackSounds (lv2_host::Instance& instance, int track)
    {
        for (int n = 1; n <= 4; ++n)
            instance.setParameter (0, instance.parameterUrid ("mute_" + std::to_string (n)), n == track ? 0.0f : 1.0f);

        for (const auto* id : {"wobble", "wow", "flutter", "drift", "noise_level", "dropouts"})
            instance.setParameter (0, instance.parameterUrid (id), 0.0f);

        instance.midi (0, 0x90, 60, 100);
        const auto outs = instance.audioPorts (false);
        const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) testing_support::workBoundMilliseconds;

        while (juce::Time::getMillisecondCounter() < end)
        {
            instance.run (sessionBlock);
            float peak = 0.0f;

            for (const auto port : {outs.at (0), outs.at (1)})
                for (int i = 0; i < sessionBlock; ++i)
                    peak = std::max (peak, std::abs (instance.output (port)[i]));

            if (peak > 0.01f)
                return true;

            testing_support::runMessageLoop (2);
        }

        return false;
    }

    struct LV2SessionFiles : ::testing::Test
    {
        void SetUp() override
        {
            const juce::File bundle (DRAVOLUNE_LV2_BUNDLE);
            world = std::make_unique<lv2_host::World> (bundle.getParentDirectory().getFullPathName().toStdString());
            ASSERT_NE (world->plugin, nullptr);

            // A sample from the musician's library and a take, neither in the session.
            const auto library = folder.getFile().getChildFile ("Library");
            const auto recordings = folder.getFile().getChildFile ("Recordings").getChildFile ("2026-12-17");
            files[1] = testing_support::writeSineWav (library.getChildFile ("Soft Pad.wav"), 330.0, 4.0);
            files[2] = testing_support::writeSineWav (recordings.getChildFile ("Take 1.wav"), 441.0, 4.0);
        }

        std::unique_ptr<lv2_host::Instance> instantiate()
        {
            auto instance = std::make_unique<lv2_host::Instance> (*world, sessionRate, sessionBlock);
            EXPECT_TRUE (instance->isValid());
            return instance;
        }

        /** Every track of `files` plays, in an instance of its own restored from `state`. */
        void expectEveryClipPlays (const LilvState* state)
        {
            for (const auto& [track, file] : files)
            {
                SCOPED_TRACE ("track " + std::to_string (track));
                auto instance = instantiate();
                instance->restoreState (state);
                EXPECT_TRUE (sessionTrackSounds (*instance, track));
            }
        }

        testing_support::TestFolder folder;
        std::unique_ptr<lv2_host::World> world;
        std::map<int, juce::File> files;
    };
} // namespace

TEST_F (LV2SessionFiles, ASessionCarriedElsewhereWithItsFilesPlaysEveryClipFromThem)
{
    auto instance = instantiate();
    ASSERT_TRUE (instance->restorePluginState (sessionStateWith (*instance, files)));

    // Saved by lilv into a session's folders, as lilv's hosts save one.
    const auto session = folder.getFile().getChildFile ("Session");
    const auto state = session.getChildFile ("state");

    for (const auto* name : {"scratch", "copies", "links"})
        ASSERT_TRUE (session.getChildFile (name).createDirectory());

    auto* saved = instance->saveState (session.getChildFile ("scratch").getFullPathName().toStdString(),
                                       session.getChildFile ("copies").getFullPathName().toStdString(),
                                       session.getChildFile ("links").getFullPathName().toStdString(), state.getFullPathName().toStdString());
    ASSERT_NE (saved, nullptr);
    ASSERT_EQ (lilv_state_save (world->world, &world->urids.map, &world->urids.unmap, saved, nullptr, state.getFullPathName().toRawUTF8(), "state.ttl"), 0);
    lilv_state_free (saved);

    // The session keeps each file (the state's folder names it).
    for (const auto& [track, file] : files)
        EXPECT_TRUE (state.getChildFile (file.getFileName()).existsAsFile()) << file.getFileName();

    // Carried elsewhere with the files it keeps (links copied as the files they
    // lead to, as an archive does); the originals are gone.
    const auto carried = folder.getFile().getChildFile ("Elsewhere").getChildFile ("Session");
    ASSERT_TRUE (session.copyDirectoryTo (carried));
    ASSERT_TRUE (session.deleteRecursively());

    for (const auto& [track, file] : files)
        ASSERT_TRUE (file.deleteFile());

    // A new instance restores it: each clip names a carried file and plays.
    auto* loaded = lilv_state_new_from_file (world->world, &world->urids.map, nullptr,
                                             carried.getChildFile ("state").getChildFile ("state.ttl").getFullPathName().toRawUTF8());
    ASSERT_NE (loaded, nullptr);
    auto restored = instantiate();
    restored->restoreState (loaded);

    for (const auto& [track, location] : sessionLocations (*restored))
    {
        if (files.count (track) == 0)
            continue;

        SCOPED_TRACE ("track " + std::to_string (track));
        EXPECT_TRUE (location.startsWith ("file://" + carried.getFullPathName() + "/")) << location;
        EXPECT_EQ (location.fromLastOccurrenceOf ("/", false, false), files[track].getFileName());
    }

    expectEveryClipPlays (loaded);
    lilv_state_free (loaded);
}

TEST_F (LV2SessionFiles, ASessionMovedWhereItsLinksStillLeadPlaysEveryClip)
{
    auto instance = instantiate();
    ASSERT_TRUE (instance->restorePluginState (sessionStateWith (*instance, files)));

    const auto session = folder.getFile().getChildFile ("Session");
    const auto state = session.getChildFile ("state");

    for (const auto* name : {"scratch", "copies", "links"})
        ASSERT_TRUE (session.getChildFile (name).createDirectory());

    auto* saved = instance->saveState (session.getChildFile ("scratch").getFullPathName().toStdString(),
                                       session.getChildFile ("copies").getFullPathName().toStdString(),
                                       session.getChildFile ("links").getFullPathName().toStdString(), state.getFullPathName().toStdString());
    ASSERT_NE (saved, nullptr);
    ASSERT_EQ (lilv_state_save (world->world, &world->urids.map, &world->urids.unmap, saved, nullptr, state.getFullPathName().toRawUTF8(), "state.ttl"), 0);
    lilv_state_free (saved);

    // Moved as it is, its links with it; the files stay where they were.
    const auto moved = folder.getFile().getChildFile ("Moved");
    ASSERT_TRUE (session.moveFileTo (moved));

    auto* loaded = lilv_state_new_from_file (world->world, &world->urids.map, nullptr,
                                             moved.getChildFile ("state").getChildFile ("state.ttl").getFullPathName().toRawUTF8());
    ASSERT_NE (loaded, nullptr);
    auto restored = instantiate();
    restored->restoreState (loaded);
    const auto locations = sessionLocations (*restored);

    for (const auto& [track, file] : files)
        EXPECT_EQ (locations.at (track), "file://" + file.getFullPathName()) << track;

    expectEveryClipPlays (loaded);
    lilv_state_free (loaded);
}

TEST_F (LV2SessionFiles, AStateWithoutAMapIsThePluginsTextAsBeforeAndSuchAStateLoads)
{
    auto instance = instantiate();
    const auto text = sessionStateWith (*instance, files);
    ASSERT_TRUE (instance->restorePluginState (text));

    // Saved by a host that gives no state:mapPath: the wrapper's text alone,
    // naming each file where it is.
    const auto saved = instance->savePluginState();
    EXPECT_EQ (instance->savedKeys, std::vector<std::string>{std::string (lv2_host::pluginUri) + ":StateString"});

    auto second = instantiate();
    ASSERT_TRUE (second->restorePluginState (saved));
    const auto locations = sessionLocations (*second);

    for (const auto& [track, file] : files)
        EXPECT_EQ (locations.at (track), "file://" + file.getFullPathName()) << track;

    // A state as hosts saved them before (the text alone, in a state file lilv reads) loads and plays.
    const auto stateFile = folder.getFile().getChildFile ("Before").getChildFile ("state.ttl");
    ASSERT_TRUE (stateFile.getParentDirectory().createDirectory());
    ASSERT_TRUE (stateFile.replaceWithText ("@prefix lv2: <http://lv2plug.in/ns/lv2core#> .\n"
                                            "@prefix pset: <http://lv2plug.in/ns/ext/presets#> .\n"
                                            "@prefix state: <http://lv2plug.in/ns/ext/state#> .\n"
                                            "<>\n\ta pset:Preset ;\n\tlv2:appliesTo <" +
                                            juce::String (lv2_host::pluginUri) + "> ;\n\tstate:state [\n\t\t<" + juce::String (lv2_host::pluginUri) + ":StateString> \"" + juce::String (text) + "\"\n\t] .\n"));
    auto* before = lilv_state_new_from_file (world->world, &world->urids.map, nullptr, stateFile.getFullPathName().toRawUTF8());
    ASSERT_NE (before, nullptr);
    expectEveryClipPlays (before);
    lilv_state_free (before);
}
