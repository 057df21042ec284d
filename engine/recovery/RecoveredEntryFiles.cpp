/*
 * Writes and reads recovery entries with raw POSIX calls: random hex ids, checks on ids and paths,
 * XML attribute escaping, exclusive creation of an owner-only file, folder sync, bounded reads and
 * directory listing. The functions share no state. create() puts a file's bytes on the disk, and
 * syncFolder() does the same for the folder's names.
 */
#include "engine/recovery/RecoveredEntryFiles.h"

#include "engine/HeldFileStream.h"

#include <algorithm>
#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <sys/random.h>
#include <unistd.h>

namespace
{
    // isPlainPath rejects any path longer than this many characters.
    constexpr int entryFilesMaxPathLength = 4096;

    // Short writes continue from the offset reached, and EINTR retries. Any other zero or negative
    // return fails, leaving a partly written file.
    bool entryFilesWriteAll (int descriptor, const std::string& text)
    {
        size_t done = 0;

        while (done < text.size())
        {
            const auto n = ::write (descriptor, text.data() + done, text.size() - done);

            if (n < 0 && errno == EINTR)
                continue;

            if (n <= 0)
                return false;

            done += (size_t) n;
        }

        return true;
    }
} // namespace

std::string RecoveredEntryFiles::newId()
{
    // Each random byte gives two hex digits, so 16 bytes make the 32-digit id.
    unsigned char bytes[idLength / 2] = {};
    size_t got = 0;

    while (got < sizeof (bytes))
    {
        // getrandom may return fewer bytes than asked, so the loop resumes at the offset reached.
        // A hard failure yields an empty id.
        const auto n = ::getrandom (bytes + got, sizeof (bytes) - got, 0);

        if (n < 0 && errno == EINTR)
            continue;

        if (n <= 0)
            return {};

        got += (size_t) n;
    }

    static constexpr char digits[] = "0123456789abcdef";
    std::string id;

    for (const auto b : bytes)
    {
        // The high nibble comes first. For example, byte 0xa7 becomes "a7".
        id += digits[b >> 4];
        id += digits[b & 15];
    }

    return id;
}

bool RecoveredEntryFiles::isId (const std::string& text)
{
    // Only lower-case digits pass, so "A7..." is rejected.
    return text.size() == idLength && std::all_of (text.begin(), text.end(), [] (char c)
                                                   { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

bool RecoveredEntryFiles::isPlainPath (const juce::String& path)
{
    if (path.isEmpty() || path.length() > entryFilesMaxPathLength || !juce::File::isAbsolutePath (path))
        return false;

    for (auto p = path.getCharPointer(); !p.isEmpty(); ++p)
        if (*p < 0x20 || *p == 0x7f)
            return false;

    // A path that juce::File rewrites in any way, such as one with a trailing separator, no longer
    // compares equal and is rejected.
    return juce::File (path).getFullPathName() == path;
}

bool RecoveredEntryFiles::appendAttribute (std::string& out, const char* name, const std::string& value)
{
    out += ' ';
    out += name;
    out += "=\"";

    for (const auto c : value)
    {
        // On this early return, out already holds the partial attribute, so the caller must
        // discard it.
        if ((unsigned char) c < 0x20 || c == 0x7f)
            return false;

        switch (c)
        {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            default:
                out += c;
                break;
        }
    }

    out += '"';
    return true;
}

bool RecoveredEntryFiles::create (const juce::File& file, const std::string& text)
{
    // O_EXCL fails when the name exists, and O_NOFOLLOW refuses a link as the last component.
    const auto descriptor = ::open (file.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);

    if (descriptor < 0)
        return false;

    // close runs even after a failed write or fsync. Success needs all three to succeed.
    const auto wrote = entryFilesWriteAll (descriptor, text) && ::fsync (descriptor) == 0;
    return (::close (descriptor) == 0) && wrote;
}

void RecoveredEntryFiles::syncFolder (const juce::File& folder)
{
    const auto descriptor = ::open (folder.getFullPathName().toRawUTF8(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);

    if (descriptor < 0)
        return;

    ::fsync (descriptor);
    ::close (descriptor);
}

std::optional<std::string> RecoveredEntryFiles::readFile (const juce::File& file)
{
    const OwnRegularFile in (file);

    // An empty file fails here, as does one over maxEntryBytes.
    if (!in.opened() || in.info.st_size <= 0 || (size_t) in.info.st_size > maxEntryBytes)
        return std::nullopt;

    std::string read ((size_t) in.info.st_size, '\0');
    size_t done = 0;

    while (done < read.size())
    {
        const auto n = ::read (in.descriptor, read.data() + done, read.size() - done);

        if (n < 0 && errno == EINTR)
            continue;

        if (n <= 0)
            break;

        done += (size_t) n;
    }

    // A file that shrank while being read ends early and is refused.
    if (done != read.size())
        return std::nullopt;

    return read;
}

std::vector<std::string> RecoveredEntryFiles::namesIn (const juce::File& folder)
{
    std::vector<std::string> names;
    auto* directory = ::opendir (folder.getFullPathName().toRawUTF8());

    if (directory == nullptr)
        return names;

    // Names come unsorted and include whatever readdir lists, such as "." and "..".
    while (const auto* entry = ::readdir (directory))
        names.emplace_back (entry->d_name);

    ::closedir (directory);
    return names;
}
