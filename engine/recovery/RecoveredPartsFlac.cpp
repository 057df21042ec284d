#include "engine/recovery/RecoveredPartsRun.h"

#include "common/FolderMaking.h"
#include "engine/HeldFileStream.h"
#include "engine/TrackSampleLoader.h"
#include "engine/recording/TapeRecorderRenderer.h"
#include "engine/recording/WholeFileCopy.h"
#include "engine/recovery/RecoverySteps.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace
{
    /** Whether a FLAC part is a stream cut short before its stream
        information was whole (or never begun): it holds no audio. */
    bool partsFlacCutShortBeforeItsAudio (HeldFileStream& in)
    {
        // "fLaC", a metadata block header and the 34 bytes of STREAMINFO.
        constexpr int streamInfoEnd = 42;
        const auto length = in.getTotalLength();

        if (length >= streamInfoEnd || !in.setPosition (0))
            return false;

        char bytes[streamInfoEnd] = {};

        if (in.read (bytes, (int) length) != (int) length)
            return false;

        return std::memcmp (bytes, "fLaC", (size_t) std::min<juce::int64> (4, length)) == 0;
    }
} // namespace

PartsFate PartsRun::flacPart (const juce::File& part, const juce::File& take, const RecordingOwnership& held)
{
    const auto writtenAt = HeldFileStream::modificationTime (held.getDescriptor());
    HeldFileStream in (held.getDescriptor());

    // Named whole already.
    {
        const OwnRegularFile named (take);

        if (named.opened() && named.info.st_size == in.getTotalLength())
        {
            HeldFileStream other (named.descriptor);

            if (RecoveredTakes::sameBytes (in, 0, other, 0, in.getTotalLength()))
                return PartsFate::remove;
        }
    }

    if (in.getTotalLength() == 0 || partsFlacCutShortBeforeItsAudio (in))
        return PartsFate::remove;

    RecoveredTakes::Frames frames;

    try
    {
        if (RecoveredTakes::readTakeFile (held.getDescriptor(), stopNow, frames) != RecoveredTakes::TakeFile::read)
            return PartsFate::leave;
    }
    catch (const std::bad_alloc&)
    {
        return failed();
    }

    const auto count = frames.count();

    if (!TrackSampleLoader::isSampleAcceptable (frames.channels, (int) std::min<juce::int64> (count, 1 << 30), frames.sampleRate))
        return PartsFate::remove;

    // Its input's copy to "Take N.wav", cut short (the same number): a
    // survivor of the same take. Left, with this, while a live process has it.
    std::optional<PartsWav> sibling;

    if (const auto file = WholeFileCopy::writingFileFor (take.withFileExtension ("wav")); partsNameTaken (file))
    {
        std::shared_ptr<RecordingOwnership> siblingHeld;
        auto siblingUnproven = RecordingOwnership::Unproven::no;
        const auto found = RecordingOwnership::tryTakeLeftBehind (file, siblingHeld, lookOnly ? &siblingUnproven : nullptr);

        // Beside a part only read, one with no proof either way is read too.
        if (found == RecordingOwnership::Found::heldElsewhere && siblingUnproven != RecordingOwnership::Unproven::no)
            siblingHeld = RecordingOwnership::openToLook (file);
        else if (found == RecordingOwnership::Found::heldElsewhere)
            return PartsFate::leave;

        if (siblingHeld != nullptr)
        {
            HeldFileStream siblingIn (siblingHeld->getDescriptor());
            const auto layout = CaptureWavHeader::read (siblingIn);

            if (layout.has_value() && layout->writersHeader && layout->framesOnDisk > 0 && CaptureWavHeader::couldBeCapture (*layout, TapeRecorderRenderer::maximumTakeSeconds))
                sibling = PartsWav{file, siblingHeld, *layout};
        }
    }

    const auto holds = [&frames, count] (int descriptor)
    {
        HeldFileStream other (descriptor);
        return RecoveredTakes::agree (other, frames, count);
    };

    // The take an earlier start made of it under its entry holds it; one
    // it was making is finished under that entry.
    const auto* entry = RecoveredTakes::entryFrom (entries, part, (double) count / frames.sampleRate);

    if (entry != nullptr)
    {
        const OwnRegularFile named (entry->recording.file);

        if (named.opened() && holds (named.descriptor))
        {
            if (!lookOnly)
                removeOnceTakeHolds (sibling, entry->recording.file);

            return PartsFate::remove;
        }

        // That name holds something else: a take of its own.
        if (partsNameTaken (entry->recording.file))
            entry = nullptr;
    }

    // Whole elsewhere: in its input kept as its take ("Take N.wav"), in
    // an input this run brought back (whole in its take now), or in its
    // input's copy where that holds all of it.
    if (entry == nullptr)
    {
        if (const OwnRegularFile kept (take.withFileExtension ("wav")); kept.opened() && holds (kept.descriptor))
            return PartsFate::remove;

        for (const auto& input : broughtBack)
            if (holds (input.held->getDescriptor()))
                return PartsFate::remove;

        if (sibling.has_value() && holds (sibling->held->getDescriptor()))
            return PartsFate::remove;

        // Its audio, or its input's copy, may be an input's that stays:
        // both stay with it.
        for (const auto& input : left)
        {
            HeldFileStream other (input.held->getDescriptor());

            if (holds (input.held->getDescriptor()) || (sibling.has_value() && partsCopyOf (*sibling, other)))
                return PartsFate::leave;
        }
    }

    // Left unproven, it waits where it lies, unless its audio is a
    // capture's that this run left (told where it waits, or a live
    // process's): that capture stands for it.
    if (lookOnly)
    {
        for (const auto& capture : heldCaptures)
            if (const OwnRegularFile open (capture); open.opened() && holds (open.descriptor))
                return PartsFate::leave;

        return waits ((double) count / frames.sampleRate);
    }

    try
    {
        return flacTake (part, frames, sibling, entry, writtenAt);
    }
    catch (const std::bad_alloc&)
    {
        return failed();
    }
}

