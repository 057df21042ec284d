#include "engine/recovery/RecoveredParts.h"

#include "engine/HeldFileStream.h"
#include "engine/recording/RecordingOwnership.h"
#include "engine/recording/RecordingTakeFileAllocator.h"
#include "engine/recording/TapeRecorderRenderer.h"
#include "engine/recovery/RecoveredPartsRun.h"
#include "engine/recovery/RecoveredRecordings.h"
#include "engine/recovery/RecoveredTakes.h"
#include "engine/recovery/RecoverySteps.h"

#include <fcntl.h>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

bool partsNameTaken (const juce::File& file)
{
    struct stat info
    {
    };

    return ::lstat (file.getFullPathName().toRawUTF8(), &info) == 0;
}

bool partsHeaderTrue (const CaptureWavHeader::Layout& layout)
{
    return layout.declaredBytes == layout.framesOnDisk * layout.bytesPerFrame && layout.fileBytes == layout.getWholeBytes();
}

bool partsCopyOf (const PartsWav& part, juce::InputStream& other)
{
    HeldFileStream in (part.held->getDescriptor());
    return RecoveredTakes::audioBegins (in, part.layout, other);
}

bool PartsRun::partHeaderMadeTrue (const juce::File& part, const RecordingOwnership& held, juce::int64 frames)
{
    juce::String failure;
    RecoverySteps::reach (RecoverySteps::Step::partHeader);
    return held.stillNames (part) && CaptureWavHeader::makeTrue (part, failure) == frames && ::fsync (held.getDescriptor()) == 0;
}

void PartsRun::removeOnceTakeHolds (const std::optional<PartsWav>& part, const juce::File& take)
{
    if (!part.has_value())
        return;

    const OwnRegularFile named (take);
    HeldFileStream in (part->held->getDescriptor());

    if (!named.opened())
        return;

    HeldFileStream other (named.descriptor);

    if (!RecoveredTakes::audioBegins (in, part->layout, other))
        return;

    RecoverySteps::reach (RecoverySteps::Step::partRemove);

    if (part->held->stillNames (part->file) && part->file.deleteFile())
        ++outcome.removedParts;
}

std::optional<PartsFate> PartsRun::wavPartOfAnEntry (const juce::File& part, const juce::File& take, const RecordingOwnership& held, const CaptureWavHeader::Layout& layout)
{
    const auto seconds = (double) layout.framesOnDisk / layout.sampleRate;
    HeldFileStream in (held.getDescriptor());

    // The copy an earlier start was making of a recording under its
    // entry: finished with what it copied from (an input, a FLAC part)
    // while that is there; its own once that went.
    if (const auto* entry = RecoveredTakes::entryOf (entries, take); entry != nullptr && !partsNameTaken (take))
    {
        if (partsNameTaken (entry->recording.formerFile))
            return PartsFate::leave;

        if (entry->recording.seconds == seconds && partsHeaderTrue (layout))
        {
            if (!mayFinishUnder (*entry, part, held))
                return waits (seconds);

            return RecoveredTakes::nameTake (part, entry->recording, entry, RecoverySteps::Step::partName, outcome) ? PartsFate::named : failed();
        }
    }

    // A part an earlier start was bringing back as a take under its entry.
    if (const auto* entry = RecoveredTakes::entryFrom (entries, part, seconds))
    {
        const OwnRegularFile named (entry->recording.file);

        if (named.opened())
        {
            HeldFileStream other (named.descriptor);

            if (RecoveredTakes::audioBegins (in, layout, other))
                return PartsFate::remove;
        }
        else if (!partsNameTaken (entry->recording.file))
        {
            if (!mayFinishUnder (*entry, part, held))
                return waits (seconds);

            if (!partHeaderMadeTrue (part, held, layout.framesOnDisk))
                return failed();

            return RecoveredTakes::nameTake (part, entry->recording, entry, RecoverySteps::Step::partName, outcome) ? PartsFate::named : failed();
        }
    }

    return std::nullopt;
}

