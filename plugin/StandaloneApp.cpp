// The standalone application: the framework's standalone window and audio
// holder around the same processor and editor as the plug-in, made by an
// application of our own for three things the framework's default one does not
// do:
//
// - It opens the device's inputs. The instrument's input buses are off until
//   a host turns them on, and the framework's holder then opens no input at
//   all. Asked for eight inputs and two outputs (the holder's channel
//   configuration, asked again at every start: StandaloneInputs), it opens
//   the device's first eight inputs, and a player of our own
//   (StandaloneAudio) turns on the processor's input buses for them in
//   pairs, "Input Bus 1" for channels 1 and 2 and so on; a fresh instrument's
//   tracks take inputs the device gives.
// - It shows the input switch in the title bar. The holder mutes the input
//   until the musician switches it on (a microphone near the speakers would
//   howl while a track is armed); the switch says so, and that headphones
//   avoid it, and the holder's settings file keeps the choice.
// - It keeps its settings (the audio device, the input switch, the
//   instrument's state, the window's place) in $XDG_CONFIG_HOME, else
//   ~/.config, as "Dravolune.settings", saved whenever it quits: from its
//   window's close, by an interrupt (Ctrl+C, which the framework turns into
//   a quit) or when asked to end (SIGTERM, as a desktop session's end does,
//   which this application turns into the same quit).
//
// The interface pictures are read from the archive two folders above the
// program's real file (symbolic links followed), where the build and the
// set-up put it.

#include <juce_audio_plugin_client/juce_audio_plugin_client.h>
#include <juce_audio_utils/juce_audio_utils.h>
#include <juce_gui_extra/juce_gui_extra.h>

#include <juce_audio_plugin_client/Standalone/juce_StandaloneFilterWindow.h>

#include "StandaloneAudio.h"
#include "core/StandaloneInputs.h"
#include "widgets/GUIAssets.h"

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <memory>

namespace
{
    /** Set by the SIGTERM handler; a message-thread timer quits on it. */
    std::atomic<bool> endRequested{false};

    void requestEnd (int) { endRequested = true; }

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

    /** The title bar's switch for the device's input: the holder's mute value,
        shown as what it means for recording. */
    class InputSwitch : public juce::TextButton, private juce::Value::Listener
    {
    public:
        explicit InputSwitch (juce::Value& muteInputValue)
        {
            muted.referTo (muteInputValue);
            muted.addListener (this);
            setName ("inputSwitch");
            // As the title bar's Options button does: a switch acts as it goes down.
            setTriggeredOnMouseDown (true);
            update();
        }

        ~InputSwitch() override { muted.removeListener (this); }

        static constexpr const char* offText = "Input off: click to record (use headphones)";
        static constexpr const char* onText = "Input on: use headphones, or speakers feed back";

    private:
        void clicked() override { muted.setValue (!isMuted()); }

        void valueChanged (juce::Value&) override { update(); }

        bool isMuted() const { return (bool) muted.getValue(); }

        void update()
        {
            setButtonText (isMuted() ? offText : onText);
            setToggleState (!isMuted(), juce::dontSendNotification);
            setTooltip (isMuted() ? "The audio input is muted, so a recording takes silence. Use headphones, "
                                    "then switch it on: a microphone near the speakers feeds back while a track is armed."
                                  : "The audio input is on. Click to mute it.");
        }

        juce::Value muted;
    };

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
        bool moreThanOneInstanceAllowed() override { return true; }
        void anotherInstanceStarted (const juce::String&) override {}

        void initialise (const juce::String&) override
        {
            archive = std::make_unique<GUIAssets::ScopedArchiveOverride> (GUIAssets::locateArchive (getProgramFile()));

            juce::PropertiesFile::Options options;
            options.applicationName = JucePlugin_Name;
            options.filenameSuffix = ".settings";
            options.folderName = getConfigFolder().getFullPathName();
            properties.setStorageParameters (options);

            // The device's channels as this start finds them, not as an earlier one did.
            StandaloneInputs::askForEveryChannel (*properties.getUserSettings());

            window = std::make_unique<DravoluneWindow> (properties.getUserSettings());
            window->setVisible (true);

            std::signal (SIGTERM, requestEnd);
            startTimer (200);
        }

        void shutdown() override
        {
            stopTimer();

            if (window != nullptr)
                window->pluginHolder->savePluginState();

            window = nullptr;
            properties.saveIfNeeded();
            archive = nullptr;
        }

        void systemRequestedQuit() override
        {
            // An open dialog or menu goes first; the state is saved on the way out.
            if (juce::ModalComponentManager::getInstance()->cancelAllModalComponents())
                juce::Timer::callAfterDelay (100, []
                                             {
                                                 if (auto* app = juce::JUCEApplicationBase::getInstance())
                                                     app->systemRequestedQuit(); });
            else
                quit();
        }

    private:
        void timerCallback() override
        {
            if (endRequested.exchange (false))
                systemRequestedQuit();
        }

        std::unique_ptr<GUIAssets::ScopedArchiveOverride> archive;
        juce::ApplicationProperties properties;
        std::unique_ptr<DravoluneWindow> window;
    };
} // namespace

juce::JUCEApplicationBase* juce_CreateApplication();
juce::JUCEApplicationBase* juce_CreateApplication() { return new DravoluneApplication(); }
