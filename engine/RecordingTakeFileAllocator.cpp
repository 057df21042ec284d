#include "engine/RecordingTakeFileAllocator.h"

#include "common/DataFolders.h"
#include "common/SharedInstanceHolder.h"
#include "engine/TakeFileReservation.h"
#include "engine/WholeFileCopy.h"

#include <mutex>

namespace
{
    // Far beyond any real take count; keeps the counter clear of overflow
    // whatever names lie in the folder.
    constexpr juce::int64 highestAcceptedNumber = 1000000000;

    /** The hold a test put in the reservations' way (ScopedReservationHold); none in the program. */
    struct TakeReservationHold
    {
        std::mutex lock;
        std::function<void()> hold;

        static TakeReservationHold& get()
        {
            static TakeReservationHold instance;
            return instance;
        }

        void wait()
        {
            std::function<void()> current;

            {
                const std::lock_guard<std::mutex> sl (lock);
                current = hold;
            }

            if (current)
                current();
        }
    };
} // namespace

RecordingTakeFileAllocator::ScopedReservationHold::ScopedReservationHold (std::function<void()> hold)
{
    auto& seam = TakeReservationHold::get();
    const std::lock_guard<std::mutex> sl (seam.lock);
    seam.hold = std::move (hold);
}

RecordingTakeFileAllocator::ScopedReservationHold::~ScopedReservationHold()
{
    auto& seam = TakeReservationHold::get();
    const std::lock_guard<std::mutex> sl (seam.lock);
    seam.hold = nullptr;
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

int RecordingTakeFileAllocator::findHighestTakeNumber()
{
    const auto root = getRecordingsRoot();

    if (!root.isDirectory())
        return 0;

    int highest = 0;

    for (const auto& file : root.findChildFiles (juce::File::findFiles, true, "Take *.flac;Take *.wav", juce::File::FollowSymlinks::noCycles))
        highest = juce::jmax (highest, parseTakeNumber (file));

    return highest;
}

RecordingTakeFileAllocator::Reservation RecordingTakeFileAllocator::allocateTakeFile()
{
    TakeReservationHold::get().wait();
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
        const auto candidate = takeFileIn (day, n, ".flac");
        const auto writing = TakeFileReservation::writingFileFor (candidate);

        if (!isNumberTakenIn (day, n) && writing.create().wasOk() && writing.existsAsFile())
            return {candidate, n};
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
    return takeFile.exists() || TakeFileReservation::writingFileFor (takeFile).exists() || takeFileIn (folder, number, ".wav").exists();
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

juce::File RecordingTakeFileAllocator::dayFolderFor (juce::Time time)
{
    return getRecordingsRoot().getChildFile (time.formatted ("%Y-%m-%d"));
}

bool RecordingTakeFileAllocator::isNumberTakenUnder (const juce::File& root, const juce::File& dayFolder, int number)
{
    const auto takenIn = [number] (const juce::File& folder)
    {
        return isNumberTakenIn (folder, number) || WholeFileCopy::writingFileFor (takeFileIn (folder, number, ".wav")).exists();
    };

    if (takenIn (dayFolder))
        return true;

    for (const auto& folder : root.findChildFiles (juce::File::findDirectories, false, "*", juce::File::FollowSymlinks::no))
        if (takenIn (folder))
            return true;

    return false;
}

juce::File RecordingTakeFileAllocator::allocateRecoveredTakeFile (const juce::File& dayFolder)
{
    initialiseTakeCounter();
    const auto root = dayFolder.getParentDirectory();

    for (int attempt = 0; attempt < 1000; ++attempt)
    {
        const auto n = takeCounter.fetch_add (1);

        if (n > 0 && !isNumberTakenUnder (root, dayFolder, n))
            return takeFileIn (dayFolder, n, ".wav");
    }

    return {};
}
