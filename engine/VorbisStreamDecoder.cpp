/*
 * Decodes Ogg Vorbis from a juce::InputStream by handing libvorbisfile read, seek and tell
 * callbacks over that stream. open() checks the stream, keeps it and records the channel count,
 * rate and stated length. decodeNext() then appends float frames in bursts and refuses any link
 * whose format differs from the first.
 */
#include "engine/VorbisStreamDecoder.h"

#define OV_EXCLUDE_STATIC_CALLBACKS
#include <vorbis/vorbisfile.h>

struct VorbisStreamDecoder::File
{
    OggVorbis_File handle{};
    bool opened = false;

    static size_t read (void* buffer, size_t size, size_t count, void* source)
    {
        if (size == 0)
            return 0;

        // Asks for at most 1 MiB, rounded down to whole elements, and returns whole elements read,
        // with a negative read counted as none. For example, size 3 and count 10 ask for 30 bytes;
        // size 1 and count 3,000,000 ask for 1,048,576.
        const auto wanted = (int) juce::jmin (size * count, (size_t) (1 << 20)) / (int) size * (int) size;
        return (size_t) juce::jmax (0, static_cast<juce::InputStream*> (source)->read (buffer, wanted)) / size;
    }

    static int seek (void* source, ogg_int64_t offset, int whence)
    {
        auto* in = static_cast<juce::InputStream*> (source);

        if (whence == SEEK_CUR)
            offset += in->getPosition();
        else if (whence == SEEK_END)
            offset += in->getTotalLength();

        // An offset from the current position or the end is made absolute first. A negative result
        // or a refused setPosition reports -1.
        return offset >= 0 && in->setPosition (offset) ? 0 : -1;
    }

    static long tell (void* source)
    {
        return (long) static_cast<juce::InputStream*> (source)->getPosition();
    }
};

std::unique_ptr<SampleStreamDecoder> VorbisStreamDecoder::open (std::unique_ptr<juce::InputStream>& stream)
{
    std::unique_ptr<VorbisStreamDecoder> decoder (new VorbisStreamDecoder());
    auto& f = *decoder->file;

    // There is no close callback: the stream belongs to the decoder's input member and goes with
    // it.
    const ov_callbacks callbacks{File::read, File::seek, nullptr, File::tell};

    // On failure the stream is not moved, so the caller still owns it.
    if (ov_open_callbacks (stream.get(), &f.handle, nullptr, 0, callbacks) != 0)
        return nullptr;

    f.opened = true;
    decoder->input = std::move (stream);

    const auto* info = ov_info (&f.handle, -1);

    if (info == nullptr || info->channels <= 0 || info->rate <= 0)
        return nullptr;

    decoder->channels = info->channels;
    decoder->sampleRate = (double) info->rate;

    const auto total = ov_pcm_total (&f.handle, -1);
    // ov_pcm_total is negative when the length cannot be found (an unseekable stream, say); -1
    // then stands for "unknown".
    decoder->claimedFrames = total > 0 ? (juce::int64) total : -1;
    return decoder;
}

VorbisStreamDecoder::VorbisStreamDecoder()
    : file (std::make_unique<File>())
{
}

VorbisStreamDecoder::~VorbisStreamDecoder()
{
    if (file->opened)
        ov_clear (&file->handle);
}

SampleStreamDecoder::Step VorbisStreamDecoder::decodeNext (DecodedFrames& frames)
{
    // At most 16 reads of up to 4096 frames each, so a call yields no more than 65,536 frames
    // before Step::more.
    for (int i = 0; i < 16; ++i)
    {
        float** pcm = nullptr;
        int section = 0;
        const auto count = ov_read_float (&file->handle, &pcm, 4096, &section);

        if (count == 0)
            return Step::finished;

        if (count == OV_HOLE)
            continue; // a gap in the data; decoding goes on after it

        if (count < 0)
            return Step::failed;

        const auto* info = ov_info (&file->handle, section);

        // The section's own info is checked, so a chained link with another channel count or rate
        // fails the decode.
        if (info == nullptr || info->channels != channels || (double) info->rate != sampleRate || !frames.reserve ((int) count))
            return Step::failed;

        for (int c = 0; c < channels; ++c)
            std::copy (pcm[c], pcm[c] + count, frames.writePointer (c));

        frames.commit ((int) count);
    }

    return Step::more;
}
