// The plug-in's editor open in a host window. A click on a switch is a step
// that one press of UNDO (or one Ctrl+Z) undoes, leaving what the host set;
// after a restored session neither changes anything the session set. A new cassette over
// a mix (values the parameters keep only rounded among them): one UNDO brings
// the whole mix back, REDO clears it again, UNDO brings it back once more. The editor
// is the bundle's own, inside the host's window, so it is reached the way a
// musician reaches it: X events at its buttons and menu; its pixels tell when
// an edit has lit UNDO or a menu has opened.

#include "HostedPlugin.h"
#include "HostedWindowClicks.h"
#include "engine/SampleLocation.h"
#include "support/AudioFixtures.h"
#include "support/MessageLoop.h"

#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>

namespace
{
    // The editor's layout at scale 1: its width, the middle of the UNDO, REDO
    // and menu buttons, and a point on the menu's first item ("New Cassette"),
    // which opens just below the menu button.
    constexpr int undoHostingContentWidth = 950;
    const juce::Point<int> undoHostingButtonCentre{100, 14};
    const juce::Point<int> undoHostingRedoCentre{154, 14};
    const juce::Point<int> undoHostingMenuCentre{21, 15};
    const juce::Point<int> undoHostingNewCassette{50, 34};
    // A point on the delay's on-off switch, below the menu bar.
    const juce::Point<int> undoHostingDelayOn{19, 600};

    struct UndoHostingDisplay
    {
        UndoHostingDisplay()
            : display (XOpenDisplay (nullptr))
        {
        }
        ~UndoHostingDisplay()
        {
            if (display != nullptr)
                XCloseDisplay (display);
        }

        /** The window that keys reach at a point of `top`. */
        std::pair<::Window, juce::Point<int>> keyWindowAt (::Window top, juce::Point<int> point) const
        {
            return hosted_window::windowAt (display, top, point, KeyPressMask);
        }

        void click (::Window top, juce::Point<int> point) const { hosted_window::click (display, top, point); }

        /** Waits as hosted_window::pumpUntil does, for what an event sent to `top` does. */
        template <typename Condition>
        bool pumpUntil (::Window top, Condition&& done, int timeoutMilliseconds) const
        {
            return hosted_window::pumpUntil (display, top, std::forward<Condition> (done), timeoutMilliseconds);
        }

        void runMessageLoop (::Window top, int milliseconds) const { hosted_window::runMessageLoop (display, top, milliseconds); }

        /** The pointer itself moves to the point first: an open menu follows
            where the pointer really is, not only the events it is sent. */
        void clickWithPointer (::Window top, juce::Point<int> point) const
        {
            XWarpPointer (display, 0, top, 0, 0, 0, 0, point.x, point.y);
            XFlush (display);
            click (top, point);
        }

        /** The window takes the keyboard focus, as a window manager gives it to
            the window a musician works in (an open menu closes without it). */
        void focus (::Window top, juce::Point<int> point) const
        {
            XSetInputFocus (display, keyWindowAt (top, point).first, RevertToParent, CurrentTime);
            XFlush (display);
        }

        /** Control held down around a key, as a keyboard sends them to the
            window a musician types in. The plug-in takes keys at the component
            that holds its keyboard focus, which it holds only while its window
            has the X server's: a key at a window without it reaches only the
            plug-in's outermost component, which does nothing with it. The
            focus a click gave the window may long have gone to another
            window on the display the tests share, so the window takes it
            again first, in the same flush as the keys: the plug-in reads the
            focus before them. */
        void controlKey (::Window top, juce::Point<int> point, KeySym key) const
        {
            const auto [window, local] = keyWindowAt (top, point);
            XSetInputFocus (display, window, RevertToParent, CurrentTime);
            const std::pair<int, KeySym> strokes[] = {{KeyPress, XK_Control_L}, {KeyPress, key}, {KeyRelease, key}, {KeyRelease, XK_Control_L}};

            for (const auto& [type, sym] : strokes)
            {
                XEvent event{};
                event.type = type;
                auto& k = event.xkey;
                k.display = display;
                k.window = window;
                k.root = DefaultRootWindow (display);
                k.time = CurrentTime;
                k.x = local.x;
                k.y = local.y;
                k.same_screen = True;
                k.state = sym == XK_Control_L ? (type == KeyPress ? 0u : (unsigned) ControlMask) : (unsigned) ControlMask;
                k.keycode = XKeysymToKeycode (display, sym);
                XSendEvent (display, window, True, type == KeyPress ? KeyPressMask : KeyReleaseMask, &event);
            }

            XFlush (display);
        }

