#pragma once

#include "engine/SampleStreamDecoder.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <memory>
#include <vector>

/*  WAV and AIFF files through the framework's readers, which see only the
    clean file that PcmChunkWalk builds from the format and sound data chunks
    (no metadata chunk, no chunk longer than the file). Their length comes
    from a header, so a file is refused unless the data the header claims
    (frames times channels times bytes per sample, integer or floating-point)
    fits in the file: a file cut short, or one that lies, fails rather than
    being padded with silence.

    Thread contract: see SampleStreamDecoder.
*/
class PcmStreamDecoder final : public SampleStreamDecoder
{
public:
    /** A decoder when the chunk walk and a WAV or AIFF reader accept the
        stream and its header is consistent with the file; the stream is taken
        only when a reader opened it. */
    static std::unique_ptr<SampleStreamDecoder> open (std::unique_ptr<juce::InputStream>& stream);

    Step decodeNext (DecodedFrames& frames) override;

private:
    explicit PcmStreamDecoder (std::unique_ptr<juce::AudioFormatReader> r);

    std::unique_ptr<juce::AudioFormatReader> reader;
    std::vector<float*> channelPointers;
    juce::int64 position = 0;
};
