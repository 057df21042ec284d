/*
 * Holds the sample proofs and naming order behind recovered takes. readTakeFile decodes a FLAC
 * take into interleaved 16-bit Frames, agree compares those frames with a WAV sample by sample,
 * and wavFileOf writes frames back out as a WAV. sameBytes, audioBegins and isTakeOf compare raw
 * audio bytes from each header's dataStart, and nameTake gives a finished hidden file its take
 * name. Every stream reader here reads in chunks of takesChunkBytes, so memory stays bounded
 * whatever the file's length.
 */
#include "engine/recovery/RecoveredTakes.h"

#include "engine/FlacStreamDecoder.h"
#include "engine/HeldFileStream.h"
#include "engine/SampleDecoder.h"
#include "engine/recording/WholeFileCopy.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <algorithm>
#include <cstring>
#include <fcntl.h>
#include <limits>
#include <memory>
#include <unistd.h>
#include <utility>

namespace
{
    constexpr int takesChunkBytes = 1 << 16;

    /** Whether length bytes of a from aStart on are b's from bStart on. */
    bool takesSameBytes (juce::InputStream& a, juce::int64 aStart, juce::InputStream& b, juce::int64 bStart, juce::int64 length)
    {
        // Bounds and seeks are checked before anything is read, so a length past either stream's
        // end is false rather than a short read; a zero length with valid positions is true.
        if (length < 0 || aStart + length > a.getTotalLength() || bStart + length > b.getTotalLength() || !a.setPosition (aStart) || !b.setPosition (bStart))
            return false;

        juce::HeapBlock<char> mine (takesChunkBytes), theirs (takesChunkBytes);

        for (juce::int64 done = 0; done < length;)
        {
            // Each pass compares at most 64 KiB, so a 150000-byte span takes passes of 65536,
            // 65536 and 18928 bytes.
            const auto wanted = (int) std::min<juce::int64> (takesChunkBytes, length - done);

            if (a.read (mine.get(), wanted) != wanted || b.read (theirs.get(), wanted) != wanted || std::memcmp (mine.get(), theirs.get(), (size_t) wanted) != 0)
                return false;

            done += wanted;
        }

        return true;
    }

    bool takesSameFormat (const CaptureWavHeader::Layout& a, const CaptureWavHeader::Layout& b)
    {
        return a.channels == b.channels && a.sampleRate == b.sampleRate && a.bytesPerFrame == b.bytesPerFrame;
    }

    /** A 16-bit layout of one or two channels. */
    bool takesSixteenBit (const CaptureWavHeader::Layout& layout)
    {
        return layout.channels >= 1 && layout.channels <= 2 && layout.bytesPerFrame == 2 * layout.channels;
    }
} // namespace

RecoveredTakes::TakeFile RecoveredTakes::readTakeFile (int descriptor, const std::function<bool()>& stopNow, Frames& out)
{
    std::unique_ptr<juce::InputStream> stream = std::make_unique<HeldFileStream> (descriptor);
    auto decoder = FlacStreamDecoder::open (stream);

    // Anything not decoded as one or two channels at a rate the sample decoder accepts is treated
    // as a foreign file, not as an error.
    if (decoder == nullptr || decoder->channels < 1 || decoder->channels > 2 || decoder->sampleRate > SampleDecoder::maxSampleRate)
        return TakeFile::notOurs;

    const auto channels = decoder->channels;
    const auto sampleRate = decoder->sampleRate;
    // The frames buffer is sized for the longest stream this layout may hold, so decoding appends
    // into it without growing.
    SampleStreamDecoder::DecodedFrames frames (channels, SampleDecoder::maxFramesFor (channels, sampleRate));

    for (;;)
    {
        if (stopNow && stopNow())
            return TakeFile::stopped;

        // Any step other than more, whether the end or a break in the data, stops decoding; the
        // frames decoded so far are still returned.
        if (decoder->decodeNext (frames) != SampleStreamDecoder::Step::more)
            break;
    }

    // The decoder is released before the copy, so its stream and buffers are freed while the
    // interleaved samples are built.
    decoder.reset();
    const auto count = frames.getNumFrames();
    const auto audio = frames.take();

    out.channels = channels;
    out.sampleRate = sampleRate;
    out.samples.assign ((size_t) count * (size_t) channels, 0);

    // Each a 16-bit sample exactly, as the take writer writes them; a
    // stream of finer samples is no take file of ours.
    for (int c = 0; c < channels; ++c)
    {
        const auto* samples = audio.buffer.getReadPointer (c);

        for (int f = 0; f < count; ++f)
        {
            const auto scaled = samples[f] * 32768.0f;
            const auto sample = (int) scaled;

            // A float that is not exactly k / 32768 for a 16-bit k fails here; 0.25 gives 8192 and
            // passes, while 0.25001 does not.
            if ((float) sample != scaled || sample < -32768 || sample > 32767)
                return TakeFile::notOurs;

            // Samples are stored interleaved: frame f, channel c lands at f * channels + c.
            out.samples[(size_t) f * (size_t) channels + (size_t) c] = (juce::int16) sample;
        }
    }

    return TakeFile::read;
}

