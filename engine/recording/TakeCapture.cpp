#include "engine/recording/TakeCapture.h"

#include "engine/TrackSampleLoader.h"
#include "engine/recording/CaptureWavHeader.h"
#include "engine/recording/RecordingOwnership.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <algorithm>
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

TakeCapture::Kept TakeCapture::keepAsTake (const juce::File& destination, ReadBack readBack)
{
    Kept result;

    // The header is made true where the file lies, before it moves: a copy
    // then copies a file that stands on its own.
    juce::String headerFailure;
    auto statedFrames = CaptureWavHeader::makeTrue (file, headerFailure, !takeCaptureCannotWrite (file));

    const auto layout = CaptureWavHeader::read (file);

    // No audio file at all (its header never reached the disk), or less than
    // the shortest clip: nothing of the take is kept, not even its file.
    if (!layout.has_value() || !TrackSampleLoader::isSampleAcceptable (layout->channels, (int) std::min<juce::int64> (layout->framesOnDisk, 1 << 30),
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
            statedFrames = CaptureWavHeader::makeTrue (written, headerFailure, !takeCaptureCannotWrite (written));

        return true; // kept whole all the same
    };

    if (moveChecked (file, destination, headerOfTheCopy))
    {
        file = destination;
        result.besideRecordings = true;
        hold.reset(); // no recovery looks at a take's name
    }

    result.file = file;
    result.fileSeconds = (double) layout->framesOnDisk / layout->sampleRate;

    // Renamed from where it could not be written.
    if (statedFrames < 0)
        statedFrames = CaptureWavHeader::makeTrue (file, headerFailure, !takeCaptureCannotWrite (file));

    // Where it lies, its hold goes on with the audio read back, to the track
    // that takes the file; a file no track will play is held no longer, as
    // nothing of this process reads it from here on.
    const auto handOnOrLetGo = [this, &result]
    {
        if (result.audio != nullptr)
            result.hold = std::move (hold);
        else
            hold.reset();

        return result;
    };

    if (statedFrames < 0)
    {
        result.headerFailure = headerFailure.isNotEmpty() ? headerFailure : juce::String ("write error");
        return handOnOrLetGo();
    }

    if (readBack == ReadBack::no)
        return handOnOrLetGo();

    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (new juce::FileInputStream (file), true));

    if (reader == nullptr || reader->sampleRate <= 0.0 || reader->numChannels == 0)
        return handOnOrLetGo();

    // The frames the header states, and no more than lie on the disk: the
    // track plays the file as any other program reads it.
    const auto frames = juce::jmin (reader->lengthInSamples, layout->framesOnDisk);

    if (frames <= 0 || frames > std::numeric_limits<int>::max())
        return handOnOrLetGo();

    try
    {
        auto audio = std::make_shared<juce::AudioBuffer<float>> ((int) reader->numChannels, (int) frames);

        if (!reader->read (audio.get(), 0, (int) frames, 0, true, true))
            return handOnOrLetGo();

        result.audio = std::move (audio);
        result.sampleRate = reader->sampleRate;
    }
    catch (const std::bad_alloc&)
    {
    }

    return handOnOrLetGo();
}
