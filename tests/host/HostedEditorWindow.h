#pragma once

// The plug-in's editor shown in a window of the host's at the screen's
// top-left corner, with the deck's Record key and its pixels, and mouse clicks
// at points of the editor given at scale 1, delivered as a musician's are
// (HostedWindowClicks.h).

// The framework before Xlib, whose macros (KeyPress, ...) would break it.
#include <juce_audio_processors/juce_audio_processors.h>

#include "HostedWindowClicks.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <memory>

namespace hosted_window
{
    /** The Record key's middle in the editor at scale 1 (the deck below the
        29-pixel menu bar), and the editor's width there. */
    inline const juce::Point<int> recordKeyAtScaleOne{822, 462};
    constexpr int editorWidthAtScaleOne = 950;

    /** The plug-in's editor in a window of the host's, and clicks at it. */
    struct EditorWindow
    {
        explicit EditorWindow (juce::AudioPluginInstance& instance)
            : display (XOpenDisplay (nullptr))
            , editor (instance.createEditorIfNeeded())
        {
            if (editor == nullptr)
                return;

            editor->setTopLeftPosition (0, 0);
            editor->addToDesktop (0);
            editor->setVisible (true);
        }

        ~EditorWindow()
        {
            // Gone while its window still is: the plug-in lets go of its view first.
            editor.reset();

            if (display != nullptr)
                XCloseDisplay (display);
        }

        ::Window handle() const
        {
            auto* peer = editor != nullptr ? editor->getPeer() : nullptr;
            return peer != nullptr ? (::Window) (juce::pointer_sized_uint) peer->getNativeHandle() : 0;
        }

        bool isShowing() const { return display != nullptr && handle() != 0 && editor->getWidth() > 0; }

        /** A point of the editor at scale 1, where the window shows it now. */
        juce::Point<int> scaled (juce::Point<int> point) const
        {
            return (point.toFloat() * ((float) editor->getWidth() / (float) editorWidthAtScaleOne)).roundToInt();
        }

        juce::Point<int> recordKey() const { return scaled (recordKeyAtScaleOne); }

        /** The window's pixels in a box around a point given at scale 1. */
        juce::Array<unsigned long> pixelsAround (juce::Point<int> point, int width, int height) const
        {
            juce::Array<unsigned long> pixels;
            const auto p = scaled (point);

            if (auto* image = XGetImage (display, handle(), p.x - width / 2, p.y - height / 2, (unsigned int) width, (unsigned int) height, AllPlanes, ZPixmap))
            {
                for (int y = 0; y < height; ++y)
                    for (int x = 0; x < width; ++x)
                        pixels.add (XGetPixel (image, x, y));

                XDestroyImage (image);
            }

            return pixels;
        }

        juce::Array<unsigned long> pixelsAroundRecordKey() const { return pixelsAround (recordKeyAtScaleOne, 12, 12); }

        /** Presses and releases the Record key with the mouse, as a musician does. */
        void clickRecord() const { click (display, handle(), recordKey()); }

        /** Presses and releases the mouse at a point given at scale 1. */
        void clickAt (juce::Point<int> point) const { click (display, handle(), scaled (point)); }

        Display* display;
        std::unique_ptr<juce::AudioProcessorEditor> editor;
    };
} // namespace hosted_window
