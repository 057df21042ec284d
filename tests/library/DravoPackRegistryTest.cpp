#include "PackTestSupport.h"

#include "common/Identifiers.h"
#include "library/DravoPackRegistry.h"
#include "support/MessageLoop.h"

#include <gtest/gtest.h>

#include <atomic>
#include <map>

using namespace packtest;

namespace
{
    using Availability = DravoPackInfo::Availability;

    struct CountingRegistryListener : public DravoPackRegistry::Listener
    {
        void packRegistryChanged() override { ++calls; }
        int calls = 0;
    };

    /** Factory, download and two user folders under one temporary folder. */
    struct PackFolders
    {
        PackFolders()
        {
            for (const auto& folder : {factory, download, user1, user2})
                folder.createDirectory();
        }

        DravoPackRegistry::Environment environment (CloudPlaceholderProbe::Test placeholderTest = {}) const
        {
            DravoPackRegistry::Environment environment;
            environment.factoryFolder = factory;
            environment.downloadFolder = download;
            environment.isCloudPlaceholder = placeholderTest;
            return environment;
        }

        juce::File folder (const juce::String& key) const
        {
            return temp[key];
        }

        TempFolder temp;
        const juce::File factory = temp["factory"], download = temp["download"], user1 = temp["user1"], user2 = temp["user2"];
    };

    /** A pack whose only patch is named after the folder that holds it. nullptr attributes: no manifest. */
    void writePack (const juce::File& folder, const juce::String& packID, const char* manifestAttributes)
    {
        DravoPackWriter writer (1, xorScramble);

        if (manifestAttributes != nullptr)
            writer.addEntry ("Manifest.xml", bytesOf (manifestXml (manifestAttributes)), DravoPackWriter::Compression::deflated);

        writer.addEntry ("Patches/" + folder.getFileName() + ".dravo", bytesOf ("<patch/>"), DravoPackWriter::Compression::deflated);
        ASSERT_TRUE (writer.writeTo (folder.getChildFile (packID + ".dravopack")).wasOk());
    }

    void scanAndWait (DravoPackRegistry& registry)
    {
        registry.requestScan();
        ASSERT_TRUE (testing_support::pumpUntil ([&]
                                                 { return registry.hasScanResult() && !registry.isScanning(); },
                                                 10000));
    }

    juce::StringArray packIDs (const std::vector<DravoPackInfo>& infos)
    {
        juce::StringArray ids;

        for (const auto& info : infos)
            ids.add (info.packID);

        return ids;
    }
} // namespace

//==============================================================================
namespace
{
    struct PackCopy
    {
        const char* folder;   // "factory", "download", "user1" or "user2"
        const char* manifest; // manifest attributes, nullptr for none, "garbage" for a damaged file
    };

    struct PrecedenceCase
    {
        const char* label;
        std::vector<PackCopy> copies;
        const char* winner; // folder of the registered copy, nullptr when none
    };

    const std::vector<PrecedenceCase> precedenceCases{
        {"newer download beats factory", {{"factory", "version=\"1.0.0\""}, {"download", "version=\"1.1.0\""}}, "download"},
        {"newer factory beats download", {{"factory", "version=\"1.1.0\""}, {"download", "version=\"1.0.0\""}}, "factory"},
        {"equal versions: factory found first", {{"factory", "version=\"1.0.0\""}, {"download", "version=\"1.0.0+other\""}}, "factory"},
        {"release beats its pre-release", {{"factory", "version=\"2.0.0-rc.1\""}, {"user1", "version=\"2.0.0\""}}, "user1"},
        {"supported without version beats unsupported", {{"factory", "formatVersion=\"3\" version=\"9.0.0\""}, {"user1", nullptr}}, "user1"},
        {"supported stays before unsupported", {{"factory", nullptr}, {"download", "formatVersion=\"3\" version=\"9.0.0\""}}, "factory"},
        {"a version beats none", {{"factory", nullptr}, {"user2", "version=\"0.1.0\""}}, "user2"},
        {"no versions: first stays", {{"download", nullptr}, {"user1", nullptr}}, "download"},
        {"invalid version never shadows", {{"factory", "version=\"1.0.0\""}, {"download", "version=\"1.0\""}}, "factory"},
        {"older valid copy replaces invalid", {{"factory", "version=\"1.0\""}, {"download", "version=\"0.5.0\""}}, "download"},
        {"damaged archive never shadows (later)", {{"factory", "version=\"1.0.0\""}, {"download", "garbage"}}, "factory"},
        {"damaged archive never shadows (earlier)", {{"factory", "garbage"}, {"user1", nullptr}}, "user1"},
        {"only a damaged archive", {{"factory", "garbage"}}, nullptr},
        {"unsupported alone is registered", {{"user2", "formatVersion=\"7\""}}, "user2"},
    };
} // namespace

