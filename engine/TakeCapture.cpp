#include "engine/TakeCapture.h"

#include "engine/RecordingOwnership.h"
#include "engine/TrackSampleLoader.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <limits>
#include <mutex>
#include <utility>
#include <vector>

namespace
{
    /** The folder a test made read-only (ScopedReadOnlyFolder); none in the program. */
    struct TakeCaptureReadOnlyFolder
    {
        std::mutex lock;
        juce::File folder;
    };

    TakeCaptureReadOnlyFolder& takeCaptureReadOnlyFolder()
    {
        static TakeCaptureReadOnlyFolder readOnly;
        return readOnly;
    }

    /** The holds on the files kept where they lie, until the process ends
        (never freed: a thread left behind may add one while it ends). */
    struct TakeCaptureHeldInPlace
    {
        std::mutex lock;
        std::vector<std::shared_ptr<RecordingOwnership>> holds;
    };

    TakeCaptureHeldInPlace& takeCaptureHeldInPlace()
    {
        static auto* const held = new TakeCaptureHeldInPlace();
        return *held;
    }

    bool takeCaptureCannotWrite (const juce::File& file)
    {
        auto& readOnly = takeCaptureReadOnlyFolder();
        const std::lock_guard<std::mutex> guard (readOnly.lock);
        return readOnly.folder != juce::File() && file.isAChildOf (readOnly.folder);
    }
} // namespace

TakeCapture::ScopedReadOnlyFolder::ScopedReadOnlyFolder (const juce::File& folder)
{
    auto& readOnly = takeCaptureReadOnlyFolder();
    const std::lock_guard<std::mutex> guard (readOnly.lock);
    previous = std::exchange (readOnly.folder, folder);
}

TakeCapture::ScopedReadOnlyFolder::~ScopedReadOnlyFolder()
{
    auto& readOnly = takeCaptureReadOnlyFolder();
    const std::lock_guard<std::mutex> guard (readOnly.lock);
    readOnly.folder = previous;
}

TakeCapture::TakeCapture (juce::File capturedFile, juce::int64 frames, double firstPositionSeconds, juce::int64 stretchFrames,
                          std::shared_ptr<RecordingOwnership> fileHold)
    : file (std::move (capturedFile))
    , keptFrames (frames)
    , firstPosition (firstPositionSeconds)
    , firstStretchFrames (stretchFrames)
    , hold (std::move (fileHold))
{
}

TakeCapture::~TakeCapture()
{
    // The file goes first, then the hold on it (as the members go).
    if (!kept.load())
        file.deleteFile();
}

void TakeCapture::holdForTheProcess()
{
    if (hold == nullptr)
        return;

    auto& held = takeCaptureHeldInPlace();
    const std::lock_guard<std::mutex> guard (held.lock);
    held.holds.push_back (std::move (hold));
}

bool TakeCapture::moveChecked (const juce::File& from, const juce::File& to, const WholeFileCopy::Finish& finish)
{
    if (to == juce::File() || to.exists() || !to.getParentDirectory().isDirectory())
        return false;

    // On the same file system a rename needs no room at all, and replaces nothing.
    if (WholeFileCopy::nameWithoutReplacing (from, to))
        return true;

    if (to.exists())
        return false;

    // Elsewhere, a copy under a hidden name that is named only once it is
    // whole on the disk; the original goes after that.
    juce::FileInputStream in (from);

    if (!in.openedOk())
        return false;

    juce::String failure;

    if (!WholeFileCopy::copy (in, -1, to, failure, finish))
        return false;

    from.deleteFile();
    return true;
}

std::optional<TakeCapture::WavLayout> TakeCapture::readWavLayout (const juce::File& wavFile)
{
    juce::FileInputStream in (wavFile);

    if (!in.openedOk())
        return std::nullopt;

    const auto fileSize = in.getTotalLength();

    if (fileSize < 12 || in.readInt() != (int) juce::ByteOrder::littleEndianInt ("RIFF"))
        return std::nullopt;

    in.readInt(); // the RIFF size: what the writer last knew

    if (in.readInt() != (int) juce::ByteOrder::littleEndianInt ("WAVE"))
        return std::nullopt;

    WavLayout layout;
    bool gotFormat = false;

    // The capture writer's few chunks, the data chunk last: its size is
    // not trusted (it may be what the file held when it opened), the audio
    // runs to the end of the file.
    for (int chunk = 0; chunk < 64; ++chunk)
    {
        const auto chunkStart = in.getPosition();

        if (chunkStart + 8 > fileSize)
            return std::nullopt;

        const auto id = in.readInt();
        const auto size = (juce::int64) (juce::uint32) in.readInt();

        if (id == (int) juce::ByteOrder::littleEndianInt ("data"))
        {
            if (!gotFormat)
                return std::nullopt;

            layout.dataSizeField = chunkStart + 4;
            layout.dataStart = chunkStart + 8;
            layout.declaredBytes = size;
            layout.framesOnDisk = (fileSize - layout.dataStart) / layout.bytesPerFrame;
            return layout;
        }

        if (id == (int) juce::ByteOrder::littleEndianInt ("fmt "))
        {
            if (size < 16)
                return std::nullopt;

            const auto format = (juce::uint16) in.readShort();
            layout.channels = (int) (juce::uint16) in.readShort();
            layout.sampleRate = (double) (juce::uint32) in.readInt();
            in.readInt(); // bytes per second
            layout.bytesPerFrame = (int) (juce::uint16) in.readShort();
            const auto bits = (int) (juce::uint16) in.readShort();

            // PCM, or the extensible form of it.
            if ((format != 1 && format != 0xfffe) || bits != 16 || layout.channels <= 0 || layout.bytesPerFrame != layout.channels * 2 || layout.sampleRate <= 0.0)
                return std::nullopt;

            gotFormat = true;
        }

        if (!in.setPosition (chunkStart + 8 + size + (size & 1)))
            return std::nullopt;
    }

    return std::nullopt;
}