        /** The pixels of a square around a point of `top`, as drawn now. */
        juce::Array<unsigned long> pixelsAround (::Window top, juce::Point<int> point, int radius) const
        {
            juce::Array<unsigned long> pixels;
            auto* image = XGetImage (display, top, point.x - radius, point.y - radius, (unsigned) (2 * radius), (unsigned) (2 * radius), AllPlanes, ZPixmap);

            if (image == nullptr)
                return pixels;

            for (int y = 0; y < 2 * radius; ++y)
                for (int x = 0; x < 2 * radius; ++x)
                    pixels.add (XGetPixel (image, x, y));

            XDestroyImage (image);
            return pixels;
        }

        Display* display;
    };

    /** The pointer goes back where it was, and the keyboard focus back to
        following the pointer (a bare X server's way): other tests may share
        the display. */
    struct UndoHostingPointerAndFocus
    {
        explicit UndoHostingPointerAndFocus (Display* d)
            : display (d)
        {
            ::Window root = 0, child = 0;
            int x = 0, y = 0;
            unsigned int mask = 0;
            XQueryPointer (display, DefaultRootWindow (display), &root, &child, &pointer.x, &pointer.y, &x, &y, &mask);
        }
        ~UndoHostingPointerAndFocus()
        {
            XWarpPointer (display, 0, DefaultRootWindow (display), 0, 0, 0, 0, pointer.x, pointer.y);
            XSetInputFocus (display, PointerRoot, RevertToPointerRoot, CurrentTime);
            XFlush (display);
        }

        Display* display;
        juce::Point<int> pointer;
    };

    /** The plug-in's editor in a window of the host's own. */
    struct UndoHostingWindow
    {
        explicit UndoHostingWindow (juce::AudioPluginInstance& instance)
            : editor (instance.createEditorIfNeeded())
        {
            if (editor == nullptr)
                return;

            editor->setTopLeftPosition (0, 0);
            editor->addToDesktop (0);
            editor->setVisible (true);
        }
        ~UndoHostingWindow()
        {
            if (editor != nullptr)
                editor->removeFromDesktop();
        }

        ::Window handle() const
        {
            auto* peer = editor != nullptr ? editor->getPeer() : nullptr;
            return peer != nullptr ? (::Window) (juce::pointer_sized_uint) peer->getNativeHandle() : 0;
        }

        bool isShowing() const { return handle() != 0 && editor->getWidth() > 0; }

        /** A point of the editor's layout at scale 1, where it is now. */
        juce::Point<int> at (juce::Point<int> point) const
        {
            const auto scale = (float) editor->getWidth() / (float) undoHostingContentWidth;
            return (point.toFloat() * scale).roundToInt();
        }

        juce::Point<int> undoButton() const { return at (undoHostingButtonCentre); }

        std::unique_ptr<juce::AudioProcessorEditor> editor;
    };

    juce::AudioProcessorParameter* undoHostingParameter (juce::AudioPluginInstance& instance, const juce::String& name)
    {
        for (auto* p : HostedPlugin::ownParameters (instance))
            if (p->getName (64) == name)
                return p;

        ADD_FAILURE() << name;
        return nullptr;
    }

    // A dozen parameters away from their defaults, as a session would hold them.
    const std::pair<const char*, float> undoHostingSession[] = {
        {"Channel 1 Drive", 0.9f}, {"Channel 2 Drive", 0.7f}, {"Channel 1 Level", 0.2f}, {"Channel 3 Level", 0.35f}, {"Channel 2 Delay Amount", 0.6f}, {"Channel 4 Reverb Amount", 0.8f}, {"Master Level", 0.3f}, {"Tape Speed", 0.8f}, {"Tape Length", 0.25f}, {"Locator 1 Position", 0.1f}, {"Locator 2 Position", 0.2f}, {"Locator 3 Position", 0.4f}, {"Channel 1 Pan", 0.85f}, {"Wow Frequency", 0.6f}};

    // The same pan and frequency as a document writes them (0.7, 3.8): values
    // the parameters keep only rounded (0.70000005, 3.8000002).
    const std::pair<const char*, const char*> undoHostingRoundedTexts[] = {{"pan_1", "0.7"}, {"wow_frequency", "3.8"}};

