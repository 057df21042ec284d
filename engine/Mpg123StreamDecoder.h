#pragma once

#include "engine/SampleStreamDecoder.h"

#include <juce_core/juce_core.h>

#include <memory>
#include <vector>

struct mpg123_handle_struct;

/*  MPEG audio (layers 1 to 3) through libmpg123, a decoder fuzzed upstream,
    in place of the framework's own MP3 reader. Output is 32-bit float at the
    file's rate, mono or stereo; frames are appended as they are decoded, and
    a stream whose format changes midway is refused. A stream that breaks off
    after its first frames keeps what was decoded; one that yields no frame is
    no MPEG audio.

    Thread contract: see SampleStreamDecoder.
*/
class Mpg123StreamDecoder final : public SampleStreamDecoder
{
public:
    /** A decoder when libmpg123 finds MPEG audio in the stream; the stream is
        taken only then. */
    static std::unique_ptr<SampleStreamDecoder> open (std::unique_ptr<juce::InputStream>& stream);

    ~Mpg123StreamDecoder() override;

    Step decodeNext (DecodedFrames& frames) override;

private:
    struct Callbacks;

    Mpg123StreamDecoder() = default;

    std::unique_ptr<juce::InputStream> input;
    mpg123_handle_struct* handle = nullptr;
    std::vector<float> interleaved;
    int idleSteps = 0;
};