juce::int64 TakeCapture::makeHeaderTrue (const juce::File& wavFile, juce::String& failure)
{
    auto layout = readWavLayout (wavFile);

    if (!layout.has_value())
    {
        failure = "it is not a WAV file of the recorder's";
        return -1;
    }

    const auto dataBytes = layout->framesOnDisk * layout->bytesPerFrame;

    // A capture never comes near the 4 GB a RIFF header can state.
    if (layout->dataStart + dataBytes - 8 > (juce::int64) std::numeric_limits<juce::uint32>::max())
    {
        failure = "it is too long for a WAV file";
        return -1;
    }

    const auto wholeEnd = layout->dataStart + dataBytes;
    const auto cutShort = wavFile.getSize() > wholeEnd;
    const auto riffSize = (juce::uint32) (wholeEnd - 8);

    if (!cutShort && layout->declaredBytes == dataBytes)
    {
        juce::FileInputStream in (wavFile);

        if (in.openedOk() && in.setPosition (4) && (juce::uint32) in.readInt() == riffSize)
            return layout->framesOnDisk; // true already: the writer closed normally
    }

    if (takeCaptureCannotWrite (wavFile))
    {
        failure = "Read-only file system";
        return -1;
    }

    {
        juce::FileOutputStream out (wavFile);

        if (!out.openedOk())
        {
            failure = out.getStatus().getErrorMessage();
            return -1;
        }

        // The bytes of a frame cut short go (cutting needs no room); where
        // the file cannot be cut, they stay after the data chunk, which the
        // header ends before them.
        if (cutShort && out.setPosition (wholeEnd))
            out.truncate();

        // The RIFF size counts everything after its own field up to the end
        // of the data chunk; the data chunk's size is its whole frames.
        const auto written = out.setPosition (4) && out.writeInt ((int) riffSize) && out.setPosition (layout->dataSizeField) && out.writeInt ((int) dataBytes);
        out.flush();

        if (!written || out.getStatus().failed())
        {
            failure = out.getStatus().failed() ? out.getStatus().getErrorMessage() : juce::String ("write error");
            return -1;
        }
    }

    // What the file now says, read back from the disk.
    const auto check = readWavLayout (wavFile);

    if (!check.has_value() || check->declaredBytes != dataBytes || check->framesOnDisk != layout->framesOnDisk)
    {
        failure = "it did not read back as written";
        return -1;
    }

    return layout->framesOnDisk;
}

TakeCapture::Kept TakeCapture::keepAsTake (const juce::File& destination, ReadBack readBack)
{
    Kept result;

    // The header is made true where the file lies, before it moves: a copy
    // then copies a file that stands on its own.
    juce::String headerFailure;
    auto statedFrames = makeHeaderTrue (file, headerFailure);

    const auto layout = readWavLayout (file);

    // No audio file at all (its header never reached the disk), or less than
    // the shortest clip: nothing of the take is kept, not even its file.
    if (!layout.has_value() || !TrackSampleLoader::isSampleAcceptable (layout->channels, (int) juce::jmin<juce::int64> (layout->framesOnDisk, 1 << 30),
                                                                       layout->sampleRate))
    {
        file.deleteFile();
        hold.reset();
        return result;
    }

    kept.store (true);

    // Where it lay, its header could not be written (a read-only disk or
    // folder): a copy beside the take files may take it, before it is
    // named. A header that stays untrue is said so; the track takes nothing
    // that no program, itself included, would read again from that file.
    const auto headerOfTheCopy = [&statedFrames, &headerFailure] (const juce::File& written, juce::String&)
    {
        if (statedFrames < 0)
            statedFrames = makeHeaderTrue (written, headerFailure);

        return true; // kept whole all the same
    };

    if (moveChecked (file, destination, headerOfTheCopy))
    {
        file = destination;
        result.besideRecordings = true;
        hold.reset(); // no recovery looks at a take's name
    }
    else
    {
        holdForTheProcess();
    }

    result.file = file;
    result.fileSeconds = (double) layout->framesOnDisk / layout->sampleRate;

    // Renamed from where it could not be written.
    if (statedFrames < 0)
        statedFrames = makeHeaderTrue (file, headerFailure);

    if (statedFrames < 0)
    {
        result.headerFailure = headerFailure.isNotEmpty() ? headerFailure : juce::String ("write error");
        return result;
    }

    if (readBack == ReadBack::no)
        return result;

    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (new juce::FileInputStream (file), true));

    if (reader == nullptr || reader->sampleRate <= 0.0 || reader->numChannels == 0)
        return result;

    // The frames the header states, and no more than lie on the disk: the
    // track plays the file as any other program reads it.
    const auto frames = juce::jmin (reader->lengthInSamples, layout->framesOnDisk);

    if (frames <= 0 || frames > std::numeric_limits<int>::max())
        return result;

    try
    {
        auto audio = std::make_shared<juce::AudioBuffer<float>> ((int) reader->numChannels, (int) frames);

        if (!reader->read (audio.get(), 0, (int) frames, 0, true, true))
            return result;

        result.audio = std::move (audio);
        result.sampleRate = reader->sampleRate;
    }
    catch (const std::bad_alloc&)
    {
    }

    return result;
}
