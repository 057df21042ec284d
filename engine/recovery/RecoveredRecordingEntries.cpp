#include "engine/recovery/RecoveredRecordingEntries.h"

#include "common/FolderMaking.h"
#include "common/OutsideXml.h"
#include "engine/HeldFileStream.h"
#include "engine/recording/TapeRecorderRenderer.h"
#include "engine/recovery/OpenFileScan.h"
#include "engine/recovery/RecoverySteps.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <dirent.h>
#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

// Written and read with plain system calls and plain values: the workers
// that touch the entries may still run as the process's static objects go,
// and the framework's streams (their leak counters) and elements (their
// name pool) are among those.

namespace
{
    constexpr const char* keptRootName = "RecoveredRecording";
    constexpr const char* keptVersion = "1";
    constexpr size_t keptMaxEntryBytes = 32 * 1024;
    constexpr int keptMaxPathLength = 4096;
    constexpr juce::int64 keptLatestMilliseconds = 253402300800000; // the year 10000
    constexpr size_t keptIdLength = RecoveredRecordingEntries::idLength;

    /** 32 hexadecimal digits from the system's random source: no two
        processes, however close in time, make the same. */
    std::string keptNewId()
    {
        unsigned char bytes[keptIdLength / 2] = {};
        size_t got = 0;

        while (got < sizeof (bytes))
        {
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
            id += digits[b >> 4];
            id += digits[b & 15];
        }

        return id;
    }

