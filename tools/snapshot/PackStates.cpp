// Snapshot states of the sample-pack overlay, inside the whole editor.

#include "SnapshotContext.h"

#include "common/DataFolders.h"
#include "core/Preferences.h"
#include "library/DravoPackWriter.h"
#include "library/LoopbackHttpServer.h"
#include "views/DravoPackDisplay.h"

#include <juce_cryptography/juce_cryptography.h>

namespace
{
    /** The editor and whatever must live as long as its picture is taken. */
    struct PackScene : juce::Component
    {
        // Builds the snapshot states of the sample-pack overlay inside a PackScene, which owns the
        // editor and, for the download states, a loopback HTTP server. Each maker writes five
        // packs and one empty file into a user folder, puts that folder and a second one on the
        // search path, and rescans until the registry reports six pack infos. It then opens the
        // editor on an overlay page, finds the pack display with a depth-first cast search, and
        // selects a row or raises an overlay. Finally it pumps the message loop for a short time
        // so the view settles. The destructor releases any stalled response before it resets the
        // editor. The server, declared before the editor, is destroyed after it.
        ~PackScene() override
        {
            if (server != nullptr)
                server->releaseStall();

            editor.reset();
        }

        std::unique_ptr<LoopbackHttpServer> server;
        std::unique_ptr<juce::Component> editor;
    };

    // Passed to the writer as its data transform; it leaves the bytes as they are.
    void noScramble (void*, size_t) {}

    juce::File writePack (const juce::File& file, const DravoPackWriter::Manifest& manifest, int formatVersion = 2)
    {
        file.getParentDirectory().createDirectory();
        DravoPackWriter writer (formatVersion, noScramble);
        writer.addManifest (manifest);
        // Every pack holds one 48000-byte sample at the same path.
        writer.addSample ("Drums/Kick.wav", juce::MemoryBlock (48000));
        writer.writeTo (file);
        return file;
    }

    juce::File userPackFolder() { return DataFolders::getUserDataFolder().getChildFile ("My Packs"); }

    /** A few packs in a user folder, scanned. */
    void installPacks (SnapshotContext& context)
    {
        const auto folder = userPackFolder();
        // Five packs: one has an empty version and one is written with format version 3 instead of
        // the default 2. A zero-length file with a pack name comes next, so the folder holds six
        // pack files, the count the wait below looks for.
        writePack (folder.getChildFile ("Dravolune Presets.dravopack"), {"Dravolune Presets", "1.2.0", "Halvenmoor", "https://example.com/presets"});
        writePack (folder.getChildFile ("Cassette Keys.dravopack"), {"Cassette Keys", "1.0.3", "Halvenmoor", "https://example.com/keys"});
        writePack (folder.getChildFile ("Dusty Drums.dravopack"), {"Dusty Drums", "2.1.0", "Loam Audio", {}});
        writePack (folder.getChildFile ("Night Pads.dravopack"), {"Night Pads", {}, "Aster & Co", {}});
        writePack (folder.getChildFile ("Tomorrow.dravopack"), {"Tomorrow", "3.0.0", "Halvenmoor", {}}, 3);
        folder.getChildFile ("Broken Tape.dravopack").create();

        juce::FileSearchPath path;
        path.add (folder);
        // This second folder goes on the search path, but nothing here creates it.
        path.add (DataFolders::getUserDataFolder().getChildFile ("Old Drive/Packs"));
        getSharedPreferences()->setSearchPath (path);

        auto& processor = context.processor;
        processor.rescanPacks();
        // Waits up to 20000 ms for a finished scan that reports exactly 6 pack infos.
        context.pumpUntil ([&processor]
                           {
            auto* registry = processor.getPackRegistry();
            return registry->hasScanResult() && ! registry->isScanning() && registry->getPackInfos().size() == 6; },
                           20000);
    }

    DravoPackDisplay* findDisplay (juce::Component& root)
    {
        if (auto* display = dynamic_cast<DravoPackDisplay*> (&root))
            return display;

        for (auto* child : root.getChildren())
            if (auto* found = findDisplay (*child))
                return found;

        return nullptr;
    }

    std::unique_ptr<PackScene> openOnPage (SnapshotContext& context, int page)
    {
        context.processor.setOverlayPage (page);
        // The editor goes into a scene instead of being returned directly, so a server can be
        // attached to the same object and torn down after the editor.
        auto scene = std::make_unique<PackScene>();
        scene->editor.reset (context.processor.createEditor());
        // The scene takes the editor's size, so the picture is exactly the editor.
        scene->setSize (scene->editor->getWidth(), scene->editor->getHeight());
        scene->addAndMakeVisible (*scene->editor);
        return scene;
    }

