#pragma once

#include <juce_core/juce_core.h>

#include <optional>
#include <string>
#include <vector>

/**
    What the recovery's entries (RecoveredRecordingEntries: those of the
    recordings brought back and those of the recordings left where they lie)
    are written and read with: plain system calls and plain values. The
    workers that touch the entries may still run as the process's static
    objects go, and the framework's streams (their leak counters) and
    elements (their name pool) are among those.

    Thread contract: none of its own; newId(), create(), syncFolder(),
    readFile() and namesIn() touch the disk or the system's random source
    (never the message or audio thread), the others only their arguments.
*/
namespace RecoveredEntryFiles
{
    /** An id's length: 32 lower-case hexadecimal digits. */
    constexpr size_t idLength = 32;

    /** The version every entry's document states. */
    constexpr const char* version = "1";

    /** No entry is larger. */
    constexpr size_t maxEntryBytes = 32 * 1024;

    /** 32 hexadecimal digits from the system's random source: no two
        processes, however close in time, make the same. Empty when the
        source fails. */
    std::string newId();

    /** Whether text is an id. */
    bool isId (const std::string& text);

    /** An absolute path as a juce::File names it, with no control character. */
    bool isPlainPath (const juce::String& path);

    /** Appends name="value", the value escaped; false for a character XML cannot carry. */
    bool appendAttribute (std::string& out, const char* name, const std::string& value);

    /** Makes a new file of this user, its bytes on the disk; false when the
        name is taken or it cannot be written whole. */
    bool create (const juce::File& file, const std::string& text);

    /** Puts a folder's names on the disk (a new name, a rename). A file
        system that cannot sync a folder is no failure: the names are there
        for every process all the same. */
    void syncFolder (const juce::File& folder);

    /** An entry's bytes: a regular file of this user, opened without
        following a link or waiting on a pipe, no larger than an entry is. */
    std::optional<std::string> readFile (const juce::File& file);

    /** The names in a folder, read with the system's own calls. */
    std::vector<std::string> namesIn (const juce::File& folder);
} // namespace RecoveredEntryFiles
