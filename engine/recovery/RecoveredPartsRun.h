#pragma once

#include "engine/recording/CaptureWavHeader.h"
#include "engine/recording/RecordingOwnership.h"
#include "engine/recording/RecordingTakeFileAllocator.h"
#include "engine/recovery/RecordingRecovery.h"
#include "engine/recovery/RecoveredParts.h"
#include "engine/recovery/RecoveredRecordings.h"
#include "engine/recovery/RecoveredTakes.h"

#include <juce_core/juce_core.h>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

// One run of RecoveredParts::run() through the hidden parts: what it was
// given, and the fate of each part by its kind. RecoveredParts.cpp holds the
// run and the WAV parts (copies of captures), RecoveredPartsFlac.cpp the FLAC
// parts (take files cut short). Thread contract: RecoveredParts's.

/** What becomes of a hidden partial file. */
enum class PartsFate
{
    leave,  ///< stays as it is (for now, or for good)
    remove, ///< its audio is whole elsewhere, or it holds none
    named,  ///< it became the take itself
    waits   ///< its audio is nowhere else, and nothing proves its maker ended: told where it waits
};

/** Whether anything bears the name (a file, a link, a folder), not followed. */
bool partsNameTaken (const juce::File& file);

/** Whether a header states exactly the whole frames, and the file ends with them. */
bool partsHeaderTrue (const CaptureWavHeader::Layout& layout);

/** A WAV part held by this run and its layout. */
struct PartsWav
{
    juce::File file;
    std::shared_ptr<RecordingOwnership> held;
    CaptureWavHeader::Layout layout;
};

/** Whether a WAV part's audio begins the WAV file on other. */
bool partsCopyOf (const PartsWav& part, juce::InputStream& other);

/** What the run was given, and each kind of part's turn. */
struct PartsRun
{
    const std::vector<RecoveredParts::Input>& broughtBack;
    const std::vector<RecoveredParts::Input>& left;
    const std::vector<juce::File>& heldCaptures;
    const std::vector<RecoveredRecordings::Kept>& entries;
    RecordingRecovery::Outcome& outcome;
    const std::function<bool()>& stopNow;
    std::shared_ptr<RecordingTakeFileAllocator> allocator = RecordingTakeFileAllocator::getInstance();

    // The part at hand was left with no proof either way (its folder
    // takes no locks, no descriptor of it seen): it is only read, and
    // what would become a take waits where it lies, told, unless a proof
    // of its own (an entry written before this boot) finishes it.
    bool lookOnly = false;
    double waitingSeconds = 0.0; // the length of the part that waits

    PartsFate waits (double seconds)
    {
        waitingSeconds = seconds;
        return PartsFate::waits;
    }

    /** Whether a part left unproven may be finished under entry: the
        recovery that wrote the entry, which made the part whole before,
        provably ended, and the part is still the one read. */
    bool mayFinishUnder (const RecoveredRecordings::Kept& entry, const juce::File& part, const RecordingOwnership& held) const
    {
        return !lookOnly || (held.stillNames (part) && RecoveredRecordings::keptBeforeThisBoot (entry));
    }

    /** A new take's name in day, or none (then the part stays: the next start tries again). */
    juce::File newTakeIn (const juce::File& day)
    {
        const auto destination = allocator->allocateRecoveredTakeFile (day);

        if (destination == juce::File())
            ++outcome.failed;

        return destination;
    }

    PartsFate failed()
    {
        ++outcome.failed;
        return PartsFate::leave;
    }

    /** Makes a held WAV part's header true to its whole frames, on the disk, where it lies (a hidden name). */
    bool partHeaderMadeTrue (const juce::File& part, const RecordingOwnership& held, juce::int64 frames);

    /** Removes a held WAV part once the take holds its audio from the first frame on. */
    void removeOnceTakeHolds (const std::optional<PartsWav>& part, const juce::File& take);

    PartsFate wavPart (const juce::File& part, const juce::File& take, const RecordingOwnership& held);
    std::optional<PartsFate> wavPartOfAnEntry (const juce::File& part, const juce::File& take, const RecordingOwnership& held, const CaptureWavHeader::Layout& layout);
    PartsFate flacPart (const juce::File& part, const juce::File& take, const RecordingOwnership& held);
    PartsFate flacTake (const juce::File& part, const RecoveredTakes::Frames& frames, const std::optional<PartsWav>& sibling,
                        const RecoveredRecordings::Kept* entry, juce::Time writtenAt);
};
