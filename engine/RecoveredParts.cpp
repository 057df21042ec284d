#include "engine/RecoveredParts.h"

#include "engine/FlacStreamDecoder.h"
#include "engine/HeldFileStream.h"
#include "engine/RecordingOwnership.h"
#include "engine/RecordingTakeFileAllocator.h"
#include "engine/RecoveredRecordings.h"
#include "engine/SampleDecoder.h"
#include "engine/TapeRecorderRenderer.h"
#include "engine/TrackSampleLoader.h"
#include "engine/WholeFileCopy.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <cstring>
#include <fcntl.h>
#include <new>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
    /** What becomes of a hidden partial file. */
    enum class PartsFate
    {
        leave,  ///< stays as it is (for now, or for good)
        remove, ///< its audio is whole elsewhere, or it holds none
        named   ///< it became the take itself
    };

    /** Whether part's bytes from partStart to its end are other's bytes from
        otherStart on, before otherEnd. */
    bool partsBytesBegin (juce::InputStream& part, juce::int64 partStart, juce::InputStream& other, juce::int64 otherStart, juce::int64 otherEnd)
    {
        const auto bytes = part.getTotalLength() - partStart;

        if (bytes < 0 || bytes > otherEnd - otherStart || !part.setPosition (partStart) || !other.setPosition (otherStart))
            return false;

        constexpr int chunkBytes = 1 << 16;
        juce::HeapBlock<char> mine (chunkBytes), theirs (chunkBytes);

        for (juce::int64 done = 0; done < bytes;)
        {
            const auto wanted = (int) juce::jmin<juce::int64> (chunkBytes, bytes - done);

            if (part.read (mine.get(), wanted) != wanted || other.read (theirs.get(), wanted) != wanted || std::memcmp (mine.get(), theirs.get(), (size_t) wanted) != 0)
                return false;

            done += wanted;
        }

        return true;
    }

    /** Whether the audio of a WAV part (its bytes after its header) is the
        start of the audio of the WAV file open at descriptor. */
    bool partsAudioBegins (HeldFileStream& part, const CaptureWavHeader::Layout& partLayout, int descriptor)
    {
        HeldFileStream other (descriptor);
        const auto layout = CaptureWavHeader::read (other);
        return layout.has_value() && partsBytesBegin (part, partLayout.dataStart, other, layout->dataStart, layout->fileBytes);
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

        return std::memcmp (bytes, "fLaC", (size_t) juce::jmin<juce::int64> (4, length)) == 0;
    }

    struct PartsRun
    {
        const std::vector<RecoveredParts::Input>& broughtBack;
        const std::vector<juce::File>& heldCaptures;
        RecordingRecovery::Outcome& outcome;
        const std::function<bool()>& stopNow;
        std::shared_ptr<RecordingTakeFileAllocator> allocator = RecordingTakeFileAllocator::getInstance();

        /** A new take's name in day, or none (then the part stays: the next start tries again). */
        juce::File newTakeIn (const juce::File& day)
        {
            const auto destination = allocator->allocateRecoveredTakeFile (day);

            if (destination == juce::File())
                ++outcome.failed;

            return destination;
        }

        void told (const juce::File& take, juce::Time recordedAt, double seconds)
        {
            RecoveredRecordings::add ({take, recordedAt, seconds, {}});
            outcome.recovered.push_back (take);
        }

        PartsFate wavPart (const juce::File& part, const juce::File& take, const RecordingOwnership& held);
        PartsFate flacPart (const juce::File& part, const juce::File& take, const RecordingOwnership& held);
    };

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

        // Its take holds its audio.
        {
            const OwnRegularFile named (take);

            if (named.opened() && partsAudioBegins (in, *layout, named.descriptor))
                return PartsFate::remove;
        }

        for (const auto& input : broughtBack)
        {
            HeldFileStream other (input.held->getDescriptor());

            if (partsBytesBegin (in, layout->dataStart, other, input.layout.dataStart, input.layout.fileBytes))
                return PartsFate::remove;
        }

        // A live process's capture holds it: that process may be making this copy.
        for (const auto& capture : heldCaptures)
        {
            const OwnRegularFile open (capture);

            if (open.opened() && partsAudioBegins (in, *layout, open.descriptor))
                return PartsFate::leave;
        }

        // Its audio is nowhere else: its header made true to its whole
        // frames where it lies (a hidden name), then named, replacing nothing.
        const auto destination = newTakeIn (part.getParentDirectory());

        if (destination == juce::File())
            return PartsFate::leave;

        juce::String failure;

        if (!held.stillNames (part) || CaptureWavHeader::makeTrue (part, failure) != layout->framesOnDisk || ::fsync (held.getDescriptor()) != 0 || !WholeFileCopy::nameWithoutReplacing (part, destination))
        {
            ++outcome.failed;
            return PartsFate::leave;
        }

        told (destination, writtenAt, (double) layout->framesOnDisk / layout->sampleRate);
        return PartsFate::named;
    }

    PartsFate PartsRun::flacPart (const juce::File& part, const juce::File& take, const RecordingOwnership& held)
    {
        const auto writtenAt = HeldFileStream::modificationTime (held.getDescriptor());

        // Named whole already, or its input kept as the take instead.
        {
            const OwnRegularFile named (take);
            HeldFileStream in (held.getDescriptor());

            if (named.opened() && named.info.st_size == in.getTotalLength())
            {
                HeldFileStream other (named.descriptor);

                if (partsBytesBegin (in, 0, other, 0, other.getTotalLength()))
                    return PartsFate::remove;
            }
        }

        if (const OwnRegularFile kept (take.withFileExtension ("wav")); kept.opened())
            return PartsFate::remove;

        // An input this run brought back that finished recording before this
        // was last written holds its take's audio. (A capture a live process
        // holds is no such input: a part of that process's is held too, and
        // this one was left by a process that ended.)
        for (const auto& input : broughtBack)
            if (input.recordedAt <= writtenAt)
                return PartsFate::remove;

        // Its audio is nowhere else: the frames it holds, up to where its
        // data ends or breaks (the stream information of a file still being
        // written states no length).
        HeldFileStream probe (held.getDescriptor());

        if (probe.getTotalLength() == 0 || partsFlacCutShortBeforeItsAudio (probe))
            return PartsFate::remove;

        try
        {
            std::unique_ptr<juce::InputStream> stream = std::make_unique<HeldFileStream> (held.getDescriptor());
            auto decoder = FlacStreamDecoder::open (stream);

            if (decoder == nullptr || decoder->channels < 1 || decoder->channels > 2 || decoder->sampleRate > SampleDecoder::maxSampleRate)
                return PartsFate::leave;

            const auto channels = decoder->channels;
            const auto sampleRate = decoder->sampleRate;
            SampleStreamDecoder::DecodedFrames frames (channels, SampleDecoder::maxFramesFor (channels, sampleRate));

            for (;;)
            {
                if (stopNow())
                    return PartsFate::leave;

                if (decoder->decodeNext (frames) != SampleStreamDecoder::Step::more)
                    break;
            }

            decoder.reset();
            const auto count = frames.getNumFrames();

            if (!TrackSampleLoader::isSampleAcceptable (channels, count, sampleRate))
                return PartsFate::remove;

            // 16-bit WAV, as every recording kept from an input is.
            juce::MemoryBlock wavBytes;

            {
                const auto audio = frames.take();
                auto out = std::make_unique<juce::MemoryOutputStream> (wavBytes, false);
                juce::WavAudioFormat wav;
                std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (out.get(), sampleRate, (unsigned int) channels, 16, {}, 0));

                if (writer == nullptr)
                {
                    ++outcome.failed;
                    return PartsFate::leave;
                }

                out.release(); // owned by the writer

                if (!writer->writeFromAudioSampleBuffer (audio.buffer, 0, count))
                {
                    ++outcome.failed;
                    return PartsFate::leave;
                }
            }

            const auto destination = newTakeIn (part.getParentDirectory());

            if (destination == juce::File())
                return PartsFate::leave;

            juce::MemoryInputStream wavStream (wavBytes, false);
            juce::String failure;

            if (!WholeFileCopy::copy (wavStream, -1, destination, failure, {}, stopNow))
            {
                // A copy a stop cut short is no failure: the next start makes it again.
                if (!outcome.stopped)
                    ++outcome.failed;

                return PartsFate::leave;
            }

            told (destination, writtenAt, (double) count / sampleRate);
            return PartsFate::remove;
        }
        catch (const std::bad_alloc&)
        {
            ++outcome.failed;
            return PartsFate::leave;
        }
    }
} // namespace

void RecoveredParts::run (const juce::File& recordingsRoot, const std::vector<Input>& broughtBack, const std::vector<juce::File>& heldCaptures,
                          RecordingRecovery::Outcome& outcome, const std::function<bool()>& stopNow)
{
    PartsRun parts{broughtBack, heldCaptures, outcome, stopNow};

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

            std::shared_ptr<RecordingOwnership> held;

            if (number <= 0 || (!isWav && !isFlac) || RecordingOwnership::tryTakeLeftBehind (part, held) != RecordingOwnership::Found::leftBehind)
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

            if (fate == PartsFate::remove && held->stillNames (part) && part.deleteFile())
                ++outcome.removedParts;
        }
    }
}
