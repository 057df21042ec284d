#include "engine/recovery/RecoveredRecordings.h"

#include "engine/recovery/RecoveredRecordingEntries.h"

#include "common/DataFolders.h"
#include "common/HoldSeam.h"
#include "common/ModulePin.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <deque>
#include <fcntl.h>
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
            none,      // not asked for yet: its mark is on the disk (or it has none)
            claiming,  // the worker removes its mark
            claimed,   // its mark was removed here: this process may tell it
            givingBack // its teller went before it showed it: the worker makes its mark again
        };

        RecoveredRecordings::Recording recording;
        juce::File mark; // none: told from memory, no mark was written
        Claim claim = Claim::none;
        juce::uint64 teller = 0; // the teller it is claimed for
        bool tellerGone = false; // that teller went while the mark was being removed

        // Left where it lies (keepWaiting()): where that is, and for a
        // hidden file the name to give it.
        std::optional<RecoveredRecordings::Waiting::Where> waits = std::nullopt;
        juce::File renameTo = {};

        bool isReady() const { return mark == juce::File() || claim == Claim::claimed; }
    };

    /** Never destroyed: a recovery worker or the list's own worker left
        behind may reach it as the process's static objects go. */
    struct RecoveredRecordingsList
    {
        std::mutex lock;
        std::vector<UntoldRecording> untold;
        std::vector<RecoveredRecordings::Recording> moved;
        std::set<std::string> knownIds;  // every entry added or loaded: none twice
        std::deque<juce::File> claims;   // marks the worker is to remove
        std::deque<juce::File> giveBack; // marks the worker is to make again
        bool working = false;            // a run of the worker takes the claims and those given back
        std::set<juce::String> loaded;   // the kept folders loadKept() read to their end

        // The entries loadNewMoves() read (none twice).
        std::set<std::string> newMovesRead;
        std::atomic<int> untoldCount{0}, movedCount{0};
        std::atomic<juce::uint64> tellers{0};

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
                untold.push_back ({recording, mark});

            countUntold();
        }

        /** Under the lock: the recording whose mark is mark, in the state claim. */
        std::vector<UntoldRecording>::iterator find (const juce::File& mark, UntoldRecording::Claim claim)
        {
            return std::find_if (untold.begin(), untold.end(), [&] (const UntoldRecording& u)
                                 { return u.mark == mark && u.claim == claim; });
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

    /** Makes a mark again, as a new file: true once it is there, made here
        or already there (then the recording is untold on the disk all the
        same, and whoever removes that mark first tells it). */
    bool keptMakeMarkAgain (const juce::File& mark)
    {
        const auto descriptor = ::open (mark.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);

        if (descriptor < 0)
            return errno == EEXIST;

        ::close (descriptor);
        return true;
    }

    /** The list's worker: removes the marks asked for (those asked for
        together as one batch, told together) and makes again those given
        back, and ends once none is left.

        Only a removal that succeeded lets this process tell: a mark already
        gone was told by another process. Any other failure tells it still
        (a mark that cannot go would otherwise keep it untold here and
        everywhere: told twice rather than never). A recording whose teller
        went meanwhile is given back at once.

        Given back, a recording is untold again here, its mark on the disk:
        this process tells it only by removing that mark anew, as any other
        process may. A mark that cannot be made again leaves it told from
        memory, by this process's next editor. */
    void keptTellerWork()
    {
        auto& list = RecoveredRecordingsList::get();

        for (;;)
        {
            std::deque<juce::File> claims, giveBack;

            {
                const std::lock_guard<std::mutex> guard (list.lock);

                if (list.claims.empty() && list.giveBack.empty())
                {
                    list.working = false;
                    return;
                }

                std::swap (claims, list.claims);
                std::swap (giveBack, list.giveBack);
            }

            list.keptFolderHold.wait();
            std::vector<bool> toldElsewhere, markedAgain;

            for (const auto& mark : claims)
                toldElsewhere.push_back (::unlink (mark.getFullPathName().toRawUTF8()) != 0 && errno == ENOENT);

            for (const auto& mark : giveBack)
                markedAgain.push_back (keptMakeMarkAgain (mark));

            const std::lock_guard<std::mutex> guard (list.lock);

            for (size_t i = 0; i < claims.size(); ++i)
            {
                const auto found = list.find (claims[i], UntoldRecording::Claim::claiming);

                if (found == list.untold.end())
                    continue;

                if (toldElsewhere[i])
                {
                    list.untold.erase (found);
                }
                else if (found->tellerGone)
                {
                    found->claim = UntoldRecording::Claim::givingBack;
                    found->teller = 0;
                    found->tellerGone = false;
                    list.giveBack.push_back (found->mark);
                }
                else
                {
                    found->claim = UntoldRecording::Claim::claimed;
                }
            }

            for (size_t i = 0; i < giveBack.size(); ++i)
            {
                const auto found = list.find (giveBack[i], UntoldRecording::Claim::givingBack);

                if (found == list.untold.end())
                    continue;

                found->claim = UntoldRecording::Claim::none;

                if (!markedAgain[i])
                    found->mark = juce::File();
            }

            list.countUntold();
        }
    }

    /** Starts a run of the list's worker: a detached thread that ends
        once nothing is left to it (the list it works on is never destroyed,
        and keepLibraryForWorkInFlight() keeps its code mapped while it runs).
        False when no thread could be made. */
    bool keptStartTellerWork()
    {
        try
        {
            std::thread ([]
                         {
                             juce::Thread::setCurrentThreadName ("Recovered Recordings");
                             keptTellerWork(); })
                .detach();
            return true;
        }
        catch (const std::system_error&)
        {
            return false;
        }
    }

    /** What a teller takes of one kind (waiting: those left where they
        lie): every untold recording of that kind ready to tell, each now
        told. Those of either kind not yet claimed are claimed for it
        meanwhile, and come back to a later call once claimed. */
    std::vector<UntoldRecording> keptTakeReady (juce::uint64 teller, bool waiting)
    {
        auto& list = RecoveredRecordingsList::get();
        std::vector<UntoldRecording> ready;
        bool startWork = false;

        {
            const std::lock_guard<std::mutex> guard (list.lock);
            const auto taken = [waiting] (const UntoldRecording& u)
            { return u.isReady() && u.waits.has_value() == waiting; };

            for (auto& u : list.untold)
            {
                if (taken (u))
                {
                    ready.push_back (u);
                }
                else if (u.claim == UntoldRecording::Claim::none && u.mark != juce::File())
                {
                    u.claim = UntoldRecording::Claim::claiming;
                    u.teller = teller;
                    list.claims.push_back (u.mark);
                }
            }

            list.untold.erase (std::remove_if (list.untold.begin(), list.untold.end(), taken), list.untold.end());
            list.countUntold();
            startWork = !list.claims.empty() && !std::exchange (list.working, true);
        }

        // A thread that cannot be made now: the claims are asked for again next time.
        if (startWork && !keptStartTellerWork())
        {
            const std::lock_guard<std::mutex> guard (list.lock);
            list.working = false;
            list.claims.clear();

            for (auto& u : list.untold)
            {
                if (u.claim == UntoldRecording::Claim::claiming)
                {
                    u.claim = UntoldRecording::Claim::none;
                    u.teller = 0;
                    u.tellerGone = false;
                }
            }
        }

        return ready;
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
    const auto key = RecoveredRecordingEntries::waitingKey (waiting.file);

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

    list.untold.push_back ({{waiting.file, waiting.recordedAt, waiting.seconds, {}}, mark.value_or (juce::File()), UntoldRecording::Claim::none, 0, false, waiting.where, waiting.renameTo});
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

RecoveredRecordings::Teller::Teller()
    : id (RecoveredRecordingsList::get().tellers.fetch_add (1) + 1)
{
}

RecoveredRecordings::Teller::~Teller()
{
    // What was claimed for this teller goes back: claimed, its mark is made
    // again; still being claimed, once it is (keptTellerWork()).
    auto& list = RecoveredRecordingsList::get();
    bool startWork = false;

    {
        const std::lock_guard<std::mutex> guard (list.lock);

        for (auto& u : list.untold)
        {
            if (u.teller != id)
                continue;

            if (u.claim == UntoldRecording::Claim::claiming)
            {
                u.tellerGone = true;
            }
            else if (u.claim == UntoldRecording::Claim::claimed)
            {
                u.claim = UntoldRecording::Claim::givingBack;
                u.teller = 0;
                list.giveBack.push_back (u.mark);
            }
        }

        startWork = !list.giveBack.empty() && !std::exchange (list.working, true);
    }

    // A thread that cannot be made now: what was claimed stays claimed, for
    // this process's next teller.
    if (startWork && !keptStartTellerWork())
    {
        const std::lock_guard<std::mutex> guard (list.lock);
        list.working = false;
        list.giveBack.clear();

        for (auto& u : list.untold)
            if (u.claim == UntoldRecording::Claim::givingBack)
                u.claim = UntoldRecording::Claim::claimed;
    }
}

std::vector<RecoveredRecordings::Recording> RecoveredRecordings::Teller::takeUntold()
{
    std::vector<Recording> ready;

    for (const auto& u : keptTakeReady (id, false))
        ready.push_back (u.recording);

    return ready;
}

std::vector<RecoveredRecordings::Waiting> RecoveredRecordings::Teller::takeWaiting()
{
    std::vector<Waiting> ready;

    for (const auto& u : keptTakeReady (id, true))
        ready.push_back ({u.recording.file, u.recording.recordedAt, u.recording.seconds, *u.waits, u.renameTo});

    return ready;
}

bool RecoveredRecordings::hasUntold()
{
    return RecoveredRecordingsList::get().untoldCount.load() > 0;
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

void RecoveredRecordings::keepLibraryForWorkInFlight()
{
    auto& list = RecoveredRecordingsList::get();
    bool inFlight = false;

    {
        const std::lock_guard<std::mutex> guard (list.lock);
        inFlight = list.working;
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
