#pragma once

#include "engine/recording/CaptureWavHeader.h"
#include "engine/recovery/RecordingRecovery.h"
#include "engine/recovery/RecoveredRecordings.h"
#include "engine/recovery/RecoverySteps.h"

#include <juce_core/juce_core.h>

#include <functional>
#include <optional>
#include <vector>

/**
    What every take the startup recovery makes shares (RecordingRecovery,
    RecoveredParts): the proofs it asks before it removes anything, and the
    order in which a take takes its name.

    The proofs compare samples, never times or names: a WAV file holds
    another's audio when its audio bytes begin with the other's whole frames
    (the same format); a take is an input's when it holds exactly the
    input's whole frames under a true header; a WAV file holds a take file's
    (FLAC) frames when, frame for frame, each of its samples is the FLAC's
    or the one the take writer makes of it (writeTakeFile writes 16-bit
    FLAC from the input read as floats, which turns a sample above 16384
    into one less: takeWriterSample()).

    The naming (nameTake()): the recording's entry and untold mark first
    (RecoveredRecordings::keep(), unless an earlier start kept it already),
    then the whole hidden file, synced, takes the take's name without
    replacing anything, then this process learns it (and tells it). A
    process that ends before the name leaves the entry, which the next start
    finishes: it names the same hidden file, or makes it again, under that
    entry, and tells it then; no start tells an entry whose take has no
    name yet (RecoveredRecordings::loadKept()).

    Thread contract: the recovery's worker (or a test's thread); every call
    but takeWriterSample() and the entry look-ups touches the disk.
*/
namespace RecoveredTakes
{
    /** 16-bit frames, interleaved. */
    struct Frames
    {
        int channels = 0;
        double sampleRate = 0.0;
        std::vector<juce::int16> samples;

        juce::int64 count() const noexcept { return channels > 0 ? (juce::int64) samples.size() / channels : 0; }
    };

    /** What readTakeFile() found. */
    enum class TakeFile
    {
        read,    ///< its frames
        notOurs, ///< no 16-bit FLAC stream of one or two channels
        stopped  ///< asked to stop
    };

    /** The 16-bit frames of the take file (FLAC) open at descriptor, up to
        where its data ends or breaks (the stream information of a file
        still being written states no length). stopNow is asked between its
        blocks. Throws std::bad_alloc. */
    TakeFile readTakeFile (int descriptor, const std::function<bool()>& stopNow, Frames& frames);

    /** The sample the take writer puts in a 16-bit take file for an input's
        16-bit sample: what the framework's float conversions make of it. */
    int takeWriterSample (int inputSample) noexcept;

    /** Whether length bytes of a from aStart on are b's from bStart on. */
    bool sameBytes (juce::InputStream& a, juce::int64 aStart, juce::InputStream& b, juce::int64 bStart, juce::int64 length);

    /** Whether the first count frames of the 16-bit WAV file on wav (from
        its audio on) agree with frames' first count: the same channels and
        rate, and each sample of frames the WAV's or takeWriterSample() of
        it. False when either holds fewer. */
    bool agree (juce::InputStream& wav, const Frames& frames, juce::int64 count);

    /** The whole frames of the 16-bit WAV file on wav; nullopt when it is
        none, or they cannot be read. */
    std::optional<Frames> readFrames (juce::InputStream& wav);

    /** Whether the whole frames of a WAV file (part, as read into
        partLayout) are the first frames of the WAV file on other: the same
        format and the same audio bytes. */
    bool audioBegins (juce::InputStream& part, const CaptureWavHeader::Layout& partLayout, juce::InputStream& other);

    /** Whether the file open at descriptor is a take of exactly source's
        whole frames: the same format, a header true to them, nothing after
        them, the same audio bytes. */
    bool isTakeOf (int descriptor, juce::InputStream& source, const CaptureWavHeader::Layout& sourceLayout);

    /** A 16-bit WAV file of frames, sample for sample, with a true header;
        nullopt when it cannot be made. Throws std::bad_alloc. */
    std::optional<juce::MemoryBlock> wavFileOf (const Frames& frames);

    /** The entry of the recording that came back from source (its former
        place) with that length, and recorded at recordedAt to the
        millisecond when one is given; nullptr when none. */
    const RecoveredRecordings::Kept* entryFrom (const std::vector<RecoveredRecordings::Kept>& entries, const juce::File& source, double seconds,
                                                std::optional<juce::Time> recordedAt = std::nullopt);

    /** The entry whose take is take; nullptr when none. */
    const RecoveredRecordings::Kept* entryOf (const std::vector<RecoveredRecordings::Kept>& entries, const juce::File& take);

    /** A copy's check between its chunks: stopNow's answer, and the copy
        step reached once the first chunk is written. */
    std::function<bool()> copyCheck (std::function<bool()> stopNow);

    /** Names the whole, synced hidden file as recording.file (its take):
        keeps the recording first (unless earlier, an entry an earlier start
        kept, is given), reaches step, names it without replacing anything,
        syncs the folder, learns it and adds it to outcome. False when the
        name could not be given: the hidden file stays, and what this call
        kept is forgotten. */
    bool nameTake (const juce::File& hidden, const RecoveredRecordings::Recording& recording, const RecoveredRecordings::Kept* earlier,
                   RecoverySteps::Step step, RecordingRecovery::Outcome& outcome);
} // namespace RecoveredTakes
