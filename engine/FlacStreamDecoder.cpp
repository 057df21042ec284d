/*
 * Decodes FLAC through libFLAC's stream decoder behind the SampleStreamDecoder interface. libFLAC
 * pulls bytes from the juce InputStream through the static callbacks. It pushes each decoded frame
 * into the DecodedFrames that decodeNext sets as target. open calls start, which reads all
 * metadata so the channel count, rate and depth are known before any audio. decodeNext then runs
 * up to 16 frames per call. The callbacks share the decoder's fields, with writeFailed carrying a
 * refused frame back to decodeNext.
 */
#include "engine/FlacStreamDecoder.h"

#include <FLAC/stream_decoder.h>

#include <cmath>

namespace
{
    // The decoder is held as a void*, and this casts it back for the libFLAC calls.
    FLAC__StreamDecoder* flacDecoder (void* d) { return static_cast<FLAC__StreamDecoder*> (d); }
} // namespace

struct FlacStreamDecoder::Callbacks
{
    // data is the this pointer handed to FLAC__stream_decoder_init_stream.
    static FlacStreamDecoder& self (void* data) { return *static_cast<FlacStreamDecoder*> (data); }

    static FLAC__StreamDecoderReadStatus read (const FLAC__StreamDecoder*, FLAC__byte buffer[], size_t* bytes, void* data)
    {
        // A request is capped at 1 MiB so that its cast to int cannot overflow.
        const auto wanted = (int) juce::jmin (*bytes, (size_t) (1 << 20));
        const auto got = self (data).input.read (buffer, wanted);

        if (got <= 0)
        {
            *bytes = 0;
            return FLAC__STREAM_DECODER_READ_STATUS_END_OF_STREAM;
        }

        *bytes = (size_t) got;
        return FLAC__STREAM_DECODER_READ_STATUS_CONTINUE;
    }

    static FLAC__StreamDecoderSeekStatus seek (const FLAC__StreamDecoder*, FLAC__uint64 offset, void* data)
    {
        // An offset beyond the int64 range cannot be passed to setPosition, so it is reported as a
        // seek error.
        if (offset > (FLAC__uint64) std::numeric_limits<juce::int64>::max())
            return FLAC__STREAM_DECODER_SEEK_STATUS_ERROR;

        return self (data).input.setPosition ((juce::int64) offset) ? FLAC__STREAM_DECODER_SEEK_STATUS_OK
                                                                    : FLAC__STREAM_DECODER_SEEK_STATUS_ERROR;
    }

    static FLAC__StreamDecoderTellStatus tell (const FLAC__StreamDecoder*, FLAC__uint64* offset, void* data)
    {
        *offset = (FLAC__uint64) self (data).input.getPosition();
        return FLAC__STREAM_DECODER_TELL_STATUS_OK;
    }

    static FLAC__StreamDecoderLengthStatus length (const FLAC__StreamDecoder*, FLAC__uint64* total, void* data)
    {
        const auto bytes = self (data).input.getTotalLength();

        // A stream that reports a negative length is answered as unsupported.
        if (bytes < 0)
            return FLAC__STREAM_DECODER_LENGTH_STATUS_UNSUPPORTED;

        *total = (FLAC__uint64) bytes;
        return FLAC__STREAM_DECODER_LENGTH_STATUS_OK;
    }

    static FLAC__bool eof (const FLAC__StreamDecoder*, void* data)
    {
        return self (data).input.isExhausted();
    }

    static FLAC__StreamDecoderWriteStatus write (const FLAC__StreamDecoder*, const FLAC__Frame* frame,
                                                 const FLAC__int32* const buffer[], void* data)
    {
        auto& d = self (data);
        const auto count = (int) frame->header.blocksize;
        // A frame header with depth 0 falls back to the depth from stream info.
        const auto bits = frame->header.bits_per_sample != 0 ? frame->header.bits_per_sample : d.bitsPerSample;

        // Metadata first; every frame has the stream's channel count and a sane depth.
        if (d.target == nullptr || !d.haveStreamInfo || (int) frame->header.channels != d.channels || bits < 4 || bits > 32 || !d.target->reserve (count))
        {
            // Any failed check marks writeFailed and aborts libFLAC, and decodeNext reports it as
            // failed.
            d.writeFailed = true;
            return FLAC__STREAM_DECODER_WRITE_STATUS_ABORT;
        }

        // The scale is 2^-(bits-1). For 16 bits it is 1/32768, so -32768 maps to -1.0.
        const auto scale = (float) std::ldexp (1.0, -(int) (bits - 1));

        for (int c = 0; c < d.channels; ++c)
        {
            auto* out = d.target->writePointer (c);

            for (int i = 0; i < count; ++i)
                out[i] = (float) buffer[c][i] * scale;
        }

        // The frames are committed only after every channel has been written.
        d.target->commit (count);
        return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
    }

