#pragma once

#include <juce_core/juce_core.h>

#include <functional>
#include <memory>

class RecordingOwnership;

/**
    Copies a recording into a folder so that the name it is given never
    holds a part of it: the copy is written under a hidden name beside its
    destination (".<name>.part", as a take file is while it is written),
    held while it is written (RecordingOwnership, so that no other process's
    startup recovery takes it meanwhile), flushed to the disk and checked to
    its last byte, and only then given the destination's name, without ever
    replacing a file that holds that name. A copy that fails, or that the
    process does not live to finish, leaves no file under the destination's
    name; the hidden file goes on failure (one a process that ended left
    behind is the recovery's).

    Thread contract: any thread but the message and audio threads (it waits
    on the disk). A check callback may ask it to give up between chunks.
*/
namespace WholeFileCopy
{
    /** The hidden file a copy to destination is written to. */
    juce::File writingFileFor (const juce::File& destination);

    /** What to do to the whole copy before it takes its name (make its
        header true, say): false fails the copy. Called with the hidden file. */
    using Finish = std::function<bool (const juce::File& written, juce::String& failure)>;

    /** True once destination holds the whole of source's first `bytes`
        bytes (all of it when bytes is negative), finished. False, with the
        system's words in failure, otherwise; then no file has destination's
        name through this call. shouldGiveUp (optional) is asked between chunks. */
    bool copy (juce::InputStream& source, juce::int64 bytes, const juce::File& destination, juce::String& failure,
               const Finish& finish = {}, const std::function<bool()>& shouldGiveUp = {});

    /** copy() up to its naming: true once writingFileFor (destination) holds
        the whole of source's first `bytes` bytes, finished and on the disk.
        held then receives this process's hold on the hidden file, which the
        caller keeps until it has named it (nameWithoutReplacing()) or
        removed it, so that no other process's recovery takes it meanwhile.
        False as copy(), the hidden file removed. */
    bool copyHidden (juce::InputStream& source, juce::int64 bytes, const juce::File& destination, juce::String& failure,
                     const Finish& finish, const std::function<bool()>& shouldGiveUp, std::shared_ptr<RecordingOwnership>& held);

    /** Gives from its name to's (which must not exist) without replacing
        anything there: atomic where the file system can, else as close to it
        as it offers. False (from kept) when to exists or the rename failed. */
    bool nameWithoutReplacing (const juce::File& from, const juce::File& to);
} // namespace WholeFileCopy
