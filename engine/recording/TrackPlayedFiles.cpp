#include "engine/recording/TrackPlayedFiles.h"

#include "engine/recording/RecordingOwnership.h"

#include <algorithm>
#include <map>
#include <mutex>
#include <utility>
#include <vector>

namespace
{
    struct TrackPlayedFile
    {
        int tracks = 0;                                         // tracks whose location names it
        std::vector<std::shared_ptr<RecordingOwnership>> holds; // let go of when the last of them moves on
    };

    /** Never destroyed: a worker left behind may hand a hold over as the
        process's static objects go. */
    struct TrackPlayedFilesRegistry
    {
        std::mutex lock;
        std::map<juce::String, TrackPlayedFile> files;

        static TrackPlayedFilesRegistry& get()
        {
            static auto* registry = new TrackPlayedFilesRegistry();
            return *registry;
        }
    };
} // namespace

void TrackPlayedFiles::startPlaying (const juce::String& path)
{
    if (path.isEmpty())
        return;

    auto& registry = TrackPlayedFilesRegistry::get();
    const std::lock_guard<std::mutex> sl (registry.lock);
    auto& file = registry.files[path];
    ++file.tracks;
}

void TrackPlayedFiles::stopPlaying (const juce::String& path)
{
    if (path.isEmpty())
        return;

    // Let go of after the lock: closing a descriptor may touch the disk.
    std::vector<std::shared_ptr<RecordingOwnership>> released;

    {
        auto& registry = TrackPlayedFilesRegistry::get();
        const std::lock_guard<std::mutex> sl (registry.lock);
        const auto it = registry.files.find (path);

        if (it == registry.files.end())
            return;

        auto& file = it->second;

        if (file.tracks == 0 || --file.tracks > 0)
            return;

        released = std::move (file.holds);
        registry.files.erase (it);
    }
}

void TrackPlayedFiles::holdWhilePlayed (const juce::String& path, std::shared_ptr<RecordingOwnership> hold)
{
    if (hold == nullptr || path.isEmpty())
        return;

    auto& registry = TrackPlayedFilesRegistry::get();
    const std::lock_guard<std::mutex> sl (registry.lock);
    const auto it = registry.files.find (path);

    // None plays it: let go of (after the lock) as the call returns.
    if (it == registry.files.end() || it->second.tracks == 0)
        return;

    // One kept already (a track that asked again for the file it plays) is kept once.
    auto& holds = it->second.holds;

    if (std::find (holds.begin(), holds.end(), hold) == holds.end())
        holds.push_back (std::move (hold));
}

bool TrackPlayedFiles::isRecordingInput (const juce::String& path)
{
    // The name every recording pass's capture is made under, which the
    // recovery lists (RecordingRecovery, TapeRecorderRenderer).
    const auto name = juce::File (path).getFileName();
    return juce::File::isAbsolutePath (path) && name.startsWith ("Dravolune recording ") && name.endsWith (".wav");
}

void TrackPlayedFiles::holdIfRecordingInput (const juce::String& path)
{
    if (path.isEmpty() || !isRecordingInput (path))
        return;

    {
        auto& registry = TrackPlayedFilesRegistry::get();
        const std::lock_guard<std::mutex> sl (registry.lock);
        const auto it = registry.files.find (path);

        if (it == registry.files.end() || it->second.tracks == 0 || !it->second.holds.empty())
            return;
    }

    // Opened and locked outside the registry's lock.
    holdWhilePlayed (path, RecordingOwnership::holdPlayed (juce::File (path)));
}

std::shared_ptr<RecordingOwnership> TrackPlayedFiles::holdForRequest (const juce::String& path)
{
    if (path.isEmpty() || !isRecordingInput (path))
        return nullptr;

    {
        auto& registry = TrackPlayedFilesRegistry::get();
        const std::lock_guard<std::mutex> sl (registry.lock);
        const auto it = registry.files.find (path);

        if (it != registry.files.end() && !it->second.holds.empty())
            return it->second.holds.front();
    }

    // Opened and locked outside the registry's lock.
    return RecordingOwnership::holdPlayed (juce::File (path));
}

int TrackPlayedFiles::countPlaying (const juce::String& path)
{
    auto& registry = TrackPlayedFilesRegistry::get();
    const std::lock_guard<std::mutex> sl (registry.lock);
    const auto it = registry.files.find (path);
    return it != registry.files.end() ? it->second.tracks : 0;
}

int TrackPlayedFiles::countHolds()
{
    auto& registry = TrackPlayedFilesRegistry::get();
    const std::lock_guard<std::mutex> sl (registry.lock);
    int holds = 0;

    for (const auto& entry : registry.files)
        holds += (int) entry.second.holds.size();

    return holds;
}
