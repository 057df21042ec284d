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
        anything there: a rename that refuses a name that is taken
        (renameat2 (RENAME_NOREPLACE)), else a hard link, which refuses one
        too (from's name then goes only while it still names the file to
        names). A file system with neither (some shares) has only a rename that
        replaces: the name is then first made this call's own, an empty file
        created exclusively (O_CREAT | O_EXCL), and from is renamed over it
        only while the name still names that empty file, which goes again
        when the rename fails (while its name does). False (from kept, and
        nothing at to through this call) when to exists or the naming failed. */
    bool nameWithoutReplacing (const juce::File& from, const juce::File& to);

    /** The moments of nameWithoutReplacing() on a file system with neither
        a no-replace rename nor hard links, and on one with links but no
        no-replace rename. */
    enum class PlainRenameStep
    {
        reserved, ///< the name was made this call's own, and is about to be checked
        renaming, ///< it was found still this call's own, and is about to be renamed over
        linked    ///< (links only) the name links the file, whose former name is about to go
    };

    /** While one lives, nameWithoutReplacing() acts below folder as on a file
        system with neither a no-replace rename nor hard links (the rename
        refuses the flag, the link is refused), and calls hook (optional) at
        each PlainRenameStep: how tests reach that path and its moments. The
        program itself never makes one. */
    class ScopedPlainRenameShare
    {
    public:
        explicit ScopedPlainRenameShare (const juce::File& folder, std::function<void (PlainRenameStep)> hook = {});
        ~ScopedPlainRenameShare();

        ScopedPlainRenameShare (const ScopedPlainRenameShare&) = delete;
        ScopedPlainRenameShare& operator= (const ScopedPlainRenameShare&) = delete;
    };

    /** While one lives, nameWithoutReplacing() acts below folder as on a file
        system with hard links but no no-replace rename (the rename refuses
        the flag), and calls hook (optional) at PlainRenameStep::linked. The
        program itself never makes one. */
    class ScopedLinkOnlyShare
    {
    public:
        explicit ScopedLinkOnlyShare (const juce::File& folder, std::function<void (PlainRenameStep)> hook = {});
        ~ScopedLinkOnlyShare();

        ScopedLinkOnlyShare (const ScopedLinkOnlyShare&) = delete;
        ScopedLinkOnlyShare& operator= (const ScopedLinkOnlyShare&) = delete;
    };
} // namespace WholeFileCopy
