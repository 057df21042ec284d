#include "engine/recovery/RecoveredRecordings.h"

#include "engine/recovery/RecoveredRecordingsList.h"

#include "common/ModulePin.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <mutex>
#include <system_error>
#include <thread>
#include <unistd.h>
#include <utility>

// Telling (RecoveredRecordings::Teller): the right to tell a recording is
// removing its mark, on the list's own worker.

namespace
{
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
        ready.push_back ({u.recording.file, u.recording.recordedAt, u.recording.seconds, *u.waits, u.renameTo, u.folder, u.reason});

    return ready;
}

bool RecoveredRecordings::hasUntold()
{
    return RecoveredRecordingsList::get().untoldCount.load() > 0;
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
