#pragma once

#include <juce_core/juce_core.h>

#include <atomic>

/**
    A reserved take file on its way to holding a take. The reservation
    creates the file empty; until keep() is called, dropping the last
    reference removes the file again, so that a take that was abandoned (a
    render or file job dropped at shutdown, a failed render or write) never
    leaves an empty or cut-short "Take N.flac" behind.

    Thread contract: shared by the jobs of one take; keep() and the destructor
    run on whichever thread holds the last reference.
*/
class TakeFileReservation
{
public:
    TakeFileReservation (juce::File reservedFile, int number)
        : file (std::move (reservedFile))
        , takeNumber (number)
    {
    }

    ~TakeFileReservation()
    {
        if (!kept.load())
            discard();
    }

    const juce::File& getFile() const noexcept { return file; }
    int getTakeNumber() const noexcept { return takeNumber; }

    /** The file holds the finished take: it stays. */
    void keep() noexcept { kept.store (true); }

    /** Removes a file that did not receive a complete take. */
    void discard()
    {
        kept.store (true);

        if (file.existsAsFile())
            file.deleteFile();
    }

private:
    const juce::File file;
    const int takeNumber;
    std::atomic<bool> kept{false};

    JUCE_DECLARE_NON_COPYABLE (TakeFileReservation)
};
