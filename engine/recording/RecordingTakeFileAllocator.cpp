#include "engine/recording/RecordingTakeFileAllocator.h"

#include "common/DataFolders.h"
#include "common/FolderMaking.h"
#include "common/HoldSeam.h"
#include "common/SharedInstanceHolder.h"
#include "engine/recording/RecordingOwnership.h"
#include "engine/recording/TakeFileReservation.h"

#include <mutex>

namespace
{
    /** The hold a test put in the reservations' way (ScopedReservationHold); none in the program. */
    HoldSeam& takeReservationHold()
    {
        static auto* seam = new HoldSeam();
        return *seam;
    }
} // namespace

RecordingTakeFileAllocator::ScopedReservationHold::ScopedReservationHold (std::function<void()> hold)
{
    takeReservationHold().install (std::move (hold));
}

RecordingTakeFileAllocator::ScopedReservationHold::~ScopedReservationHold()
{
    takeReservationHold().remove();
}

std::shared_ptr<RecordingTakeFileAllocator> RecordingTakeFileAllocator::getInstance()
{
    return SharedInstanceHolder<RecordingTakeFileAllocator>::getInstance();
}

juce::File RecordingTakeFileAllocator::getRecordingsRoot()
{
    return DataFolders::getRecordingsFolder();
}

void RecordingTakeFileAllocator::initialiseTakeCounter()
{
    if (takeCounter.load() <= 0)
        catchUpWithTheDisk();
}

void RecordingTakeFileAllocator::catchUpWithTheDisk()
{
    const juce::ScopedLock sl (lock);
    raiseCounterAbove (diskCount.highestUnder (getRecordingsRoot()));
}

int RecordingTakeFileAllocator::parseTakeNumber (const juce::File& file)
{
    return TakeNumberCount::numberOfTakeName (file.getFileNameWithoutExtension());
}

juce::File RecordingTakeFileAllocator::dayFolderFor (juce::Time time)
{
    return getRecordingsRoot().getChildFile (time.formatted ("%Y-%m-%d"));
}

int RecordingTakeFileAllocator::findHighestTakeNumber()
{
    return TakeNumberCount().highestUnder (getRecordingsRoot());
}

RecordingTakeFileAllocator::Reservation RecordingTakeFileAllocator::allocateTakeFile()
{
    takeReservationHold().wait();

    const auto day = dayFolderFor (juce::Time::getCurrentTime());

    // Another process making the same folder at the same moment is no failure.
    if (!FolderMaking::make (day))
        return {};

    // Another process may have taken numbers in any day's folder since.
    catchUpWithTheDisk();

    for (int attempt = 0; attempt < 1000; ++attempt)
    {
        const auto n = takeCounter.fetch_add (1);

        if (n <= 0)
            continue;

        // The take's name stays free until the take file is whole; a hidden
        // file beside it holds the number meanwhile (TakeFileReservation).
        // Made here and held by this process until it is named or removed.
        const auto candidate = takeFileIn (day, n, ".flac");
        juce::String failure;

        if (isNumberTakenIn (day, n))
            continue;

        if (auto hold = RecordingOwnership::createHeld (TakeFileReservation::writingFileFor (candidate), failure))
            return {candidate, n, std::move (hold)};
    }

    return {};
}

juce::File RecordingTakeFileAllocator::takeFileIn (const juce::File& folder, int number, const char* extension)
{
    return folder.getChildFile ("Take " + juce::String (number) + extension);
}

bool RecordingTakeFileAllocator::isNumberTakenIn (const juce::File& folder, int number)
{
    const auto takeFile = takeFileIn (folder, number, ".flac");
    const auto keptFile = takeFileIn (folder, number, ".wav");
    return takeFile.exists() || TakeFileReservation::writingFileFor (takeFile).exists() || keptFile.exists() || TakeFileReservation::writingFileFor (keptFile).exists();
}

void RecordingTakeFileAllocator::raiseCounterAbove (int number) noexcept
{
    auto next = takeCounter.load();

    while (next <= number && !takeCounter.compare_exchange_weak (next, number + 1))
    {
    }
}

juce::File RecordingTakeFileAllocator::allocateRecoveredTakeFile (const juce::File& dayFolder)
{
    takeReservationHold().wait();

    if (!FolderMaking::make (dayFolder))
        return {};

    // Another process may have taken numbers since this one counted them.
    catchUpWithTheDisk();

    for (int attempt = 0; attempt < 1000; ++attempt)
    {
        const auto n = takeCounter.fetch_add (1);

        if (n > 0 && !isNumberTakenIn (dayFolder, n))
            return takeFileIn (dayFolder, n, ".wav");
    }

    return {};
}

juce::File RecordingTakeFileAllocator::allocateKeptCaptureFile (const juce::File& takeFile)
{
    // The take's own number: its reserved take file keeps it from every
    // other take of the process meanwhile.
    const auto own = takeFile.withFileExtension ("wav");

    if (!own.exists())
        return own;

    catchUpWithTheDisk();
    const auto folder = takeFile.getParentDirectory();

    for (int attempt = 0; attempt < 1000; ++attempt)
    {
        const auto n = takeCounter.fetch_add (1);

        if (n > 0 && !isNumberTakenIn (folder, n))
            return takeFileIn (folder, n, ".wav");
    }

    return {};
}
