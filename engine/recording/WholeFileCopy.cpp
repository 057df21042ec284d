#include "engine/recording/WholeFileCopy.h"

#include "engine/recording/RecordingOwnership.h"
#include "engine/recording/RecordingStreams.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace
{
    /** The folder a test made a file system of plain renames only
        (ScopedPlainRenameShare), and its hook; none in the program. Never
        destroyed: a worker left behind may reach it as the process's static
        objects go. */
    struct WholeFileCopyPlainRename
    {
        std::mutex lock;
        std::optional<juce::File> folder;
        bool linksWork = false;
        std::function<void (WholeFileCopy::PlainRenameStep)> hook;

        static WholeFileCopyPlainRename& get()
        {
            static auto* seam = new WholeFileCopyPlainRename();
            return *seam;
        }

        bool covers (const juce::File& file)
        {
            const std::lock_guard<std::mutex> sl (lock);
            return folder.has_value() && file.isAChildOf (*folder);
        }

        bool coversWithLinks (const juce::File& file)
        {
            const std::lock_guard<std::mutex> sl (lock);
            return folder.has_value() && linksWork && file.isAChildOf (*folder);
        }

        void set (const juce::File& f, bool links, std::function<void (WholeFileCopy::PlainRenameStep)> h)
        {
            const std::lock_guard<std::mutex> sl (lock);
            folder = f;
            linksWork = links;
            hook = std::move (h);
        }

        void clear()
        {
            const std::lock_guard<std::mutex> sl (lock);
            folder.reset();
            linksWork = false;
            hook = nullptr;
        }

        void reach (const juce::File& file, WholeFileCopy::PlainRenameStep step)
        {
            std::function<void (WholeFileCopy::PlainRenameStep)> current;

            {
                const std::lock_guard<std::mutex> sl (lock);

                if (folder.has_value() && file.isAChildOf (*folder))
                    current = hook;
            }

            if (current)
                current (step);
        }
    };

    /** Whether both paths name (not followed) one file. */
    bool wholeFileCopyNameOneFile (const char* first, const char* second)
    {
        struct stat a
        {
        };
        struct stat b
        {
        };

        return ::lstat (first, &a) == 0 && ::lstat (second, &b) == 0 && a.st_dev == b.st_dev && a.st_ino == b.st_ino;
    }

    /** Whether path names (not followed) the empty file reserved, as it was made. */
    bool wholeFileCopyStillReserved (const char* path, const struct stat& reserved)
    {
        struct stat named
        {
        };

        return ::lstat (path, &named) == 0 && S_ISREG (named.st_mode) && named.st_dev == reserved.st_dev && named.st_ino == reserved.st_ino && named.st_size == 0;
    }

    /** For a file system whose only rename replaces: the name made this
        process's own first, by a creation that refuses anything there, and
        only that empty file renamed over. */
    bool wholeFileCopyRenameOverOwn (const juce::File& to, const char* fromPath, const char* toPath)
    {
        const auto reservation = ::open (toPath, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, S_IRUSR | S_IWUSR);

        if (reservation < 0)
            return false;

        struct stat reserved
        {
        };

        const auto known = ::fstat (reservation, &reserved) == 0;

        // Closed before the rename: some shares refuse to rename over a file that is open.
        ::close (reservation);

        if (!known)
            return false;

        auto& seam = WholeFileCopyPlainRename::get();
        seam.reach (to, WholeFileCopy::PlainRenameStep::reserved);

        // Another file took its place (renamed over it): that one stays.
        if (!wholeFileCopyStillReserved (toPath, reserved))
            return false;

        seam.reach (to, WholeFileCopy::PlainRenameStep::renaming);

        if (std::rename (fromPath, toPath) == 0)
            return true;

        if (wholeFileCopyStillReserved (toPath, reserved))
            ::unlink (toPath);

        return false;
    }
} // namespace

juce::File WholeFileCopy::writingFileFor (const juce::File& destination)
{
    return destination.getSiblingFile ("." + destination.getFileName() + ".part");
}

