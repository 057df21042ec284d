#include "engine/recovery/RecoveredRecordingEntries.h"

#include "common/FolderMaking.h"
#include "common/OutsideXml.h"
#include "engine/recovery/RecoveredEntryFiles.h"

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

// The entries of recordings left where they lie: "<key>.waiting" and its
// mark "<key>.untold", kept, read back and removed by every process at
// once (see RecoveredRecordingEntries.h).

namespace
{
    constexpr const char* waitingRootName = "WaitingRecording";

    /** A recording left where it lies, as its entry says it (the token names its keeper's hidden mark); empty when it cannot be written as one. */
    std::string waitingEntryText (const RecoveredRecordings::Waiting& waiting, const std::string& token)
    {
        std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<";
        out += waitingRootName;

        using Where = RecoveredRecordings::Waiting::Where;
        const auto where = waiting.where == Where::share ? "share" : waiting.where == Where::localDisk ? "localDisk"
                                                                                                       : "recordingsFolder";
        const auto ok = RecoveredEntryFiles::appendAttribute (out, "version", RecoveredEntryFiles::version) && RecoveredEntryFiles::appendAttribute (out, "file", waiting.file.getFullPathName().toStdString()) && RecoveredEntryFiles::appendAttribute (out, "recordedAt", std::to_string (waiting.recordedAt.toMilliseconds())) && RecoveredEntryFiles::appendAttribute (out, "where", where) && RecoveredEntryFiles::appendAttribute (out, "token", token);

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
        limits.maxBytes = RecoveredEntryFiles::maxEntryBytes;
        limits.maxDepth = 1;
        limits.maxElements = 1;

        const auto root = OutsideXml::parsePlain (bytes.data(), bytes.size(), limits);

        if (!root.has_value() || root->name != waitingRootName || !root->children.empty())
            return std::nullopt;

        const auto* version = root->findAttribute ("version");
        const auto* file = root->findAttribute ("file");
        const auto* token = root->findAttribute ("token");

        if (version == nullptr || *version != RecoveredEntryFiles::version || file == nullptr || !RecoveredEntryFiles::isPlainPath (*file) || token == nullptr || !RecoveredEntryFiles::isId (token->toStdString()))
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
            RecoveredEntryFiles::syncFolder (folder);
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
                const auto bytes = RecoveredEntryFiles::readFile (entry);
                const auto read = bytes.has_value() ? waitingRead (*bytes) : std::nullopt;

                if (!read.has_value())
                    return std::nullopt;

                return waitingKnownMark (folder, key, read->token);
            }

            const auto token = RecoveredEntryFiles::newId();
            const auto text = token.empty() ? std::string() : waitingEntryText (waiting, token);

            if (text.empty() || !FolderMaking::make (folder))
                return std::nullopt;

            const auto hiddenMark = folder.getChildFile ("." + key + "." + token + ".untold");
            const auto part = folder.getChildFile ("." + key + "." + token + ".waiting.part");

            if (!RecoveredEntryFiles::create (hiddenMark, {}))
            {
                ::unlink (hiddenMark.getFullPathName().toRawUTF8());
                return std::nullopt;
            }

            if (!RecoveredEntryFiles::create (part, text))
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

            RecoveredEntryFiles::syncFolder (folder);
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
        const auto bytes = RecoveredEntryFiles::readFile (entry);
        const auto read = bytes.has_value() ? waitingRead (*bytes) : std::nullopt;

        if (!read.has_value() || !waitingPlaceEmpty (read->file))
            return false;

        // Taken aside first, under a name of this remover's own: of two
        // removers one takes it, and a keeper that comes now finds no entry
        // and keeps its recording anew.
        const auto asideId = RecoveredEntryFiles::newId();

        if (asideId.empty())
            return false;

        const auto aside = folder.getChildFile ("." + key + "." + asideId + ".waiting.gone");

        if (::rename (entry.getFullPathName().toRawUTF8(), aside.getFullPathName().toRawUTF8()) != 0)
            return false;

        // What went aside is the entry read (another remover may have taken
        // that one and a keeper kept anew meanwhile): anything else goes back,
        // replacing nothing.
        const auto asideBytes = RecoveredEntryFiles::readFile (aside);
        const auto asideRead = asideBytes.has_value() ? waitingRead (*asideBytes) : std::nullopt;

        if (!asideRead.has_value() || asideRead->token != read->token || asideRead->file != read->file)
        {
            ::link (aside.getFullPathName().toRawUTF8(), entry.getFullPathName().toRawUTF8());
            ::unlink (aside.getFullPathName().toRawUTF8());
            RecoveredEntryFiles::syncFolder (folder);
            return false;
        }

        // Its mark, and the hidden mark a keeper that ended may have left.
        ::unlink (folder.getChildFile (key + ".untold").getFullPathName().toRawUTF8());
        ::unlink (folder.getChildFile ("." + key + "." + read->token + ".untold").getFullPathName().toRawUTF8());
        ::unlink (aside.getFullPathName().toRawUTF8());
        RecoveredEntryFiles::syncFolder (folder);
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

std::string RecoveredRecordingEntries::waitingKey (const juce::File& file, const juce::String& told)
{
    const auto identity = file.getFullPathName().toStdString() + (told.isEmpty() ? std::string() : "\n" + told.toStdString());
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
    return RecoveredEntryFiles::isId (key) ? waitingKeep (key, waiting) : std::nullopt;
}

std::vector<std::string> RecoveredRecordingEntries::forgetGoneWaiting()
{
    const auto folder = RecoveredRecordings::getKeptFolder();
    constexpr auto suffix = ".waiting";
    constexpr size_t suffixLength = 8;
    std::vector<std::string> gone;

    for (const auto& name : RecoveredEntryFiles::namesIn (folder))
    {
        if (name.size() != RecoveredRecordingEntries::idLength + suffixLength || name.compare (RecoveredRecordingEntries::idLength, suffixLength, suffix) != 0 || !RecoveredEntryFiles::isId (name.substr (0, RecoveredRecordingEntries::idLength)))
            continue;

        if (const auto key = name.substr (0, RecoveredRecordingEntries::idLength); waitingForgetGone (folder, key))
            gone.push_back (key);
    }

    return gone;
}
