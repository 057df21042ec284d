#include "engine/RecordingRecovery.h"

#include "common/HoldSeam.h"
#include "common/SharedInstanceHolder.h"
#include "engine/CaptureWavHeader.h"
#include "engine/HeldFileStream.h"
#include "engine/RecordingOwnership.h"
#include "engine/RecordingTakeFileAllocator.h"
#include "engine/RecoveredParts.h"
#include "engine/RecoveredRecordings.h"
#include "engine/TapeRecorderRenderer.h"
#include "engine/WholeFileCopy.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>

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

    /** An input a process left behind, held by this run. */
    using RecoveryInput = RecoveredParts::Input;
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
        const auto found = RecordingOwnership::tryTakeLeftBehind (file, held);

        if (found == RecordingOwnership::Found::heldElsewhere)
        {
            ++outcome.heldElsewhere;
            heldCaptures.push_back (file);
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

    const auto allocator = RecordingTakeFileAllocator::getInstance();

    for (const auto& input : inputs)
    {
        if (stopNow())
            return outcome;

        const auto day = folders.recordingsRoot.getChildFile (RecordingTakeFileAllocator::dayFolderFor (input.recordedAt).getFileName());
        const auto destination = day.createDirectory().wasOk() && day.isDirectory() ? allocator->allocateRecoveredTakeFile (day) : juce::File();

        if (destination == juce::File())
        {
            ++outcome.failed;
            continue;
        }

        // The whole frames only, a frame cut short left out; the header made
        // true in the copy, never in the temporary file.
        const auto frames = input.layout.framesOnDisk;
        const auto makeTrue = [frames] (const juce::File& written, juce::String& why)
        { return CaptureWavHeader::makeTrue (written, why) == frames; };

        HeldFileStream in (input.held->getDescriptor());
        juce::String failure;

        if (!WholeFileCopy::copy (in, input.layout.getWholeBytes(), destination, failure, makeTrue, shouldStop))
        {
            // A copy a stop cut short is no failure: the next start copies it again.
            if (stopNow())
                return outcome;

            ++outcome.failed;
            continue;
        }

        // Whole under its take's name: the input goes, if its name still names it.
        if (input.held->stillNames (input.file))
            input.file.deleteFile();

        RecoveredRecordings::add ({destination, input.recordedAt, (double) frames / input.layout.sampleRate, input.file});
        outcome.recovered.push_back (destination);
    }

    // The hidden partial files go once the audio they hold is whole
    // elsewhere; one that holds audio nowhere else becomes a take. Only once
    // every input was brought back: a run that failed one tries again next
    // time.
    if (outcome.failed > 0 || !folders.recordingsRoot.isDirectory())
        return outcome;

    RecoveredParts::run (folders.recordingsRoot, inputs, heldCaptures, outcome, stopNow);
    return outcome;
}
