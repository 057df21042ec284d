#include "engine/RecordingTakeFileAllocator.h"

#include "common/DataFolders.h"
#include "common/HoldSeam.h"
#include "common/SharedInstanceHolder.h"
#include "engine/RecordingOwnership.h"
#include "engine/TakeFileReservation.h"

#include <mutex>

namespace
{
    // Far beyond any real take count; keeps the counter clear of overflow
    // whatever names lie in the folder.
    constexpr juce::int64 highestAcceptedNumber = 1000000000;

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
    if (takeCounter.load() > 0)
        return;

    const juce::ScopedLock sl (lock);

    if (takeCounter.load() <= 0)
        takeCounter.store (findHighestTakeNumber() + 1);
}

int RecordingTakeFileAllocator::parseTakeNumber (const juce::File& file)
{
    const auto name = file.getFileNameWithoutExtension();

    if (!name.startsWith ("Take "))
        return 0;

    auto end = name.length();
    auto begin = end;

    while (begin > 0 && juce::CharacterFunctions::isDigit (name[begin - 1]))
        --begin;

    if (begin == end)
        return 0;

    juce::int64 value = 0;

    for (auto i = begin; i < end; ++i)
        value = juce::jmin (highestAcceptedNumber, value * 10 + (name[i] - '0'));

    if (begin > 0 && name[begin - 1] == '-')
        value = -value;

    return static_cast<int> (value);
}

juce::File RecordingTakeFileAllocator::dayFolderFor (juce::Time time)
{
    return getRecordingsRoot().getChildFile (time.formatted ("%Y-%m-%d"));
}

int RecordingTakeFileAllocator::findHighestTakeNumber()
{
    const auto root = getRecordingsRoot();

    if (!root.isDirectory())
        return 0;

    int highest = 0;

    for (const auto& file : root.findChildFiles (juce::File::findFiles, true, "Take *.flac;Take *.wav;.Take *.flac.part;.Take *.wav.part",
                                                 juce::File::FollowSymlinks::noCycles))
    {
        // A hidden file stands for the take it is written for: ".Take 7.flac.part" holds 7.
        const auto name = file.getFileName();
        const auto hidden = name.startsWithChar ('.') && name.endsWith (".part");
        highest = juce::jmax (highest, parseTakeNumber (hidden ? file.getSiblingFile (name.substring (1, name.length() - 5)) : file));
    }

    return highest;
}

RecordingTakeFileAllocator::Reservation RecordingTakeFileAllocator::allocateTakeFile()
{
    takeReservationHold().wait();
    initialiseTakeCounter();

    const auto day = dayFolderFor (juce::Time::getCurrentTime());

    if (day.createDirectory().failed() || !day.isDirectory())
        return {};

    for (int attempt = 0; attempt < 1000; ++attempt)
    {
        initialiseTakeCounter();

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

    if (dayFolder.createDirectory().failed() || !dayFolder.isDirectory())
        return {};

    // Another process may have taken numbers since this one counted them.
    initialiseTakeCounter();
    raiseCounterAbove (findHighestTakeNumber());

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

    initialiseTakeCounter();
    const auto folder = takeFile.getParentDirectory();

    for (int attempt = 0; attempt < 1000; ++attempt)
    {
        const auto n = takeCounter.fetch_add (1);

        if (n > 0 && !isNumberTakenIn (folder, n))
            return takeFileIn (folder, n, ".wav");
    }

    return {};
}