bool WholeFileCopy::nameWithoutReplacing (const juce::File& from, const juce::File& to)
{
    const auto* fromPath = from.getFullPathName().toRawUTF8();
    const auto* toPath = to.getFullPathName().toRawUTF8();
    auto& seam = WholeFileCopyPlainRename::get();
    const auto linksOnly = seam.coversWithLinks (to);
    const auto plainRenameOnly = !linksOnly && seam.covers (to);

    if (!plainRenameOnly && !linksOnly && ::renameat2 (AT_FDCWD, fromPath, AT_FDCWD, toPath, RENAME_NOREPLACE) == 0)
        return true;

    if (!plainRenameOnly && !linksOnly && errno == EEXIST)
        return false;

    // File systems without an atomic no-replace rename: a hard link refuses
    // a name that is taken. The former name goes only while it still names
    // the file the new one holds: whatever took its place meanwhile stays.
    if (!plainRenameOnly && ::link (fromPath, toPath) == 0)
    {
        seam.reach (to, WholeFileCopy::PlainRenameStep::linked);

        if (wholeFileCopyNameOneFile (fromPath, toPath))
            ::unlink (fromPath);

        return true;
    }

    // Taken, or no rename could work either (another file system, no such file).
    if (!plainRenameOnly && (errno == EEXIST || errno == EXDEV || errno == ENOENT))
        return false;

    // Nor links (some shares): a rename that replaces, over a name made ours.
    return wholeFileCopyRenameOverOwn (to, fromPath, toPath);
}

WholeFileCopy::ScopedPlainRenameShare::ScopedPlainRenameShare (const juce::File& folder, std::function<void (PlainRenameStep)> hook)
{
    WholeFileCopyPlainRename::get().set (folder, false, std::move (hook));
}

WholeFileCopy::ScopedPlainRenameShare::~ScopedPlainRenameShare()
{
    WholeFileCopyPlainRename::get().clear();
}

WholeFileCopy::ScopedLinkOnlyShare::ScopedLinkOnlyShare (const juce::File& folder, std::function<void (PlainRenameStep)> hook)
{
    WholeFileCopyPlainRename::get().set (folder, true, std::move (hook));
}

WholeFileCopy::ScopedLinkOnlyShare::~ScopedLinkOnlyShare()
{
    WholeFileCopyPlainRename::get().clear();
}

bool WholeFileCopy::copy (juce::InputStream& source, juce::int64 bytes, const juce::File& destination, juce::String& failure,
                          const Finish& finish, const std::function<bool()>& shouldGiveUp)
{
    std::shared_ptr<RecordingOwnership> held;

    if (!copyHidden (source, bytes, destination, failure, finish, shouldGiveUp, held))
        return false;

    const auto hidden = writingFileFor (destination);

    if (!nameWithoutReplacing (hidden, destination))
    {
        failure = "a file of that name is there already";

        // Only the copy made here goes: a file that took its hidden name meanwhile stays.
        if (held->stillNames (hidden))
            hidden.deleteFile();

        return false;
    }

    return true;
}

bool WholeFileCopy::copyHidden (juce::InputStream& source, juce::int64 bytes, const juce::File& destination, juce::String& failure,
                                const Finish& finish, const std::function<bool()>& shouldGiveUp, std::shared_ptr<RecordingOwnership>& heldCopy)
{
    heldCopy.reset();

    if (destination.exists())
    {
        failure = "a file of that name is there already";
        return false;
    }

    const auto hidden = writingFileFor (destination);
    const auto held = RecordingOwnership::createHeld (hidden, failure);

    if (held == nullptr)
        return false;

    const auto giveUp = [&hidden, &failure] (const juce::String& why)
    {
        if (failure.isEmpty())
            failure = why.isNotEmpty() ? why : juce::String ("write error");

        hidden.deleteFile();
        return false;
    };

    if (!source.setPosition (0))
        return giveUp ("the recording could not be read");

    const auto wanted = bytes >= 0 ? bytes : source.getTotalLength();
    juce::int64 copied = 0;

    {
        RecordingStreamErrors errors;
        auto out = RecordingStreams::open (hidden, RecordingStreams::Kind::take, errors);

        if (out == nullptr)
            return giveUp (errors.message);

        constexpr int chunkBytes = 1 << 16;
        juce::HeapBlock<char> chunk (chunkBytes);

        while (copied < wanted)
        {
            if (shouldGiveUp && shouldGiveUp())
            {
                out.reset();
                return giveUp ("the copy was cut short");
            }

            const auto read = source.read (chunk.get(), (int) std::min<juce::int64> (chunkBytes, wanted - copied));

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

    if (copied != wanted || hidden.getSize() != wanted)
        return giveUp ("the copy is shorter than the recording");

    if (finish && !finish (hidden, failure))
        return giveUp (failure);

    // On the disk before it takes the name, so that not even a power cut
    // leaves the name on a part of it.
    if (::fsync (held->getDescriptor()) != 0)
        return giveUp (juce::String (std::strerror (errno)));

    heldCopy = held;
    return true;
}
