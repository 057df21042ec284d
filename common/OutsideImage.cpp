// libpng and libjpeg report errors by calling a handler that must not return;
// ours leave through longjmp to the setjmp in the decoding function. Those
// functions therefore hold no C++ object with a destructor, keep the library
// state behind pointers that never change after setjmp, and mark the one
// variable they change afterwards (the pixel buffer) volatile.
#include "OutsideImage.h"

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <jpeglib.h>
#include <png.h>

namespace
{
    enum class ImageOutcome
    {
        decoded,
        tooLarge,
        undecodable
    };

    /** Decoded pixels, 8 bits per channel, rows packed; owned through malloc. */
    struct RawPixels
    {
        unsigned char* data = nullptr;
        int width = 0;
        int height = 0;
        int channels = 0; // 4 (RGBA) or 3 (RGB)
    };

    bool fitsBounds (unsigned long width, unsigned long height, const OutsideImage::Bounds& bounds) noexcept
    {
        return width <= (unsigned long) bounds.maxWidth && height <= (unsigned long) bounds.maxHeight;
    }

    //==============================================================================
    struct PngSource
    {
        const unsigned char* data;
        size_t size;
        size_t position;
    };

    void pngReadData (png_structp png, png_bytep out, size_t count)
    {
        auto* source = static_cast<PngSource*> (png_get_io_ptr (png));

        if (count > source->size - source->position)
            png_error (png, "truncated");

        std::memcpy (out, source->data + source->position, count);
        source->position += count;
    }

    [[noreturn]] void pngFail (png_structp png, png_const_charp)
    {
        png_longjmp (png, 1);
    }

    void pngWarn (png_structp, png_const_charp) {}

    ImageOutcome decodePng (const unsigned char* data, size_t size, const OutsideImage::Bounds& bounds, RawPixels& result)
    {
        png_structp png = png_create_read_struct (PNG_LIBPNG_VER_STRING, nullptr, pngFail, pngWarn);

        if (png == nullptr)
            return ImageOutcome::undecodable;

        png_infop info = png_create_info_struct (png);

        if (info == nullptr)
        {
            png_destroy_read_struct (&png, nullptr, nullptr);
            return ImageOutcome::undecodable;
        }

        PngSource source{data, size, 0};
        unsigned char* volatile pixels = nullptr;

        if (setjmp (png_jmpbuf (png)) != 0)
        {
            std::free (pixels);
            png_destroy_read_struct (&png, &info, nullptr);
            return ImageOutcome::undecodable;
        }

        png_set_read_fn (png, &source, pngReadData);
        // Ancillary chunks (text, colour profiles) are bounded too.
        png_set_chunk_malloc_max (png, 1024 * 1024);
        png_set_chunk_cache_max (png, 128);
        // Only the chunks that make the pixels are read: every other one
        // (text, colour profiles, unknown chunks) is skipped unread, so no
        // compressed side chunk is ever inflated and the work stays in
        // proportion to the file and the picture's size.
        png_set_keep_unknown_chunks (png, PNG_HANDLE_CHUNK_NEVER, nullptr, -1);

        // Reads the chunks before the image data; nothing is sized by the
        // picture's dimensions yet.
        png_read_info (png, info);

        const auto width = png_get_image_width (png, info);
        const auto height = png_get_image_height (png, info);

        if (width == 0 || height == 0 || !fitsBounds (width, height, bounds))
        {
            png_destroy_read_struct (&png, &info, nullptr);
            return width == 0 || height == 0 ? ImageOutcome::undecodable : ImageOutcome::tooLarge;
        }

        // Every colour type and depth becomes 8-bit RGBA.
        png_set_expand (png);
        png_set_strip_16 (png);
        png_set_gray_to_rgb (png);
        png_set_add_alpha (png, 0xff, PNG_FILLER_AFTER);
        const int passes = png_set_interlace_handling (png);
        png_read_update_info (png, info);

        const auto stride = (size_t) width * 4;

        if (png_get_rowbytes (png, info) != stride)
            png_error (png, "unexpected row size");

        pixels = static_cast<unsigned char*> (std::calloc ((size_t) height, stride));

        if (pixels == nullptr)
            png_error (png, "out of memory");

        for (int pass = 0; pass < passes; ++pass)
            for (png_uint_32 y = 0; y < height; ++y)
                png_read_row (png, pixels + y * stride, nullptr);

        png_destroy_read_struct (&png, &info, nullptr);
        result = {pixels, (int) width, (int) height, 4};
        return ImageOutcome::decoded;
    }

    //==============================================================================
    struct JpegState
    {
        jpeg_decompress_struct decompress;
        jpeg_error_mgr errors;
        jpeg_progress_mgr progress;
        std::jmp_buf jump;
    };

    [[noreturn]] void jpegFail (j_common_ptr common)
    {
        // The state is reached through the client pointer set before decoding starts.
        std::longjmp (static_cast<JpegState*> (common->client_data)->jump, 1);
    }

    void jpegQuiet (j_common_ptr) {}

    /** Called as the decoder takes in each part of a scan: a picture with more
        scans than any real one holds is refused, so that repeated (even
        empty) scans, each a pass over every block of the frame, cannot keep
        the decoder busy however small the file. */
    void jpegLimitScans (j_common_ptr common)
    {
        auto* state = static_cast<JpegState*> (common->client_data);

        if (state->decompress.input_scan_number > OutsideImage::maxScans)
            std::longjmp (state->jump, 1);
    }

