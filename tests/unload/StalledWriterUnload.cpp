// A host that unloads the plug-in's library after its last instance while the
// instance's capture writer thread is still held in a write to a disk that
// stopped answering: once that write returns, the thread must come back to
// code that is still mapped. A program of its own (not a test of the suite's):
// the fault is a crash of the whole process, and holding the write needs this
// program's own `write`.
//
// The disk: this program defines `write` and exports it, so the built bundle's
// calls to it come here before the C library's. A write to a capture file
// ("Dravolune recording ...") in the folder this program makes the temporary
// folder (TMPDIR, where the framework puts temporary files on Linux) is held
// until released; every other write goes straight to the kernel.
//
// The run: the bundle loads through the framework's VST3 hosting, one track
// armed; the Record key is clicked in the editor's window and the tape plays,
// until the capture file's first write is held. The instance goes (the last
// writer waits its bound and leaves the held thread behind), then the host's
// framework shuts down, which closes the library. The write returns then: the
// program must live on, the thread end, and the capture file be removed.
//
//   dravolune_unload_test <path of Dravolune.so in the built bundle>
//
// Exit status 0 on success; 1 with the reason on stderr.

// The framework before Xlib, whose macros (KeyPress, ...) would break it.
#include <juce_audio_processors/juce_audio_processors.h>

#include "host/HostedEditorWindow.h"
#include "support/MessageLoop.h"
#include "support/SanitizerDefaults.h"
#include "support/WindowManagerAtoms.h"

#include <X11/Xlib.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <dlfcn.h>
#include <string>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>

namespace
{
    // The held disk. The folder is set once, before the library loads.
    char unloadHeldFolder[PATH_MAX] = {};
    std::atomic<bool> unloadHolding{true};
    std::atomic<int> unloadHeldWrites{0};
    std::atomic<long> unloadHeldThread{0}; // the kernel's id of the last thread held

    bool unloadIsCaptureFile (int fd)
    {
        char link[64];
        char target[PATH_MAX];
        std::snprintf (link, sizeof (link), "/proc/self/fd/%d", fd);
        const auto length = ::readlink (link, target, sizeof (target) - 1);

        if (length <= 0)
            return false;

        target[length] = 0;
        const auto folderLength = std::strlen (unloadHeldFolder);
        static constexpr char name[] = "/Dravolune recording";
        return folderLength > 0 && std::strncmp (target, unloadHeldFolder, folderLength) == 0 && std::strncmp (target + folderLength, name, sizeof (name) - 1) == 0;
    }
} // namespace

// Exported (see tests/CMakeLists.txt): the bundle's `write` is this one.
extern "C" __attribute__ ((visibility ("default"))) ssize_t write (int fd, const void* data, size_t size)
{
    if (unloadHolding.load() && unloadIsCaptureFile (fd))
    {
        unloadHeldThread = syscall (SYS_gettid);
        unloadHeldWrites.fetch_add (1);

        // A disk that does not answer until the program lets it.
        while (unloadHolding.load())
        {
            const timespec pause{0, 1000000};
            nanosleep (&pause, nullptr);
        }

        unloadHeldWrites.fetch_sub (1);
    }

    return (ssize_t) syscall (SYS_write, fd, data, size);
}

namespace
{
    constexpr double unloadRate = 48000.0;
    constexpr int unloadBlock = 512;
    constexpr int unloadKeyPlay = 38;

    int unloadFail (const std::string& why)
    {
        std::fprintf (stderr, "FAILED: %s\n", why.c_str());
        return 1;
    }

    void unloadNote (const std::string& what)
    {
        std::fprintf (stderr, "%s\n", what.c_str());
    }

    /** Whether the thread that the held disk took last still lives. */
    bool unloadHeldThreadLives()
    {
        const auto thread = unloadHeldThread.load();
        return thread != 0 && access (("/proc/self/task/" + std::to_string (thread)).c_str(), F_OK) == 0;
    }

    /** How many capture files lie in the held folder. */
    int unloadCaptureFiles()
    {
        int count = 0;

        if (auto* folder = opendir (unloadHeldFolder))
        {
            while (auto* entry = readdir (folder))
                if (std::strncmp (entry->d_name, "Dravolune recording", 19) == 0)
                    ++count;

            closedir (folder);
        }

        return count;
    }

