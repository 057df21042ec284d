/*
 * Helpers for pack view tests that need real packs on disk, a fake content server and a launcher
 * that only records. LaunchRecorder and ScopedDataHome swap out process-wide behaviour for their
 * lifetime and put it back when destroyed. PackViewsFixture writes packs into temporary folders,
 * makes those folders the user's search folders, rescans, and pumps events until the registry
 * reports the expected count. For downloads, serveEntry registers each pack's bytes on the
 * loopback server first, and serveCatalog then publishes those entries and points the download
 * manager at the server. TearDown restores the saved search folders and empties the download
 * folder.
 */
#pragma once

#include "editor/EditorTestSupport.h"
#include "library/LoopbackHttpServer.h"
#include "library/PackTestSupport.h"

#include "common/DataFolders.h"
#include "common/DesktopLauncher.h"
#include "core/Preferences.h"
#include "library/DravoPackRegistry.h"
#include "widgets/GUIAssets.h"

#include <juce_cryptography/juce_cryptography.h>

#include <cstdlib>

namespace pack_views_testing
{
    /** Records what the launcher would run instead of running it. */
    struct LaunchRecorder
    {
        std::vector<juce::StringArray> launches;
        // While the recorder lives, each launch is stored and reported as successful. The lambda
        // keeps this, so the recorder must stay where it was built.
        DesktopLauncher::ScopedStarter starter{[this] (const juce::StringArray& arguments)
                                               {
                                                   launches.push_back (arguments);
                                                   return true;
                                               }};
    };

    /** Points XDG_DATA_HOME somewhere for the object's life. */
    struct ScopedDataHome
    {
        explicit ScopedDataHome (const juce::File& folder)
        {
            // The old value is saved only if it was set, so the destructor can tell an unset
            // variable from one that held a value.
            if (const char* old = std::getenv ("XDG_DATA_HOME"))
                previous = juce::String (old);

            setenv ("XDG_DATA_HOME", folder.getFullPathName().toRawUTF8(), 1);
        }

        ~ScopedDataHome()
        {
            if (previous.has_value())
                setenv ("XDG_DATA_HOME", previous->toRawUTF8(), 1);
            else
                unsetenv ("XDG_DATA_HOME");
        }

        // Empty means the variable was unset before construction, and the destructor then unsets
        // it.
        std::optional<juce::String> previous;
    };

    /** A real processor whose packs come from temporary folders written with the
        project's pack writer; the stored search folders are restored afterwards. */
    struct PackViewsFixture : editor_testing::EditorFixture
    {
        GUIAssets::ScopedArchiveOverride archive{juce::File (DRAVOLUNE_RESOURCE_ARCHIVE)};
        packtest::TempFolder temp;
        std::shared_ptr<Preferences> preferences = Preferences::getInstance();
        // Read when the fixture is built, before any test changes the folders, so TearDown can put
        // them back.
        juce::String savedSearchPath = preferences->getSearchPath().toString();

        void TearDown() override
        {
            preferences->setSearchPath (juce::FileSearchPath (savedSearchPath));

            // Not recursive: only files directly in the download folder are deleted, and
            // subfolders stay.
            for (auto& f : DravoPackRegistry::getDownloadFolder().findChildFiles (juce::File::findFiles, false))
                f.deleteFile();
        }

        DravoPackRegistry& registry() { return *processor.getPackRegistry(); }

        // Each pack gets the given manifest and one sample, Drums/Kick.wav. A failed write is a
        // non-fatal expectation, so the path is still returned.
        static juce::File writePack (const juce::File& file, DravoPackWriter::Manifest manifest, int formatVersion = 2)
        {
            file.getParentDirectory().createDirectory();
            DravoPackWriter writer (formatVersion, packtest::xorScramble);
            writer.addManifest (manifest);
            writer.addSample ("Drums/Kick.wav", packtest::bytesOf ("RIFF"));
            EXPECT_TRUE (writer.writeTo (file).wasOk()) << file.getFullPathName();
            return file;
        }

        /** Stores the folders as the user's search folders, rescans and waits for the given number of packs. */
        bool scanFolders (const juce::Array<juce::File>& folders, size_t expectedPacks)
        {
            juce::FileSearchPath path;

            for (auto& f : folders)
                path.add (f);

            preferences->setSearchPath (path);
            processor.rescanPacks();
            return waitForPacks (expectedPacks);
        }

        /** Serves a pack's bytes and returns its catalogue entry; `extra` adds or changes fields. */
        juce::var serveEntry (const juce::String& id, const juce::String& packID, const juce::String& version,
                              const juce::MemoryBlock& data, const std::function<void (juce::DynamicObject&)>& extra = {})
        {
            LoopbackHttpServer::Response response;
            response.body = data;
            // The entry's downloadUrl below points at this same /packs/<id> path, and its
            // sizeBytes and sha256 are computed from these bytes.
            server.setResponse ("/packs/" + id, response);

            auto* object = new juce::DynamicObject();
            object->setProperty ("id", id);
            object->setProperty ("packID", packID);
            object->setProperty ("displayName", packID);
            object->setProperty ("developer", "Halvenmoor");
            object->setProperty ("version", version);
            object->setProperty ("fileName", packID + ".dravopack");
            object->setProperty ("downloadUrl", server.getBaseAddress() + "/packs/" + id);
            object->setProperty ("sizeBytes", (juce::int64) data.getSize());
            object->setProperty ("sha256", juce::SHA256 (data).toHexString());

            // Runs last, so it can override any field set above.
            if (extra)
                extra (*object);

            return juce::var (object);
        }

        void serveCatalog (const juce::Array<juce::var>& entries)
        {
            auto* root = new juce::DynamicObject();
            root->setProperty ("packs", entries);
            // The catalogue is {"packs": [entries]}. The download manager is pointed at the server
            // only after the response is in place.
            server.setTextResponse (DravoPackDownloadManager::catalogPath, 200, juce::JSON::toString (juce::var (root), true));
            processor.getDownloadManager().setContentServer (server.getBaseAddress());
        }

        /** A pack's bytes as the writer makes them. */
        juce::MemoryBlock packBytes (const juce::String& name, const juce::String& version)
        {
            // Name plus version keeps files in staging apart, e.g. "Kit" "1.0" and "Kit" "1.1"
            // give Kit1.0.dravopack and Kit1.1.dravopack.
            const auto file = writePack (temp["staging"].getChildFile (name + version + ".dravopack"), {name, version, "Halvenmoor", {}});
            juce::MemoryBlock data;
            file.loadFileAsData (data);
            return data;
        }

        std::optional<DravoPackDownloadManager::DownloadJob> job (const juce::String& id)
        {
            // Returns a copy of the first job with a matching id, taken from a snapshot.
            for (auto& j : processor.getDownloadManager().getSnapshot().jobs)
                if (j.id == id)
                    return j;

            return std::nullopt;
        }

        bool waitForJob (const juce::String& id, DravoPackDownloadManager::JobState state)
        {
            // False if the job has not reached the state within the 20000 limit.
            return editor_testing::pumpUntil ([&]
                                              { const auto j = job (id); return j.has_value() && j->state == state; },
                                              20000);
        }

        LoopbackHttpServer server;

        bool waitForPacks (size_t expectedPacks)
        {
            // All three must hold at once. A count that overshoots the expected one never matches,
            // so the wait times out.
            return editor_testing::pumpUntil ([&]
                                              { return registry().hasScanResult() && !registry().isScanning() && registry().getPackInfos().size() == expectedPacks; },
                                              20000);
        }
    };
} // namespace pack_views_testing
