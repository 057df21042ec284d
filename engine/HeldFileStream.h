#pragma once

#include <juce_core/juce_core.h>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

/**
    A recording file the startup recovery holds (RecordingOwnership), read
    through its open descriptor, never through its name (which anyone may
    point elsewhere meanwhile). Its length is the file's when the stream was
    made: no live process writes a file the recovery holds.

    Thread contract: one thread at a time; the descriptor stays open (its
    holder alive) as long as the stream is used.
*/
class HeldFileStream : public juce::InputStream
{
public:
    explicit HeldFileStream (int openDescriptor)
        : descriptor (openDescriptor)
    {
        struct stat info
        {
        };

        if (::fstat (descriptor, &info) == 0)
            length = (juce::int64) info.st_size;
    }

    juce::int64 getTotalLength() override { return length; }
    bool isExhausted() override { return position >= length; }
    juce::int64 getPosition() override { return position; }

    bool setPosition (juce::int64 newPosition) override
    {
        position = juce::jlimit ((juce::int64) 0, length, newPosition);
        return true;
    }

    int read (void* destination, int maxBytes) override
    {
        if (maxBytes <= 0 || position >= length)
            return 0;

        const auto wanted = (size_t) std::min<juce::int64> (maxBytes, length - position);
        ssize_t got = 0;

        do
            got = ::pread (descriptor, destination, wanted, (off_t) position);
        while (got < 0 && errno == EINTR);

        if (got <= 0)
            return 0;

        position += got;
        return (int) got;
    }

    /** When the file open at descriptor was last written to: when its last
        audio reached the disk (now, when that cannot be asked). */
    static juce::Time modificationTime (int openDescriptor)
    {
        struct stat info
        {
        };

        if (::fstat (openDescriptor, &info) != 0)
            return juce::Time::getCurrentTime();

        return juce::Time ((juce::int64) info.st_mtim.tv_sec * 1000 + (juce::int64) info.st_mtim.tv_nsec / 1000000);
    }

private:
    const int descriptor;
    juce::int64 length = 0, position = 0;
};

/**
    A file of this user opened for reading through its name without
    following a link or waiting on a fifo: open only when what was opened is
    a regular file the user owns. Held by no one for it (no lock is taken).

    Thread contract: one thread at a time.
*/
struct OwnRegularFile
{
    int descriptor = -1;
    struct stat info
    {
    };

    explicit OwnRegularFile (const juce::File& file)
    {
        descriptor = ::open (file.getFullPathName().toRawUTF8(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);

        if (descriptor >= 0 && (::fstat (descriptor, &info) != 0 || !S_ISREG (info.st_mode) || info.st_uid != ::geteuid()))
        {
            ::close (descriptor);
            descriptor = -1;
        }
    }

    ~OwnRegularFile()
    {
        if (descriptor >= 0)
            ::close (descriptor);
    }

    bool opened() const noexcept { return descriptor >= 0; }

    /** Whether the file open at otherDescriptor is this one (the same device and inode). */
    bool isSameFileAs (int otherDescriptor) const
    {
        struct stat other
        {
        };

        return opened() && ::fstat (otherDescriptor, &other) == 0 && other.st_dev == info.st_dev && other.st_ino == info.st_ino;
    }

    OwnRegularFile (const OwnRegularFile&) = delete;
    OwnRegularFile& operator= (const OwnRegularFile&) = delete;
};

/**
    A file opened through its name and read through that descriptor: what
    the name names later (another file, or nothing once a recovery removed
    the recording from there after its take was named) changes nothing
    read. Its length is the file's when it was opened. (juce::FileInputStream
    asks the name for its length, so a file removed while it is decoded
    reads as cut short.)

    Thread contract: one thread at a time.
*/
class OpenedFileStream : public juce::InputStream
{
public:
    /** The stream of file; none when it cannot be opened. */
    static std::unique_ptr<juce::InputStream> open (const juce::File& file)
    {
        const auto descriptor = ::open (file.getFullPathName().toRawUTF8(), O_RDONLY | O_CLOEXEC);

        if (descriptor < 0)
            return nullptr;

        return std::unique_ptr<juce::InputStream> (new OpenedFileStream (descriptor));
    }

    ~OpenedFileStream() override { ::close (descriptor); }

    juce::int64 getTotalLength() override { return stream.getTotalLength(); }
    bool isExhausted() override { return stream.isExhausted(); }
    juce::int64 getPosition() override { return stream.getPosition(); }
    bool setPosition (juce::int64 newPosition) override { return stream.setPosition (newPosition); }
    int read (void* destination, int maxBytes) override { return stream.read (destination, maxBytes); }

    OpenedFileStream (const OpenedFileStream&) = delete;
    OpenedFileStream& operator= (const OpenedFileStream&) = delete;

private:
    explicit OpenedFileStream (int openDescriptor)
        : descriptor (openDescriptor)
        , stream (openDescriptor)
    {
    }

    const int descriptor;
    HeldFileStream stream;
};
