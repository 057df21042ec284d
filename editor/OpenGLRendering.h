#pragma once

#include <juce_core/juce_core.h>

/** Whether the editor draws through an OpenGL context.

    An OpenGL context only pays when a graphics processor renders it: with a
    software renderer (Mesa's llvmpipe, softpipe or swrast) every frame costs
    more than the framework's own software renderer. The preference
    (Preferences::getOpenGLMode) can force either way.

    Thread contract: message thread only.
*/
namespace OpenGLRendering
{
    /** The preference's values. */
    enum Mode
    {
        automatic = 0, // a context only on a hardware renderer
        always = 1,
        never = 2
    };

    /** True for the name of a renderer that a graphics processor runs; false
        for a software renderer's name and for an empty name (no OpenGL). */
    bool isHardwareRenderer (const juce::String& rendererName);

    /** Whether to attach a context, given the renderer's name (only asked in
        automatic mode) and the preference's mode. */
    bool shouldAttach (const juce::String& rendererName, int mode);

    /** The renderer's name (GL_RENDERER) of a small off-screen context on the
        default display, asked once per process; empty when there is no
        display or no OpenGL. */
    juce::String getRendererName();
} // namespace OpenGLRendering
