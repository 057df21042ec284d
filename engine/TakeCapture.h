#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_core/juce_core.h>

#include <atomic>
#include <memory>

/**
    The recorded input of a stopped pass on its way to becoming a take: its
    temporary file (16-bit WAV), the frames of it the pass kept and where on
    the tape the first of them was recorded. The file goes once the last
    holder lets go, as the pass's temporary file always did, unless the take
    has to keep it because its take file could not be written: keepAsTake()
    then moves it beside the take files when it can, leaves it where it is
    otherwise, and reads it back as the take's audio.

    Thread contract: made on the render thread once the pass's file is
    complete, then used by one job at a time (the take's render job, then its
    file job on the file writer thread); destroyed on whichever thread lets
    go last. keepAsTake() touches the disk: never the message or audio thread.
*/
class TakeCapture
{
public:
    TakeCapture (juce::File file, juce::int64 keptFrames, double firstPositionSeconds);
    ~TakeCapture();

    const juce::File& getFile() const noexcept { return file; }
    juce::int64 getKeptFrames() const noexcept { return keptFrames; }
    double getFirstPosition() const noexcept { return firstPosition; }

    struct Kept
    {
        std::shared_ptr<juce::AudioBuffer<float>> audio; // nullptr: nothing could be read back
        double sampleRate = 0.0;
        juce::File file;               // where the recorded input now is
        bool besideRecordings = false; // moved to the destination asked for
    };

    /** Keeps the file for good: moved to destination (a file that does not
        exist yet; none to leave it where it is) when that works, by renaming
        it or by a copy that is checked to the last byte, else left in place;
        then its kept frames are read back. */
    Kept keepAsTake (const juce::File& destination);

private:
    static bool moveChecked (const juce::File& from, const juce::File& to);

    juce::File file;
    const juce::int64 keptFrames;
    const double firstPosition;
    std::atomic<bool> kept{false};

    JUCE_DECLARE_NON_COPYABLE (TakeCapture)
};