    ImageOutcome decodeJpeg (const unsigned char* data, size_t size, const OutsideImage::Bounds& bounds, RawPixels& result)
    {
        // Behind a pointer that never changes, so that the library's state is
        // well defined after a longjmp.
        auto* const state = static_cast<JpegState*> (std::calloc (1, sizeof (JpegState)));

        if (state == nullptr)
            return ImageOutcome::undecodable;

        unsigned char* volatile pixels = nullptr;
        volatile ImageOutcome outcome = ImageOutcome::undecodable;

        state->decompress.err = jpeg_std_error (&state->errors);
        state->errors.error_exit = jpegFail;
        state->errors.output_message = jpegQuiet;
        state->decompress.client_data = state;
        state->progress.progress_monitor = jpegLimitScans;

        if (setjmp (state->jump) == 0)
        {
            jpeg_create_decompress (&state->decompress);
            state->decompress.progress = &state->progress;
            // A progressive picture keeps all its coefficients; what the
            // bounds admit fits well inside this.
            state->decompress.mem->max_memory_to_use = 256L * 1024 * 1024;
            jpeg_mem_src (&state->decompress, data, (unsigned long) size);

            // The header read walks the markers as the decoder will, so the
            // frame size here is the one that would be decoded.
            jpeg_read_header (&state->decompress, TRUE);

            const auto width = (unsigned long) state->decompress.image_width;
            const auto height = (unsigned long) state->decompress.image_height;

            if (width == 0 || height == 0)
            {
                outcome = ImageOutcome::undecodable;
            }
            else if (!fitsBounds (width, height, bounds))
            {
                outcome = ImageOutcome::tooLarge;
            }
            else
            {
                state->decompress.out_color_space = JCS_RGB;
                jpeg_start_decompress (&state->decompress);

                const auto& d = state->decompress;

                if (d.output_components == 3 && d.output_width == width && d.output_height == height)
                {
                    const auto stride = (size_t) width * 3;
                    pixels = static_cast<unsigned char*> (std::calloc ((size_t) height, stride));

                    bool complete = pixels != nullptr;

                    while (complete && state->decompress.output_scanline < state->decompress.output_height)
                    {
                        JSAMPROW row = pixels + (size_t) state->decompress.output_scanline * stride;
                        complete = jpeg_read_scanlines (&state->decompress, &row, 1) == 1;
                    }

                    if (complete)
                    {
                        result = {pixels, (int) width, (int) height, 3};
                        pixels = nullptr;
                        outcome = ImageOutcome::decoded;
                    }
                }
            }
        }

        std::free (pixels);
        jpeg_destroy_decompress (&state->decompress);
        std::free (state);
        return outcome;
    }

    //==============================================================================
    juce::Image toImage (const RawPixels& raw)
    {
        juce::Image image (juce::Image::ARGB, raw.width, raw.height, false);
        juce::Image::BitmapData bits (image, juce::Image::BitmapData::writeOnly);

        for (int y = 0; y < raw.height; ++y)
        {
            const auto* source = raw.data + (size_t) y * (size_t) raw.width * (size_t) raw.channels;

            for (int x = 0; x < raw.width; ++x, source += raw.channels)
            {
                auto* pixel = reinterpret_cast<juce::PixelARGB*> (bits.getPixelPointer (x, y));
                pixel->setARGB (raw.channels == 4 ? source[3] : 0xff, source[0], source[1], source[2]);
                pixel->premultiply();
            }
        }

        return image;
    }

    bool isPng (const unsigned char* data, size_t size) noexcept
    {
        static constexpr unsigned char signature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
        return size >= sizeof (signature) && std::memcmp (data, signature, sizeof (signature)) == 0;
    }

    bool isJpeg (const unsigned char* data, size_t size) noexcept
    {
        return size >= 3 && data[0] == 0xff && data[1] == 0xd8 && data[2] == 0xff;
    }
} // namespace

OutsideImage::Result OutsideImage::decode (const void* data, size_t size, const Bounds& bounds)
{
    const auto* bytes = static_cast<const unsigned char*> (data);

    if (bytes == nullptr || size == 0)
        return {};

    const bool png = isPng (bytes, size);

    if (!png && !isJpeg (bytes, size))
        return {};

    if (size > bounds.maxBytes)
        return {Status::tooLarge, {}};

    RawPixels raw;
    const auto outcome = png ? decodePng (bytes, size, bounds, raw) : decodeJpeg (bytes, size, bounds, raw);

    if (outcome != ImageOutcome::decoded)
        return {outcome == ImageOutcome::tooLarge ? Status::tooLarge : Status::undecodable, {}};

    Result result;

    try
    {
        result = {Status::decoded, toImage (raw)};
    }
    catch (const std::bad_alloc&)
    {
        result = {};
    }

    std::free (raw.data);
    return result;
}

OutsideImage::Result OutsideImage::decode (juce::InputStream& stream, const Bounds& bounds)
{
    juce::MemoryBlock data;
    const auto limit = bounds.maxBytes + 1;

    if (stream.readIntoMemoryBlock (data, (ssize_t) juce::jmin (limit, (size_t) std::numeric_limits<int>::max())) > bounds.maxBytes)
    {
        // Too many bytes: still a PNG or JPEG that is too large, or no picture.
        const auto* bytes = static_cast<const unsigned char*> (data.getData());
        return {isPng (bytes, data.getSize()) || isJpeg (bytes, data.getSize()) ? Status::tooLarge : Status::undecodable, {}};
    }

    return decode (data.getData(), data.getSize(), bounds);
}
