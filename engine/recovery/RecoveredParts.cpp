#include "engine/recovery/RecoveredParts.h"

#include "common/FolderMaking.h"
#include "engine/HeldFileStream.h"
#include "engine/TrackSampleLoader.h"
#include "engine/recording/RecordingOwnership.h"
#include "engine/recording/RecordingTakeFileAllocator.h"
#include "engine/recording/TapeRecorderRenderer.h"
#include "engine/recording/WholeFileCopy.h"
#include "engine/recovery/RecoveredRecordings.h"
#include "engine/recovery/RecoveredTakes.h"
#include "engine/recovery/RecoverySteps.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <algorithm>
#include <cstring>
#include <fcntl.h>
#include <new>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
    /** What becomes of a hidden partial file. */
    enum class PartsFate
    {
        leave,  ///< stays as it is (for now, or for good)
        remove, ///< its audio is whole elsewhere, or it holds none
        named,  ///< it became the take itself
        waits   ///< its audio is nowhere else, and nothing proves its maker ended: told where it waits
    };

    /** Whether anything bears the name (a file, a link, a folder), not followed. */
    bool partsNameTaken (const juce::File& file)
    {
        struct stat info
        {
        };

        return ::lstat (file.getFullPathName().toRawUTF8(), &info) == 0;
    }

    /** Whether a header states exactly the whole frames, and the file ends with them. */
    bool partsHeaderTrue (const CaptureWavHeader::Layout& layout)
    {
        return layout.declaredBytes == layout.framesOnDisk * layout.bytesPerFrame && layout.fileBytes == layout.getWholeBytes();
    }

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

    /** A WAV part held by this run and its layout. */
    struct PartsWav
    {
        juce::File file;
        std::shared_ptr<RecordingOwnership> held;
        CaptureWavHeader::Layout layout;
    };

    /** Whether a WAV part's audio begins the WAV file on other. */
    bool partsCopyOf (const PartsWav& part, juce::InputStream& other)
    {
        HeldFileStream in (part.held->getDescriptor());
        return RecoveredTakes::audioBegins (in, part.layout, other);
    }

    struct PartsRun
    {
        const std::vector<RecoveredParts::Input>& broughtBack;
        const std::vector<RecoveredParts::Input>& left;
        const std::vector<juce::File>& heldCaptures;
        const std::vector<RecoveredRecordings::Kept>& entries;
        RecordingRecovery::Outcome& outcome;
        const std::function<bool()>& stopNow;
        std::shared_ptr<RecordingTakeFileAllocator> allocator = RecordingTakeFileAllocator::getInstance();

        // The part at hand was left with no proof either way (its folder
        // takes no locks, no descriptor of it seen): it is only read, and
        // what would become a take waits where it lies, told, unless a proof
        // of its own (an entry written before this boot) finishes it.
        bool lookOnly = false;
        double waitingSeconds = 0.0; // the length of the part that waits

        PartsFate waits (double seconds)
        {
            waitingSeconds = seconds;
            return PartsFate::waits;
        }

        /** Whether a part left unproven may be finished under entry: the
            recovery that wrote the entry, which made the part whole before,
            provably ended, and the part is still the one read. */
        bool mayFinishUnder (const RecoveredRecordings::Kept& entry, const juce::File& part, const RecordingOwnership& held) const
        {
            return !lookOnly || (held.stillNames (part) && RecoveredRecordings::keptBeforeThisBoot (entry));
        }

        /** A new take's name in day, or none (then the part stays: the next start tries again). */
        juce::File newTakeIn (const juce::File& day)
        {
            const auto destination = allocator->allocateRecoveredTakeFile (day);

            if (destination == juce::File())
                ++outcome.failed;

            return destination;
        }

        PartsFate failed()
        {
            ++outcome.failed;
            return PartsFate::leave;
        }

        /** Makes a held WAV part's header true to its whole frames, on the disk, where it lies (a hidden name). */
        bool partHeaderMadeTrue (const juce::File& part, const RecordingOwnership& held, juce::int64 frames)
        {
            juce::String failure;
            RecoverySteps::reach (RecoverySteps::Step::partHeader);
            return held.stillNames (part) && CaptureWavHeader::makeTrue (part, failure) == frames && ::fsync (held.getDescriptor()) == 0;
        }

        /** Removes a held WAV part once the take holds its audio from the first frame on. */
        void removeOnceTakeHolds (const std::optional<PartsWav>& part, const juce::File& take)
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

        PartsFate wavPart (const juce::File& part, const juce::File& take, const RecordingOwnership& held);
        std::optional<PartsFate> wavPartOfAnEntry (const juce::File& part, const juce::File& take, const RecordingOwnership& held, const CaptureWavHeader::Layout& layout);
        PartsFate flacPart (const juce::File& part, const juce::File& take, const RecordingOwnership& held);
        PartsFate flacTake (const juce::File& part, const RecoveredTakes::Frames& frames, const std::optional<PartsWav>& sibling,
                            const RecoveredRecordings::Kept* entry, juce::Time writtenAt);
    };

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
