// The standalone application: the framework's standalone window and audio
// holder around the same processor and editor as the plug-in, made by an
// application of our own for what the framework's default one does not do:
//
// - It opens the device's inputs. The instrument's input buses are off until
//   a host turns them on, and the framework's holder then opens no input at
//   all. Asked for eight inputs and two outputs (the holder's channel
//   configuration, asked again at every start: StandaloneInputs), it opens
//   the device's first eight inputs, and a player of our own
//   (StandaloneAudio) turns on the processor's input buses for them in
//   pairs, "Input Bus 1" for channels 1 and 2 and so on; a fresh instrument's
//   tracks take inputs the device gives.
// - It shows the input switch in the title bar (InputSwitch.h), with its
//   tooltip. The holder mutes the input until the musician switches it on (a
//   microphone near the speakers would howl while a track is armed); the
//   switch says so, and that headphones avoid it, and the holder's settings
//   file keeps the choice.
// - It watches the audio device (DeviceWatch): none, or one lost, is told on
//   the deck with the way to fix it, and a device that comes back is opened
//   again by itself.
// - It keeps its settings (the audio device, the input switch, the
//   instrument's state, the window's place) in $XDG_CONFIG_HOME, else
//   ~/.config, as "Dravolune.settings", saved whenever it quits: from its
//   window's close, by an interrupt (Ctrl+C), when asked to end (SIGTERM, as
//   a desktop session's end does) or when its terminal goes (SIGHUP). Every
//   quit is a STOP first: the takes being recorded end and land on their
//   tracks, waited for at most as long as the close waits for a capture's
//   writer after each landing, so that the state saved names them.
// - One application per settings file (InstanceLock): a second start brings
//   the running one's window to the front and ends, so that no instance
//   writes over another's state.
//
// The interface pictures are read from the archive two folders above the
// program's real file (symbolic links followed), where the build and the
// set-up put it.

#include <juce_audio_plugin_client/juce_audio_plugin_client.h>
#include <juce_audio_utils/juce_audio_utils.h>
#include <juce_gui_extra/juce_gui_extra.h>

#include <juce_audio_plugin_client/Standalone/juce_StandaloneFilterWindow.h>

#include "DeviceWatch.h"
#include "InputSwitch.h"
#include "InstanceLock.h"
#include "StandaloneAudio.h"

#include "core/StandaloneInputs.h"
#include "core/VornakiteAudioProcessor.h"
#include "engine/recording/CaptureWriterThread.h"
#include "widgets/GUIAssets.h"

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <memory>

namespace
{
    /** Set by the signal handlers; a message-thread timer acts on them. */
    std::atomic<bool> endRequested{false}, frontRequested{false};

    void requestEnd (int) { endRequested = true; }
    void requestFront (int) { frontRequested = true; }

    void handleSignal (int number, void (*handler) (int))
    {
        struct sigaction action
        {
        };
        action.sa_handler = handler;
        sigemptyset (&action.sa_mask);
        action.sa_flags = SA_RESTART;
        ::sigaction (number, &action, nullptr);
    }

    juce::File getConfigFolder()
    {
        if (const auto* configHome = std::getenv ("XDG_CONFIG_HOME"); configHome != nullptr && juce::File::isAbsolutePath (configHome))
            return juce::File (configHome);

        return juce::File ("~/.config");
    }

    /** The program's own file, with the links that lead to it followed. */
    juce::File getProgramFile()
    {
        const auto linked = juce::File ("/proc/self/exe").getLinkedTarget();
        return linked.existsAsFile() ? linked : juce::File::getSpecialLocation (juce::File::currentExecutableFile);
    }

    juce::Array<juce::StandalonePluginHolder::PluginInOuts> stereoInAndOut()
    {
        juce::Array<juce::StandalonePluginHolder::PluginInOuts> configurations;
        configurations.add ({(short) StandaloneInputs::inputChannelsAsked, (short) StandaloneInputs::outputChannelsAsked});
        return configurations;
    }

