#pragma once

// Mouse clicks at a hosted editor the way the X server delivers a musician's:
// at the deepest window under the point (the plug-in's own view inside the
// host's window), pointer motion first.

#include <juce_graphics/juce_graphics.h>

#include <X11/Xlib.h>

#include <utility>

namespace hosted_window
{
    /** The deepest window at a point of `top`, and the point in it. */
    inline std::pair<::Window, juce::Point<int>> windowAt (Display* display, ::Window top, juce::Point<int> point)
    {
        auto window = top;

        for (int depth = 0; depth < 16; ++depth)
        {
            ::Window child = 0, unused = 0;
            int x = 0, y = 0;

            if (!XTranslateCoordinates (display, window, window, point.x, point.y, &x, &y, &child) || child == 0)
                break;

            XTranslateCoordinates (display, window, child, point.x, point.y, &x, &y, &unused);
            window = child;
            point = {x, y};
        }

        return {window, point};
    }

    /** Moves to, presses and releases the first button at a point of `top`. */
    inline void click (Display* display, ::Window top, juce::Point<int> point)
    {
        const auto [window, local] = windowAt (display, top, point);

        for (const auto type : {MotionNotify, ButtonPress, ButtonRelease})
        {
            XEvent event{};
            event.type = type;
            auto& b = event.xbutton;
            b.display = display;
            b.window = window;
            b.root = DefaultRootWindow (display);
            b.subwindow = 0;
            b.time = CurrentTime;
            b.x = local.x;
            b.y = local.y;
            b.same_screen = True;
            b.button = Button1;
            b.state = type == ButtonRelease ? Button1Mask : 0;
            XSendEvent (display, window, True, type == MotionNotify ? PointerMotionMask : (type == ButtonPress ? ButtonPressMask : ButtonReleaseMask), &event);
        }

        XFlush (display);
    }
} // namespace hosted_window