    juce::StringArray undoHostingMoved (juce::AudioPluginInstance& instance)
    {
        juce::StringArray moved;

        for (const auto& [name, value] : undoHostingSession)
            if (auto* p = undoHostingParameter (instance, name); p != nullptr && std::abs (p->getValue() - value) > 1.0e-5f)
                moved.add (juce::String (name) + " " + juce::String (p->getValue()));

        return moved;
    }

    /** The host's copy of the state wraps the plug-in's own document (and
        the wrapper's private data after it) in base64 under "IComponent". */
    struct UndoHostingState
    {
        explicit UndoHostingState (juce::AudioPluginInstance& instance)
        {
            juce::MemoryBlock block;
            instance.getStateInformation (block);
            head = juce::AudioProcessor::getXmlFromBinary (block.getData(), (int) block.getSize());

            if (auto* component = head != nullptr ? head->getChildByName ("IComponent") : nullptr)
                if (component->getAllSubText().isNotEmpty() && own.fromBase64Encoding (component->getAllSubText()))
                    document = juce::AudioProcessor::getXmlFromBinary (own.getData(), (int) own.getSize());
        }

        /** The host's copy again, with the document as it is now. */
        juce::MemoryBlock withDocument() const
        {
            const auto ownSize = 8 + (size_t) own.getBitRange (32, 32) + 1;
            juce::MemoryBlock edited;
            juce::AudioProcessor::copyXmlToBinary (*document, edited);
            edited.append (own.begin() + ownSize, own.getSize() - ownSize);

            auto* component = head->getChildByName ("IComponent");
            component->deleteAllTextElements();
            component->addTextElement (edited.toBase64Encoding());

            juce::MemoryBlock result;
            juce::AudioProcessor::copyXmlToBinary (*head, result);
            return result;
        }

        std::unique_ptr<juce::XmlElement> head, document;
        juce::MemoryBlock own;
    };

    juce::String undoHostingStateText (juce::AudioPluginInstance& instance)
    {
        const UndoHostingState state (instance);
        return state.document != nullptr ? state.document->toString() : juce::String();
    }

    juce::XmlElement* undoHostingSample (juce::XmlElement& state, int track)
    {
        if (auto* tracks = state.getChildByName ("Tracks"))
            for (auto* t : tracks->getChildWithTagNameIterator ("Track"))
                if (t->getIntAttribute ("number") == track)
                    return t->getChildByName ("Sample");

        return nullptr;
    }
} // namespace

