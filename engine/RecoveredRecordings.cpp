#include "engine/RecoveredRecordings.h"

#include "engine/RecoveredRecordingEntries.h"

#include "common/DataFolders.h"
#include "common/HoldSeam.h"
#include "common/ModulePin.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <deque>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <sys/stat.h>
#include <system_error>
#include <thread>
#include <unistd.h>
#include <utility>

// The kept entries are written and read with plain system calls and plain
// values: the workers that touch them may still run as the process's static
// objects go, and the framework's streams (their leak counters) and elements
// (their name pool) are among those.

namespace
{
    /** One recording waiting to be told of. */
    struct UntoldRecording
    {
        enum class Claim
        {
            none,     // not asked for yet
            claiming, // the worker removes its mark
            claimed   // its mark was removed here: this process tells it
        };

        RecoveredRecordings::Recording recording;
        juce::File mark; // none: told from memory, no mark was written
        Claim claim = Claim::none;

        bool isReady() const { return mark == juce::File() || claim == Claim::claimed; }
    };

    /** Never destroyed: a recovery worker or the list's own worker left
        behind may reach it as the process's static objects go. */
    struct RecoveredRecordingsList
    {
        std::mutex lock;
        std::vector<UntoldRecording> untold;
        std::vector<RecoveredRecordings::Recording> moved;
        std::set<std::string> knownIds; // every entry added or loaded: none twice
        std::deque<juce::File> claims;  // marks the worker is to remove
        bool claiming = false;          // a run of the worker takes the claims
        std::set<juce::String> loaded;  // the kept folders loadKept() read to their end
        std::atomic<int> untoldCount{0}, movedCount{0};

        HoldSeam keptFolderHold; // a test's ScopedKeptFolderHold; none in the program

        static RecoveredRecordingsList& get()
        {
            static auto* list = new RecoveredRecordingsList();
            return *list;
        }

        /** Under the lock. */
        void countUntold() { untoldCount.store ((int) untold.size()); }

        /** Under the lock: a recording known from now on. */
        void learn (const std::string& id, const RecoveredRecordings::Recording& recording, const juce::File& mark)
        {
            if (!id.empty() && !knownIds.insert (id).second)
                return;

            if (recording.formerFile != juce::File())
            {
                moved.push_back (recording);
                movedCount.fetch_add (1);
            }

            if (mark != juce::File() || id.empty())
                untold.push_back ({recording, mark, UntoldRecording::Claim::none});

            countUntold();
        }
    };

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

    /** The list's worker: removes the marks asked for, those asked for
        together as one batch (told together), and ends once none is left.
        Only a removal that succeeded tells: a mark already gone was told by
        another process. Any other failure tells it still (a mark that
        cannot go would otherwise keep it untold here and everywhere: told
        twice rather than never). */
    void keptClaimMarks()
    {
        auto& list = RecoveredRecordingsList::get();

        for (;;)
        {
            std::deque<juce::File> batch;

            {
                const std::lock_guard<std::mutex> guard (list.lock);

                if (list.claims.empty())
                {
                    list.claiming = false;
                    return;
                }

                std::swap (batch, list.claims);
            }

            list.keptFolderHold.wait();
            std::vector<bool> toldElsewhere;

            for (const auto& mark : batch)
                toldElsewhere.push_back (::unlink (mark.getFullPathName().toRawUTF8()) != 0 && errno == ENOENT);

            const std::lock_guard<std::mutex> guard (list.lock);

            for (size_t i = 0; i < batch.size(); ++i)
            {
                const auto found = std::find_if (list.untold.begin(), list.untold.end(), [&mark = batch[i]] (const UntoldRecording& u)
                                                 { return u.mark == mark && u.claim == UntoldRecording::Claim::claiming; });

                if (found == list.untold.end())
                    continue;

                if (toldElsewhere[i])
                    list.untold.erase (found);
                else
                    found->claim = UntoldRecording::Claim::claimed;
            }

            list.countUntold();
        }
    }

    /** Starts a run of the list's worker: a detached thread that ends
        once no claim is left (the list it works on is never destroyed, and
        keepLibraryForWorkInFlight() keeps its code mapped while it runs).
        False when no thread could be made. */
    bool keptStartClaimer()
    {
        try
        {
            std::thread ([]
                         {
                             juce::Thread::setCurrentThreadName ("Recovered Recordings");
                             keptClaimMarks(); })
                .detach();
            return true;
        }
        catch (const std::system_error&)
        {
            return false;
        }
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

    const std::lock_guard<std::mutex> guard (list.lock);

    for (const auto& kept : found)
        keptLearn (list, kept);

    if (complete)
        list.loaded.insert (folder.getFullPathName());
}

std::vector<RecoveredRecordings::Recording> RecoveredRecordings::takeUntold()
{
    auto& list = RecoveredRecordingsList::get();
    std::vector<Recording> ready;
    bool startClaimer = false;

    {
        const std::lock_guard<std::mutex> guard (list.lock);

        for (auto& u : list.untold)
        {
            if (u.isReady())
            {
                ready.push_back (u.recording);
            }
            else if (u.claim == UntoldRecording::Claim::none)
            {
                u.claim = UntoldRecording::Claim::claiming;
                list.claims.push_back (u.mark);
            }
        }

        list.untold.erase (std::remove_if (list.untold.begin(), list.untold.end(), [] (const UntoldRecording& u)
                                           { return u.isReady(); }),
                           list.untold.end());
        list.countUntold();
        startClaimer = !list.claims.empty() && !std::exchange (list.claiming, true);
    }

    // A thread that cannot be made now: the claims are asked for again next time.
    if (startClaimer && !keptStartClaimer())
    {
        const std::lock_guard<std::mutex> guard (list.lock);
        list.claiming = false;
        list.claims.clear();

        for (auto& u : list.untold)
            if (u.claim == UntoldRecording::Claim::claiming)
                u.claim = UntoldRecording::Claim::none;
    }

    return ready;
}

bool RecoveredRecordings::hasUntold()
{
    return RecoveredRecordingsList::get().untoldCount.load() > 0;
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

juce::File RecoveredRecordings::getKeptFolder()
{
    return DataFolders::getUserDataFolder().getChildFile ("Recovered recordings");
}

void RecoveredRecordings::keepLibraryForWorkInFlight()
{
    auto& list = RecoveredRecordingsList::get();
    bool inFlight = false;

    {
        const std::lock_guard<std::mutex> guard (list.lock);
        inFlight = list.claiming;
    }

    if (inFlight)
        ModulePin::holdForLeftThread();
}

RecoveredRecordings::ScopedKeptFolderHold::ScopedKeptFolderHold (std::function<void()> hold)
{
    RecoveredRecordingsList::get().keptFolderHold.install (std::move (hold));
}

RecoveredRecordings::ScopedKeptFolderHold::~ScopedKeptFolderHold()
{
    RecoveredRecordingsList::get().keptFolderHold.remove();
}
