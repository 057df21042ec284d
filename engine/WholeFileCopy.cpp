/*
 * Copies a stream into a hidden sibling file, held by this process while it is written, then gives
 * it the destination's name without replacing an existing file. copy() is copyHidden() followed by
 * nameWithoutReplacing(); copyHidden() writes in 64 KiB chunks, checks the length, runs the
 * optional finish step and syncs to disk. Every failure deletes the hidden file and leaves a
 * message in failure.
 */
#include "engine/WholeFileCopy.h"

#include "engine/RecordingOwnership.h"
#include "engine/RecordingStreams.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

juce::File WholeFileCopy::writingFileFor (const juce::File& destination)
{
    // For example, "take.wav" is written as ".take.wav.part" in the same folder, so the final
    // rename stays within one file system.
    return destination.getSiblingFile ("." + destination.getFileName() + ".part");
}

bool WholeFileCopy::nameWithoutReplacing (const juce::File& from, const juce::File& to)
{
    const auto* fromPath = from.getFullPathName().toRawUTF8();
    const auto* toPath = to.getFullPathName().toRawUTF8();

    // RENAME_NOREPLACE makes the rename fail with EEXIST when to is already taken, in one atomic
    // step.
    if (::renameat2 (AT_FDCWD, fromPath, AT_FDCWD, toPath, RENAME_NOREPLACE) == 0)
        return true;

    if (errno == EEXIST)
        return false;

    // File systems without an atomic no-replace rename: a hard link refuses
    // a name that is taken.
    if (::link (fromPath, toPath) == 0)
    {
        ::unlink (fromPath);
        return true;
    }

    // EEXIST from link means the name is taken. Any other failure falls through to the exists
    // check and a plain rename.
    if (errno == EEXIST)
        return false;

    // Nor links (some shares): the nearest they offer.
    return !to.exists() && std::rename (fromPath, toPath) == 0;
}

bool WholeFileCopy::copy (juce::InputStream& source, juce::int64 bytes, const juce::File& destination, juce::String& failure,
                          const Finish& finish, const std::function<bool()>& shouldGiveUp)
{
    // The hold lives until this function returns, so it covers the hidden file through the naming.
    std::shared_ptr<RecordingOwnership> held;

    if (!copyHidden (source, bytes, destination, failure, finish, shouldGiveUp, held))
        return false;

    const auto hidden = writingFileFor (destination);

    if (!nameWithoutReplacing (hidden, destination))
    {
        // A name taken since copyHidden()'s check also discards the finished copy.
        failure = "a file of that name is there already";
        hidden.deleteFile();
        return false;
    }

    return true;
}

bool WholeFileCopy::copyHidden (juce::InputStream& source, juce::int64 bytes, const juce::File& destination, juce::String& failure,
                                const Finish& finish, const std::function<bool()>& shouldGiveUp, std::shared_ptr<RecordingOwnership>& heldCopy)
{
    // Reset first, so a false return always leaves the caller with no hold.
    heldCopy.reset();

    // Only an early refusal; the naming step refuses a taken name again.
    if (destination.exists())
    {
        failure = "a file of that name is there already";
        return false;
    }

    const auto hidden = writingFileFor (destination);
    const auto held = RecordingOwnership::createHeld (hidden, failure);

    if (held == nullptr)
        return false;

    // The first message set, for instance by finish, is kept over why. Always returns false, so
    // each failure path can return it directly.
    const auto giveUp = [&hidden, &failure] (const juce::String& why)
    {
        if (failure.isEmpty())
            failure = why.isNotEmpty() ? why : juce::String ("write error");

        hidden.deleteFile();
        return false;
    };

    if (!source.setPosition (0))
        return giveUp ("the recording could not be read");

    // A negative bytes means the whole stream. A stream of unknown length (-1) then fails the size
    // check, because copied is 0.
    const auto wanted = bytes >= 0 ? bytes : source.getTotalLength();
    juce::int64 copied = 0;

    {
        RecordingStreamErrors errors;
        auto out = RecordingStreams::open (hidden, RecordingStreams::Kind::take, errors);

        if (out == nullptr)
            return giveUp (errors.message);

        constexpr int chunkBytes = 1 << 16;
        juce::HeapBlock<char> chunk (chunkBytes);

        // For example, 150,000 bytes are read as 65,536 + 65,536 + 18,928.
        while (copied < wanted)
        {
            if (shouldGiveUp && shouldGiveUp())
            {
                // The output is closed before giveUp deletes the file under it.
                out.reset();
                return giveUp ("the copy was cut short");
            }

            const auto read = source.read (chunk.get(), (int) std::min<juce::int64> (chunkBytes, wanted - copied));

            // A short read or a failed write only stops the loop; the length check below turns it
            // into a failure.
            if (read <= 0)
                break;

            if (!out->write (chunk.get(), (size_t) read))
                break;

            copied += read;
        }

        out.reset(); // the last flush is checked as the stream goes

        if (errors.failed)
            return giveUp (errors.message);
    }

    // Both the count written and the file's size on disk must equal wanted.
    if (copied != wanted || hidden.getSize() != wanted)
        return giveUp ("the copy is shorter than the recording");

    // finish sees the whole hidden file and may rewrite it. A false return keeps the message it
    // set.
    if (finish && !finish (hidden, failure))
        return giveUp (failure);

    // On the disk before it takes the name, so that not even a power cut
    // leaves the name on a part of it.
    if (::fsync (held->getDescriptor()) != 0)
        return giveUp (juce::String (std::strerror (errno)));

    // The hold passes to the caller only on success.
    heldCopy = held;
    return true;
}