bool RecoveredTakes::sameBytes (juce::InputStream& a, juce::int64 aStart, juce::InputStream& b, juce::int64 bStart, juce::int64 length)
{
    return takesSameBytes (a, aStart, b, bStart, length);
}

int RecoveredTakes::takeWriterSample (int inputSample) noexcept
{
    // The render reads the input as floats (k / 32768, exactly); the
    // framework's writer scales a float to a 32-bit integer by 0x7fffffff,
    // rounding, and the 16-bit FLAC keeps its top 16 bits.
    const auto value = (double) ((float) inputSample / 32768.0f);

    // The ends are clamped before scaling: -32768 gives exactly -1.0 and is returned as the
    // minimum.
    if (value <= -1.0)
        return std::numeric_limits<juce::int16>::min();

    if (value >= 1.0)
        return std::numeric_limits<juce::int16>::max();

    // For example, 16385 gives 0.500030517578125, times 0x7fffffff that is 1073807359.49997, which
    // rounds to 1073807359, and shifted right by 16 it becomes 16384. 32767 becomes 32766 the same
    // way, while -1 stays -1.
    return juce::roundToInt ((double) std::numeric_limits<int>::max() * value) >> 16;
}

bool RecoveredTakes::agree (juce::InputStream& wav, const Frames& frames, juce::int64 count)
{
    const auto layout = CaptureWavHeader::read (wav);

    if (!layout.has_value() || !takesSixteenBit (*layout) || layout->channels != frames.channels || layout->sampleRate != frames.sampleRate)
        return false;

    // The count must fit within both the WAV's whole frames and frames, so "holds fewer" is false
    // and never a partial match.
    if (count < 0 || count > layout->framesOnDisk || count > frames.count() || !wav.setPosition (layout->dataStart))
        return false;

    const auto samples = count * frames.channels;
    juce::HeapBlock<char> chunk (takesChunkBytes);

    for (juce::int64 done = 0; done < samples;)
    {
        // Samples are counted here, not bytes: each pass reads at most 32768 samples, which is
        // 65536 bytes.
        const auto wanted = (int) std::min<juce::int64> (takesChunkBytes / 2, samples - done);

        if (wav.read (chunk.get(), wanted * 2) != wanted * 2)
            return false;

        for (int i = 0; i < wanted; ++i)
        {
            const auto theirs = (int) (juce::int16) juce::ByteOrder::littleEndianShort (chunk.get() + 2 * i);
            const auto mine = (int) frames.samples[(size_t) (done + i)];

            // A frames sample passes when it equals the WAV's sample or what the take writer would
            // have made of it, so a take made from this WAV agrees.
            if (mine != theirs && mine != takeWriterSample (theirs))
                return false;
        }

        done += wanted;
    }

    return true;
}

std::optional<RecoveredTakes::Frames> RecoveredTakes::readFrames (juce::InputStream& wav)
{
    const auto layout = CaptureWavHeader::read (wav);

    if (!layout.has_value() || !takesSixteenBit (*layout) || !wav.setPosition (layout->dataStart))
        return std::nullopt;

    Frames frames;
    frames.channels = layout->channels;
    frames.sampleRate = layout->sampleRate;
    // Only whole frames on disk are read; any trailing partial frame is left out.
    frames.samples.resize ((size_t) (layout->framesOnDisk * layout->channels));

    const auto bytes = (juce::int64) frames.samples.size() * 2;
    juce::HeapBlock<char> chunk (takesChunkBytes);

    for (juce::int64 done = 0; done < bytes;)
    {
        const auto wanted = (int) std::min<juce::int64> (takesChunkBytes, bytes - done);

        if (wav.read (chunk.get(), wanted) != wanted)
            return std::nullopt;

        // The byte count is always even and so is the chunk size, so wanted / 2 covers every byte
        // read.
        for (int i = 0; i < wanted / 2; ++i)
            frames.samples[(size_t) (done / 2 + i)] = (juce::int16) juce::ByteOrder::littleEndianShort (chunk.get() + 2 * i);

        done += wanted;
    }

    return frames;
}

bool RecoveredTakes::audioBegins (juce::InputStream& part, const CaptureWavHeader::Layout& partLayout, juce::InputStream& other)
{
    const auto layout = CaptureWavHeader::read (other);

    // Only the part's own whole frames are compared, from each file's dataStart, so the other file
    // may hold more frames after them.
    return layout.has_value() && takesSameFormat (partLayout, *layout) && partLayout.framesOnDisk <= layout->framesOnDisk && takesSameBytes (part, partLayout.dataStart, other, layout->dataStart, partLayout.framesOnDisk * partLayout.bytesPerFrame);
}