    class DravoluneWindow : public juce::StandaloneFilterWindow
    {
    public:
        /** Eight inputs and one stereo output (the holder opens the
            device's inputs for them); MIDI inputs that appear are opened. */
        explicit DravoluneWindow (juce::PropertySet* settings)
            : StandaloneFilterWindow (JucePlugin_Name,
                                      juce::LookAndFeel::getDefaultLookAndFeel().findColour (juce::ResizableWindow::backgroundColourId),
                                      settings, false, {}, nullptr, stereoInAndOut(), true)
            , inputSwitch (pluginHolder->getMuteInputValue())
            , audio (*pluginHolder)
        {
            // A fresh instrument (no state kept) records from what the device gives.
            if (settings == nullptr || settings->getValue ("filterState").isEmpty())
                audio.giveEveryTrackAnInput();

            juce::Component::addAndMakeVisible (inputSwitch);

            if (const auto icon = GUIAssets::get ("AppIcon.png"); icon.isValid())
                setIcon (icon);

            resized();
        }

        void resized() override
        {
            StandaloneFilterWindow::resized();
            inputSwitch.setBounds (76, 6, 320, getTitleBarHeight() - 8);
        }

        /** The close is a quit like any other: a STOP first. */
        void closeButtonPressed() override
        {
            if (auto* app = juce::JUCEApplicationBase::getInstance())
                app->systemRequestedQuit();
        }

    private:
        // The framework's Options menu, with its reset done around the audio
        // path, which plays the processor the reset replaces.
        void buttonClicked (juce::Button*) override
        {
            juce::PopupMenu m;
            m.addItem (1, TRANS ("Audio/MIDI Settings..."));
            m.addSeparator();
            m.addItem (2, TRANS ("Save current state..."));
            m.addItem (3, TRANS ("Load a saved state..."));
            m.addSeparator();
            m.addItem (4, TRANS ("Reset to default state"));

            m.showMenuAsync (juce::PopupMenu::Options(), [safe = juce::Component::SafePointer<DravoluneWindow> (this)] (int result)
                             {
                                 if (safe == nullptr || result == 0)
                                     return;

                                 if (result != 4)
                                 {
                                     safe->handleMenuResult (result);
                                     return;
                                 }

                                 safe->audio.detach();
                                 safe->resetToDefaultState();
                                 safe->audio.attach();
                                 safe->audio.giveEveryTrackAnInput(); });
        }

        InputSwitch inputSwitch;
        StandaloneAudio audio;
    };

    class DravoluneApplication : public juce::JUCEApplication, private juce::Timer
    {
    public:
        const juce::String getApplicationName() override { return JucePlugin_Name; }
        const juce::String getApplicationVersion() override { return JucePlugin_VersionString; }

        // The framework's own check holds a lock in /var/tmp for every user
        // and cannot reach the running instance on Linux: InstanceLock does.
        bool moreThanOneInstanceAllowed() override { return true; }
        void anotherInstanceStarted (const juce::String&) override {}

        /** How long a quit waits for the takes after the STOP, from it and
            from each take that lands: as long as the close waits for a
            capture's writer. A disk that stalls longer leaves the rest to
            the close, which keeps them for the next start to bring back. */
        static constexpr int takeWaitMilliseconds = CaptureWriterThread::stopWaitMilliseconds;