TEST (DravoPackRegistryTest, PrecedenceAcrossTheThreeFolderSources)
{
    for (const auto& c : precedenceCases)
    {
        SCOPED_TRACE (c.label);
        PackFolders folders;

        for (const auto& copy : c.copies)
        {
            const auto folder = folders.folder (copy.folder);

            if (copy.manifest != nullptr && juce::String (copy.manifest) == "garbage")
                ASSERT_TRUE (folder.getChildFile ("Bass Pack.dravopack").replaceWithText ("not a zip archive at all"));
            else
                writePack (folder, "Bass Pack", copy.manifest);
        }

        DravoPackRegistry registry (folders.environment());
        juce::FileSearchPath userFolders;
        userFolders.add (folders.user1);
        userFolders.add (folders.user2);
        registry.setUserSearchPath (userFolders);
        scanAndWait (registry);

        const auto pack = registry.getPack ("Bass Pack");

        if (c.winner == nullptr)
        {
            EXPECT_EQ (pack, nullptr);
            EXPECT_TRUE (registry.getPackInfos().empty());
            continue;
        }

        ASSERT_NE (pack, nullptr);
        EXPECT_EQ (pack->getInfo().file.getParentDirectory(), folders.folder (c.winner));
        EXPECT_EQ (pack->getInfo().inDownloadFolder, juce::String (c.winner) == "download");
        EXPECT_TRUE (pack->getInfo().fileExists);
        EXPECT_EQ (registry.getPackInfos().size(), 1u);
        EXPECT_EQ (registry.getPack ("bass pack"), nullptr);
    }
}

TEST (DravoPackRegistryTest, OrdersPacksWithPresetsFirstThenByCodePoint)
{
    PackFolders folders;
    writePack (folders.download, "beta", nullptr);
    writePack (folders.factory, "Alpha", nullptr);
    writePack (folders.user1, "Dravolune Presets", nullptr);
    writePack (folders.factory, "alpha", "formatVersion=\"3\"");
    writePack (folders.user1, "Zebra", nullptr);
    ASSERT_TRUE (folders.factory.getChildFile ("Empty.dravopack").create().wasOk());

    DravoPackRegistry registry (folders.environment());
    registry.setUserSearchPath (juce::FileSearchPath (folders.user1.getFullPathName()));
    scanAndWait (registry);

    const juce::StringArray opened{"Dravolune Presets", "Alpha", "Zebra", "alpha", "beta"};
    EXPECT_EQ (packIDs (registry.getPackInfos()), juce::StringArray ({"Dravolune Presets", "Alpha", "Empty", "Zebra", "alpha", "beta"}));

    const auto patches = registry.getPatchesTree();
    const auto samples = registry.getSamplesTree();
    ASSERT_TRUE (patches.hasType (IDs::Patches));
    ASSERT_EQ (patches.getNumChildren(), opened.size());
    ASSERT_EQ (samples.getNumChildren(), opened.size());

    for (int i = 0; i < opened.size(); ++i)
    {
        EXPECT_EQ (patches.getChild (i).getProperty (IDs::id).toString(), opened[i]);
        EXPECT_EQ (samples.getChild (i).getProperty (IDs::id).toString(), opened[i]);
    }

    // The unsupported pack is listed and merged, but without content.
    EXPECT_EQ (patches.getChild (3).getNumChildren(), 0);
    EXPECT_EQ (patches.getChild (4).getNumChildren(), 1);
}

