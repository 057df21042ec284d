#include "engine/recovery/RecordingRecovery.h"

#include "common/FolderMaking.h"
#include "common/HoldSeam.h"
#include "common/SharedInstanceHolder.h"
#include "engine/HeldFileStream.h"
#include "engine/recording/CaptureWavHeader.h"
#include "engine/recording/RecordingOwnership.h"
#include "engine/recording/RecordingTakeFileAllocator.h"
#include "engine/recording/TapeRecorderRenderer.h"
#include "engine/recording/WholeFileCopy.h"
#include "engine/recovery/RecoveredParts.h"
#include "engine/recovery/RecoveredRecordings.h"
#include "engine/recovery/RecoveredTakes.h"
#include "engine/recovery/RecoverySteps.h"
#include "engine/recovery/ThisBoot.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <optional>
#include <sys/stat.h>

namespace
{
    /** Whether the processors start a run, and where it looks (a test's
        folders). The process's recovery is done once a run reached its end;
        until then every new instance starts a run of its own (hosts make an
        instance and destroy it at once as they scan, which stops the run it
        started), which first waits for a run still ending to let go (so that
        it finds no file that run holds). Never destroyed: a worker left
        behind may reach it as the process's static objects go. */
    struct RecoveryStart
    {
        std::mutex lock;
        bool enabled = true;
        bool completed = false;
        std::optional<RecordingRecovery::Folders> testFolders;
        bool running = false;             // a run is in progress
        std::condition_variable runEnded; // running went false

        static RecoveryStart& get()
        {
            static auto* start = new RecoveryStart();
            return *start;
        }
    };

    /** The hold a test put in a run's way (ScopedRecordingsHold); none in the program. */
    HoldSeam& recoveryRecordingsHold()
    {
        static auto* seam = new HoldSeam();
        return *seam;
    }

    /** A capture left where it lies because nothing proves that what made
        it ended (its folder takes no locks): told once, where it lies, when
        it is a capture with audio. */
    void recoveryKeepWaiting (const juce::File& file, RecordingOwnership::Unproven unproven)
    {
        const OwnRegularFile opened (file);

        if (!opened.opened() || opened.info.st_nlink != 1)
            return;

        HeldFileStream in (opened.descriptor);
        const auto layout = CaptureWavHeader::read (in);

        if (!layout.has_value() || !CaptureWavHeader::couldBeCapture (*layout, TapeRecorderRenderer::maximumTakeSeconds) || layout->framesOnDisk == 0)
            return;

        const auto where = unproven == RecordingOwnership::Unproven::onShare ? RecoveredRecordings::Waiting::Where::share : RecoveredRecordings::Waiting::Where::localDisk;
        RecoveredRecordings::keepWaiting ({file, HeldFileStream::modificationTime (opened.descriptor), (double) layout->framesOnDisk / layout->sampleRate, where, {}});
    }

    /** An input a process left behind, held by this run. */
    using RecoveryInput = RecoveredParts::Input;

    /** What became of an input. */
    enum class RecoveryFate
    {
        done,     ///< whole in its take, and removed
        failed,   ///< left where it is: the next start tries again
        stopped,  ///< asked to stop: left for the next start
        anew,     ///< no earlier entry holds it: it comes back as a take of its own
        nameTaken ///< another process took the take's number first: left, as failed
    };

    /** The copy an earlier start made of an input under the input's entry,
        opened without following a link: a regular file of this user with no
        other name. No lock is asked of it: its maker held that input from
        before the copy began to after it ended, and this run holds the
        input now (its lock, or the proof that took it), so its maker has
        ended, on a share whose locks fail too. */
    struct RecoveryCopyMade
    {
        const juce::File name;
        const OwnRegularFile file;

        explicit RecoveryCopyMade (const juce::File& hidden)
            : name (hidden)
            , file (hidden)
        {
        }

        bool opened() const { return file.opened() && file.info.st_nlink == 1 && stillNamed(); }

