#pragma once

#include "engine/SampleStreamDecoder.h"

#include <juce_core/juce_core.h>

#include <memory>

/*  Ogg Vorbis files through libvorbisfile. The frames decoded are appended
    as they arrive; the length the last page states is only compared with
    them afterwards. A chained stream whose channel count or rate changes is
    refused.

    Thread contract: see SampleStreamDecoder.
*/
class VorbisStreamDecoder final : public SampleStreamDecoder
{
public:
    /** A decoder when the stream is Ogg Vorbis; the stream is taken only then. */
    static std::unique_ptr<SampleStreamDecoder> open (std::unique_ptr<juce::InputStream>& stream);

    ~VorbisStreamDecoder() override;

    Step decodeNext (DecodedFrames& frames) override;

private:
    struct File;

    VorbisStreamDecoder();

    std::unique_ptr<juce::InputStream> input;
    std::unique_ptr<File> file;
};
