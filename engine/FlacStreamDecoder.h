#pragma once

#include "engine/SampleStreamDecoder.h"

#include <juce_core/juce_core.h>

#include <memory>

/*  FLAC files through libFLAC's stream decoder. The frames decoded are
    appended as they arrive; the total the stream information states is only
    compared with them afterwards (SampleDecoder refuses a file that states
    more than it holds).

    Thread contract: see SampleStreamDecoder.
*/
class FlacStreamDecoder final : public SampleStreamDecoder
{
public:
    /** A decoder when the stream is FLAC with usable stream information; the
        stream is taken only then. */
    static std::unique_ptr<SampleStreamDecoder> open (std::unique_ptr<juce::InputStream>& stream);

    ~FlacStreamDecoder() override;

    Step decodeNext (DecodedFrames& frames) override;

private:
    struct Callbacks;

    explicit FlacStreamDecoder (juce::InputStream& input);
    bool start();

    juce::InputStream& input;
    std::unique_ptr<juce::InputStream> ownedInput;
    void* decoder = nullptr; // the library's FLAC__StreamDecoder
    DecodedFrames* target = nullptr;
    unsigned bitsPerSample = 0;
    bool haveStreamInfo = false;
    bool writeFailed = false;
};
