#include "engine/recording/TakeNumberCount.h"

#include <dirent.h>
#include <sys/stat.h>
#include <time.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace
{
    // Far beyond any real take count; keeps the counter clear of overflow
    // whatever names lie in the folder.
    constexpr std::int64_t countHighestAcceptedNumber = 1000000000;

    std::int64_t countNanoseconds (const timespec& time) noexcept
    {
        return static_cast<std::int64_t> (time.tv_sec) * 1000000000 + static_cast<std::int64_t> (time.tv_nsec);
    }

    std::int64_t countClockNow() noexcept
    {
        timespec now{};
        ::clock_gettime (CLOCK_REALTIME, &now);
        return countNanoseconds (now);
    }

    bool countEndsWith (const char* name, std::size_t length, const char* suffix) noexcept
    {
        const auto suffixLength = std::strlen (suffix);
        return length >= suffixLength && std::memcmp (name + length - suffixLength, suffix, suffixLength) == 0;
    }

    /** The number the take name of length bytes (no extension) stands for. Its
        bytes as they are: a name that is no valid text still counts by its digits. */
    int countNumberOfTakeName (const char* name, std::size_t length) noexcept
    {
        if (length < 5 || std::memcmp (name, "Take ", 5) != 0)
            return 0;

        auto begin = length;

        while (begin > 0 && name[begin - 1] >= '0' && name[begin - 1] <= '9')
            --begin;

        if (begin == length)
            return 0;

        std::int64_t value = 0;

        for (auto i = begin; i < length; ++i)
            value = std::min (countHighestAcceptedNumber, value * 10 + (name[i] - '0'));

        if (begin > 0 && name[begin - 1] == '-')
            value = -value;

        return static_cast<int> (value);
    }
} // namespace

int TakeNumberCount::numberOfTakeName (const juce::String& name)
{
    return countNumberOfTakeName (name.toRawUTF8(), name.getNumBytesAsUTF8());
}

int TakeNumberCount::numberInName (const char* fileName)
{
    auto* name = fileName;
    auto length = std::strlen (fileName);

    // A hidden file stands for the take it is written for: ".Take 7.flac.part" holds 7.
    if (length > 0 && name[0] == '.' && countEndsWith (name, length, ".part"))
    {
        ++name;
        length = length >= 6 ? length - 6 : 0;
    }

    for (const auto* extension : {".flac", ".wav"})
        if (countEndsWith (name, length, extension))
            return countNumberOfTakeName (name, length - std::strlen (extension));

    return 0;
}

int TakeNumberCount::highestUnder (const juce::File& root)
{
    ++round;
    reachedThisRound.clear();
    foldersReadLastTime = 0;

    const auto highest = visit (root.getFullPathName().toStdString(), countClockNow());

    // Folders no longer reached (removed, or another root) are forgotten.
    for (auto i = folders.begin(); i != folders.end();)
        i = i->second.round == round ? std::next (i) : folders.erase (i);

    return juce::jmax (0, highest);
}

int TakeNumberCount::visit (const std::string& path, std::int64_t now)
{
    struct stat info
    {
    };

    if (::stat (path.c_str(), &info) != 0 || !S_ISDIR (info.st_mode))
        return 0;

    // A link back into the tree (or two paths to one folder): counted once.
    if (!reachedThisRound.insert ({(std::uint64_t) info.st_dev, (std::uint64_t) info.st_ino}).second)
        return 0;

    const FolderStamp stamp{(std::uint64_t) info.st_dev, (std::uint64_t) info.st_ino, countNanoseconds (info.st_mtim), countNanoseconds (info.st_ctim)};
    auto& folder = folders[path];
    folder.round = round;

    // Read again when it changed, or when it changed so shortly before the
    // last read that a change after it could have left the same time.
    if (!folder.read || !(folder.stamp == stamp) || stamp.modified >= folder.readAt - timeResolutionNanoseconds)
    {
        folder.stamp = stamp;
        folder.readAt = now;
        read (path, folder);
        ++foldersReadLastTime;
    }

    auto highest = folder.highest;

    // (The map keeps every element where it is while others are added.)
    for (const auto& subfolder : folder.subfolders)
        highest = juce::jmax (highest, visit (subfolder, now));

    return highest;
}

void TakeNumberCount::read (const std::string& path, Folder& folder)
{
    folder.highest = 0;
    folder.subfolders.clear();
    folder.read = false;

    auto* directory = ::opendir (path.c_str());

    if (directory == nullptr)
        return;

    for (;;)
    {
        errno = 0;
        const auto* entry = ::readdir (directory);

        if (entry == nullptr)
            break;

        const auto* name = entry->d_name;

        if (std::strcmp (name, ".") == 0 || std::strcmp (name, "..") == 0)
            continue;

        const auto child = [&path, name]
        { return path + "/" + name; };
        auto isFolder = entry->d_type == DT_DIR;

        // A link (or a file system that does not say) is what it leads to.
        if (entry->d_type == DT_LNK || entry->d_type == DT_UNKNOWN)
        {
            struct stat info
            {
            };

            isFolder = ::stat (child().c_str(), &info) == 0 && S_ISDIR (info.st_mode);
        }

        if (isFolder)
            folder.subfolders.push_back (child());
        else
            folder.highest = juce::jmax (folder.highest, numberInName (name));
    }

    // A read cut short by an error is read again next time.
    folder.read = errno == 0;
    ::closedir (directory);
}
