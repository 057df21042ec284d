#pragma once

#include "CassetteWriter.h"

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

    /** True when the stream holds a PNG or JPEG picture that OutsideImage
        decodes within its bounds for stored pictures. */
    static bool decodesAsImage (std::unique_ptr<juce::InputStream> stream);
};
