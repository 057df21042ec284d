/*
 * Moves a file into the per-user trash the way the freedesktop trash layout expects. moveToTrash
 * finds the trash folder through getLocation and makes its "files" and "info" folders private when
 * missing. It then claims a free name by creating the ".trashinfo" exclusively, and only after
 * that renames the file, or copies and deletes it across file systems. Every failure after the
 * info file exists deletes that info file again, so no record is left without its file.
 */
#include "TrashFolder.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
    // After this many taken names moveToTrash gives up and returns false.
    constexpr int maxNameAttempts = 1000;

    /** Percent-encodes a path as a trash entry's "Path=" wants it (slashes stay). */
    juce::String encodePath (const juce::String& path)
    {
        juce::String result;
        const auto* bytes = path.toRawUTF8();

        // Works byte by byte on the UTF-8 form, so a multi-byte character becomes several escapes;
        // a space becomes "%20", so "/home/a b.wav" is written as "/home/a%20b.wav".
        for (auto* p = bytes; *p != 0; ++p)
        {
            const auto c = (unsigned char) *p;

            if (juce::CharacterFunctions::isLetterOrDigit ((char) c) || c == '/' || c == '-' || c == '_' || c == '.' || c == '~')
                result << (char) c;
            else
                result << "%" << juce::String::toHexString ((int) c).paddedLeft ('0', 2).toUpperCase();
        }

        return result;
    }

    bool makePrivateFolder (const juce::File& folder)
    {
        // An existing folder is accepted as it is, without changing its permissions; only a newly
        // made one is set to owner-only access.
        if (folder.isDirectory())
            return true;

        if (!folder.createDirectory().wasOk())
            return false;

        ::chmod (folder.getFullPathName().toRawUTF8(), 0700);
        return true;
    }

    /** Creates the info file exclusively, so two deletions never share a name. */
    bool createExclusively (const juce::File& file, const juce::String& text)
    {
        // O_EXCL makes open fail with EEXIST when the name is already there, even if another
        // process made it a moment ago; moveToTrash reads that errno to try the next name.
        const auto fd = ::open (file.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_EXCL, 0600);

        if (fd < 0)
            return false;

        const auto* data = text.toRawUTF8();
        const auto size = (ssize_t) text.getNumBytesAsUTF8();
        const bool written = ::write (fd, data, (size_t) size) == size;
        ::close (fd);

        // A short write deletes the file, so no partial info file stays behind.
        if (!written)
            file.deleteFile();

        return written;
    }
} // namespace

juce::File TrashFolder::getLocation()
{
    const auto dataHome = juce::SystemStats::getEnvironmentVariable ("XDG_DATA_HOME", {});

    // An empty or relative XDG_DATA_HOME is ignored, and the home folder's default is used.
    if (juce::File::isAbsolutePath (dataHome))
        return juce::File (dataHome).getChildFile ("Trash");

    return juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile (".local/share/Trash");
}

juce::String TrashFolder::makeTrashInfo (const juce::File& original, juce::Time deletionTime)
{
    // The date is local time to the second, with no zone.
    return "[Trash Info]\nPath=" + encodePath (original.getFullPathName()) + "\nDeletionDate=" + deletionTime.formatted ("%Y-%m-%dT%H:%M:%S") + "\n";
}

bool TrashFolder::moveToTrash (const juce::File& file)
{
    if (!file.exists())
        return false;

    const auto trash = getLocation();
    const auto filesFolder = trash.getChildFile ("files");
    const auto infoFolder = trash.getChildFile ("info");

    if (!makePrivateFolder (trash) || !makePrivateFolder (filesFolder) || !makePrivateFolder (infoFolder))
        return false;

    const auto baseName = file.getFileNameWithoutExtension();
    const auto extension = file.getFileExtension();

    for (int attempt = 1; attempt <= maxNameAttempts; ++attempt)
    {
        // The first attempt keeps the name; later ones put the number before the extension, so
        // with "Kick.wav" taken the next tries are "Kick 2.wav", then "Kick 3.wav".
        const auto name = attempt == 1 ? file.getFileName() : baseName + " " + juce::String (attempt) + extension;
        const auto target = filesFolder.getChildFile (name);
        const auto info = infoFolder.getChildFile (name + ".trashinfo");

        if (target.exists())
            continue;

        // The info file is claimed before the move, so two deletions racing for one name cannot
        // both take it.
        if (!createExclusively (info, makeTrashInfo (file, juce::Time::getCurrentTime())))
        {
            // A name already used by another info file is skipped; any other failure to create it
            // ends the move.
            if (errno == EEXIST || info.exists())
                continue;

            return false;
        }

        // rename fails with EXDEV when the trash is on another file system, which leads to the
        // copy below.
        if (::rename (file.getFullPathName().toRawUTF8(), target.getFullPathName().toRawUTF8()) == 0)
            return true;

        // Another file system: copy, then remove the original; undo on failure.
        if (errno == EXDEV && file.existsAsFile() && file.copyFileTo (target))
        {
            // When the original cannot be deleted, the copy is removed, so the file is not left in
            // two places.
            if (file.deleteFile())
                return true;

            target.deleteFile();
        }

        info.deleteFile();
        return false;
    }

    return false;
}