TEST (PluginUndoHosting, RestoredSessionLeavesNothingToUndoWithTheEditorOpen)
{
    HostThreadNoteTolerance tolerance;
    UndoHostingDisplay x;
    ASSERT_NE (x.display, nullptr);
    UndoHostingPointerAndFocus restoreAfterwards (x.display);

    juce::MemoryBlock session;
    {
        auto source = HostedPlugin::load();
        ASSERT_NE (source, nullptr);

        for (const auto& [name, value] : undoHostingSession)
            if (auto* p = undoHostingParameter (*source, name))
                p->setValueNotifyingHost (value);

        testing_support::runMessageLoop (20);
        source->getStateInformation (session);
    }

    auto target = HostedPlugin::load();
    ASSERT_NE (target, nullptr);
    target->prepareToPlay (48000.0, 512);
    UndoHostingWindow window (*target);
    ASSERT_NE (window.editor, nullptr);
    ASSERT_TRUE (testing_support::pumpUntil ([&]
                                             { return window.isShowing(); },
                                             10000));

    const auto button = window.undoButton();
    const auto pixels = [&]
    { return x.pixelsAround (window.handle(), button, 6); };

    // UNDO unlit in a fresh instance, lit once the musician has made an edit:
    // the pixels tell the two apart. A click on UNDO and a Ctrl+Z each undo an
    // edit, and never what the host set.
    // The button as drawn once the window has stopped changing.
    const auto steadyPixels = [&]
    {
        juce::Array<unsigned long> steady;
        x.pumpUntil (
            window.handle(), [&]
            {
                                        const auto before = pixels();
                                        x.runMessageLoop (window.handle(), 250);
                                        steady = pixels();
                                        return !steady.isEmpty() && steady == before; },
            20000);
        return steady;
    };
    const auto unlit = steadyPixels();
    ASSERT_FALSE (unlit.isEmpty());

    auto* drive = undoHostingParameter (*target, "Channel 4 Drive");
    auto* delayOn = undoHostingParameter (*target, "Delay On");
    ASSERT_NE (drive, nullptr);
    ASSERT_NE (delayOn, nullptr);
    const auto driveDefault = drive->getValue();
    const auto delayOnDefault = delayOn->getValue();

    // The musician's edit: a click on the delay's switch, with the host's
    // own change before it (a save writes that into the tree at once).
    const auto edit = [&]
    {
        drive->setValueNotifyingHost (0.95f);
        juce::MemoryBlock saved;
        target->getStateInformation (saved);

        x.click (window.handle(), window.at (undoHostingDelayOn));
        return x.pumpUntil (
            window.handle(), [&]
            { return delayOn->getValue() != delayOnDefault; },
            10000);
    };

    for (const auto key : {false, true})
    {
        SCOPED_TRACE (key ? "Ctrl+Z" : "UNDO");
        ASSERT_TRUE (edit()) << "a click switches the delay";
        ASSERT_TRUE (x.pumpUntil (
            window.handle(), [&]
            { return pixels() != unlit; },
            10000))
            << "an edit lights UNDO";
        steadyPixels();

        if (key)
            x.controlKey (window.handle(), button, XK_z);
        else
            x.click (window.handle(), button);

        ASSERT_TRUE (x.pumpUntil (
            window.handle(), [&]
            { return delayOn->getValue() == delayOnDefault; },
            10000))
            << "the edit is undone";
        EXPECT_FLOAT_EQ (drive->getValue(), 0.95f) << "what the host set stays";
        drive->setValueNotifyingHost (driveDefault);
    }

    ASSERT_TRUE (edit());
    ASSERT_TRUE (x.pumpUntil (
        window.handle(), [&]
        { return pixels() != unlit; },
        10000));
    steadyPixels();

    // The session comes back: neither UNDO nor Ctrl+Z moves anything. (Whether
    // UNDO is lit is checked on the processor, ProcessorRestoreUndo: the
    // button's pixels here also show states other than its light.)
    target->setStateInformation (session.getData(), (int) session.getSize());
    EXPECT_EQ (undoHostingMoved (*target).joinIntoString (", "), "");
    x.runMessageLoop (window.handle(), 600); // the parameter tree's timer writes values within half a second

    x.click (window.handle(), button);
    x.runMessageLoop (window.handle(), 50);
    x.controlKey (window.handle(), button, XK_z);
    x.runMessageLoop (window.handle(), 600); // the parameter tree's timer writes values within half a second

    EXPECT_EQ (undoHostingMoved (*target).joinIntoString (", "), "");
    EXPECT_FLOAT_EQ (drive->getValue(), driveDefault);     // the session's value, not the host's before it
    EXPECT_FLOAT_EQ (delayOn->getValue(), delayOnDefault); // the session's value, not the edit before it

    window.editor.reset();
    target->releaseResources();
    testing_support::runMessageLoop (50);
}

