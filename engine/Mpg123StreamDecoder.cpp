/*
 * Decodes MPEG audio through libmpg123, which pulls bytes from a juce::InputStream through the
 * read and seek callbacks below. `open` checks the stream up to its first frame and keeps it only
 * on success. Each `decodeNext` call then decodes up to one block, deinterleaves it into the
 * caller's frames and reports more, end or failure.
 */
#include "engine/Mpg123StreamDecoder.h"

#include <mpg123.h>

#include <mutex>

struct Mpg123StreamDecoder::Callbacks
{
    static mpg123_ssize_t read (void* source, void* buffer, size_t bytes)
    {
        // Requests are capped at 1 << 20 bytes so the size fits the int that InputStream::read
        // takes; a negative count becomes 0.
        const auto wanted = (int) juce::jmin (bytes, (size_t) (1 << 20));
        return (mpg123_ssize_t) juce::jmax (0, static_cast<juce::InputStream*> (source)->read (buffer, wanted));
    }

    static off_t seek (void* source, off_t offset, int whence)
    {
        auto* in = static_cast<juce::InputStream*> (source);
        auto target = (juce::int64) offset;

        if (whence == SEEK_CUR)
            target += in->getPosition();
        else if (whence == SEEK_END)
            target += in->getTotalLength();

        // A target before the start or a refused move reports -1; otherwise the position actually
        // reached.
        if (target < 0 || !in->setPosition (target))
            return (off_t) -1;

        return (off_t) in->getPosition();
    }
};

std::unique_ptr<SampleStreamDecoder> Mpg123StreamDecoder::open (std::unique_ptr<juce::InputStream>& stream)
{
    // Needed once per process by the library versions before 1.27.
    static std::once_flag initialised;
    std::call_once (initialised, []
                    { mpg123_init(); });

    std::unique_ptr<Mpg123StreamDecoder> decoder (new Mpg123StreamDecoder());
    int error = MPG123_OK;
    decoder->handle = mpg123_new (nullptr, &error);

    if (decoder->handle == nullptr)
        return nullptr;

    auto* h = decoder->handle;
    mpg123_param (h, MPG123_ADD_FLAGS, MPG123_QUIET, 0.0);
    // Every format is cleared, then only 32-bit float at each supported rate, mono or stereo, is
    // allowed, so output needs no conversion.
    mpg123_format_none (h);

    const long* rates = nullptr;
    size_t numRates = 0;
    mpg123_rates (&rates, &numRates);

    for (size_t i = 0; i < numRates; ++i)
        mpg123_format (h, rates[i], MPG123_MONO | MPG123_STEREO, MPG123_ENC_FLOAT_32);

    // The handle holds the raw stream pointer; on failure the caller keeps the stream and the
    // destructor frees the handle.
    if (mpg123_replace_reader_handle (h, Callbacks::read, Callbacks::seek, nullptr) != MPG123_OK || mpg123_open_handle (h, stream.get()) != MPG123_OK)
        return nullptr;

    long rate = 0;
    int channelCount = 0, encoding = 0;

    // Reads up to the first frame: fails when there is no MPEG audio.
    if (mpg123_getformat (h, &rate, &channelCount, &encoding) != MPG123_OK || rate <= 0 || channelCount <= 0 || encoding != MPG123_ENC_FLOAT_32)
        return nullptr;

    decoder->channels = channelCount;
    decoder->sampleRate = (double) rate;
    // Moving the owner leaves the stream object where it is, so the pointer the handle holds stays
    // valid.
    decoder->input = std::move (stream);
    return decoder;
}

Mpg123StreamDecoder::~Mpg123StreamDecoder()
{
    if (handle != nullptr)
    {
        mpg123_close (handle);
        mpg123_delete (handle);
    }
}

SampleStreamDecoder::Step Mpg123StreamDecoder::decodeNext (DecodedFrames& frames)
{
    constexpr size_t framesPerStep = 8192;
    interleaved.resize (framesPerStep * (size_t) channels);

    size_t bytes = 0;
    const auto status = mpg123_read (handle, interleaved.data(), interleaved.size() * sizeof (float), &bytes);

    if (status == MPG123_NEW_FORMAT)
    {
        long rate = 0;
        int channelCount = 0, encoding = 0;

        // A new format notice is accepted only when it repeats the opened one.
        if (mpg123_getformat (handle, &rate, &channelCount, &encoding) != MPG123_OK || (double) rate != sampleRate || channelCount != channels || encoding != MPG123_ENC_FLOAT_32)
            return Step::failed;
    }
    else if (status != MPG123_OK && status != MPG123_DONE)
    {
        // Other errors end the stream when frames were already decoded, keeping them, and fail it
        // otherwise.
        return frames.getNumFrames() > 0 ? Step::finished : Step::failed;
    }

    // Bytes to whole frames: a full stereo block of 65536 bytes gives 65536 / 8 = 8192.
    const auto count = (int) (bytes / (sizeof (float) * (size_t) channels));

    if (count > 0)
    {
        if (!frames.reserve (count))
            return Step::failed;

        for (int c = 0; c < channels; ++c)
        {
            auto* out = frames.writePointer (c);

            for (int i = 0; i < count; ++i)
                out[i] = interleaved[(size_t) (i * channels + c)];
        }

        frames.commit (count);
    }

    if (status == MPG123_DONE)
        return Step::finished;

    // The library always makes progress on a finite stream; this only guards
    // against a step that never yields audio nor ends.
    idleSteps = count > 0 ? 0 : idleSteps + 1;
    // More than 10000 steps in a row without audio count as failure.
    return idleSteps > 10000 ? Step::failed : Step::more;
}