        /** Whether its name still names the file opened (not followed). */
        bool stillNamed() const
        {
            struct stat info
            {
            };

            return ::lstat (name.getFullPathName().toRawUTF8(), &info) == 0 && info.st_dev == file.info.st_dev && info.st_ino == file.info.st_ino;
        }
    };

    /** The inputs' part of a run. Every input comes back in the same order:
        its whole frames copied beside the takes under a hidden name, the
        copy's header made true, synced; its entry kept (mark, then entry);
        the copy named; the take checked against the input, byte for byte;
        only then the input removed. An input an earlier start's entry
        names (a process that ended on the way) is finished under that
        entry: the copy that start made for it is named, or made again,
        under the hold this run has of the input (RecoveryCopyMade). */
    struct RecoveryInputs
    {
        const RecordingRecovery::Folders& folders;
        RecordingRecovery::Outcome& outcome;
        std::function<bool()> stopNow;
        std::shared_ptr<RecordingTakeFileAllocator> allocator = RecordingTakeFileAllocator::getInstance();

        // Why the recordings folder failed the input being brought back
        // (none: it did not), for the words that tell where it waits.
        juce::String folderFailure = {};

        void noteFolderFailure (const juce::String& why)
        {
            folderFailure = (folders.recordingsRoot.isDirectory() ? "could not be written (" : "is missing and could not be made (") + why + ")";
        }

        /** Copies the input's whole frames to take's hidden name, its header
            made true there, on the disk; held receives the hold on it. */
        bool copy (const RecoveryInput& input, const juce::File& take, std::shared_ptr<RecordingOwnership>& held)
        {
            // The whole frames only, a frame cut short left out; the header
            // made true in the copy, never in the temporary file.
            const auto frames = input.layout.framesOnDisk;
            const auto makeTrue = [frames] (const juce::File& written, juce::String& why)
            {
                RecoverySteps::reach (RecoverySteps::Step::copyHeader);
                return CaptureWavHeader::makeTrue (written, why) == frames;
            };

            HeldFileStream in (input.held->getDescriptor());
            juce::String failure;
            int error = 0;

            if (!FolderMaking::make (take.getParentDirectory(), &error))
            {
                noteFolderFailure (std::strerror (error));
                return false;
            }

            if (WholeFileCopy::copyHidden (in, input.layout.getWholeBytes(), take, failure, makeTrue, RecoveredTakes::copyCheck (stopNow), held))
                return true;

            if (!stopNow() && !take.exists() && !WholeFileCopy::writingFileFor (take).exists())
                noteFolderFailure (failure.isNotEmpty() ? failure : juce::String ("the copy failed"));

            return false;
        }

        /** Removes the input once take holds exactly its whole frames, if
            its name still names the file this run holds. */
        RecoveryFate removeOnceTakeHolds (const RecoveryInput& input, const juce::File& take)
        {
            const OwnRegularFile named (take);
            HeldFileStream in (input.held->getDescriptor());

            if (!named.opened() || !RecoveredTakes::isTakeOf (named.descriptor, in, input.layout))
                return RecoveryFate::failed;

            RecoverySteps::reach (RecoverySteps::Step::inputRemove);

            // A track that plays it from where it lay follows it once it is
            // gone from there (it stays while the file does).
            if (input.held->stillNames (input.file) && input.file.deleteFile())
                RecoveredRecordings::formerPlaceRemoved();

            return RecoveryFate::done;
        }

        /** The copy made, kept, named as take (under entry when an earlier start kept it), checked, the input removed. */
        RecoveryFate copyNameAndRemove (const RecoveryInput& input, const RecoveredRecordings::Recording& recording, const RecoveredRecordings::Kept* entry)
        {
            std::shared_ptr<RecordingOwnership> held;
            const auto hidden = WholeFileCopy::writingFileFor (recording.file);

            // A copy a stop cut short is no failure: the next start copies
            // it again. (A failed copy leaves no hidden file of its own.)
            if (!copy (input, recording.file, held))
                return stopNow() ? RecoveryFate::stopped : (hidden.exists() || recording.file.exists() ? RecoveryFate::nameTaken : RecoveryFate::failed);

            if (!RecoveredTakes::nameTake (hidden, recording, entry, RecoverySteps::Step::takeName, outcome))
            {
                // Its frames stay in the input. Only the copy made here goes:
                // a file that took its hidden name meanwhile stays.
                if (held->stillNames (hidden))
                    hidden.deleteFile();

                return RecoveryFate::nameTaken;
            }

            held.reset();
            return removeOnceTakeHolds (input, recording.file);
        }