    void settlePackPage (SnapshotContext& context, int milliseconds = 200)
    {
        // The deadline uses the 32-bit millisecond counter, and the pumpUntil limit is the wait
        // plus 1000 ms: the default 200 ms settle has a 1200 ms ceiling.
        const auto until = juce::Time::getMillisecondCounter() + (juce::uint32) milliseconds;
        context.pumpUntil ([until]
                           { return juce::Time::getMillisecondCounter() >= until; },
                           milliseconds + 1000);
    }
} // namespace

std::unique_ptr<juce::Component> makePacksInstalledState (SnapshotContext& context)
{
    installPacks (context);
    auto scene = openOnPage (context, 5);

    // If no display is found, nothing is selected and the scene is still returned.
    if (auto* display = findDisplay (*scene))
        display->getInstalledPage().getList().getListBox().selectRow (2);

    settlePackPage (context);
    return scene;
}

std::unique_ptr<juce::Component> makePacksLinkState (SnapshotContext& context)
{
    installPacks (context);
    auto scene = openOnPage (context, 5);

    // The same selection as the installed state, with a visit-link overlay on top of it.
    if (auto* display = findDisplay (*scene))
    {
        display->getInstalledPage().getList().getListBox().selectRow (2);
        display->getActionOverlay().showVisitLink (juce::URL ("https://example.com/keys"));
    }

    settlePackPage (context);
    return scene;
}

std::unique_ptr<juce::Component> makePacksFoldersState (SnapshotContext& context)
{
    installPacks (context);
    auto scene = openOnPage (context, 2);

    // Index 0 is the first entry of the search path list.
    if (auto* display = findDisplay (*scene))
        display->getSearchPathDisplay().getPathList().getListBox().selectRow (0);

    settlePackPage (context);
    return scene;
}

std::unique_ptr<juce::Component> makePacksCleanupState (SnapshotContext& context)
{
    installPacks (context);
    auto scene = openOnPage (context, 6);

    if (auto* display = findDisplay (*scene))
        display->getActionOverlay().showConfirmation (
            "Remove Old Dravopack?",
            "\"Cassette Keys\" was updated successfully.\n\nThe previous file is still installed outside Dravolune's Downloads folder. Remove it now?",
            "Remove",
            [] {});

    settlePackPage (context);
    return scene;
}

std::unique_ptr<juce::Component> makePacksDownloadsState (SnapshotContext& context)
{
    installPacks (context);

    auto server = std::make_unique<LoopbackHttpServer>();
    auto entries = juce::Array<juce::var>();

    struct Entry
    {
        const char* id;
        const char* packID;
        const char* developer;
        const char* version;
        int format;
    };

    // Two entries reuse the pack IDs of installed packs, one at a higher version and one at the
    // same version; the last entry uses format 3.
    const Entry catalogue[] = {
        {"keys", "Cassette Keys", "Halvenmoor", "1.1.0", 2},
        {"strings", "Worn Strings", "Halvenmoor", "1.0.0", 2},
        {"tines", "Tine Machine", "Loam Audio", "1.0.0", 2},
        {"drums", "Dusty Drums", "Loam Audio", "2.1.0", 2},
        {"future", "Tomorrow Deluxe", "Halvenmoor", "4.0.0", 3},
    };

    // All five entries serve the same body of 1 << 20 = 1048576 bytes.
    juce::MemoryBlock stalledBody (1 << 20);

    for (const auto& e : catalogue)
    {
        const auto path = juce::String ("/packs/") + e.id;
        LoopbackHttpServer::Response response;
        response.body = stalledBody;
        // Each response stalls after two fifths of the body, 1048576 * 2 / 5 = 419430 bytes. A
        // download can pass 30 % progress but cannot complete while the stall holds.
        response.stallAfterBytes = (juce::int64) stalledBody.getSize() * 2 / 5;
        server->setResponse (path, response);

        auto* object = new juce::DynamicObject();
        object->setProperty ("id", e.id);
        object->setProperty ("packID", e.packID);
        object->setProperty ("displayName", e.packID);
        object->setProperty ("developer", e.developer);
        object->setProperty ("version", e.version);
        object->setProperty ("fileName", juce::String (e.packID) + ".dravopack");
        object->setProperty ("downloadUrl", server->getBaseAddress() + path);
        object->setProperty ("websiteUrl", "https://example.com/" + juce::String (e.id));
        // The advertised size and SHA-256 come from the exact body served, so only the stall holds
        // the downloads back.
        object->setProperty ("sizeBytes", (juce::int64) stalledBody.getSize());
        object->setProperty ("sha256", juce::SHA256 (stalledBody).toHexString());
        object->setProperty ("formatVersion", e.format);
        entries.add (juce::var (object));
    }

    auto* root = new juce::DynamicObject();
    root->setProperty ("packs", entries);
    // The catalogue JSON is served at the manager's catalogPath on the same loopback server that
    // serves the pack bodies.
    server->setTextResponse (DravoPackDownloadManager::catalogPath, 200, juce::JSON::toString (juce::var (root), true));

    auto& manager = context.processor.getDownloadManager();
    manager.setContentServer (server->getBaseAddress());

    auto scene = openOnPage (context, 6);
    // The server moves into the scene before any waiting, so it stays alive for the picture and
    // its stall is released in PackScene's destructor.
    scene->server = std::move (server);
    context.pumpUntil ([&manager]
                       { return manager.getSnapshot().catalogLoaded; },
                       20000);

    // Two downloads start, but only strings is waited on. The wait ends once the server reports a
    // stall, the job is downloading and its progress is above 0.3, which the 40 % stall point
    // allows.
    manager.startDownload ("strings");
    manager.startDownload ("tines");
    auto* stalled = scene->server.get();
    context.pumpUntil ([&manager, stalled]
                       {
        for (auto& job : manager.getSnapshot().jobs)
            if (job.id == "strings")
                return stalled->isStalled() && job.state == DravoPackDownloadManager::JobState::downloading && job.progress > 0.3;
        return false; },
                       20000);

    if (auto* display = findDisplay (*scene))
    {
        auto& page = display->getDownloadDisplay();
        // The page is refreshed before selecting, so its rows reflect the manager's current jobs;
        // the strings row is found by item id instead of a fixed index.
        page.refresh();

        for (size_t i = 0; i < page.getRows().size(); ++i)
            if (page.getRows()[i].item.id == "strings")
                page.getListBox().selectRow ((int) i);
    }

    settlePackPage (context, 1000); // the bar glides to its value
    return scene;
}

