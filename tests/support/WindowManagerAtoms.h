#pragma once

#include <dlfcn.h>

#include <cstdlib>
#include <iostream>
#include <iterator>

namespace testing_support
{
    /** A bare virtual X server without a window manager has none of the
        window-manager atoms, and the framework asks for them only if they
        exist: some when it opens the display (WM_PROTOCOLS and WM_STATE, which
        every window it creates then uses as they are, atom 0 included), the
        others each time a window is made. Interning every one of them before
        the framework opens the display gives the tests' windows what a desktop
        session has, and the same answer at every look-up: were
        "_NET_WM_WINDOW_TYPE" missing when the display opened and
        "_KDE_NET_WM_WINDOW_TYPE_OVERRIDE" there when a window is made (another
        process interning them meanwhile), the framework would set a property
        through atom 0, an X error.

        The connection that interned them stays open for the process's life,
        so the server can neither reset nor forget them while the process runs.
        An open can fail when the server's last client left just as this one
        connected (a server that resets then closes the new connection with
        the old ones); the next attempt reaches the server once it has reset.
        Returns false when no attempt reached a server. */
    inline bool internWindowManagerAtoms()
    {
        static void* holdingConnection = nullptr;

        if (holdingConnection != nullptr)
            return true;

        auto* x11 = dlopen ("libX11.so.6", RTLD_LAZY | RTLD_LOCAL);

        if (x11 == nullptr)
            return false;

        using OpenDisplay = void* (*) (const char*);
        using CloseDisplay = int (*) (void*);
        using InternAtoms = int (*) (void*, char**, int, int, unsigned long*);

        auto open = reinterpret_cast<OpenDisplay> (dlsym (x11, "XOpenDisplay"));
        auto close = reinterpret_cast<CloseDisplay> (dlsym (x11, "XCloseDisplay"));
        auto intern = reinterpret_cast<InternAtoms> (dlsym (x11, "XInternAtoms"));

        if (open == nullptr || close == nullptr || intern == nullptr)
            return false;

        // Every atom the framework (JUCE 7's XWindowSystem) looks up only if it
        // exists.
        const char* names[] = {"WM_STATE", "WM_PROTOCOLS", "WM_TAKE_FOCUS", "WM_DELETE_WINDOW", "WM_CHANGE_STATE",
                               "_NET_WM_PING", "_NET_WM_STATE", "_NET_WM_STATE_HIDDEN", "_NET_WM_STATE_FULLSCREEN",
                               "_NET_WM_STATE_SKIP_TASKBAR", "_NET_WM_STATE_ABOVE", "_NET_WM_WINDOW_TYPE",
                               "_NET_WM_WINDOW_TYPE_NORMAL", "_NET_WM_WINDOW_TYPE_COMBO", "_NET_WM_ALLOWED_ACTIONS",
                               "_NET_WM_ACTION_RESIZE", "_NET_WM_ACTION_FULLSCREEN", "_NET_WM_ACTION_MINIMIZE",
                               "_NET_WM_ACTION_CLOSE", "_NET_FRAME_EXTENTS", "_NET_WORKAREA", "_MOTIF_WM_HINTS",
                               "_KDE_NET_WM_WINDOW_TYPE_OVERRIDE", "KWM_WIN_DECORATION", "_WIN_HINTS"};
        constexpr int numNames = (int) std::size (names);

        // The display the framework opens.
        const char* displayName = std::getenv ("DISPLAY");

        if (displayName == nullptr || *displayName == 0)
            displayName = ":0.0";

        constexpr int attempts = 5;

        for (int attempt = 0; attempt < attempts && holdingConnection == nullptr; ++attempt)
        {
            if (auto* display = open (displayName))
            {
                unsigned long atoms[numNames] = {};

                if (intern (display, const_cast<char**> (names), numNames, 0, atoms) != 0)
                    holdingConnection = display;
                else
                    close (display);
            }
        }

        if (holdingConnection == nullptr)
            std::cerr << "The X display " << displayName << " did not open in " << attempts
                      << " attempts: the window-manager atoms are not interned." << std::endl;

        return holdingConnection != nullptr;
    }
} // namespace testing_support