        /** A take of its own, in the day folder of the day it was recorded. */
        RecoveryFate bringBack (const RecoveryInput& input)
        {
            // Another process making the day folder at the same moment is no failure.
            RecoverySteps::reach (RecoverySteps::Step::dayFolder);
            const auto day = folders.recordingsRoot.getChildFile (RecordingTakeFileAllocator::dayFolderFor (input.recordedAt).getFileName());
            int error = 0;

            if (!FolderMaking::make (day, &error))
            {
                noteFolderFailure (std::strerror (error));
                return RecoveryFate::failed;
            }

            // Another recovery running at the same moment may take a number
            // first: then the next one.
            for (int attempt = 0; attempt < 16; ++attempt)
            {
                const auto take = allocator->allocateRecoveredTakeFile (day);

                if (take == juce::File())
                {
                    noteFolderFailure ("no take file could be made in it");
                    return RecoveryFate::failed;
                }

                const auto fate = copyNameAndRemove (input, {take, input.recordedAt, (double) input.layout.framesOnDisk / input.layout.sampleRate, input.file}, nullptr);

                if (fate != RecoveryFate::nameTaken)
                    return fate;
            }

            return RecoveryFate::failed;
        }

        /** Finishes what an earlier start began under its entry. */
        RecoveryFate finish (const RecoveryInput& input, const RecoveredRecordings::Kept& entry)
        {
            const auto& take = entry.recording.file;
            HeldFileStream in (input.held->getDescriptor());

            // Named already: only the input is left to go.
            if (const OwnRegularFile named (take); named.opened())
            {
                if (!RecoveredTakes::isTakeOf (named.descriptor, in, input.layout))
                    return RecoveryFate::anew;

                RecoveredRecordings::learn (entry);
                return removeOnceTakeHolds (input, take);
            }

            // Something else holds the name: a take of its own.
            if (take.exists() || take.isSymbolicLink())
                return RecoveryFate::anew;

            // Its copy, whole: named. One cut short goes (the input holds
            // it) and is made again.
            const auto hidden = WholeFileCopy::writingFileFor (take);

            if (hidden.exists() || hidden.isSymbolicLink())
            {
                const RecoveryCopyMade made (hidden);

                if (!made.opened())
                    return RecoveryFate::failed;

                if (RecoveredTakes::isTakeOf (made.file.descriptor, in, input.layout))
                {
                    if (!RecoveredTakes::nameTake (hidden, entry.recording, &entry, RecoverySteps::Step::takeName, outcome))
                        return RecoveryFate::failed;

                    return removeOnceTakeHolds (input, take);
                }

                HeldFileStream copied (made.file.descriptor);
                const auto layout = CaptureWavHeader::read (copied);

                if (!layout.has_value() || !RecoveredTakes::audioBegins (copied, *layout, in))
                    return RecoveryFate::failed;

                RecoverySteps::reach (RecoverySteps::Step::partRemove);

                if (!made.stillNamed() || !hidden.deleteFile())
                    return RecoveryFate::failed;
            }

            return copyNameAndRemove (input, entry.recording, &entry);
        }
    };
} // namespace

struct RecordingRecovery::Work
{
    std::optional<Folders> folders; // set before the worker starts; none: the system's own
    bool started = false;           // under RecoveryStart's lock
};

//==============================================================================
RecordingRecovery::Folders RecordingRecovery::Folders::forThisSystem()
{
    return {juce::File::getSpecialLocation (juce::File::tempDirectory), RecordingTakeFileAllocator::getRecordingsRoot()};
}

