#pragma once

// Mouse clicks at a hosted editor the way the X server delivers a musician's:
// at the window under the point that takes them (the plug-in's own view inside
// the host's window), pointer motion first. And waits for what they do that
// keep the plug-in's X connection awake: its toolkit reads whatever has
// arrived on the connection into its queue during its own round trips (a
// repaint's) and handles that queue only when the connection next becomes
// readable. A playing editor's next repaint does that, an idle one's waits for
// the pointer to move on; a click sent here has no pointer behind it.

#include "support/MessageLoop.h"

#include <juce_graphics/juce_graphics.h>

#include <X11/Xlib.h>

#include <utility>
#include <vector>

namespace hosted_window
{
    /** The window that an event of `mask`'s kind at a point of `top` reaches,
        and the point in it, as the X server delivers a musician's: the deepest
        window under the point, or the nearest one above it that a client
        listens on for that kind. A window that only shows pictures (an OpenGL
        surface over the editor) passes the event up, to the window whose
        program takes it: sent to the surface itself, the event would name a
        window that program does not know, and it would drop it. */
    inline std::pair<::Window, juce::Point<int>> windowAt (Display* display, ::Window top, juce::Point<int> point, long mask)
    {
        std::vector<std::pair<::Window, juce::Point<int>>> path{{top, point}};

        for (int depth = 0; depth < 16; ++depth)
        {
            const auto [window, at] = path.back();
            ::Window child = 0, unused = 0;
            int x = 0, y = 0;

            if (!XTranslateCoordinates (display, window, window, at.x, at.y, &x, &y, &child) || child == 0)
                break;

            XTranslateCoordinates (display, window, child, at.x, at.y, &x, &y, &unused);
            path.push_back ({child, {x, y}});
        }

        for (auto step = path.rbegin(); step != path.rend(); ++step)
        {
            XWindowAttributes attributes{};

            if (XGetWindowAttributes (display, step->first, &attributes) && (attributes.all_event_masks & mask) != 0)
                return *step;
        }

        return path.front();
    }

    /** Moves to, presses and releases the first button at a point of `top`. */
    inline void click (Display* display, ::Window top, juce::Point<int> point)
    {
        const auto [window, local] = windowAt (display, top, point, ButtonPressMask);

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

    /** Makes the plug-in's X connection readable with a message no one
        listens for, sent to the view under the top-left corner of `top`. */
    inline void wake (Display* display, ::Window top)
    {
        if (top == 0)
            return;

        const auto window = windowAt (display, top, {1, 1}, ButtonPressMask).first;
        XEvent event{};
        auto& message = event.xclient;
        message.type = ClientMessage;
        message.display = display;
        message.window = window;
        message.message_type = XInternAtom (display, "DRAVOLUNE_TEST_WAKE", False);
        message.format = 32;
        XSendEvent (display, window, False, NoEventMask, &event);
        XFlush (display);
    }

    /** Delivers messages until `done` holds (false when it never did within
        the bound), waking the plug-in's connection every 50 ms meanwhile. */
    template <typename Condition>
    bool pumpUntil (Display* display, ::Window top, Condition&& done, int timeoutMilliseconds)
    {
        const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMilliseconds;

        while (!testing_support::pumpUntil (done, 50))
        {
            if (juce::Time::getMillisecondCounter() > end)
                return false;

            wake (display, top);
        }

        return true;
    }

    /** Delivers messages for about the given time, waking the plug-in's
        connection every 50 ms. */
    inline void runMessageLoop (Display* display, ::Window top, int milliseconds)
    {
        pumpUntil (
            display, top, []
            { return false; },
            milliseconds);
    }
} // namespace hosted_window
