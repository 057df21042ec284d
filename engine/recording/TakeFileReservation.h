#pragma once

#include "engine/recording/RecordingOwnership.h"
#include "engine/recording/WholeFileCopy.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <memory>

/**
    A reserved take file on its way to holding a take. The reservation is
    a hidden file beside the take's name (getWritingFile(), made empty by
    RecordingTakeFileAllocator): the take file is written there, and keep()
    gives it the take's name only once it holds the whole take. Until then,
    dropping the last reference removes the hidden file again, so that a
    take that was abandoned (a failed render or write, one cut short as the
    instance closed) never leaves an empty or cut-short "Take N.flac"
    behind, and one left in a write when the process ended leaves no file
    under a take's name. The hidden file keeps the number from every other
    take meanwhile, and this process holds it (RecordingOwnership) until
    keep() or discard(): one a process that ended left behind is another
    process's recovery's.

    Thread contract: shared by the jobs of one take; keep(), discard() and
    the destructor run on whichever thread holds the last reference.
*/
class TakeFileReservation
{
public:
    /** hold: the process's hold on the hidden file (none: it is not held). */
    TakeFileReservation (juce::File takeFile, int number, std::shared_ptr<RecordingOwnership> writingHold = {})
        : file (std::move (takeFile))
        , writingFile (writingFileFor (file))
        , takeNumber (number)
        , hold (std::move (writingHold))
    {
    }

    ~TakeFileReservation()
    {
        if (!done.load())
            discard();
    }

    /** The take's name: the take file once kept. */
    const juce::File& getFile() const noexcept { return file; }

    /** Where the take file is written until it is whole. */
    const juce::File& getWritingFile() const noexcept { return writingFile; }

    int getTakeNumber() const noexcept { return takeNumber; }

    /** The file written beside takeFile until it holds the whole take
        (the hidden name every recording is written under). */
    static juce::File writingFileFor (const juce::File& takeFile) { return WholeFileCopy::writingFileFor (takeFile); }

    /** The written file holds the finished take: it takes the take's name.
        False when it could not (the reservation is discarded then). */
    bool keep()
    {
        done.store (true);

        if (WholeFileCopy::nameWithoutReplacing (writingFile, file))
        {
            hold.reset();
            return true;
        }

        removeOwnWritingFile();
        hold.reset();
        return false;
    }

    /** Removes a file that did not receive a complete take. */
    void discard()
    {
        done.store (true);
        removeOwnWritingFile();
        hold.reset();
    }

private:
    /** Removes the hidden file, only while its name names the file held (a
        file that took that name meanwhile stays); an unheld one by its name. */
    void removeOwnWritingFile()
    {
        if (writingFile.existsAsFile() && (hold == nullptr || hold->stillNames (writingFile)))
            writingFile.deleteFile();
    }

    const juce::File file;
    const juce::File writingFile;
    const int takeNumber;
    std::shared_ptr<RecordingOwnership> hold; // let go of once the hidden file was named or removed
    std::atomic<bool> done{false};

    JUCE_DECLARE_NON_COPYABLE (TakeFileReservation)
};