    static void metadata (const FLAC__StreamDecoder*, const FLAC__StreamMetadata* block, void* data)
    {
        auto& d = self (data);

        // Only the first STREAMINFO block is taken, and later ones are ignored.
        if (block->type != FLAC__METADATA_TYPE_STREAMINFO || d.haveStreamInfo)
            return;

        const auto& info = block->data.stream_info;
        d.channels = (int) info.channels;
        d.sampleRate = (double) info.sample_rate;
        d.bitsPerSample = info.bits_per_sample;
        // A total of 0 means unknown and becomes -1. Totals above the int64 maximum are saturated.
        d.claimedFrames = info.total_samples > (FLAC__uint64) std::numeric_limits<juce::int64>::max()
                              ? std::numeric_limits<juce::int64>::max()
                              : (info.total_samples == 0 ? -1 : (juce::int64) info.total_samples);
        d.haveStreamInfo = true;
    }

    // Lost synchronisation and bad frames are skipped, as the reference
    // decoder does; a stream that ends short is caught by its stated length.
    static void error (const FLAC__StreamDecoder*, FLAC__StreamDecoderErrorStatus, void*) {}
};

std::unique_ptr<SampleStreamDecoder> FlacStreamDecoder::open (std::unique_ptr<juce::InputStream>& stream)
{
    // The decoder only borrows *stream. Ownership moves only after start succeeds, so a failed
    // open leaves the caller's stream with the caller.
    std::unique_ptr<FlacStreamDecoder> decoder (new FlacStreamDecoder (*stream));

    if (!decoder->start())
        return nullptr;

    decoder->ownedInput = std::move (stream);
    return decoder;
}

FlacStreamDecoder::FlacStreamDecoder (juce::InputStream& in)
    : input (in)
{
}

FlacStreamDecoder::~FlacStreamDecoder()
{
    // decoder stays null when FLAC__stream_decoder_new failed, and then there is nothing to finish
    // or delete.
    if (decoder != nullptr)
    {
        FLAC__stream_decoder_finish (flacDecoder (decoder));
        FLAC__stream_decoder_delete (flacDecoder (decoder));
    }
}

bool FlacStreamDecoder::start()
{
    decoder = FLAC__stream_decoder_new();

    if (decoder == nullptr)
        return false;

    if (FLAC__stream_decoder_init_stream (flacDecoder (decoder), Callbacks::read, Callbacks::seek, Callbacks::tell, Callbacks::length,
                                          Callbacks::eof, Callbacks::write, Callbacks::metadata, Callbacks::error, this) != FLAC__STREAM_DECODER_INIT_STATUS_OK)
        return false;

    // Consuming all metadata here makes sure metadata has run before start's checks and before the
    // first frame.
    if (!FLAC__stream_decoder_process_until_end_of_metadata (flacDecoder (decoder)))
        return false;

    return haveStreamInfo && channels > 0 && sampleRate > 0.0 && bitsPerSample >= 4 && bitsPerSample <= 32;
}

SampleStreamDecoder::Step FlacStreamDecoder::decodeNext (DecodedFrames& frames)
{
    // Each call may decode into a different DecodedFrames, so the target is set anew every time.
    target = &frames;

    // A few frames per step, so that a caller can stop a long decode.
    for (int i = 0; i < 16; ++i)
    {
        const auto ok = FLAC__stream_decoder_process_single (flacDecoder (decoder));

        // writeFailed is checked first, so a frame refused by write is reported as failed whatever
        // state libFLAC is in.
        if (writeFailed)
            return Step::failed;

        const auto state = FLAC__stream_decoder_get_state (flacDecoder (decoder));

        if (state == FLAC__STREAM_DECODER_END_OF_STREAM)
            return Step::finished;

        if (!ok || state == FLAC__STREAM_DECODER_ABORTED || state == FLAC__STREAM_DECODER_MEMORY_ALLOCATION_ERROR || state == FLAC__STREAM_DECODER_SEEK_ERROR)
            return Step::failed;
    }

    // Sixteen frames went by without the stream ending, so the caller should call again.
    return Step::more;
}
