#pragma once

#include <dlfcn.h>

namespace testing_support
{
    /** A bare virtual X server without a window manager has no "WM_STATE" atom (nor
        the other window-manager atoms), and the framework asks for them (only
        if they exist) when it first opens
        the display; every window it then creates fails on a property request
        with atom 0. Interning the atom before the framework starts gives the
        tests' windows what a desktop session has. The connection stays open
        for the run: a virtual server forgets its atoms when its last client
        leaves. */
    inline void internWindowManagerAtoms()
    {
        auto* x11 = dlopen ("libX11.so.6", RTLD_LAZY | RTLD_LOCAL);

        if (x11 == nullptr)
            return;

        using OpenDisplay = void* (*) (const char*);
        using InternAtom = unsigned long (*) (void*, const char*, int);

        auto open = reinterpret_cast<OpenDisplay> (dlsym (x11, "XOpenDisplay"));
        auto intern = reinterpret_cast<InternAtom> (dlsym (x11, "XInternAtom"));

        if (open != nullptr && intern != nullptr)
        {
            if (auto* display = open (nullptr))
                for (const auto* name : {"WM_STATE", "WM_PROTOCOLS", "WM_TAKE_FOCUS", "WM_DELETE_WINDOW", "WM_CHANGE_STATE",
                                         "_NET_WM_PING", "_NET_WM_STATE", "_NET_WM_STATE_HIDDEN", "_NET_WM_STATE_FULLSCREEN",
                                         "_NET_WM_WINDOW_TYPE", "_NET_WM_WINDOW_TYPE_NORMAL", "_NET_WM_WINDOW_TYPE_COMBO",
                                         "_NET_WM_ALLOWED_ACTIONS", "_NET_FRAME_EXTENTS", "_NET_WORKAREA", "_MOTIF_WM_HINTS",
                                         "_KDE_NET_WM_WINDOW_TYPE_OVERRIDE", "KWM_WIN_DECORATION", "_WIN_HINTS"})
                    intern (display, name, 0);
        }
    }
} // namespace testing_support
