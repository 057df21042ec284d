#pragma once

#include "CassetteWriter.h"
#include "common/OutsideImage.h"

#include <juce_core/juce_core.h>

#include <memory>

/** Where the entries of a cassette being written are read from (a file, or an
    entry of another zip archive such as the cassette a patch came from), and
    the checks a sample or an artwork image must pass before it goes in.

    Thread contract: pure functions of their arguments; any thread but the
    audio thread (they open files and allocate). A source opens its file or
    archive afresh every time it is called.
*/
struct CassetteSources
{
    static CassetteWriter::StreamSource fromFile (const juce::File& file);

    /** The entry of archiveFile named entryName; the stream keeps the archive
        open for as long as it is read. */
    static CassetteWriter::StreamSource fromZipEntry (const juce::File& archiveFile, const juce::String& entryName);

    /** True when the stream decodes as audio with the formats the tracks load. */
    static bool decodesAsAudio (std::unique_ptr<juce::InputStream> stream);

    /** A picture read once for storing: its bytes, and what OutsideImage
        makes of them within its bounds for stored pictures. */
    struct Picture
    {
        OutsideImage::Status status = OutsideImage::Status::undecodable;
        juce::MemoryBlock bytes; // the whole file when status is decoded
    };

    /** Reads at most OutsideImage::stored.maxBytes + 1 bytes of the stream and
        checks them; a missing stream is an undecodable picture. */
    static Picture readPicture (std::unique_ptr<juce::InputStream> stream);
};