std::unique_ptr<juce::Component> makePacksLinkFailedState (SnapshotContext& context)
{
    installPacks (context);
    auto scene = openOnPage (context, 5);

    // "Open" pressed on a computer where no browser could be started.
    if (auto* display = findDisplay (*scene))
    {
        // The same selection as the installed state, with the link failure overlay shown on top.
        display->getInstalledPage().getList().getListBox().selectRow (2);
        display->getActionOverlay().showLinkFailure ("https://www.maker.example");
    }

    settlePackPage (context);
    return scene;
}

std::unique_ptr<juce::Component> makePacksDownloadFailedState (SnapshotContext& context)
{
    installPacks (context);

    auto server = std::make_unique<LoopbackHttpServer>();
    // A 64 KiB body is served with no stall, so the transfer itself can complete and the check
    // afterwards decides the outcome.
    juce::MemoryBlock body (64 * 1024);
    LoopbackHttpServer::Response response;
    response.body = body;
    server->setResponse ("/packs/strings", response);

    // The catalogue promises other bytes than the server sends: the download fails its check.
    auto* object = new juce::DynamicObject();
    object->setProperty ("id", "strings");
    object->setProperty ("packID", "Worn Strings");
    object->setProperty ("displayName", "Worn Strings");
    object->setProperty ("developer", "Halvenmoor");
    object->setProperty ("version", "1.0.0");
    object->setProperty ("fileName", "Worn Strings.dravopack");
    object->setProperty ("downloadUrl", server->getBaseAddress() + "/packs/strings");
    object->setProperty ("websiteUrl", "https://example.com/strings");
    object->setProperty ("sizeBytes", (juce::int64) body.getSize());
    object->setProperty ("sha256", juce::String::repeatedString ("0", 64));
    object->setProperty ("formatVersion", 2);

    auto* root = new juce::DynamicObject();
    // The catalogue holds only this one entry, so the download list's row 0 is the one selected
    // after the failure.
    root->setProperty ("packs", juce::Array<juce::var> (juce::var (object)));
    server->setTextResponse (DravoPackDownloadManager::catalogPath, 200, juce::JSON::toString (juce::var (root), true));

    auto& manager = context.processor.getDownloadManager();
    manager.setContentServer (server->getBaseAddress());

    auto scene = openOnPage (context, 6);
    scene->server = std::move (server);
    context.pumpUntil ([&manager]
                       { return manager.getSnapshot().catalogLoaded; },
                       20000);

    manager.startDownload ("strings");
    // Waits up to 20000 ms for the strings job to reach the failed state.
    context.pumpUntil ([&manager]
                       {
        for (auto& job : manager.getSnapshot().jobs)
            if (job.id == "strings")
                return job.state == DravoPackDownloadManager::JobState::failed;
        return false; },
                       20000);

    if (auto* display = findDisplay (*scene))
    {
        auto& page = display->getDownloadDisplay();
        page.refresh();
        page.getListBox().selectRow (0);
    }

    settlePackPage (context);
    return scene;
}
