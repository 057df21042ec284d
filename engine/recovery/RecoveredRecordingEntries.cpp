#include "engine/recovery/RecoveredRecordingEntries.h"

#include "common/FolderMaking.h"
#include "common/OutsideXml.h"
#include "engine/HeldFileStream.h"
#include "engine/recording/TapeRecorderRenderer.h"
#include "engine/recovery/OpenFileScan.h"
#include "engine/recovery/RecoveredEntryFiles.h"
#include "engine/recovery/RecoverySteps.h"
#include "engine/recovery/ThisBoot.h"

#include <cerrno>
#include <charconv>
#include <cmath>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

// The entries of recordings brought back: "<id>.xml" and its mark
// "<id>.untold". Those of recordings left where they lie are in
// RecoveredRecordingEntriesWaiting.cpp; the plain system calls both are
// written and read with in RecoveredEntryFiles.

namespace
{
    constexpr const char* keptRootName = "RecoveredRecording";
    constexpr juce::int64 keptLatestMilliseconds = 253402300800000; // the year 10000
    constexpr size_t keptIdLength = RecoveredRecordingEntries::idLength;
    static_assert (keptIdLength == RecoveredEntryFiles::idLength);

    /** The entry's document, with the id of the boot it is written in (none
        when it cannot be read); empty when the recording cannot be written as one. */
    std::string keptEntryText (const RecoveredRecordings::Recording& recording, const std::string& boot = ThisBoot::id())
    {
        if (!std::isfinite (recording.seconds))
            return {};

        char seconds[64] = {};
        const auto written = std::to_chars (seconds, seconds + sizeof (seconds) - 1, recording.seconds);

        if (written.ec != std::errc())
            return {};

        std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<";
        out += keptRootName;

        const auto ok = RecoveredEntryFiles::appendAttribute (out, "version", RecoveredEntryFiles::version) && RecoveredEntryFiles::appendAttribute (out, "file", recording.file.getFullPathName().toStdString()) && RecoveredEntryFiles::appendAttribute (out, "recordedAt", std::to_string (recording.recordedAt.toMilliseconds())) && RecoveredEntryFiles::appendAttribute (out, "seconds", std::string (seconds, written.ptr)) && (recording.formerFile == juce::File() || RecoveredEntryFiles::appendAttribute (out, "formerFile", recording.formerFile.getFullPathName().toStdString())) && (boot.empty() || RecoveredEntryFiles::appendAttribute (out, "boot", boot));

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
        limits.maxBytes = RecoveredEntryFiles::maxEntryBytes;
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

        if (version == nullptr || *version != RecoveredEntryFiles::version || file == nullptr || recordedAt == nullptr || seconds == nullptr)
            return std::nullopt;

        if (!RecoveredEntryFiles::isPlainPath (*file) || (formerFile != nullptr && !RecoveredEntryFiles::isPlainPath (*formerFile)))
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
        const auto newId = RecoveredEntryFiles::newId();

        if (newId.empty() || !FolderMaking::make (folder))
            return {};

        const auto mark = folder.getChildFile (newId + ".untold");
        const auto part = folder.getChildFile ("." + newId + ".xml.part");
        const auto entry = folder.getChildFile (newId + ".xml");

        RecoverySteps::reach (RecoverySteps::Step::entryMark);

        if (!RecoveredEntryFiles::create (mark, {}))
        {
            ::unlink (mark.getFullPathName().toRawUTF8());
            return {};
        }

        RecoveredEntryFiles::syncFolder (folder);
        RecoverySteps::reach (RecoverySteps::Step::entryWrite);

        if (!RecoveredEntryFiles::create (part, text))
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

        RecoveredEntryFiles::syncFolder (folder);
        id = newId;
        return mark;
    }

