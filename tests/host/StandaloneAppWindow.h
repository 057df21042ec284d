// The standalone application's window as its tests reach it on the X display:
// found by its process, read by its pixels, its keys pressed as a hand does
// (through xdotool), closed as the window manager's close does.
//
// Include it after the framework and the test framework only: Xlib's macros
// would break them.

#pragma once

#include "host/StandaloneAppProcesses.h"

#include <juce_graphics/juce_graphics.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <vector>

extern char** environ;

namespace standalone_test
{
    /** The program's top-level window on the display, found by its process. */
    struct AppWindow
    {
        static constexpr int editorWidth = 950;

        Display* display = XOpenDisplay (nullptr);
        ::Window window = 0;

        AppWindow() = default;
        AppWindow (const AppWindow&) = delete;
        AppWindow& operator= (const AppWindow&) = delete;

        ~AppWindow()
        {
            if (display != nullptr)
                XCloseDisplay (display);
        }

        /** Finds the process's window once it holds the editor (it shows
            at a smaller size first). */
        bool find (pid_t pid)
        {
            const auto pidAtom = XInternAtom (display, "_NET_WM_PID", False);
            ::Window root = 0, parent = 0, *children = nullptr;
            unsigned int count = 0;
            window = 0;

            // No window goes between the listing and the looks at each (the
            // server holds every other client meanwhile).
            XGrabServer (display);

            if (XQueryTree (display, DefaultRootWindow (display), &root, &parent, &children, &count) == 0)
            {
                XUngrabServer (display);
                return false;
            }

            for (unsigned int i = 0; i < count && window == 0; ++i)
            {
                Atom type = 0;
                int format = 0;
                unsigned long items = 0, after = 0;
                unsigned char* data = nullptr;
                XWindowAttributes attributes{};

                if (XGetWindowProperty (display, children[i], pidAtom, 0, 1, False, XA_CARDINAL, &type, &format, &items, &after, &data) == Success && data != nullptr)
                {
                    const auto owner = (pid_t) * reinterpret_cast<unsigned long*> (data);

                    if (items == 1 && owner == pid && XGetWindowAttributes (display, children[i], &attributes) && attributes.map_state == IsViewable && attributes.width >= editorWidth)
                        window = children[i];

                    XFree (data);
                }
            }

            if (children != nullptr)
                XFree (children);

            XUngrabServer (display);
            XSync (display, False);

            return window != 0;
        }

        /** A text property of the window (WM_CLASS's two strings joined by a dot). */
        std::string classHint() const
        {
            XClassHint hint{};

            if (XGetClassHint (display, window, &hint) == 0)
                return {};

            std::string result = std::string (hint.res_name != nullptr ? hint.res_name : "") + "." + (hint.res_class != nullptr ? hint.res_class : "");

            if (hint.res_name != nullptr)
                XFree (hint.res_name);

            if (hint.res_class != nullptr)
                XFree (hint.res_class);

            return result;
        }

        juce::Rectangle<int> bounds() const
        {
            XWindowAttributes attributes{};
            XGetWindowAttributes (display, window, &attributes);
            return {attributes.x, attributes.y, attributes.width, attributes.height};
        }

        juce::Array<unsigned long> pixels (juce::Rectangle<int> area) const
        {
            juce::Array<unsigned long> result;

            if (auto* image = XGetImage (display, window, area.getX(), area.getY(), (unsigned int) area.getWidth(), (unsigned int) area.getHeight(), AllPlanes, ZPixmap))
            {
                for (int y = 0; y < area.getHeight(); ++y)
                    for (int x = 0; x < area.getWidth(); ++x)
                        result.add (XGetPixel (image, x, y));

                XDestroyImage (image);
            }

            return result;
        }

        /** The mean brightness (0 to 1) of an area of the window, read as 24-bit colour. */
        double brightness (juce::Rectangle<int> area) const
        {
            const auto values = pixels (area);
            double sum = 0.0;

            for (const auto v : values)
                sum += (double) ((v >> 16) & 0xff) + (double) ((v >> 8) & 0xff) + (double) (v & 0xff);

            return values.isEmpty() ? 0.0 : sum / (3.0 * 255.0 * values.size());
        }

        /** Presses a key of the window as a hand does: the pointer goes to it
            and the button goes down; it comes up only once the key is drawn
            pressed (darker), that is once the program has taken the press.
            A quick click (press and release a few milliseconds apart) that
            reaches the program while it is still busy with its first frames
            goes by unanswered, and a click cannot be repeated safely (REC
            and PLAY would answer twice), so none is sent. */
        bool press (juce::Point<int> point) const
        {
            const auto area = juce::Rectangle<int> (14, 14).withCentre (point);
            auto up = 0.0;

            // The window shows black until the editor's first frame.
            if (!waitUntil ([&]
                            { return (up = brightness (area)) > 0.1; }))
                return false;

            if (!xdotool ({"mousemove", "--window", std::to_string (window), std::to_string (point.x), std::to_string (point.y), "mousedown", "1"}))
                return false;

            const auto taken = waitUntil ([&]
                                          { return brightness (area) < 0.85 * up; });
            return xdotool ({"mouseup", "1"}) && taken;
        }

        /** Clicks a point of the window (the pointer goes there, the button
            goes down and up), for a control that shows no pressed look. */
        bool click (juce::Point<int> point) const
        {
            return xdotool ({"mousemove", "--window", std::to_string (window), std::to_string (point.x), std::to_string (point.y), "click", "1"});
        }

        /** Runs xdotool on this display and says whether it succeeded. */
        static bool xdotool (std::vector<std::string> arguments)
        {
            arguments.insert (arguments.begin(), "xdotool");
            std::vector<char*> argv;

            for (auto& a : arguments)
                argv.push_back (a.data());

            argv.push_back (nullptr);
            pid_t pid = -1;
            int status = -1;
            return posix_spawnp (&pid, argv[0], nullptr, nullptr, argv.data(), environ) == 0 && ::waitpid (pid, &status, 0) == pid && WIFEXITED (status) && WEXITSTATUS (status) == 0;
        }

        /** Asks the program to close its window, as the window manager's close does. */
        void close() const
        {
            XEvent event{};
            event.xclient.type = ClientMessage;
            event.xclient.window = window;
            event.xclient.message_type = XInternAtom (display, "WM_PROTOCOLS", False);
            event.xclient.format = 32;
            event.xclient.data.l[0] = (long) XInternAtom (display, "WM_DELETE_WINDOW", False);
            event.xclient.data.l[1] = CurrentTime;
            XSendEvent (display, window, False, NoEventMask, &event);
            XFlush (display);
        }
    };

    /** Where the editor lies in the window: at its bottom, below the title
        bar and any notice, inside the window's border. */
    struct EditorPlace
    {
        static constexpr int width = 950, height = 679;

        juce::Rectangle<int> window;

        juce::Point<int> at (juce::Point<int> point) const
        {
            const auto border = (window.getWidth() - width) / 2;
            return {border + point.x, window.getHeight() - border - height + point.y};
        }
    };

    // The editor's points.
    inline const juce::Point<int> stopKey{647, 462};
    inline const juce::Point<int> playKey{683, 462};
    inline const juce::Point<int> recordKey{822, 462};
    inline const juce::Point<int> counterDigits{720, 258};
} // namespace standalone_test