bool RecoveredTakes::isTakeOf (int descriptor, juce::InputStream& source, const CaptureWavHeader::Layout& sourceLayout)
{
    HeldFileStream take (descriptor);
    const auto layout = CaptureWavHeader::read (take);
    const auto dataBytes = sourceLayout.framesOnDisk * sourceLayout.bytesPerFrame;

    // The take's header must state exactly the source's data bytes, and its file size must end
    // where those bytes end, before any bytes are compared.
    return layout.has_value() && takesSameFormat (sourceLayout, *layout) && layout->framesOnDisk == sourceLayout.framesOnDisk && layout->declaredBytes == dataBytes && layout->fileBytes == layout->getWholeBytes() && takesSameBytes (source, sourceLayout.dataStart, take, layout->dataStart, dataBytes);
}

std::optional<juce::MemoryBlock> RecoveredTakes::wavFileOf (const Frames& frames)
{
    juce::MemoryBlock bytes;
    auto out = std::make_unique<juce::MemoryOutputStream> (bytes, false);
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (out.get(), frames.sampleRate, (unsigned int) frames.channels, 16, {}, 0));

    if (writer == nullptr)
        return std::nullopt;

    // From here on the writer owns the stream; on the failed path above, out still owns it and
    // deletes it.
    out.release(); // owned by the writer

    // As integers, left-aligned in 32 bits: the writer keeps their top 16
    // bits, so every sample is written exactly (floats would lose one above
    // half scale).
    constexpr int chunkFrames = 4096;
    // Room for two channels of chunkFrames each, the most a 16-bit layout here has; channels ends
    // in nullptr.
    juce::HeapBlock<int> channelData ((size_t) chunkFrames * 2);
    const int* channels[3] = {channelData.get(), channelData.get() + chunkFrames, nullptr};
    const auto total = frames.count();

    for (juce::int64 done = 0; done < total;)
    {
        const auto n = (int) std::min<juce::int64> (chunkFrames, total - done);

        for (int c = 0; c < frames.channels; ++c)
            for (int i = 0; i < n; ++i)
                channelData[(size_t) (c * chunkFrames + i)] = (int) ((juce::uint32) (juce::int32) frames.samples[(size_t) ((done + i) * frames.channels + c)] << 16);

        if (!writer->write (channels, n))
            return std::nullopt;

        done += n;
    }

    // The header's sizes are filled in only when the writer is destroyed, so bytes is returned
    // after this.
    writer.reset(); // completes the header
    return bytes;
}

const RecoveredRecordings::Kept* RecoveredTakes::entryFrom (const std::vector<RecoveredRecordings::Kept>& entries, const juce::File& source, double seconds,
                                                            std::optional<juce::Time> recordedAt)
{
    for (const auto& entry : entries)
        if (entry.recording.formerFile == source && entry.recording.seconds == seconds && (!recordedAt.has_value() || entry.recording.recordedAt.toMilliseconds() == recordedAt->toMilliseconds()))
            return &entry;

    return nullptr;
}

const RecoveredRecordings::Kept* RecoveredTakes::entryOf (const std::vector<RecoveredRecordings::Kept>& entries, const juce::File& take)
{
    for (const auto& entry : entries)
        if (entry.recording.file == take)
            return &entry;

    return nullptr;
}

std::function<bool()> RecoveredTakes::copyCheck (std::function<bool()> stopNow)
{
    return [stopNow = std::move (stopNow), asked = 0]() mutable
    {
        // The copy step is reached on the second call only; every call still returns stopNow's
        // answer.
        if (++asked == 2)
            RecoverySteps::reach (RecoverySteps::Step::copy);

        return stopNow();
    };
}

bool RecoveredTakes::nameTake (const juce::File& hidden, const RecoveredRecordings::Recording& recording, const RecoveredRecordings::Kept* earlier,
                               RecoverySteps::Step step, RecordingRecovery::Outcome& outcome)
{
    // The record first: a process that ends from here on leaves an entry
    // that names the take, which the next start finishes.
    const auto kept = earlier != nullptr ? *earlier : RecoveredRecordings::keep (recording);

    RecoverySteps::reach (step);

    if (!WholeFileCopy::nameWithoutReplacing (hidden, recording.file))
    {
        if (earlier == nullptr)
            RecoveredRecordings::forget (kept);

        return false;
    }

    // The name on the disk before anything the take holds is removed.
    if (const auto folder = ::open (recording.file.getParentDirectory().getFullPathName().toRawUTF8(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); folder >= 0)
    {
        ::fsync (folder);
        ::close (folder);
    }

    // Learning comes only after the name exists, so this process never tells a take that has no
    // name yet.
    RecoveredRecordings::learn (kept);
    outcome.recovered.push_back (recording.file);
    return true;
}
