#pragma once

#include "engine/recording/CaptureWavHeader.h"
#include "engine/recovery/RecordingRecovery.h"
#include "engine/recovery/RecoveredRecordings.h"

#include <juce_core/juce_core.h>

#include <functional>
#include <memory>
#include <vector>

class RecordingOwnership;

/**
    The startup recovery's last step (RecordingRecovery::run): the hidden
    ".Take N.wav.part" and ".Take N.flac.part" files that a process that
    ended left in the day folders, held by none. A hidden file goes only
    once the audio it holds is whole in a file that exists now, compared
    sample for sample (never on a time or a name), or when it holds no
    audio; one whose audio is nowhere else becomes a take of that audio
    under a new number in its own day folder, told (RecoveredRecordings):
    its entry kept first (its former place the hidden file, which no project
    names), then the take named once whole, then the hidden file removed.
    One an earlier start's entry names (a process that ended on the way) is
    finished under that entry: told once, no second take.

    - ".Take N.wav.part" is a copy of a capture being made (a kept input
      copied to another file system, or the recovery's own copy): a
      byte-for-byte start of the capture. Whole elsewhere when "Take N.wav"
      is the same file (a naming by link and unlink cut short) or its audio
      begins with the part's whole frames, or when an input this run
      brought back does (that input is whole in its take); left alone while
      a capture a live process holds does (it may be that process's copy),
      or an input this run could not bring back does (it may be that
      input's copy: the start that brings the input back decides),
      and while it is an earlier start's copy under an entry whose source
      (input or FLAC part) is still there (that source's turn finishes it).
      Otherwise, with a whole frame after the capture writer's header, its
      header is made true and it takes a take's name, replacing nothing;
      with no whole frame, or a header cut short, it goes; a header that is
      not the writer's is left.
    - ".Take N.flac.part" is a take file being written (the track's whole
      clip after the take) while the take's input waited in the temporary
      folder. Its frames are decoded up to where its data ends or breaks.
      Whole elsewhere when "Take N.flac" holds the same bytes, or when a WAV
      file holds its frames, each sample the same or the one the take
      writer makes of it (RecoveredTakes::agree()): "Take N.wav" (its input
      kept as the take), an input this run brought back, or its input's copy
      ".Take N.wav.part" where that holds all of them (the copy then comes
      back in its turn). Left alone while an input this run could not bring
      back holds them, or its input's copy is a start of such an input.
      Otherwise they become a 16-bit "Take M.wav", sample
      for sample; where its input's copy holds a shorter start of the same
      recording, the take keeps the copy's exact samples there and this
      file's after them, and the copy goes with it: two survivors of one
      take become one take, which holds all either held. One that decodes
      to less than the shortest clip, or to nothing, goes; a file that is no
      16-bit FLAC stream is left.

    A hidden file a live process holds, a link, another user's file, one
    that is renamed meanwhile and one with another name too (a hard link:
    unless that name is its take's) are never touched. One that no proof
    lets it take (its folder takes no locks, on a share or on a local disk
    with no complete scan, and no descriptor of it seen) is only read, by
    the same rules: where they would remove it, it stays and nothing is
    said; where they would make a take of it, it waits where it lies and is
    told there (RecoveredRecordings::keepWaiting()), with the name that
    makes it a take; a whole copy under an entry is named only when that
    entry was written on this machine before its boot
    (RecoveredRecordings::keptBeforeThisBoot()). Asked to stop, it stops
    between files and in a copy, and what it did not reach stays.

    Thread contract: the recovery's worker (or a test's thread); it waits on
    the disk.
*/
namespace RecoveredParts
{
    /** An input this run brought back: its hold keeps its bytes readable
        after its name went. */
    struct Input
    {
        juce::File file;
        std::shared_ptr<RecordingOwnership> held;
        CaptureWavHeader::Layout layout;
        juce::Time recordedAt; ///< when its last audio reached the disk
    };

    /** Goes through every day folder under recordingsRoot. broughtBack: the
        inputs this run brought back (each whole in its take now); left: the
        inputs it held and could not bring back (they stay where they are);
        heldCaptures: the captures in the temporary folder that a live
        process holds; entries: the kept entries as the run found them at
        its start. Adds what it removed and recovered to outcome; stopNow is
        asked between files and sets outcome.stopped. */
    void run (const juce::File& recordingsRoot, const std::vector<Input>& broughtBack, const std::vector<Input>& left,
              const std::vector<juce::File>& heldCaptures, const std::vector<RecoveredRecordings::Kept>& entries, RecordingRecovery::Outcome& outcome,
              const std::function<bool()>& stopNow);
} // namespace RecoveredParts