RecordingRecovery::RecordingRecovery()
    : work (std::make_shared<Work>())
    , worker ("Recording Recovery", [w = work] (const LeavableThread::Control& control)
              {
                  auto& start = RecoveryStart::get();

                  // A run an instance that went started may still be ending.
                  {
                      std::unique_lock<std::mutex> sl (start.lock);

                      while (start.running)
                      {
                          if (control.threadShouldExit())
                              return;

                          start.runEnded.wait_for (sl, std::chrono::milliseconds (50));
                      }

                      start.running = true;
                  }

                  // What earlier processes brought back and kept: the untold
                  // ones to tell, every one for findMoved().
                  RecoveredRecordings::loadKept ([&control]
                                                 { return control.threadShouldExit(); });

                  if (control.threadShouldExit())
                  {
                      const std::lock_guard<std::mutex> sl (start.lock);
                      start.running = false;
                      start.runEnded.notify_all();
                      return;
                  }

                  // The folders are looked up here: the music folder's name is read from the disk.
                  const auto folders = w->folders.has_value() ? *w->folders : Folders::forThisSystem();
                  const auto outcome = run (folders, [&control]
                                            { return control.threadShouldExit(); });

                  {
                      const std::lock_guard<std::mutex> sl (start.lock);
                      start.running = false;
                      start.completed = start.completed || !outcome.stopped;
                  }

                  start.runEnded.notify_all(); })
{
}

RecordingRecovery::~RecordingRecovery()
{
    // A run held in a disk ends on its own at its next check, and removes
    // nothing more.
    worker.stopOrLeaveBehind (stopWaitMilliseconds);

    // The last processor went: a host may unload the library next.
    RecoveredRecordings::keepLibraryForWorkInFlight();
}

std::shared_ptr<RecordingRecovery> RecordingRecovery::startOncePerProcess()
{
    auto instance = SharedInstanceHolder<RecordingRecovery>::getInstance();
    auto& start = RecoveryStart::get();
    std::optional<Folders> folders;

    {
        const std::lock_guard<std::mutex> sl (start.lock);

        if (!start.enabled || start.completed || std::exchange (instance->work->started, true))
            return instance;

        folders = start.testFolders;
    }

    instance->work->folders = std::move (folders);
    instance->worker.startThread();
    return instance;
}

void RecordingRecovery::setAutomaticStartEnabled (bool enabled)
{
    auto& start = RecoveryStart::get();
    const std::lock_guard<std::mutex> sl (start.lock);
    start.enabled = enabled;
}

RecordingRecovery::ScopedAutomaticStartForTests::ScopedAutomaticStartForTests (Folders folders)
{
    auto& start = RecoveryStart::get();
    const std::lock_guard<std::mutex> sl (start.lock);
    previousEnabled = std::exchange (start.enabled, true);
    previousCompleted = std::exchange (start.completed, false);
    start.testFolders = std::move (folders);
}

RecordingRecovery::ScopedAutomaticStartForTests::~ScopedAutomaticStartForTests()
{
    auto& start = RecoveryStart::get();
    const std::lock_guard<std::mutex> sl (start.lock);
    start.enabled = previousEnabled;
    start.completed = previousCompleted;
    start.testFolders.reset();
}

RecordingRecovery::ScopedRecordingsHold::ScopedRecordingsHold (std::function<void()> hold)
{
    recoveryRecordingsHold().install (std::move (hold));
}

RecordingRecovery::ScopedRecordingsHold::~ScopedRecordingsHold()
{
    recoveryRecordingsHold().remove();
}