    bool unloadIsMapped (const char* library)
    {
        auto* handle = dlopen (library, RTLD_NOW | RTLD_NOLOAD);

        if (handle != nullptr)
            dlclose (handle);

        return handle != nullptr;
    }

    /** Waits, without the message loop, until `done` holds; false when it never did (a bound against a hang). */
    template <typename Condition>
    bool unloadWaitFor (Condition&& done, int seconds)
    {
        for (int i = 0; i < seconds * 100; ++i)
        {
            if (done())
                return true;

            std::this_thread::sleep_for (std::chrono::milliseconds (10));
        }

        return done();
    }

    /** The host's audio thread: blocks at about the real-time pace, a tone on the first input bus, a key when asked. */
    struct UnloadAudio
    {
        explicit UnloadAudio (juce::AudioPluginInstance& p)
            : plugin (p)
            , buffer (juce::jmax (p.getTotalNumInputChannels(), p.getTotalNumOutputChannels()), unloadBlock)
        {
            midi.ensureSize (256);
            thread = std::thread ([this]
                                  { run(); });
        }

        ~UnloadAudio() { stop(); }

        void stop()
        {
            running = false;

            if (thread.joinable())
                thread.join();
        }

        void run()
        {
            juce::int64 index = 0;

            while (running.load())
            {
                buffer.clear();

                for (int ch = 0; ch < 2; ++ch)
                    if (const auto channel = plugin.getChannelIndexInProcessBlockBuffer (true, 0, ch); channel >= 0 && channel < buffer.getNumChannels())
                        for (int i = 0; i < unloadBlock; ++i)
                            buffer.setSample (channel, i, 0.3f * (float) std::sin (0.05 * (double) (index + i)));

                midi.clear();

                if (const auto note = key.exchange (-1); note >= 0)
                {
                    midi.addEvent (juce::MidiMessage::noteOn (1, note, (juce::uint8) 100), 0);
                    midi.addEvent (juce::MidiMessage::noteOff (1, note), 64);
                }

                plugin.processBlock (buffer, midi);
                index += unloadBlock;
                ++blocks;
                std::this_thread::sleep_for (std::chrono::milliseconds (5));
            }
        }

        juce::AudioPluginInstance& plugin;
        juce::AudioBuffer<float> buffer;
        juce::MidiBuffer midi;
        std::atomic<int> key{-1}, blocks{0};
        std::atomic<bool> running{true};
        std::thread thread;
    };

    using UnloadEditor = hosted_window::EditorWindow;

    juce::AudioProcessorParameter* unloadParameter (juce::AudioPluginInstance& plugin, const juce::String& name)
    {
        for (auto* p : plugin.getParameters())
            if (p->getName (64) == name)
                return p;

        return nullptr;
    }

    /** Records with an instance until its capture file's write is held, then destroys the instance. Message thread. */
    int unloadRecordUntilHeldAndDestroy (const juce::File& bundle)
    {
        juce::VST3PluginFormat format;
        juce::OwnedArray<juce::PluginDescription> types;
        format.findAllTypesForFile (types, bundle.getFullPathName());

        if (types.isEmpty())
            return unloadFail ("the bundle shows no plug-in: " + bundle.getFullPathName().toStdString());

        juce::String error;
        auto plugin = format.createInstanceFromDescription (*types[0], unloadRate, unloadBlock, error);

        if (plugin == nullptr)
            return unloadFail ("no instance: " + error.toStdString());

        auto layout = plugin->getBusesLayout();
        layout.inputBuses.getReference (0) = juce::AudioChannelSet::stereo();

        if (!plugin->setBusesLayout (layout))
            return unloadFail ("the first input bus is not stereo");

        // Track 1 records the first input bus; the tape starts at once.
        for (const auto& [name, value] : {std::pair<juce::String, float> ("Channel 1 Source", 0.0f), {"Channel 1 Input Mode", 0.0f}, {"Channel 1 Enable Recording", 1.0f}, {"Transport Lag", 0.0f}})
        {
            auto* p = unloadParameter (*plugin, name);

            if (p == nullptr)
                return unloadFail ("no parameter " + name.toStdString());

            p->setValueNotifyingHost (value);
        }

        plugin->prepareToPlay (unloadRate, unloadBlock);

        {
            UnloadAudio audio (*plugin);

            {
                UnloadEditor editor (*plugin);

                if (editor.editor == nullptr || !testing_support::pumpUntil ([&]
                                                                             { return editor.isShowing(); },
                                                                             20000))
                    return unloadFail ("the editor does not show");

                // The key as drawn once the window has settled: a click before then may land nowhere.
                juce::Array<unsigned long> before;

                if (!testing_support::pumpUntil ([&]
                                                 {
                                                     const auto earlier = editor.pixelsAroundRecordKey();
                                                     testing_support::runMessageLoop (200);
                                                     before = editor.pixelsAroundRecordKey();
                                                     return !before.isEmpty() && before == earlier; },
                                                 60000))
                    return unloadFail ("the editor's window never settles");

                editor.clickRecord();

                if (!hosted_window::pumpUntil (
                        editor.display, editor.handle(), [&]
                        { return editor.pixelsAroundRecordKey() != before; },
                        20000))
                    return unloadFail ("the Record key does not light");

                audio.key = unloadKeyPlay;

                if (!testing_support::pumpUntil ([]
                                                 { return unloadHeldWrites.load() > 0; },
                                                 60000))
                    return unloadFail ("no write to the capture file came to the held disk");

                unloadNote ("a capture writer thread is held in a write");
            }

            audio.stop();
        }

        plugin->releaseResources();

        // The last writer goes with the instance: it waits its bound for the
        // held thread and leaves it behind.
        plugin.reset();

        if (unloadHeldWrites.load() == 0 || !unloadHeldThreadLives())
            return unloadFail ("the capture writer thread did not stay held in its write");

        return 0;
    }