TEST (DravoPackRegistryTest, EmptyAndPlaceholderFilesAreListedButNotOpened)
{
    PackFolders folders;
    ASSERT_TRUE (folders.factory.getChildFile ("Zero.dravopack").create().wasOk());
    writePack (folders.download, "Strings", nullptr);
    writePack (folders.download, "Choir", nullptr);
    writePack (folders.user1, "Choir", nullptr);

    std::atomic<int> probes{0};
    const auto placeholderTest = [&probes] (const juce::File& file)
    {
        ++probes;
        return file.getParentDirectory().getFileName() == "download";
    };

    DravoPackRegistry registry (folders.environment (placeholderTest));
    registry.setUserSearchPath (juce::FileSearchPath (folders.user1.getFullPathName()));
    scanAndWait (registry);

    EXPECT_EQ (registry.getPack ("Zero"), nullptr);
    EXPECT_EQ (registry.getPack ("Strings"), nullptr);

    std::map<juce::String, DravoPackInfo> infos;

    for (const auto& info : registry.getPackInfos())
        infos[info.packID] = info;

    ASSERT_EQ (infos.size(), 3u);
    EXPECT_EQ (infos["Zero"].availability, Availability::unavailable);
    EXPECT_EQ (infos["Zero"].fileSize, std::nullopt);
    EXPECT_EQ (infos["Zero"].name, "Zero");
    EXPECT_EQ (infos["Strings"].availability, Availability::onlineOnly);
    EXPECT_EQ (infos["Strings"].fileSize, std::optional<juce::int64> (folders.download.getChildFile ("Strings.dravopack").getSize()));
    EXPECT_TRUE (infos["Strings"].inDownloadFolder);

    // A local copy elsewhere is opened and listed instead of the placeholder.
    EXPECT_EQ (infos["Choir"].availability, Availability::local);
    EXPECT_EQ (infos["Choir"].file.getParentDirectory(), folders.user1);
    EXPECT_NE (registry.getPack ("Choir"), nullptr);
}

TEST (DravoPackRegistryTest, DuplicateAndStandardFoldersAreScannedOnce)
{
    PackFolders folders;
    writePack (folders.user1, "Keys", nullptr);
    writePack (folders.download, "Bass", nullptr);

    std::atomic<int> probes{0};
    DravoPackRegistry registry (folders.environment ([&probes] (const juce::File&)
                                                     { ++probes; return false; }));

    juce::FileSearchPath userFolders;
    userFolders.add (folders.user1);
    userFolders.add (folders.download);
    userFolders.add (folders.factory);
    userFolders.add (juce::File (folders.user1.getFullPathName() + "/"));
    userFolders.add (folders.temp["missing"]);
    registry.setUserSearchPath (userFolders);

    EXPECT_EQ (registry.getScanFolders(),
               juce::Array<juce::File> ({folders.factory, folders.download, folders.user1, folders.temp["missing"]}));

    scanAndWait (registry);
    EXPECT_EQ (probes.load(), 2);
    EXPECT_EQ (registry.getPackInfos().size(), 2u);
}

TEST (DravoPackRegistryTest, UserSearchPathsLeaveOutTheStandardFolders)
{
    TempFolder temp;
    juce::FileSearchPath stored;
    stored.add (DravoPackRegistry::getFactoryFolder());
    stored.add (temp["a"]);
    stored.add (DravoPackRegistry::getDownloadFolder());
    stored.add (temp["b"]);
    stored.add (temp["a"]);

    const auto user = DravoPackRegistry::getUserSearchPaths (stored);
    ASSERT_EQ (user.getNumPaths(), 2);
    EXPECT_EQ (user[0], temp["a"]);
    EXPECT_EQ (user[1], temp["b"]);
}

//==============================================================================
TEST (DravoPackRegistryTest, BeforeTheFirstResultEverythingIsEmpty)
{
    PackFolders folders;
    writePack (folders.factory, "Dravolune Presets", nullptr);
    DravoPackRegistry registry (folders.environment());

    EXPECT_FALSE (registry.hasScanResult());
    EXPECT_FALSE (registry.isScanning());
    EXPECT_EQ (registry.getPack ("Dravolune Presets"), nullptr);
    EXPECT_TRUE (registry.getPackInfos().empty());
    EXPECT_TRUE (registry.getPatchesTree().hasType (IDs::Patches));
    EXPECT_EQ (registry.getPatchesTree().getNumChildren(), 0);
    EXPECT_TRUE (registry.getSamplesTree().hasType (IDs::Samples));
}