//==============================================================================
RecordingRecovery::Outcome RecordingRecovery::run (const Folders& folders, const std::function<bool()>& shouldStop)
{
    Outcome outcome;

    // This boot, as early as it showed it, before anything is judged by it.
    ThisBoot::note();

    const auto stopNow = [&shouldStop, &outcome]
    {
        if (shouldStop && shouldStop())
            outcome.stopped = true;

        return outcome.stopped;
    };

    // The temporary folder is every user's and program's: only a regular
    // file of this user, opened without following a link, no live process
    // holding it, and with a capture's header and a size one can have, is
    // taken. Nothing is written to it.
    std::vector<RecoveryInput> inputs;
    std::vector<juce::File> heldCaptures;
    auto listed = folders.temporary.findChildFiles (juce::File::findFiles, false, "Dravolune recording *.wav", juce::File::FollowSymlinks::no);
    listed.sort();

    for (const auto& file : listed)
    {
        if (stopNow())
            return outcome;

        std::shared_ptr<RecordingOwnership> held;
        auto unproven = RecordingOwnership::Unproven::no;
        const auto found = RecordingOwnership::tryTakeLeftBehind (file, held, &unproven);

        if (found == RecordingOwnership::Found::heldElsewhere)
        {
            ++outcome.heldElsewhere;
            heldCaptures.push_back (file);

            // Where it waits is told, unless a live process provably holds it.
            if (unproven != RecordingOwnership::Unproven::no)
                recoveryKeepWaiting (file, unproven);
        }

        if (found != RecordingOwnership::Found::leftBehind)
            continue;

        // An empty file says nothing of whose it is: left as it is.
        HeldFileStream in (held->getDescriptor());

        if (in.getTotalLength() <= 0)
            continue;

        const auto layout = CaptureWavHeader::read (in);

        if (!layout.has_value() || !CaptureWavHeader::couldBeCapture (*layout, TapeRecorderRenderer::maximumTakeSeconds))
            continue;

        // A capture of ours that never held a whole frame: nothing to keep.
        if (layout->framesOnDisk == 0)
        {
            RecoverySteps::reach (RecoverySteps::Step::emptyRemove);

            if (held->stillNames (file) && file.deleteFile())
                ++outcome.removedEmpty;

            continue;
        }

        inputs.push_back ({file, held, *layout, HeldFileStream::modificationTime (held->getDescriptor())});
    }

    // From here on the recordings folder: a disk that does not answer holds
    // only this worker, and a run asked to stop meanwhile removes nothing.
    recoveryRecordingsHold().wait();

    if (stopNow())
        return outcome;

    // What earlier starts kept: the record of any that ended on the way.
    const auto entries = RecoveredRecordings::readKept();
    RecoveryInputs bringing{folders, outcome, stopNow};
    std::vector<RecoveryInput> broughtBack, left;

    for (const auto& input : inputs)
    {
        if (stopNow())
            return outcome;

        const auto seconds = (double) input.layout.framesOnDisk / input.layout.sampleRate;
        const auto* entry = RecoveredTakes::entryFrom (entries, input.file, seconds, input.recordedAt);
        bringing.folderFailure.clear();
        auto fate = entry != nullptr ? bringing.finish (input, *entry) : RecoveryFate::anew;

        if (fate == RecoveryFate::anew)
            fate = bringing.bringBack (input);

        if (fate == RecoveryFate::stopped)
            return outcome;

        if (fate == RecoveryFate::failed || fate == RecoveryFate::nameTaken)
        {
            ++outcome.failed;
            left.push_back (input);

            // Left because the recordings folder failed: told where it
            // waits, with the folder and why, until a start brings it back.
            if (bringing.folderFailure.isNotEmpty())
                RecoveredRecordings::keepWaiting ({input.file, input.recordedAt, seconds, RecoveredRecordings::Waiting::Where::recordingsFolder, {}, folders.recordingsRoot, bringing.folderFailure});
        }
        else
        {
            broughtBack.push_back (input);
        }
    }

    // The hidden partial files go once the audio they hold is whole
    // elsewhere; one that holds audio nowhere else becomes a take. What may
    // be an input's that stays (its copy, a part of its audio) stays with
    // it: the next start that brings that input back decides.
    if (folders.recordingsRoot.isDirectory())
        RecoveredParts::run (folders.recordingsRoot, broughtBack, left, heldCaptures, entries, outcome, stopNow);

    // A recording told where it waited whose place is empty now (it came
    // back as a take, or went) is forgotten: its entry does not outlive it.
    if (!stopNow())
        RecoveredRecordings::forgetGoneWaiting();

    return outcome;
}