    int unloadRun (const char* library)
    {
        // The library as this build makes it is unloaded by a dlclose at all
        // (with nothing of it running): else there is nothing to prove.
        {
            auto* handle = dlopen (library, RTLD_NOW | RTLD_LOCAL);

            if (handle == nullptr)
                return unloadFail (std::string ("the library does not load: ") + dlerror());

            dlclose (handle);

            if (unloadIsMapped (library))
                return unloadFail ("this build's library is never unloaded (the test cannot tell a left thread from it)");
        }

        const auto bundle = juce::File (library).getParentDirectory().getParentDirectory().getParentDirectory();

        {
            testing_support::internWindowManagerAtoms();
            juce::ScopedJuceInitialiser_GUI host;

            if (const auto result = unloadRecordUntilHeldAndDestroy (bundle); result != 0)
                return result;
        }

        // The host's framework has shut down and closed the library.
        const auto mapped = unloadIsMapped (library);
        unloadNote (std::string ("after the host closed the library it is ") + (mapped ? "still mapped" : "unmapped") + (unloadHeldThreadLives() ? ", its writer thread held in the write" : ", its writer thread gone"));

        // The disk answers: the thread returns from its write into the library.
        unloadHolding = false;

        if (!unloadWaitFor ([]
                            { return !unloadHeldThreadLives(); },
                            60))
            return unloadFail ("the capture writer thread never ended once its write returned");

        if (!unloadWaitFor ([]
                            { return unloadCaptureFiles() == 0; },
                            60))
            return unloadFail ("the left capture file was never removed");

        if (!mapped)
            return unloadFail ("the library was unmapped while its writer thread was held in a write");

        unloadNote ("the writer thread came back from its write, completed and removed its file, and ended");
        return 0;
    }
} // namespace

int main (int argc, char** argv)
{
    if (argc != 2)
        return unloadFail ("usage: dravolune_unload_test <path of Dravolune.so in the built bundle>");

    // The held disk: a folder of this run's, the temporary folder from now on.
    const char* base = std::getenv ("TMPDIR");
    std::string folder = std::string (base != nullptr && base[0] != 0 ? base : "/tmp") + "/dravolune-unload-XXXXXX";

    if (mkdtemp (folder.data()) == nullptr || folder.size() >= sizeof (unloadHeldFolder))
        return unloadFail ("no temporary folder");

    std::strcpy (unloadHeldFolder, folder.c_str());
    setenv ("TMPDIR", folder.c_str(), 1);

    const auto result = unloadRun (argv[1]);

    // Released on every path, so that no thread stays in the held disk.
    unloadHolding = false;
    unloadWaitFor ([]
                   { return unloadHeldWrites.load() == 0; },
                   60);
    // A failed run keeps what the plug-in left there, to be looked at.
    if (result == 0)
        juce::File (folder).deleteRecursively();
    else
        unloadNote ("The temporary folder of this run is kept, as it failed: " + folder);

    return result;
}