    /** Every whole, valid entry in folder, with its mark when it has one. */
    std::vector<RecoveredRecordings::Kept> keptReadAll (const juce::File& folder, const std::function<bool()>& shouldStop, bool& complete)
    {
        std::vector<RecoveredRecordings::Kept> found;
        complete = true;

        for (const auto& name : RecoveredEntryFiles::namesIn (folder))
        {
            if (shouldStop && shouldStop())
            {
                complete = false;
                break;
            }

            if (name.size() != keptIdLength + 4 || name.compare (keptIdLength, 4, ".xml") != 0 || !RecoveredEntryFiles::isId (name.substr (0, keptIdLength)))
                continue;

            const auto bytes = RecoveredEntryFiles::readFile (folder.getChildFile (name));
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
} // namespace

bool RecoveredRecordingEntries::isId (const std::string& text)
{
    return RecoveredEntryFiles::isId (text);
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
    return RecoveredEntryFiles::readFile (file);
}

std::vector<std::string> RecoveredRecordingEntries::namesIn (const juce::File& folder)
{
    return RecoveredEntryFiles::namesIn (folder);
}

std::vector<RecoveredRecordings::Kept> RecoveredRecordingEntries::readAll (const juce::File& folder, const std::function<bool()>& shouldStop, bool& complete)
{
    return keptReadAll (folder, shouldStop, complete);
}

void RecoveredRecordingEntries::remove (const std::string& id)
{
    if (!RecoveredEntryFiles::isId (id))
        return;

    // The entry first: a mark alone tells nothing to anyone.
    const auto folder = RecoveredRecordings::getKeptFolder();
    ::unlink (folder.getChildFile (id + ".xml").getFullPathName().toRawUTF8());
    ::unlink (folder.getChildFile (id + ".untold").getFullPathName().toRawUTF8());
    RecoveredEntryFiles::syncFolder (folder);
}

namespace
{
    /** The boot id the entry open at descriptor says it was written in:
        nullopt when it says none (written before entries said), "" when it
        is no entry that can be read (which proves nothing). */
    std::optional<std::string> keptEntryBoot (int descriptor)
    {
        std::string bytes;
        char chunk[4096];

        for (;;)
        {
            const auto got = ::pread (descriptor, chunk, sizeof (chunk), (off_t) bytes.size());

            if (got < 0 && errno == EINTR)
                continue;

            if (got < 0 || bytes.size() + (size_t) got > RecoveredEntryFiles::maxEntryBytes)
                return std::string();

            if (got == 0)
                break;

            bytes.append (chunk, (size_t) got);
        }

        if (!keptReadEntry (bytes.data(), bytes.size()).has_value())
            return std::string();

        OutsideXml::Limits limits;
        limits.maxBytes = RecoveredEntryFiles::maxEntryBytes;
        limits.maxDepth = 1;
        limits.maxElements = 1;
        const auto root = OutsideXml::parsePlain (bytes.data(), bytes.size(), limits);
        const auto* boot = root.has_value() ? root->findAttribute ("boot") : nullptr;

        if (boot == nullptr)
            return std::nullopt;

        return ThisBoot::isId (boot->toStdString()) ? boot->toStdString() : std::string();
    }
} // namespace

bool RecoveredRecordingEntries::writtenBeforeThisBoot (const std::string& id)
{
    if (!RecoveredEntryFiles::isId (id))
        return false;

    const auto entry = RecoveredRecordings::getKeptFolder().getChildFile (id + ".xml");
    const OwnRegularFile in (entry);

    if (!in.opened() || !OpenFileScan::isOnLocalFileSystem (in.descriptor, entry))
        return false;

    // The boot it was written in, when it says: another boot's writer has
    // ended, whatever the clock did. One written before entries said keeps
    // the former rule: its last change before the boot (ThisBoot::began()).
    const auto boot = keptEntryBoot (in.descriptor);
    const auto current = ThisBoot::id();

    if (boot.has_value())
        return !boot->empty() && !current.empty() && *boot != current;

    return OpenFileScan::lastChangedBeforeBoot (in.descriptor);
}
