#include "engine/recording/RecordingStreams.h"

#include <algorithm>

namespace
{
    juce::SpinLock recordingStreamsWrapperLock;
    RecordingStreams::Wrapper recordingStreamsWrapper;

    RecordingStreams::Wrapper currentRecordingStreamsWrapper()
    {
        const juce::SpinLock::ScopedLockType sl (recordingStreamsWrapperLock);
        return recordingStreamsWrapper;
    }
} // namespace

CheckedOutputStream::CheckedOutputStream (std::unique_ptr<juce::OutputStream> stream, RecordingStreamErrors& e)
    : target (std::move (stream))
    , errors (e)
{
}

CheckedOutputStream::~CheckedOutputStream()
{
    // The last buffered bytes reach the file here: their failure counts too.
    flush();
    target.reset();
}

void CheckedOutputStream::checkStatus()
{
    auto* file = dynamic_cast<juce::FileOutputStream*> (target.get());

    if (file == nullptr)
        return;

    if (file->getStatus().wasOk())
    {
        // A write cut short (the disk filled up, the size limit reached)
        // leaves no error behind; one more byte through to the system
        // fetches its words for it. The file is lost anyway.
        const char probe = 0;
        file->write (&probe, 1);
        file->flush();
    }

    if (file->getStatus().failed())
        errors.fail (file->getStatus().getErrorMessage());
}

void CheckedOutputStream::flush()
{
    if (target == nullptr || errors.failed)
        return;

    target->flush();
    checkFileHoldsWritten();
}

void CheckedOutputStream::checkFileHoldsWritten()
{
    auto* file = dynamic_cast<juce::FileOutputStream*> (target.get());

    if (file == nullptr)
        return;

    if (file->getStatus().failed())
        errors.fail (file->getStatus().getErrorMessage());
    else if (file->getFile().getSize() < errors.highestPosition)
        checkStatus(); // the buffered bytes did not all reach the disk

    if (file->getFile().getSize() < errors.highestPosition)
        errors.fail ("the file is shorter than what was written");
}

bool CheckedOutputStream::handOver()
{
    if (target == nullptr || errors.failed)
        return false;

    // A file stream hands its buffered bytes to the system as it moves
    // (its flush() would also wait for the disk): away and back.
    const auto at = target->getPosition();

    if (at > 0 && (!target->setPosition (0) || !target->setPosition (at)))
    {
        checkStatus();
        errors.fail ("seek failed");
        return false;
    }

    checkFileHoldsWritten();
    return !errors.failed;
}

bool CheckedOutputStream::setPosition (juce::int64 position)
{
    if (target->setPosition (position))
        return true;

    checkStatus();
    errors.fail ("seek failed");
    return false;
}

juce::int64 CheckedOutputStream::getPosition()
{
    return target->getPosition();
}

bool CheckedOutputStream::write (const void* data, size_t numBytes)
{
    if (errors.failed)
        return false;

    if (target->write (data, numBytes))
    {
        errors.highestPosition = std::max (errors.highestPosition, target->getPosition());
        return true;
    }

    checkStatus();
    errors.fail ("write error");
    return false;
}

std::unique_ptr<CheckedOutputStream> RecordingStreams::open (const juce::File& file, Kind kind, RecordingStreamErrors& errors)
{
    auto stream = std::make_unique<juce::FileOutputStream> (file, 0x8000);

    if (!stream->openedOk())
    {
        errors.fail (stream->getStatus().getErrorMessage());
        return nullptr;
    }

    if (!stream->setPosition (0) || stream->truncate().failed())
    {
        errors.fail (stream->getStatus().getErrorMessage());
        return nullptr;
    }

    std::unique_ptr<juce::OutputStream> inner = std::move (stream);

    if (const auto wrapper = currentRecordingStreamsWrapper())
        inner = wrapper (std::move (inner), kind);

    return std::make_unique<CheckedOutputStream> (std::move (inner), errors);
}

RecordingStreams::ScopedOverride::ScopedOverride (Wrapper wrapper)
{
    const juce::SpinLock::ScopedLockType sl (recordingStreamsWrapperLock);
    previous = std::exchange (recordingStreamsWrapper, std::move (wrapper));
}

RecordingStreams::ScopedOverride::~ScopedOverride()
{
    const juce::SpinLock::ScopedLockType sl (recordingStreamsWrapperLock);
    recordingStreamsWrapper = std::move (previous);
}