TEST (DravoPackRegistryTest, RequestsDuringAScanGiveOneMoreScanAndOneNotification)
{
    PackFolders folders;
    writePack (folders.factory, "Dravolune Presets", nullptr);

    std::atomic<int> scans{0};
    juce::WaitableEvent firstScanStarted, releaseFirstScan;

    // The probe runs once per scan for the single pack file. It holds the first scan
    // open and calls the file a placeholder there, so a result of that stale scan would
    // show as a missing pack.
    const auto probe = [&] (const juce::File&)
    {
        if (++scans > 1)
            return false;

        firstScanStarted.signal();
        releaseFirstScan.wait (10000);
        return true;
    };

    DravoPackRegistry registry (folders.environment (probe));
    CountingRegistryListener listener;
    registry.addListener (&listener);
    registry.addListener (&listener);
    registry.addListener (nullptr);

    registry.scanIfNeeded();
    ASSERT_TRUE (firstScanStarted.wait (10000));
    EXPECT_TRUE (registry.isScanning());

    registry.requestScan();
    registry.requestScan();
    registry.scanIfNeeded();
    releaseFirstScan.signal();

    const auto end = juce::Time::getMillisecondCounter() + 10000;

    while (registry.isScanning() && juce::Time::getMillisecondCounter() < end)
        juce::Thread::sleep (1);

    // The first result installed is the final one.
    EXPECT_NE (registry.getPack ("Dravolune Presets"), nullptr);

    ASSERT_TRUE (testing_support::pumpUntil ([&]
                                             { return listener.calls > 0; },
                                             10000));
    testing_support::runMessageLoop (300);

    EXPECT_EQ (scans.load(), 2);
    EXPECT_EQ (listener.calls, 1);
    EXPECT_FALSE (registry.isScanning());
    EXPECT_NE (registry.getPack ("Dravolune Presets"), nullptr);

    // With a result in place, scanIfNeeded does nothing.
    registry.scanIfNeeded();
    EXPECT_FALSE (registry.isScanning());
    testing_support::runMessageLoop (100);
    EXPECT_EQ (scans.load(), 2);
    EXPECT_EQ (listener.calls, 1);

    registry.removeListener (&listener);
}

TEST (DravoPackRegistryTest, ReadersKeepAnOldResultWhileARescanReplacesIt)
{
    PackFolders folders;
    writePack (folders.factory, "Keys", "version=\"1.0.0\"");
    DravoPackRegistry registry (folders.environment());
    scanAndWait (registry);

    const auto oldPack = registry.getPack ("Keys");
    const auto oldTree = registry.getPatchesTree();
    ASSERT_NE (oldPack, nullptr);

    writePack (folders.download, "Keys", "version=\"2.0.0\"");
    folders.factory.getChildFile ("Keys.dravopack").deleteFile();
    scanAndWait (registry);

    EXPECT_EQ (registry.getPack ("Keys")->getInfo().version, std::optional<juce::String> ("2.0.0"));
    EXPECT_EQ (oldPack->getInfo().version, std::optional<juce::String> ("1.0.0"));
    EXPECT_EQ (oldTree.getNumChildren(), 1);
    EXPECT_NE (oldTree, registry.getPatchesTree());
}

TEST (DravoPackRegistryTest, SharedInstanceLivesWhileHeld)
{
    auto first = DravoPackRegistry::getInstance();
    auto second = DravoPackRegistry::getInstance();
    EXPECT_EQ (first, second);

    const auto* address = first.get();
    std::weak_ptr<DravoPackRegistry> watcher = first;
    first.reset();
    second.reset();
    EXPECT_TRUE (watcher.expired());

    auto fresh = DravoPackRegistry::getInstance();
    EXPECT_NE (fresh, nullptr);
    juce::ignoreUnused (address);
}
