#pragma once

#include "engine/CaptureWavHeader.h"
#include "engine/RecordingRecovery.h"

#include <juce_core/juce_core.h>

#include <functional>
#include <memory>
#include <vector>

class RecordingOwnership;

/**
    The startup recovery's last step (RecordingRecovery::run): the hidden
    ".Take N.wav.part" and ".Take N.flac.part" files that a process that
    ended left in the day folders, held by none. A hidden file goes only once
    the audio it holds is whole elsewhere, or when it holds no audio; one
    whose audio exists nowhere else becomes a take of that audio under a new
    number in its own day folder, named only once whole, and is told
    (RecoveredRecordings, with no former place: no project names a hidden
    file).

    - ".Take N.wav.part" is a copy of a capture being made (a kept input
      copied to another file system, or the recovery's own copy): a
      byte-for-byte start of the capture. Whole elsewhere when "Take N.wav"
      is the same file (a naming by link and unlink cut short) or holds its
      audio from the first byte on, or when
      an input this run brought back does; left alone while a capture a live
      process holds does (it may be that process's copy). Otherwise, with a
      whole frame after the capture writer's header, its header is made true
      and it takes the take's name, replacing nothing; with no whole frame,
      or a header cut short, it goes; a header that is not the writer's is
      left.
    - ".Take N.flac.part" is a take file being written (the track's whole
      clip after the take) while the take's input waited in the temporary
      folder. Whole elsewhere when "Take N.flac" is the same file or holds
      the same bytes, when the input was kept as "Take N.wav" beside it, or
      when an input this run brought back (or one a live process still holds)
      finished recording no later than the hidden file was last written.
      Otherwise the frames it holds are decoded up to where its data ends or
      breaks and, when they make at least the shortest clip, written as a
      16-bit "Take M.wav" (WholeFileCopy); it then goes, and so does one that
      decodes to nothing. A file that is no FLAC stream is left.

    A hidden file a live process holds, a link, another user's file, one
    that is renamed meanwhile and one with another name too (a hard link:
    unless that name is its take's) are never touched. Asked to stop, it stops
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
        inputs this run brought back (every input it found); heldCaptures:
        the captures in the temporary folder that a live process holds. Adds
        what it removed and recovered to outcome; stopNow is asked between
        files and sets outcome.stopped. */
    void run (const juce::File& recordingsRoot, const std::vector<Input>& broughtBack, const std::vector<juce::File>& heldCaptures,
              RecordingRecovery::Outcome& outcome, const std::function<bool()>& stopNow);
} // namespace RecoveredParts
