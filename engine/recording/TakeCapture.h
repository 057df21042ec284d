#pragma once

#include "engine/recording/WholeFileCopy.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_core/juce_core.h>

#include <atomic>
#include <memory>

class RecordingOwnership;

/**
    The recorded input of a stopped pass on its way to becoming a take: its
    temporary file (16-bit WAV), the frames of it the pass kept, where on
    the tape the first of them was recorded and how many of them lie on from
    there in one stretch (the tape may have jumped while the pass captured:
    a later punch captured on into a held pass, a locate). The file goes
    once the last holder lets go, as the pass's temporary file always did,
    unless the take has to keep it because its take file could not be
    written or rendered: keepAsTake() then makes its header state the frames
    on the disk, moves it beside the take files when it can (leaves it where
    it is otherwise) and reads it back as the take's audio.

    A pass whose disk filled stopped writing wherever it was: its header may
    still say that no audio follows (it is only made true when the file
    closes normally), and its last frame may be cut short. A file kept for
    good always stands on its own: its header is rewritten in place (it needs
    no room on the disk) to state exactly the whole frames that reached the
    disk, a cut-short frame is cut off, and every program reads it at that
    length. Where the header cannot be written (a read-only disk or folder)
    it is tried again once the file lies beside the take files; a file whose
    header still cannot be made true is kept all the same, whole, and nothing
    is read back from it (keepAsTake() says why): no program, the track
    included, would read it at its length.

    The process's hold on the file (RecordingOwnership, made with it by the
    capture writer) comes with it: it is let go of once the file is removed
    or lies beside the take files, so that no other process's recovery takes
    it meanwhile. A file kept where it lies and read back for its track
    hands its hold on with the audio (Kept::hold), to the track that takes
    the file: it stays held as long as a track plays it (TrackPlayedFiles),
    and is let go of should no track take it (the take not placed, its track
    gone). One that no track will play (nothing read back: a close, a header
    that stays untrue) is let go of at once: a descriptor is no longer spent
    on it, and the file is a recorded input left behind, which a later
    start's recovery brings back as a take.

    Beside the take files the file takes its take's name only whole: on the
    same file system by a rename that replaces nothing, elsewhere by a copy
    written under a hidden name, checked and flushed before it is named
    (WholeFileCopy), the original removed only after that. Should the
    process end before, no file bears the take's name, and the recorded
    input is still where it was.

    Thread contract: made on the render thread once the pass's file is
    complete, then used by one job at a time (the take's render job, then its
    file job on the file writer thread); destroyed on whichever thread lets
    go last. keepAsTake() touches the disk: never the message or audio thread.
*/
class TakeCapture
{
public:
    /** hold: the process's hold on file (none: the file is not held). */
    TakeCapture (juce::File file, juce::int64 keptFrames, double firstPositionSeconds, juce::int64 firstStretchFrames,
                 std::shared_ptr<RecordingOwnership> hold = {});
    ~TakeCapture();

    const juce::File& getFile() const noexcept { return file; }
    juce::int64 getKeptFrames() const noexcept { return keptFrames; }
    double getFirstPosition() const noexcept { return firstPosition; }

    /** The frames from the first on that lie on the tape in one stretch from getFirstPosition(). */
    juce::int64 getFirstStretchFrames() const noexcept { return firstStretchFrames; }

    struct Kept
    {
        std::shared_ptr<juce::AudioBuffer<float>> audio; // nullptr: nothing could be read back
        double sampleRate = 0.0;
        juce::File file;               // where the recorded input now is (none: it was removed)
        bool besideRecordings = false; // moved to the destination asked for
        double fileSeconds = 0.0;      // the whole frames the file holds, in seconds
        juce::String headerFailure;    // why its header could not be made true (then audio is nullptr)

        /** The hold on a file kept where it lies and read back, for the track
            that takes it to keep (TrackPlayedFiles::holdWhilePlayed()); none
            otherwise. */
        std::shared_ptr<RecordingOwnership> hold;
    };

    /** Whether keepAsTake() reads the kept file back (for a track to play
        it); no: no track will play it. */
    enum class ReadBack
    {
        yes,
        no
    };

    /** Keeps the file for good: its header made true, then moved to
        destination (a file that does not exist yet; none to leave it where it
        is) when that works, by renaming it or by a copy that is checked to the
        last byte, else left in place; then the frames its header states are
        read back (unless readBack says no). A file that holds no audio file's
        header or less than the shortest clip is removed instead: nothing is
        kept. One whose header cannot be made true is kept, whole, and nothing
        is read back. The hold on a file left where it is goes with the audio
        read back, or is let go of. */
    Kept keepAsTake (const juce::File& destination, ReadBack readBack = ReadBack::yes);

    /** While one lives, the header of a kept file below folder cannot be
        rewritten, as on a disk mounted read-only: how tests reach that path.
        The program itself never makes one. Install it only while no take is
        being kept. */
    class ScopedReadOnlyFolder
    {
    public:
        explicit ScopedReadOnlyFolder (const juce::File& folder);
        ~ScopedReadOnlyFolder();

        ScopedReadOnlyFolder (const ScopedReadOnlyFolder&) = delete;
        ScopedReadOnlyFolder& operator= (const ScopedReadOnlyFolder&) = delete;

    private:
        juce::File previous;
    };

private:
    /** Gives from to's name (which must be free), whole: renamed on the same
        file system, else copied (finish applied to the whole copy before it
        is named) and the original removed once the copy bears the name. */
    static bool moveChecked (const juce::File& from, const juce::File& to, const WholeFileCopy::Finish& finish);

    juce::File file;
    const juce::int64 keptFrames;
    const double firstPosition;
    const juce::int64 firstStretchFrames;
    std::shared_ptr<RecordingOwnership> hold; // let go of after the file is removed, moved away or kept where no track reads it
    std::atomic<bool> kept{false};

    JUCE_DECLARE_NON_COPYABLE (TakeCapture)
};
