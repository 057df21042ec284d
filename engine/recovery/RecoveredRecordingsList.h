#pragma once

#include "engine/recovery/RecoveredRecordings.h"

#include "common/HoldSeam.h"

#include <juce_core/juce_core.h>

#include <algorithm>
#include <atomic>
#include <deque>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

// What RecoveredRecordings knows in this process, shared by its keeping and
// finding (RecoveredRecordings.cpp) and its telling (RecoveredRecordingsTeller.cpp).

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
    juce::File folder = {};   // Where::recordingsFolder: the folder that failed
    juce::String reason = {}; // and what failed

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

    /** The process's one list. */
    static RecoveredRecordingsList& get();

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