PartsFate PartsRun::wavPart (const juce::File& part, const juce::File& take, const RecordingOwnership& held)
{
    const auto writtenAt = HeldFileStream::modificationTime (held.getDescriptor());
    HeldFileStream in (held.getDescriptor());
    const auto layout = CaptureWavHeader::read (in);

    // A header cut short holds no audio; one that is not the writer's is no copy of ours.
    if (!layout.has_value())
        return CaptureWavHeader::isWritersHeaderCutShort (in) ? PartsFate::remove : PartsFate::leave;

    if (!layout->writersHeader || !CaptureWavHeader::couldBeCapture (*layout, TapeRecorderRenderer::maximumTakeSeconds))
        return PartsFate::leave;

    if (layout->framesOnDisk == 0)
        return PartsFate::remove;

    // What an earlier start's entry says it was on its way to.
    if (const auto fate = wavPartOfAnEntry (part, take, held, *layout))
        return *fate;

    // Its take holds its audio.
    {
        const OwnRegularFile named (take);

        if (named.opened())
        {
            HeldFileStream other (named.descriptor);

            if (RecoveredTakes::audioBegins (in, *layout, other))
                return PartsFate::remove;
        }
    }

    // An input this run brought back holds it: that input is whole in its take.
    for (const auto& input : broughtBack)
    {
        HeldFileStream other (input.held->getDescriptor());

        if (RecoveredTakes::audioBegins (in, *layout, other))
            return PartsFate::remove;
    }

    // An input this run could not bring back holds it: it may be that
    // input's copy, which stays with it.
    for (const auto& input : left)
    {
        HeldFileStream other (input.held->getDescriptor());

        if (RecoveredTakes::audioBegins (in, *layout, other))
            return PartsFate::leave;
    }

    // A live process's capture holds it: that process may be making this copy.
    for (const auto& capture : heldCaptures)
    {
        const OwnRegularFile open (capture);

        if (open.opened())
        {
            HeldFileStream other (open.descriptor);

            if (RecoveredTakes::audioBegins (in, *layout, other))
                return PartsFate::leave;
        }
    }

    // Its audio is nowhere else: its header made true to its whole
    // frames where it lies (a hidden name), its entry kept, then named,
    // replacing nothing. Left unproven, it waits there.
    if (lookOnly)
        return waits ((double) layout->framesOnDisk / layout->sampleRate);

    const auto destination = newTakeIn (part.getParentDirectory());

    if (destination == juce::File())
        return PartsFate::leave;

    if (!partHeaderMadeTrue (part, held, layout->framesOnDisk))
        return failed();

    const RecoveredRecordings::Recording recording{destination, writtenAt, (double) layout->framesOnDisk / layout->sampleRate, part};
    return RecoveredTakes::nameTake (part, recording, nullptr, RecoverySteps::Step::partName, outcome) ? PartsFate::named : failed();
}

namespace
{
    /** A hidden part left where it lies, told once with the name to give it:
        its take's, or where something bears that, a free one beside it. */
    void partsKeepWaiting (const juce::File& part, const juce::File& take, const RecordingOwnership& held, double seconds, RecordingOwnership::Unproven unproven)
    {
        const auto where = unproven == RecordingOwnership::Unproven::onShare ? RecoveredRecordings::Waiting::Where::share : RecoveredRecordings::Waiting::Where::localDisk;
        const auto renameTo = partsNameTaken (take) ? take.getNonexistentSibling (true) : take;
        RecoveredRecordings::keepWaiting ({part, HeldFileStream::modificationTime (held.getDescriptor()), seconds, where, renameTo});
    }
} // namespace

void RecoveredParts::run (const juce::File& recordingsRoot, const std::vector<Input>& broughtBack, const std::vector<Input>& left,
                          const std::vector<juce::File>& heldCaptures, const std::vector<RecoveredRecordings::Kept>& entries, RecordingRecovery::Outcome& outcome,
                          const std::function<bool()>& stopNow)
{
    PartsRun parts{broughtBack, left, heldCaptures, entries, outcome, stopNow};

    for (const auto& day : recordingsRoot.findChildFiles (juce::File::findDirectories, false, "*", juce::File::FollowSymlinks::no))
    {
        auto found = day.findChildFiles (juce::File::findFiles, false, ".Take *.part", juce::File::FollowSymlinks::no);
        found.sort();

        for (const auto& part : found)
        {
            if (stopNow())
                return;

            // ".Take N.wav.part" and ".Take N.flac.part" only, held by none.
            const auto name = part.getFileName();
            const auto take = day.getChildFile (name.substring (1, name.length() - 5));
            const auto number = RecordingTakeFileAllocator::parseTakeNumber (take);
            const auto isWav = take.getFileName() == "Take " + juce::String (number) + ".wav";
            const auto isFlac = take.getFileName() == "Take " + juce::String (number) + ".flac";

            if (number <= 0 || (!isWav && !isFlac))
                continue;

            std::shared_ptr<RecordingOwnership> held;
            auto unproven = RecordingOwnership::Unproven::no;
            const auto taken = RecordingOwnership::tryTakeLeftBehind (part, held, &unproven);

            // One with no proof either way (its folder takes no locks, no
            // descriptor of it seen) is only read: whatever it holds stays
            // where it lies, and is told there when it is nowhere else.
            parts.lookOnly = taken == RecordingOwnership::Found::heldElsewhere && unproven != RecordingOwnership::Unproven::no;

            if (parts.lookOnly)
                held = RecordingOwnership::openToLook (part);

            if (held == nullptr || (taken != RecordingOwnership::Found::leftBehind && !parts.lookOnly))
                continue;

            // A file another name holds too is left, and never written: only
            // its own take's name (a naming by link and unlink cut short)
            // lets it go, the take keeping the audio.
            struct stat info
            {
            };

            if (::fstat (held->getDescriptor(), &info) != 0)
                continue;

            const auto fate = info.st_nlink > 1 ? (OwnRegularFile (take).isSameFileAs (held->getDescriptor()) ? PartsFate::remove : PartsFate::leave)
                                                : (isWav ? parts.wavPart (part, take, *held) : parts.flacPart (part, take, *held));

            if (outcome.stopped)
                return;

            if (fate == PartsFate::waits)
                partsKeepWaiting (part, take, *held, parts.waitingSeconds, unproven);

            if (fate != PartsFate::remove || parts.lookOnly)
                continue;

            RecoverySteps::reach (RecoverySteps::Step::partRemove);

            if (held->stillNames (part) && part.deleteFile())
                ++outcome.removedParts;
        }
    }
}
