#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

/**
    The highest take number under the recordings folder, kept true to the
    disk without listing every folder each time it is asked.

    Other processes (other hosts, another process's startup recovery) put
    takes and hidden take files into any day's folder at any moment, so a
    count made once goes stale. Each folder's entries are read once and
    remembered with the folder's identity and times (its modification time
    and its status change time); a later call looks at every folder (one
    stat each) and reads again only those that changed since: a new entry,
    a removal or a rename changes a folder's modification time, and setting
    that time back changes its status change time. A folder whose
    modification time lay so close to the moment it was read that the file
    system's time resolution could not tell a later change from it (shares
    keep one or two seconds) is read again too, until it lies further back.
    Folders inside folders are followed (links too, each folder once);
    names count in any of them, as in the root.

    What counts: "Take N.flac", "Take N.wav" and the hidden files a take is
    written under, ".Take N.flac.part" and ".Take N.wav.part", for N; any
    other name, and a folder under such a name, counts nothing.

    Thread contract: one caller at a time (RecordingTakeFileAllocator calls
    it under its lock). It touches the file system: never on the audio
    thread.
*/
class TakeNumberCount
{
public:
    /** How long after a folder changed its modification time may still be
        the one a later change leaves (a file system's time resolution, with
        room to spare). */
    static constexpr std::int64_t timeResolutionNanoseconds = 2500000000;

    /** The highest take number in root and every folder below it now; 0
        when there is none or no root. Reads only the folders that changed
        (or may have) since the last call. */
    int highestUnder (const juce::File& root);

    /** How many folders the last highestUnder() read (the others it only looked at). */
    int getFoldersReadLastTime() const noexcept { return foldersReadLastTime; }

    /** The take number a file's name (its bytes) holds (see above), 0 when none. */
    static int numberInName (const char* fileName);

    /** The number a take's name without its extension stands for: the
        digits that end it after "Take " (with a '-' before them, negative),
        at most a billion; 0 when it is no take name. */
    static int numberOfTakeName (const juce::String& nameWithoutExtension);

private:
    /** Which folder a path names, and when it last changed. */
    struct FolderStamp
    {
        std::uint64_t device = 0, inode = 0;
        std::int64_t modified = 0, statusChanged = 0; // nanoseconds since 1970

        bool operator== (const FolderStamp& other) const noexcept
        {
            return device == other.device && inode == other.inode && modified == other.modified && statusChanged == other.statusChanged;
        }
    };

    struct Folder
    {
        FolderStamp stamp;
        std::int64_t readAt = 0; // the clock just before it was read
        bool read = false;       // false: never read, or the read failed
        int highest = 0;         // of the names in it, not below it
        std::vector<std::string> subfolders;
        std::uint64_t round = 0; // the last call that reached it
    };

    int visit (const std::string& path, std::int64_t now);
    void read (const std::string& path, Folder& folder);

    std::map<std::string, Folder> folders;
    std::set<std::pair<std::uint64_t, std::uint64_t>> reachedThisRound; // device, inode
    std::uint64_t round = 0;
    int foldersReadLastTime = 0;
};
