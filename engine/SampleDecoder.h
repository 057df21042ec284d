#pragma once

#include "engine/SampleStreamDecoder.h"

#include <juce_core/juce_core.h>

#include <functional>
#include <memory>
#include <optional>

/*  Decodes a sample file from outside (a dropped file, a cassette entry, a
    pack sample) without trusting anything its header says.

    The formats are tried in the order WAV, AIFF, FLAC, Ogg Vorbis, MP3:
    - WAV and AIFF through the framework's readers, behind a chunk walk that
      hands them only the format and sound data chunks (PcmChunkWalk), and
      refused when the data the header claims is not in the file (integer and
      floating-point alike);
    - FLAC through libFLAC, Ogg Vorbis through libvorbisfile and MP3 through
      libmpg123, each yielding the frames it actually decodes; a file whose
      stated length is more than it holds is refused as truncated.

    The cap: a sample is at most maxSeconds long (the longest tape, 900 s,
    at pitch 1: nothing longer can be played) and its decoded float audio at
    most maxBytes (1 GiB); the sample rate lies above 0 and at most
    maxSampleRate. A file beyond any of these is refused, and so is one whose
    stated length passes the cap, before any audio is decoded.

    Thread contract: pure functions; any thread but the audio thread (they
    allocate and read the stream).
*/
class SampleDecoder
{
public:
    static constexpr double maxSeconds = 900.0;
    static constexpr juce::int64 maxBytes = juce::int64 (1) << 30;
    static constexpr double maxSampleRate = 768000.0;

    struct Result
    {
        juce::AudioBuffer<float> buffer; // refers to memory: move them together
        std::shared_ptr<const SampleMemory> memory;
        double sampleRate = 0.0;
    };

    /** Opens a decoder for the first format that reads the stream (which it
        takes); null when none does or the format's figures are out of range. */
    static std::unique_ptr<SampleStreamDecoder> open (std::unique_ptr<juce::InputStream> stream);

    /** Decodes the whole stream; nothing when it is no sample, lies about its
        length, passes the cap, or shouldAbandon returned true meanwhile. */
    static std::optional<Result> decode (std::unique_ptr<juce::InputStream> stream,
                                         const std::function<bool()>& shouldAbandon = {});

    /** The most frames a sample of this shape may have. */
    static juce::int64 maxFramesFor (int channels, double sampleRate) noexcept;

private:
    SampleDecoder() = delete;
};
