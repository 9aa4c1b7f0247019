// The X display is needed to ask whether the server offers OpenGL.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include "ui/OpenGLContextManager.h"

#include "app/Logger.h"

#include <algorithm>

// GLX is declared here, as far as used, rather than through its header, whose GL
// declarations clash with the toolkit's own.
extern "C"
{
    int glXQueryExtension (::Display*, int*, int*);
    using KavroGlxFbConfig = struct __GLXFBConfigRec*;
    using KavroGlxContext = struct __GLXcontextRec*;
    KavroGlxFbConfig* glXChooseFBConfig (::Display*, int, const int*, int*);
    ::XID glXCreatePbuffer (::Display*, KavroGlxFbConfig, const int*);
    void glXDestroyPbuffer (::Display*, ::XID);
    KavroGlxContext glXCreateNewContext (::Display*, KavroGlxFbConfig, int, KavroGlxContext, int);
    void glXDestroyContext (::Display*, KavroGlxContext);
    int glXMakeContextCurrent (::Display*, ::XID, ::XID, KavroGlxContext);
    void (*glXGetProcAddress (const unsigned char*)) ();
}

namespace kavrodaw::ui
{
namespace
{
juce::String boolText (bool value) { return value ? "true" : "false"; }

bool hasGlCapableDisplay()
{
    if (juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}).isEmpty())
        return false;

    auto* display = juce::XWindowSystem::getInstance()->getDisplay();

    if (display == nullptr)
        return false;

    int errorBase = 0, eventBase = 0;
    return glXQueryExtension (display, &errorBase, &eventBase) != 0;
}

/** The name of the renderer the display's OpenGL draws with ("llvmpipe (LLVM 15.0.6, 256
    bits)", a GPU's name), read through a throwaway context on a 1 x 1 off-screen buffer;
    empty when no context could be made. */
juce::String rendererName()
{
    auto* display = juce::XWindowSystem::getInstance()->getDisplay();
    if (display == nullptr)
        return {};

    constexpr int drawableType = 0x8010, pbufferBit = 0x4, renderType = 0x8011, rgbaBit = 0x1, rgbaType = 0x8014;
    constexpr int pbufferWidth = 0x8041, pbufferHeight = 0x8040, none = 0;
    const int configWanted[] = { drawableType, pbufferBit, renderType, rgbaBit, none };
    int count = 0;
    auto* configs = glXChooseFBConfig (display, DefaultScreen (display), configWanted, &count);
    if (configs == nullptr)
        return {};
    const auto config = count > 0 ? configs[0] : nullptr;
    juce::X11Symbols::getInstance()->xFree (configs);
    if (config == nullptr)
        return {};

    const int size[] = { pbufferWidth, 1, pbufferHeight, 1, none };
    const auto buffer = glXCreatePbuffer (display, config, size);
    if (buffer == 0)
        return {};
    juce::String name;
    if (auto* context = glXCreateNewContext (display, config, rgbaType, nullptr, 1))
    {
        if (glXMakeContextCurrent (display, buffer, buffer, context) != 0)
        {
            using GetString = const unsigned char* (*) (unsigned int);
            constexpr unsigned int glRenderer = 0x1F01;
            if (auto* getString = reinterpret_cast<GetString> (glXGetProcAddress (reinterpret_cast<const unsigned char*> ("glGetString"))))
                if (const auto* text = getString (glRenderer))
                    name = juce::String (juce::CharPointer_UTF8 (reinterpret_cast<const char*> (text)));
            (void) glXMakeContextCurrent (display, 0, 0, nullptr);
        }
        glXDestroyContext (display, context);
    }
    glXDestroyPbuffer (display, buffer);
    return name.trim();
}
} // namespace

bool OpenGLContextManager::isSoftwareRenderer (const juce::String& renderer)
{
    // Mesa's CPU rasterisers and the generic ones of other drivers. An empty name (no
    // context could be made) counts too: nothing says a GPU draws.
    const auto name = renderer.trim().toLowerCase();
    return name.isEmpty() || name.contains ("llvmpipe") || name.contains ("softpipe") || name.contains ("swrast")
           || name.contains ("software rasterizer") || name.contains ("lavapipe") || name.contains ("gdi generic");
}