        void initialise (const juce::String&) override
        {
            // The handlers first: a second start may ask for the front at once.
            handleSignal (SIGUSR1, requestFront);
            handleSignal (SIGTERM, requestEnd);
            handleSignal (SIGINT, requestEnd);
            handleSignal (SIGHUP, requestEnd);

            const auto configFolder = getConfigFolder();
            instanceLock = std::make_unique<InstanceLock> (configFolder.getChildFile (juce::String (JucePlugin_Name) + ".lock"));

            if (instanceLock->getOutcome() == InstanceLock::Outcome::heldElsewhere)
            {
                std::fprintf (stderr, "Dravolune already runs with these settings (%s): its window was brought to the front.\n",
                              configFolder.getChildFile (juce::String (JucePlugin_Name) + ".settings").getFullPathName().toRawUTF8());
                setApplicationReturnValue (0);
                quit();
                return;
            }

            if (instanceLock->getOutcome() == InstanceLock::Outcome::unavailable)
                std::fprintf (stderr, "Dravolune: %s takes no lock: another start with the same settings would not be noticed.\n",
                              configFolder.getFullPathName().toRawUTF8());

            archive = std::make_unique<GUIAssets::ScopedArchiveOverride> (GUIAssets::locateArchive (getProgramFile()));

            juce::PropertiesFile::Options options;
            options.applicationName = JucePlugin_Name;
            options.filenameSuffix = ".settings";
            options.folderName = configFolder.getFullPathName();
            properties.setStorageParameters (options);

            // The device's channels as this start finds them, not as an earlier one did.
            StandaloneInputs::askForEveryChannel (*properties.getUserSettings());

            auto chosenDevice = properties.getUserSettings()->getXmlValue ("audioSetup");
            window = std::make_unique<DravoluneWindow> (properties.getUserSettings());
            window->setVisible (true);
            deviceWatch = std::make_unique<DeviceWatch> (*window->pluginHolder, std::move (chosenDevice));

            startTimer (100);
        }

        void shutdown() override
        {
            stopTimer();
            deviceWatch = nullptr;

            if (window != nullptr)
                window->pluginHolder->savePluginState();

            window = nullptr;
            properties.saveIfNeeded();
            archive = nullptr;
            instanceLock = nullptr;
        }

        void systemRequestedQuit() override
        {
            if (quitting)
                return;

            // An open dialog or menu goes first; the state is saved on the way out.
            if (juce::ModalComponentManager::getInstance()->cancelAllModalComponents())
            {
                juce::Timer::callAfterDelay (100, []
                                             {
                                                 if (auto* app = juce::JUCEApplicationBase::getInstance())
                                                     app->systemRequestedQuit(); });
                return;
            }

            if (window == nullptr)
            {
                quit();
                return;
            }

            quitting = true;
            stopTape();
        }

    private:
        VornakiteAudioProcessor* getProcessor() const
        {
            return window != nullptr ? dynamic_cast<VornakiteAudioProcessor*> (window->pluginHolder->processor.get()) : nullptr;
        }

        /** STOP, as its key does, and the takes end; the quit goes on once
            they landed (timerCallback). */
        void stopTape()
        {
            if (auto* processor = getProcessor())
            {
                auto& transport = processor->getTransport();
                transport.disarmRecording();
                transport.setStopHeld (true);
                transport.setStopHeld (false);
            }

            lastProgress = juce::Time::getMillisecondCounter();
            takesInFlight = countTakesInFlight();
        }

        int countTakesInFlight() const
        {
            int count = 0;

            if (auto* processor = getProcessor())
                for (int track = 1; track <= 4; ++track)
                    count += processor->isTrackRecording (track) ? 1 : 0;

            return count;
        }

        void timerCallback() override
        {
            if (frontRequested.exchange (false) && window != nullptr)
            {
                window->setMinimised (false);
                window->toFront (true);
            }

            if (endRequested.exchange (false))
                systemRequestedQuit();

            if (!quitting)
                return;

            const auto now = juce::Time::getMillisecondCounter();
            const auto inFlight = countTakesInFlight();

            if (inFlight < takesInFlight)
                lastProgress = now;

            takesInFlight = inFlight;

            if (inFlight == 0 || now - lastProgress > (juce::uint32) takeWaitMilliseconds)
            {
                if (inFlight > 0)
                    std::fprintf (stderr, "Dravolune: %d take(s) did not land in time; they are kept for the next start.\n", inFlight);

                stopTimer();
                quit();
            }
        }

        std::unique_ptr<InstanceLock> instanceLock;
        std::unique_ptr<GUIAssets::ScopedArchiveOverride> archive;
        juce::ApplicationProperties properties;
        std::unique_ptr<DravoluneWindow> window;
        std::unique_ptr<DeviceWatch> deviceWatch;
        bool quitting = false;
        int takesInFlight = 0;
        juce::uint32 lastProgress = 0;
    };
} // namespace

juce::JUCEApplicationBase* juce_CreateApplication();
juce::JUCEApplicationBase* juce_CreateApplication() { return new DravoluneApplication(); }
