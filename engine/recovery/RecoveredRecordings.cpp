#include "engine/recovery/RecoveredRecordings.h"

#include "engine/recovery/RecoveredRecordingEntries.h"
#include "engine/recovery/RecoveredRecordingsList.h"

#include "common/DataFolders.h"
#include "common/HoldSeam.h"

#include <algorithm>
#include <mutex>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <utility>

// The kept entries are written and read with plain system calls and plain
// values: the workers that touch them may still run as the process's static
// objects go, and the framework's streams (their leak counters) and elements
// (their name pool) are among those. Telling is in RecoveredRecordingsTeller.cpp.

RecoveredRecordingsList& RecoveredRecordingsList::get()
{
    static auto* list = new RecoveredRecordingsList();
    return *list;
}

namespace
{
    /** Under the list's lock: what learn() does for one recording kept. */
    void keptLearn (RecoveredRecordingsList& list, const RecoveredRecordings::Kept& kept)
    {
        // Kept nowhere: told from memory here.
        if (kept.id.empty())
        {
            list.learn ({}, kept.recording, {});
            return;
        }

        // An entry no longer marked is known for findMoved() only.
        if (kept.mark == juce::File())
        {
            if (list.knownIds.insert (kept.id).second && kept.recording.formerFile != juce::File())
            {
                list.moved.push_back (kept.recording);
                list.movedCount.fetch_add (1);
            }

            return;
        }

        list.learn (kept.id, kept.recording, kept.mark);
    }

    /** Whether a take bears its name: a regular file there (not followed)
        that holds something (an empty one is a name a naming made its own
        where renames replace, and never renamed over: WholeFileCopy). */
    bool keptTakeNamed (const juce::File& take)
    {
        struct stat info
        {
        };

        return ::lstat (take.getFullPathName().toRawUTF8(), &info) == 0 && S_ISREG (info.st_mode) && info.st_size > 0;
    }
} // namespace

//==============================================================================
RecoveredRecordings::Kept RecoveredRecordings::keep (const Recording& recording)
{
    RecoveredRecordingsList::get().keptFolderHold.wait();

    Kept kept{{}, recording, {}};
    kept.mark = RecoveredRecordingEntries::write (recording, kept.id);
    return kept;
}

void RecoveredRecordings::learn (const Kept& kept)
{
    auto& list = RecoveredRecordingsList::get();
    const std::lock_guard<std::mutex> guard (list.lock);
    keptLearn (list, kept);
}

void RecoveredRecordings::forget (const Kept& kept)
{
    if (kept.id.empty())
        return;

    RecoveredRecordingsList::get().keptFolderHold.wait();
    RecoveredRecordingEntries::remove (kept.id);
}

std::vector<RecoveredRecordings::Kept> RecoveredRecordings::readKept()
{
    RecoveredRecordingsList::get().keptFolderHold.wait();

    bool complete = true;
    return RecoveredRecordingEntries::readAll (getKeptFolder(), {}, complete);
}

void RecoveredRecordings::keepWaiting (const Waiting& waiting)
{
    auto& list = RecoveredRecordingsList::get();
    // Told again only when what it tells changed: for a recording the
    // recordings folder failed, the folder and the reason are part of it.
    const auto told = waiting.where == Waiting::Where::recordingsFolder ? waiting.folder.getFullPathName() + "\n" + waiting.reason : juce::String();
    const auto key = RecoveredRecordingEntries::waitingKey (waiting.file, told);

    {
        const std::lock_guard<std::mutex> guard (list.lock);

        if (list.knownIds.count (key) > 0)
            return;
    }

    list.keptFolderHold.wait();
    const auto mark = RecoveredRecordingEntries::keepWaiting (key, waiting);

    const std::lock_guard<std::mutex> guard (list.lock);

    // Told already (no mark), or known here meanwhile: nothing to tell.
    if (!list.knownIds.insert (key).second || (mark.has_value() && *mark == juce::File()))
        return;

    list.untold.push_back ({{waiting.file, waiting.recordedAt, waiting.seconds, {}}, mark.value_or (juce::File()), UntoldRecording::Claim::none, 0, false, waiting.where, waiting.renameTo, waiting.folder, waiting.reason});
    list.countUntold();
}

void RecoveredRecordings::forgetGoneWaiting()
{
    auto& list = RecoveredRecordingsList::get();
    list.keptFolderHold.wait();
    const auto gone = RecoveredRecordingEntries::forgetGoneWaiting();

    // A recording there later is another: kept anew when a start finds it.
    const std::lock_guard<std::mutex> guard (list.lock);

    for (const auto& key : gone)
        list.knownIds.erase (key);
}