PartsFate PartsRun::flacTake (const juce::File& part, const RecoveredTakes::Frames& frames, const std::optional<PartsWav>& sibling,
                              const RecoveredRecordings::Kept* entry, juce::Time writtenAt)
{
    const auto count = frames.count();

    // Its audio is nowhere else. Where its input's copy holds its start,
    // the take keeps the copy's samples there (the input as recorded,
    // where this holds what the take writer made of it), then its own.
    std::optional<juce::MemoryBlock> bytes;

    if (sibling.has_value() && sibling->layout.framesOnDisk < count)
    {
        HeldFileStream siblingIn (sibling->held->getDescriptor());

        if (RecoveredTakes::agree (siblingIn, frames, sibling->layout.framesOnDisk))
        {
            const auto exact = RecoveredTakes::readFrames (siblingIn);

            if (!exact.has_value())
                return failed();

            auto spliced = frames;
            std::copy (exact->samples.begin(), exact->samples.end(), spliced.samples.begin());
            bytes = RecoveredTakes::wavFileOf (spliced);
        }
    }

    if (!bytes.has_value())
        bytes = RecoveredTakes::wavFileOf (frames);

    if (!bytes.has_value())
        return failed();

    const auto destination = entry != nullptr ? entry->recording.file : newTakeIn (part.getParentDirectory());

    if (destination == juce::File())
        return PartsFate::leave;

    // The record first, before the copy: a copy the process does not
    // live to finish is finished under it by the next start (this part
    // holds what it holds).
    const RecoveredRecordings::Recording recording{destination, writtenAt, (double) count / frames.sampleRate, part};
    const auto kept = entry != nullptr ? *entry : RecoveredRecordings::keep (recording);
    const auto hidden = WholeFileCopy::writingFileFor (destination);
    std::shared_ptr<RecordingOwnership> copyHeld;

    const auto giveUp = [&] (PartsFate fate)
    {
        if (entry == nullptr)
            RecoveredRecordings::forget (kept);

        return fate;
    };

    // The copy an earlier start made under the entry: named when it is
    // this one whole; a start of it goes (this part holds it), and it
    // is made again.
    if (entry != nullptr && partsNameTaken (hidden))
    {
        if (RecordingOwnership::tryTakeLeftBehind (hidden, copyHeld) != RecordingOwnership::Found::leftBehind)
            return PartsFate::leave;

        HeldFileStream earlier (copyHeld->getDescriptor());
        juce::MemoryInputStream made (*bytes, false);
        const auto length = earlier.getTotalLength();

        if (length > made.getTotalLength() || !RecoveredTakes::sameBytes (earlier, 0, made, 0, length))
            return failed();

        if (length < made.getTotalLength())
        {
            RecoverySteps::reach (RecoverySteps::Step::partRemove);

            if (!copyHeld->stillNames (hidden) || !hidden.deleteFile())
                return failed();

            copyHeld.reset();
        }
    }

    if (copyHeld == nullptr)
    {
        juce::MemoryInputStream wavStream (*bytes, false);
        juce::String failure;

        if (!FolderMaking::make (destination.getParentDirectory()) || !WholeFileCopy::copyHidden (wavStream, -1, destination, failure, {}, RecoveredTakes::copyCheck (stopNow), copyHeld))
            return giveUp (outcome.stopped ? PartsFate::leave : failed());
    }

    if (!RecoveredTakes::nameTake (hidden, kept.recording, &kept, RecoverySteps::Step::takeName, outcome))
    {
        // Made of this part, which stays: made again next time. Only
        // that copy goes: a file that took its hidden name meanwhile stays.
        if (entry == nullptr && copyHeld->stillNames (hidden))
            hidden.deleteFile();

        return giveUp (failed());
    }

    copyHeld.reset();

    // What it was made of goes only once the take holds it.
    {
        const OwnRegularFile named (destination);

        if (!named.opened())
            return failed();

        HeldFileStream other (named.descriptor);

        if (!RecoveredTakes::agree (other, frames, count))
            return failed();
    }

    removeOnceTakeHolds (sibling, destination);
    return PartsFate::remove;
}
