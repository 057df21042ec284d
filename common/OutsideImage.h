#pragma once

#include <juce_graphics/juce_graphics.h>

#include <cstddef>

/*  The one decoder for every picture that comes from outside: a picture
    dropped on or browsed for the cassette lid, a cassette's or a pack's
    artwork entry, a "file://" artwork named by a host state or a patch, and
    the artwork checked before a cassette is written.

    The framework's image loaders are never handed such bytes (their libpng
    error handler returns where it must leave, their libjpeg one too, their GIF
    reader writes past its buffers, and only some formats are size-checked).
    Here libpng and libjpeg-turbo are called directly, each with an error
    handler that leaves by longjmp, and the size a picture declares in its
    header (the real frame size, as the library reads it) is checked against
    the caller's bounds before any pixel memory is allocated. The work is
    bounded as well as the memory: a PNG's side chunks are skipped unread,
    and a JPEG of more than maxScans scans is refused (each scan is a pass
    over the whole frame, and a few bytes make one).

    PNG and JPEG are read (the format is told by the content, not the name);
    anything else, GIF included, is no picture.

    Thread contract: pure functions; safe on any thread.
*/
class OutsideImage
{
public:
    /** The largest picture a use accepts: its declared width and height, and
        the bytes of its file. */
    struct Bounds
    {
        int maxWidth = 0;
        int maxHeight = 0;
        size_t maxBytes = 0;
    };

    /** Cassette artwork: the built-in pictures' size, 442 x 282, in at most 8 MB. */
    static constexpr Bounds artwork{442, 282, 8 * 1024 * 1024};

    /** A picture stored in a cassette as its artwork: at most 4096 x 4096
        (64 MB of pixels) in at most 16 MB. */
    static constexpr Bounds stored{4096, 4096, 16 * 1024 * 1024};

    /** The most scans a JPEG may have. The usual progressive pictures have
        about ten (three to five from most editors, ten from libjpeg's own
        progression); the cap leaves ample room above them. */
    static constexpr int maxScans = 100;

    enum class Status
    {
        decoded,    // image holds the picture
        tooLarge,   // a PNG or JPEG whose file or declared size passes the bounds
        undecodable // not a PNG or JPEG, damaged, or a JPEG of more than maxScans scans
    };

    struct Result
    {
        Status status = Status::undecodable;
        juce::Image image; // ARGB, valid only when decoded
    };

    /** Decodes the bytes when they hold a PNG or JPEG within the bounds. */
    static Result decode (const void* data, size_t size, const Bounds& bounds);

    /** Reads at most bounds.maxBytes + 1 bytes of the stream and decodes them. */
    static Result decode (juce::InputStream& stream, const Bounds& bounds);

private:
    OutsideImage() = delete;
};