    bool keptIsId (const std::string& text)
    {
        return text.size() == keptIdLength && std::all_of (text.begin(), text.end(), [] (char c)
                                                           { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
    }

    /** An absolute path as a juce::File names it, with no control character. */
    bool keptIsPlainPath (const juce::String& path)
    {
        if (path.isEmpty() || path.length() > keptMaxPathLength || !juce::File::isAbsolutePath (path))
            return false;

        for (auto p = path.getCharPointer(); !p.isEmpty(); ++p)
            if (*p < 0x20 || *p == 0x7f)
                return false;

        return juce::File (path).getFullPathName() == path;
    }

    /** Appends name="value", the value escaped; false for a character XML cannot carry. */
    bool keptAppendAttribute (std::string& out, const char* name, const std::string& value)
    {
        out += ' ';
        out += name;
        out += "=\"";

        for (const auto c : value)
        {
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

    /** The entry's document; empty when the recording cannot be written as one. */
    std::string keptEntryText (const RecoveredRecordings::Recording& recording)
    {
        if (!std::isfinite (recording.seconds))
            return {};

        char seconds[64] = {};
        const auto written = std::to_chars (seconds, seconds + sizeof (seconds) - 1, recording.seconds);

        if (written.ec != std::errc())
            return {};

        std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<";
        out += keptRootName;

        const auto ok = keptAppendAttribute (out, "version", keptVersion) && keptAppendAttribute (out, "file", recording.file.getFullPathName().toStdString()) && keptAppendAttribute (out, "recordedAt", std::to_string (recording.recordedAt.toMilliseconds())) && keptAppendAttribute (out, "seconds", std::string (seconds, written.ptr)) && (recording.formerFile == juce::File() || keptAppendAttribute (out, "formerFile", recording.formerFile.getFullPathName().toStdString()));

        if (!ok)
            return {};

        out += "/>\n";
        return out;
    }

    /** An entry's document read back, with strict checks: it comes from
        the disk, where anyone of this user may have written anything. */
    std::optional<RecoveredRecordings::Recording> keptReadEntry (const void* data, size_t size)
    {
        OutsideXml::Limits limits;
        limits.maxBytes = keptMaxEntryBytes;
        limits.maxDepth = 1;
        limits.maxElements = 1;

        const auto root = OutsideXml::parsePlain (data, size, limits);

        if (!root.has_value() || root->name != keptRootName || !root->children.empty())
            return std::nullopt;

        const auto* version = root->findAttribute ("version");
        const auto* file = root->findAttribute ("file");
        const auto* recordedAt = root->findAttribute ("recordedAt");
        const auto* seconds = root->findAttribute ("seconds");
        const auto* formerFile = root->findAttribute ("formerFile");

        if (version == nullptr || *version != keptVersion || file == nullptr || recordedAt == nullptr || seconds == nullptr)
            return std::nullopt;

        if (!keptIsPlainPath (*file) || (formerFile != nullptr && !keptIsPlainPath (*formerFile)))
            return std::nullopt;

        const auto millisecondsText = recordedAt->toStdString();
        juce::int64 milliseconds = 0;
        const auto* mEnd = millisecondsText.data() + millisecondsText.size();
        const auto m = std::from_chars (millisecondsText.data(), mEnd, milliseconds);

        if (millisecondsText.empty() || millisecondsText.front() == '-' || m.ec != std::errc() || m.ptr != mEnd || milliseconds <= 0 || milliseconds >= keptLatestMilliseconds)
            return std::nullopt;

        const auto secondsText = seconds->toStdString();
        double length = 0.0;
        const auto* sEnd = secondsText.data() + secondsText.size();
        const auto s = std::from_chars (secondsText.data(), sEnd, length);

        if (secondsText.empty() || s.ec != std::errc() || s.ptr != sEnd || !std::isfinite (length) || length < 0.0 || length > TapeRecorderRenderer::maximumTakeSeconds)
            return std::nullopt;

        return RecoveredRecordings::Recording{juce::File (*file), juce::Time (milliseconds), length,
                                              formerFile != nullptr ? juce::File (*formerFile) : juce::File()};
    }

    bool keptSame (const RecoveredRecordings::Recording& a, const RecoveredRecordings::Recording& b)
    {
        return a.file == b.file && a.recordedAt == b.recordedAt && a.seconds == b.seconds && a.formerFile == b.formerFile;
    }

    bool keptWriteAll (int descriptor, const std::string& text)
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

    /** Makes a new file of this user, its bytes on the disk; false when the
        name is taken or it cannot be written whole. */
    bool keptCreate (const juce::File& file, const std::string& text)
    {
        const auto descriptor = ::open (file.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);

        if (descriptor < 0)
            return false;

        const auto wrote = keptWriteAll (descriptor, text) && ::fsync (descriptor) == 0;
        return (::close (descriptor) == 0) && wrote;
    }

    /** Puts a folder's names on the disk (a new name, a rename). A file
        system that cannot sync a folder is no failure: the names are there
        for every process all the same. */
    void keptSyncFolder (const juce::File& folder)
    {
        const auto descriptor = ::open (folder.getFullPathName().toRawUTF8(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);

        if (descriptor < 0)
            return;

        ::fsync (descriptor);
        ::close (descriptor);
    }

    /** Keeps a recording: its untold mark, then its entry whole under
        "<id>.xml", each on the disk before the next. The mark comes first:
        an entry is never there without its mark unless it was told. The
        mark, or none when the recording is to be told from memory (nothing
        is left of it then); id is set once the entry is there. */
    juce::File keptWrite (const RecoveredRecordings::Recording& recording, std::string& id)
    {
        const auto text = keptEntryText (recording);

        // Never written what a later process would refuse to read.
        const auto readBack = text.empty() ? std::nullopt : keptReadEntry (text.data(), text.size());

        if (!readBack.has_value() || !keptSame (*readBack, recording))
            return {};

        // Another process making the folder at the same moment is no failure.
        const auto folder = RecoveredRecordings::getKeptFolder();
        const auto newId = keptNewId();

        if (newId.empty() || !FolderMaking::make (folder))
            return {};

        const auto mark = folder.getChildFile (newId + ".untold");
        const auto part = folder.getChildFile ("." + newId + ".xml.part");
        const auto entry = folder.getChildFile (newId + ".xml");

        RecoverySteps::reach (RecoverySteps::Step::entryMark);

        if (!keptCreate (mark, {}))
        {
            ::unlink (mark.getFullPathName().toRawUTF8());
            return {};
        }

        keptSyncFolder (folder);
        RecoverySteps::reach (RecoverySteps::Step::entryWrite);

        if (!keptCreate (part, text))
        {
            ::unlink (part.getFullPathName().toRawUTF8());
            ::unlink (mark.getFullPathName().toRawUTF8());
            return {};
        }

        RecoverySteps::reach (RecoverySteps::Step::entryName);

        if (::rename (part.getFullPathName().toRawUTF8(), entry.getFullPathName().toRawUTF8()) != 0)
        {
            ::unlink (part.getFullPathName().toRawUTF8());
            ::unlink (mark.getFullPathName().toRawUTF8());
            return {};
        }

        keptSyncFolder (folder);
        id = newId;
        return mark;
    }

    /** An entry's bytes: a regular file of this user, opened without
        following a link or waiting on a pipe, no larger than an entry is. */
    std::optional<std::string> keptReadFile (const juce::File& file)
    {
        const OwnRegularFile in (file);

        if (!in.opened() || in.info.st_size <= 0 || (size_t) in.info.st_size > keptMaxEntryBytes)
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

        if (done != read.size())
            return std::nullopt;

        return read;
    }

    /** The names in a folder, read with the system's own calls. */
    std::vector<std::string> keptNamesIn (const juce::File& folder)
    {
        std::vector<std::string> names;
        auto* directory = ::opendir (folder.getFullPathName().toRawUTF8());

        if (directory == nullptr)
            return names;

        while (const auto* entry = ::readdir (directory))
            names.emplace_back (entry->d_name);

        ::closedir (directory);
        return names;
    }

    /** Every whole, valid entry in folder, with its mark when it has one. */
    std::vector<RecoveredRecordings::Kept> keptReadAll (const juce::File& folder, const std::function<bool()>& shouldStop, bool& complete)
    {
        std::vector<RecoveredRecordings::Kept> found;
        complete = true;

        for (const auto& name : keptNamesIn (folder))
        {
            if (shouldStop && shouldStop())
            {
                complete = false;
                break;
            }

            if (name.size() != keptIdLength + 4 || name.compare (keptIdLength, 4, ".xml") != 0 || !keptIsId (name.substr (0, keptIdLength)))
                continue;

            const auto bytes = keptReadFile (folder.getChildFile (name));
            const auto recording = bytes.has_value() ? keptReadEntry (bytes->data(), bytes->size()) : std::nullopt;

            if (!recording.has_value())
                continue;

            const auto id = name.substr (0, keptIdLength);
            const auto mark = folder.getChildFile (id + ".untold");
            struct stat info
            {
            };

            found.push_back ({id, *recording, ::lstat (mark.getFullPathName().toRawUTF8(), &info) == 0 ? mark : juce::File()});
        }

        return found;
    }
    constexpr const char* waitingRootName = "WaitingRecording";

    /** A recording left where it lies, as its entry says it (the token names its keeper's hidden mark); empty when it cannot be written as one. */
    std::string waitingEntryText (const RecoveredRecordings::Waiting& waiting, const std::string& token)
    {
        std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<";
        out += waitingRootName;

        const auto where = waiting.where == RecoveredRecordings::Waiting::Where::share ? "share" : "localDisk";
        const auto ok = keptAppendAttribute (out, "version", keptVersion) && keptAppendAttribute (out, "file", waiting.file.getFullPathName().toStdString()) && keptAppendAttribute (out, "recordedAt", std::to_string (waiting.recordedAt.toMilliseconds())) && keptAppendAttribute (out, "where", where) && keptAppendAttribute (out, "token", token);

        if (!ok)
            return {};

        out += "/>\n";
        return out;
    }

    /** What a waiting entry read back says: where its recording lies, and
        the token that names its keeper's hidden mark. */
    struct WaitingRead
    {
        juce::File file;
        std::string token;
    };

    /** A waiting entry read back, with strict checks (it comes from the disk). */
    std::optional<WaitingRead> waitingRead (const std::string& bytes)
    {
        OutsideXml::Limits limits;
        limits.maxBytes = keptMaxEntryBytes;
        limits.maxDepth = 1;
        limits.maxElements = 1;

        const auto root = OutsideXml::parsePlain (bytes.data(), bytes.size(), limits);

        if (!root.has_value() || root->name != waitingRootName || !root->children.empty())
            return std::nullopt;

        const auto* version = root->findAttribute ("version");
        const auto* file = root->findAttribute ("file");
        const auto* token = root->findAttribute ("token");

        if (version == nullptr || *version != keptVersion || file == nullptr || !keptIsPlainPath (*file) || token == nullptr || !keptIsId (token->toStdString()))
            return std::nullopt;

        return WaitingRead{juce::File (*file), token->toStdString()};
    }

    bool waitingExists (const juce::File& file)
    {
        struct stat info
        {
        };

        return ::lstat (file.getFullPathName().toRawUTF8(), &info) == 0;
    }

    /** The mark of an entry already kept: there, or named now from where its keeper left it; none when told. */
    juce::File waitingKnownMark (const juce::File& folder, const std::string& key, const std::string& token)
    {
        const auto mark = folder.getChildFile (key + ".untold");

        if (waitingExists (mark))
            return mark;

        // Its keeper ended before it named its mark (or names it now): the
        // hidden mark is named once, by whoever comes first.
        const auto hiddenMark = folder.getChildFile ("." + key + "." + token + ".untold");

        if (::rename (hiddenMark.getFullPathName().toRawUTF8(), mark.getFullPathName().toRawUTF8()) == 0)
        {
            keptSyncFolder (folder);
            return mark;
        }

        return waitingExists (mark) ? mark : juce::File();
    }

    std::optional<juce::File> waitingKeep (const std::string& key, const RecoveredRecordings::Waiting& waiting)
    {
        const auto folder = RecoveredRecordings::getKeptFolder();
        const auto entry = folder.getChildFile (key + ".waiting");

        // Two rounds: a keeper at the same moment may name its entry first.
        for (int round = 0; round < 2; ++round)
        {
            if (waitingExists (entry))
            {
                const auto bytes = keptReadFile (entry);
                const auto read = bytes.has_value() ? waitingRead (*bytes) : std::nullopt;

                if (!read.has_value())
                    return std::nullopt;

                return waitingKnownMark (folder, key, read->token);
            }

            const auto token = keptNewId();
            const auto text = token.empty() ? std::string() : waitingEntryText (waiting, token);

            if (text.empty() || !FolderMaking::make (folder))
                return std::nullopt;

            const auto hiddenMark = folder.getChildFile ("." + key + "." + token + ".untold");
            const auto part = folder.getChildFile ("." + key + "." + token + ".waiting.part");

            if (!keptCreate (hiddenMark, {}))
            {
                ::unlink (hiddenMark.getFullPathName().toRawUTF8());
                return std::nullopt;
            }

            if (!keptCreate (part, text))
            {
                ::unlink (part.getFullPathName().toRawUTF8());
                ::unlink (hiddenMark.getFullPathName().toRawUTF8());
                return std::nullopt;
            }

            const auto linked = ::link (part.getFullPathName().toRawUTF8(), entry.getFullPathName().toRawUTF8()) == 0;
            const auto linkError = errno;
            ::unlink (part.getFullPathName().toRawUTF8());

            if (!linked)
            {
                // Its mark never named: nobody else knows it.
                ::unlink (hiddenMark.getFullPathName().toRawUTF8());

                if (linkError == EEXIST)
                    continue;

                return std::nullopt;
            }

            keptSyncFolder (folder);
            return waitingKnownMark (folder, key, token);
        }

        return std::nullopt;
    }

    /** Whether a recording's place is provably empty: its folder is there
        and nothing bears its name in it. A folder that is not there (a share
        not mounted now) proves nothing. */
    bool waitingPlaceEmpty (const juce::File& file)
    {
        struct stat info
        {
        };

        if (::lstat (file.getParentDirectory().getFullPathName().toRawUTF8(), &info) != 0 || !S_ISDIR (info.st_mode))
            return false;

        return ::lstat (file.getFullPathName().toRawUTF8(), &info) != 0 && errno == ENOENT;
    }

    /** Removes the waiting entry under key, with its marks, when the place
        it names is empty now; true once it is gone. */
    bool waitingForgetGone (const juce::File& folder, const std::string& key)
    {
        const auto entry = folder.getChildFile (key + ".waiting");
        const auto bytes = keptReadFile (entry);
        const auto read = bytes.has_value() ? waitingRead (*bytes) : std::nullopt;

        if (!read.has_value() || !waitingPlaceEmpty (read->file))
            return false;

        // Taken aside first, under a name of this remover's own: of two
        // removers one takes it, and a keeper that comes now finds no entry
        // and keeps its recording anew.
        const auto asideId = keptNewId();

        if (asideId.empty())
            return false;

        const auto aside = folder.getChildFile ("." + key + "." + asideId + ".waiting.gone");

        if (::rename (entry.getFullPathName().toRawUTF8(), aside.getFullPathName().toRawUTF8()) != 0)
            return false;

        // What went aside is the entry read (another remover may have taken
        // that one and a keeper kept anew meanwhile): anything else goes back,
        // replacing nothing.
        const auto asideBytes = keptReadFile (aside);
        const auto asideRead = asideBytes.has_value() ? waitingRead (*asideBytes) : std::nullopt;

        if (!asideRead.has_value() || asideRead->token != read->token || asideRead->file != read->file)
        {
            ::link (aside.getFullPathName().toRawUTF8(), entry.getFullPathName().toRawUTF8());
            ::unlink (aside.getFullPathName().toRawUTF8());
            keptSyncFolder (folder);
            return false;
        }

        // Its mark, and the hidden mark a keeper that ended may have left.
        ::unlink (folder.getChildFile (key + ".untold").getFullPathName().toRawUTF8());
        ::unlink (folder.getChildFile ("." + key + "." + read->token + ".untold").getFullPathName().toRawUTF8());
        ::unlink (aside.getFullPathName().toRawUTF8());
        keptSyncFolder (folder);
        return true;
    }

    /** 64 bits of FNV-1a over bytes, from basis. */
    juce::uint64 waitingHash (const std::string& bytes, juce::uint64 basis)
    {
        auto hash = basis;

        for (const auto c : bytes)
        {
            hash ^= (juce::uint64) (unsigned char) c;
            hash *= 0x100000001b3ULL;
        }

        return hash;
    }
} // namespace

bool RecoveredRecordingEntries::isId (const std::string& text)
{
    return keptIsId (text);
}

std::optional<RecoveredRecordings::Recording> RecoveredRecordingEntries::read (const void* data, size_t size)
{
    return keptReadEntry (data, size);
}

juce::File RecoveredRecordingEntries::write (const RecoveredRecordings::Recording& recording, std::string& id)
{
    return keptWrite (recording, id);
}

std::optional<std::string> RecoveredRecordingEntries::readFile (const juce::File& file)
{
    return keptReadFile (file);
}

std::vector<std::string> RecoveredRecordingEntries::namesIn (const juce::File& folder)
{
    return keptNamesIn (folder);
}

std::vector<RecoveredRecordings::Kept> RecoveredRecordingEntries::readAll (const juce::File& folder, const std::function<bool()>& shouldStop, bool& complete)
{
    return keptReadAll (folder, shouldStop, complete);
}

void RecoveredRecordingEntries::remove (const std::string& id)
{
    if (!keptIsId (id))
        return;

    // The entry first: a mark alone tells nothing to anyone.
    const auto folder = RecoveredRecordings::getKeptFolder();
    ::unlink (folder.getChildFile (id + ".xml").getFullPathName().toRawUTF8());
    ::unlink (folder.getChildFile (id + ".untold").getFullPathName().toRawUTF8());
    keptSyncFolder (folder);
}

std::string RecoveredRecordingEntries::waitingKey (const juce::File& file)
{
    const auto identity = file.getFullPathName().toStdString();
    static constexpr char digits[] = "0123456789abcdef";
    std::string key;

    for (const auto basis : {0xcbf29ce484222325ULL, 0x84222325cbf29ce4ULL})
    {
        const auto hash = waitingHash (identity, basis);

        for (int shift = 60; shift >= 0; shift -= 4)
            key += digits[(hash >> shift) & 15];
    }

    return key;
}

std::optional<juce::File> RecoveredRecordingEntries::keepWaiting (const std::string& key, const RecoveredRecordings::Waiting& waiting)
{
    return keptIsId (key) ? waitingKeep (key, waiting) : std::nullopt;
}

std::vector<std::string> RecoveredRecordingEntries::forgetGoneWaiting()
{
    const auto folder = RecoveredRecordings::getKeptFolder();
    constexpr auto suffix = ".waiting";
    constexpr size_t suffixLength = 8;
    std::vector<std::string> gone;

    for (const auto& name : keptNamesIn (folder))
    {
        if (name.size() != keptIdLength + suffixLength || name.compare (keptIdLength, suffixLength, suffix) != 0 || !keptIsId (name.substr (0, keptIdLength)))
            continue;

        if (const auto key = name.substr (0, keptIdLength); waitingForgetGone (folder, key))
            gone.push_back (key);
    }

    return gone;
}

bool RecoveredRecordingEntries::writtenBeforeThisBoot (const std::string& id)
{
    if (!keptIsId (id))
        return false;

    const auto entry = RecoveredRecordings::getKeptFolder().getChildFile (id + ".xml");
    const OwnRegularFile in (entry);
    return in.opened() && OpenFileScan::isOnLocalFileSystem (in.descriptor, entry) && OpenFileScan::lastChangedBeforeBoot (in.descriptor);
}