TEST (PluginUndoHosting, NewCassetteOverAMixUndoesInOneStepWithTheEditorOpen)
{
    HostThreadNoteTolerance tolerance;
    UndoHostingDisplay x;
    ASSERT_NE (x.display, nullptr);
    UndoHostingPointerAndFocus restoreAfterwards (x.display);

    const auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                            .getChildFile ("DravoluneUndoHosting-" + juce::String (juce::Random().nextInt64()));
    ASSERT_TRUE (folder.createDirectory().wasOk());
    const juce::File samples[] = {testing_support::writeSineWav (folder.getChildFile ("Kick.wav"), 110.0, 0.25),
                                  testing_support::writeSineWav (folder.getChildFile ("Pad.wav"), 330.0, 0.25)};

    auto target = HostedPlugin::load();
    ASSERT_NE (target, nullptr);
    target->prepareToPlay (48000.0, 512);
    UndoHostingWindow window (*target);
    ASSERT_NE (window.editor, nullptr);
    ASSERT_TRUE (testing_support::pumpUntil ([&]
                                             { return window.isShowing(); },
                                             10000));

    // The mix: a dozen parameters from the host, and two clips from a session.
    for (const auto& [name, value] : undoHostingSession)
        if (auto* p = undoHostingParameter (*target, name))
            p->setValueNotifyingHost (value);

    x.runMessageLoop (window.handle(), 20);
    UndoHostingState session (*target);
    ASSERT_NE (session.document, nullptr);

    for (int track : {1, 2})
    {
        auto* sample = undoHostingSample (*session.document, track);
        ASSERT_NE (sample, nullptr);
        const auto& file = samples[track - 1];
        sample->setAttribute ("location", SampleLocation{SampleLocation::file, {}, file.getFullPathName()}.toString());
        sample->setAttribute ("end", 0.25);
        sample->setAttribute ("sourceLoopStart", 0.0);
        sample->setAttribute ("sourceLoopEnd", 0.25);
    }

    for (const auto& [id, text] : undoHostingRoundedTexts)
    {
        auto* param = session.document->getChildByAttribute ("id", id);
        ASSERT_NE (param, nullptr) << id;
        param->setAttribute ("value", text);
    }

    const auto sessionData = session.withDocument();
    target->setStateInformation (sessionData.getData(), (int) sessionData.getSize());

    // The state once it has stopped changing (samples loaded, values filed).
    const auto steadyState = [&]
    {
        juce::String steady;
        x.pumpUntil (
            window.handle(), [&]
            {
                                        const auto earlier = undoHostingStateText (*target);
                                        x.runMessageLoop (window.handle(), 300);
                                        steady = undoHostingStateText (*target);
                                        return steady == earlier; },
            20000);
        return steady;
    };
    const auto mix = steadyState();
    ASSERT_TRUE (mix.contains ("Kick.wav") && mix.contains ("Pad.wav"));
    ASSERT_EQ (undoHostingMoved (*target).joinIntoString (", "), "");

    const auto atDefaults = [&]
    {
        const auto state = undoHostingStateText (*target);

        if (state.contains ("Kick.wav") || state.contains ("Pad.wav"))
            return false;

        for (const auto& [name, value] : undoHostingSession)
            if (auto* p = undoHostingParameter (*target, name); p == nullptr || std::abs (p->getValue() - p->getDefaultValue()) > 1.0e-5f)
                return false;

        return true;
    };

    // The menu button, then "New Cassette", as a musician picks it. The
    // tests share one X server, and an open menu closes as soon as another
    // test's window takes the keyboard focus: then the musician opens it
    // again and picks once more.
    const auto item = window.at (undoHostingNewCassette);
    const auto menuClosed = x.pixelsAround (window.handle(), item, 4);
    bool emptied = false;

    for (int attempt = 0; attempt < 3 && !emptied; ++attempt)
    {
        x.focus (window.handle(), window.at (undoHostingMenuCentre));
        x.clickWithPointer (window.handle(), window.at (undoHostingMenuCentre));

        if (!x.pumpUntil (
                window.handle(), [&]
                { return x.pixelsAround (window.handle(), item, 4) != menuClosed; },
                10000))
            continue; // the menu closed before it showed

        x.runMessageLoop (window.handle(), 400); // a menu takes no choice in its first quarter second
        x.clickWithPointer (window.handle(), item);
        emptied = x.pumpUntil (window.handle(), atDefaults, 10000);

        // A menu still open (its choice lost with the focus) is put away first.
        if (!emptied && x.pixelsAround (window.handle(), item, 4) != menuClosed)
        {
            x.clickWithPointer (window.handle(), window.at (undoHostingMenuCentre));
            x.pumpUntil (
                window.handle(), [&]
                { return x.pixelsAround (window.handle(), item, 4) == menuClosed; },
                10000);
        }
    }

    ASSERT_TRUE (emptied) << "the deck empties";
    steadyState();

    // One UNDO: every parameter and clip of the mix again.
    x.clickWithPointer (window.handle(), window.undoButton());
    EXPECT_TRUE (x.pumpUntil (
        window.handle(), [&]
        { return undoHostingStateText (*target) == mix; },
        20000));
    EXPECT_EQ (undoHostingMoved (*target).joinIntoString (", "), "");
    steadyState();

    // REDO: the new cassette again (the rounded values filed nothing that
    // would have taken the redo away).
    x.clickWithPointer (window.handle(), window.at (undoHostingRedoCentre));
    EXPECT_TRUE (x.pumpUntil (window.handle(), atDefaults, 10000)) << "REDO";
    steadyState();

    // And UNDO once more: the mix again, so the redo was the one step.
    x.clickWithPointer (window.handle(), window.undoButton());
    EXPECT_TRUE (x.pumpUntil (
        window.handle(), [&]
        { return undoHostingStateText (*target) == mix; },
        20000))
        << "UNDO after REDO";

    window.editor.reset();
    target->releaseResources();
    testing_support::runMessageLoop (50);
    folder.deleteRecursively();
}