OpenGLContextManager& OpenGLContextManager::instance()
{
    static OpenGLContextManager manager;
    return manager;
}

bool OpenGLContextManager::defaultEnabledForPlatform()
{
    const auto asked = juce::SystemStats::getEnvironmentVariable ("KAVRO_OPENGL", {}).trim();
    if (asked == "0")
        return false;
    if (! hasGlCapableDisplay())
        return false;
    if (asked == "1")
        return true;

    // OpenGL drawn by the CPU is slower than the toolkit's own painting, and the render
    // thread holds the message thread for each frame while it paints the windows into
    // their textures: in a large mixer, with meters moving, that left the message thread
    // free a few milliseconds in hundreds, and every click and agent call waited.
    const auto renderer = rendererName();
    if (isSoftwareRenderer (renderer))
    {
        Logger::info ("OpenGLContextManager: the display's OpenGL is drawn in software (" + (renderer.isEmpty() ? juce::String ("no renderer")
                                                                                                              : renderer)
                      + "): windows paint without it");
        return false;
    }
    return true;
}

OpenGLContextManager::OpenGLContextManager (bool startEnabled)
    : enabled (startEnabled)
{
    entries.reserve (8);
    Logger::info ("OpenGLContextManager: constructed (enabled=" + boolText (enabled) + ")");
}

OpenGLContextManager::~OpenGLContextManager()
{
    detachAll();
}

void OpenGLContextManager::configureContext (juce::OpenGLContext& context) const
{
    context.setContinuousRepainting (false);
    context.setComponentPaintingEnabled (true);
    context.setSwapInterval (1);
    context.setMultisamplingEnabled (false);
}

void OpenGLContextManager::attachToWindow (juce::Component* window)
{
    if (window == nullptr || ! enabled || isAttached (window))
        return;

    auto context = std::make_unique<juce::OpenGLContext>();
    configureContext (*context);
    context->attachTo (*window);
    window->addComponentListener (this);
    entries.push_back ({ juce::WeakReference<juce::Component> (window), std::move (context) });

    Logger::info ("OpenGLContextManager: attached (count=" + juce::String ((int) entries.size()) + ")");
}

void OpenGLContextManager::detachFromWindow (juce::Component* window)
{
    if (window == nullptr)
        return;

    auto it = std::find_if (entries.begin(), entries.end(),
                            [window] (const Entry& e) { return e.window.get() == window; });

    if (it == entries.end())
        return;

    window->removeComponentListener (this);
    it->context->detach();
    entries.erase (it);

    Logger::info ("OpenGLContextManager: detached (count=" + juce::String ((int) entries.size()) + ")");
}

bool OpenGLContextManager::isAttached (const juce::Component* window) const
{
    if (window == nullptr)
        return false;

    return std::any_of (entries.begin(), entries.end(),
                        [window] (const Entry& e) { return e.window.get() == window; });
}

void OpenGLContextManager::detachAll()
{
    for (auto& entry : entries)
    {
        if (auto* window = entry.window.get())
            window->removeComponentListener (this);

        entry.context->detach();
    }

    entries.clear();
}

void OpenGLContextManager::componentBeingDeleted (juce::Component& window)
{
    // JUCE cannot detach a context once its component is gone, so this is the last
    // moment to do it safely.
    auto it = std::find_if (entries.begin(), entries.end(),
                            [&window] (const Entry& e) { return e.window.get() == &window; });

    if (it == entries.end())
        return;

    window.removeComponentListener (this);
    it->context->detach();
    entries.erase (it);
}

void OpenGLContextManager::setEnabled (bool shouldBeEnabled)
{
    if (shouldBeEnabled == enabled)
        return;

    enabled = shouldBeEnabled;
    Logger::info ("OpenGLContextManager::setEnabled(" + boolText (enabled) + ")");

    if (! enabled)
        detachAll();
}
} // namespace kavrodaw::ui
