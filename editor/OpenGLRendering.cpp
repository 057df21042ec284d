/*
 * Decides whether the editor should attach OpenGL by reading the graphics driver's renderer name
 * once per process and classifying it. The probe loads the X11 and GLX libraries with dlopen,
 * makes a 1 x 1 pbuffer context current, reads the renderer string and then tears everything down;
 * a failure at any step yields an empty name. isHardwareRenderer treats an empty name, or one
 * naming a known software rasterizer, as not hardware. shouldAttach uses that answer only when the
 * mode is neither always nor never.
 */
#include "OpenGLRendering.h"

#include <dlfcn.h>

#include <optional>

namespace
{
    /** Asks the default display for an off-screen 1 x 1 context and reads its
        renderer's name. The libraries are looked up at run time, so a machine
        without them answers with an empty name. */
    juce::String probeRendererName()
    {
        // RTLD_LOCAL keeps the loaded symbols out of the global namespace; they are reached only
        // through dlsym below.
        auto* x11 = dlopen ("libX11.so.6", RTLD_LAZY | RTLD_LOCAL);
        auto* gl = dlopen ("libGL.so.1", RTLD_LAZY | RTLD_LOCAL);

        if (x11 == nullptr || gl == nullptr)
            return {};

        using OpenDisplay = void* (*) (const char*);
        using CloseDisplay = int (*) (void*);
        using DefaultScreen = int (*) (void*);
        using Free = int (*) (void*);
        using ChooseConfig = void** (*) (void*, int, const int*, int*);
        using CreatePbuffer = unsigned long (*) (void*, void*, const int*);
        using DestroyPbuffer = void (*) (void*, unsigned long);
        using CreateContext = void* (*) (void*, void*, int, void*, int);
        using DestroyContext = void (*) (void*, void*);
        using MakeCurrent = int (*) (void*, unsigned long, unsigned long, void*);
        using GetString = const unsigned char* (*) (unsigned int);

        const auto openDisplay = reinterpret_cast<OpenDisplay> (dlsym (x11, "XOpenDisplay"));
        const auto closeDisplay = reinterpret_cast<CloseDisplay> (dlsym (x11, "XCloseDisplay"));
        const auto defaultScreen = reinterpret_cast<DefaultScreen> (dlsym (x11, "XDefaultScreen"));
        const auto xFree = reinterpret_cast<Free> (dlsym (x11, "XFree"));
        const auto chooseConfig = reinterpret_cast<ChooseConfig> (dlsym (gl, "glXChooseFBConfig"));
        const auto createPbuffer = reinterpret_cast<CreatePbuffer> (dlsym (gl, "glXCreatePbuffer"));
        const auto destroyPbuffer = reinterpret_cast<DestroyPbuffer> (dlsym (gl, "glXDestroyPbuffer"));
        const auto createContext = reinterpret_cast<CreateContext> (dlsym (gl, "glXCreateNewContext"));
        const auto destroyContext = reinterpret_cast<DestroyContext> (dlsym (gl, "glXDestroyContext"));
        const auto makeCurrent = reinterpret_cast<MakeCurrent> (dlsym (gl, "glXMakeContextCurrent"));
        const auto getString = reinterpret_cast<GetString> (dlsym (gl, "glGetString"));

        // Any missing symbol ends the probe with an empty name, which then counts as no hardware
        // renderer.
        if (openDisplay == nullptr || closeDisplay == nullptr || defaultScreen == nullptr || xFree == nullptr || chooseConfig == nullptr || createPbuffer == nullptr || destroyPbuffer == nullptr || createContext == nullptr || destroyContext == nullptr || makeCurrent == nullptr || getString == nullptr)
            return {};

        constexpr int glxDrawableType = 0x8010, glxPbufferBit = 0x4, glxRenderType = 0x8011, glxRgbaBit = 0x1;
        constexpr int glxPbufferWidth = 0x8041, glxPbufferHeight = 0x8040, glxRgbaType = 0x8014;
        constexpr unsigned int glRenderer = 0x1F01;

        auto* display = openDisplay (nullptr);

        if (display == nullptr)
            return {};

        juce::String name;
        // The attribute list is made of key-value pairs ended by 0, and asks for a config that can
        // draw to a pbuffer with RGBA rendering.
        const int configAttributes[] = {glxDrawableType, glxPbufferBit, glxRenderType, glxRgbaBit, 0};
        int configCount = 0;

        // Only the first matching config is used. The config array is freed with XFree whether or
        // not the context step succeeds.
        if (auto** configs = chooseConfig (display, defaultScreen (display), configAttributes, &configCount))
        {
            if (configCount > 0)
            {
                const int pbufferAttributes[] = {glxPbufferWidth, 1, glxPbufferHeight, 1, 0};
                const auto pbuffer = createPbuffer (display, configs[0], pbufferAttributes);
                // No context is shared, and the final 1 asks for direct rendering.
                auto* context = createContext (display, configs[0], glxRgbaType, nullptr, 1);

                if (pbuffer != 0 && context != nullptr && makeCurrent (display, pbuffer, pbuffer, context) != 0)
                {
                    if (const auto* text = getString (glRenderer))
                        name = juce::String (reinterpret_cast<const char*> (text));

                    // The context is released from the current thread before it is destroyed.
                    makeCurrent (display, 0, 0, nullptr);
                }

                if (context != nullptr)
                    destroyContext (display, context);

                if (pbuffer != 0)
                    destroyPbuffer (display, pbuffer);
            }

            xFree (configs);
        }

        closeDisplay (display);
        return name;
    }
} // namespace

bool OpenGLRendering::isHardwareRenderer (const juce::String& rendererName)
{
    // Matching ignores case and surrounding spaces: " LLVMpipe renderer " becomes "llvmpipe
    // renderer", which contains "llvmpipe" and so counts as software.
    const auto name = rendererName.trim().toLowerCase();

    // An empty name, such as a failed probe returns, is never treated as hardware.
    if (name.isEmpty())
        return false;

    for (const auto* software : {"llvmpipe", "softpipe", "swrast", "software rasterizer", "software renderer"})
        if (name.contains (software))
            return false;

    return true;
}

bool OpenGLRendering::shouldAttach (const juce::String& rendererName, int mode)
{
    // The always and never modes override the probe; any other mode decides by the renderer name.
    if (mode == always)
        return true;

    if (mode == never)
        return false;

    return isHardwareRenderer (rendererName);
}

juce::String OpenGLRendering::getRendererName()
{
    // The probe runs only on the first call; later calls return the cached name, even if it is
    // empty.
    static std::optional<juce::String> name;

    if (!name.has_value())
        name = probeRendererName();

    return *name;
}