bool RecoveredRecordings::keptBeforeThisBoot (const Kept& kept)
{
    RecoveredRecordingsList::get().keptFolderHold.wait();
    return RecoveredRecordingEntries::writtenBeforeThisBoot (kept.id);
}

void RecoveredRecordings::add (Recording recording)
{
    learn (keep (recording));
}

void RecoveredRecordings::loadKept (const std::function<bool()>& shouldStop)
{
    auto& list = RecoveredRecordingsList::get();
    const auto folder = getKeptFolder();

    {
        const std::lock_guard<std::mutex> guard (list.lock);

        if (list.loaded.count (folder.getFullPathName()) > 0)
            return;
    }

    list.keptFolderHold.wait();

    bool complete = true;
    auto found = RecoveredRecordingEntries::readAll (folder, shouldStop, complete);

    std::stable_sort (found.begin(), found.end(), [] (const Kept& a, const Kept& b)
                      { return a.recording.recordedAt < b.recording.recordedAt; });

    // An entry is kept before its take is named: one whose take has no name
    // yet is left to whoever names it (this process's recovery, or a later
    // start's), which learns it then.
    found.erase (std::remove_if (found.begin(), found.end(), [] (const Kept& kept)
                                 { return !keptTakeNamed (kept.recording.file); }),
                 found.end());

    const std::lock_guard<std::mutex> guard (list.lock);

    for (const auto& kept : found)
        keptLearn (list, kept);

    if (complete)
        list.loaded.insert (folder.getFullPathName());
}

void RecoveredRecordings::loadNewMoves()
{
    auto& list = RecoveredRecordingsList::get();
    const auto folder = getKeptFolder();
    list.keptFolderHold.wait();

    // An entry is named once whole: one read of each is enough.
    constexpr auto idLength = RecoveredRecordingEntries::idLength;
    std::vector<std::string> unread;

    for (const auto& name : RecoveredRecordingEntries::namesIn (folder))
        if (name.size() == idLength + 4 && name.compare (idLength, 4, ".xml") == 0 && RecoveredRecordingEntries::isId (name.substr (0, idLength)))
            unread.push_back (name.substr (0, idLength));

    {
        const std::lock_guard<std::mutex> guard (list.lock);
        unread.erase (std::remove_if (unread.begin(), unread.end(), [&list] (const std::string& id)
                                      { return list.knownIds.count (id) > 0 || list.newMovesRead.count (id) > 0; }),
                      unread.end());
    }

    std::vector<std::pair<std::string, std::optional<Recording>>> read;

    for (const auto& id : unread)
    {
        const auto bytes = RecoveredRecordingEntries::readFile (folder.getChildFile (id + ".xml"));
        read.emplace_back (id, bytes.has_value() ? RecoveredRecordingEntries::read (bytes->data(), bytes->size()) : std::nullopt);
    }

    const std::lock_guard<std::mutex> guard (list.lock);

    for (const auto& [id, recording] : read)
    {
        if (!list.newMovesRead.insert (id).second || list.knownIds.count (id) > 0)
            continue;

        if (recording.has_value() && recording->formerFile != juce::File())
        {
            list.moved.push_back (*recording);
            list.movedCount.fetch_add (1);
        }
    }
}

juce::File RecoveredRecordings::findMoved (const juce::File& formerFile)
{
    auto& list = RecoveredRecordingsList::get();
    const std::lock_guard<std::mutex> guard (list.lock);

    for (auto it = list.moved.rbegin(); it != list.moved.rend(); ++it)
        if (it->formerFile == formerFile)
            return it->file;

    return {};
}

int RecoveredRecordings::getMovedCount()
{
    return RecoveredRecordingsList::get().movedCount.load();
}

void RecoveredRecordings::formerPlaceRemoved()
{
    RecoveredRecordingsList::get().movedCount.fetch_add (1);
}

juce::File RecoveredRecordings::getKeptFolder()
{
    return DataFolders::getUserDataFolder().getChildFile ("Recovered recordings");
}

RecoveredRecordings::ScopedKeptFolderHold::ScopedKeptFolderHold (std::function<void()> hold)
{
    RecoveredRecordingsList::get().keptFolderHold.install (std::move (hold));
}

RecoveredRecordings::ScopedKeptFolderHold::~ScopedKeptFolderHold()
{
    RecoveredRecordingsList::get().keptFolderHold.remove();
}
