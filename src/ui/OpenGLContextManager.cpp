// The X display is needed to ask whether the server offers OpenGL.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include "ui/OpenGLContextManager.h"

#include "app/Logger.h"

#include <algorithm>

extern "C" int glXQueryExtension (::Display*, int*, int*);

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
} // namespace

OpenGLContextManager& OpenGLContextManager::instance()
{
    static OpenGLContextManager manager;
    return manager;
}

bool OpenGLContextManager::defaultEnabledForPlatform()
{
    if (juce::SystemStats::getEnvironmentVariable ("KAVRO_OPENGL", {}).trim() == "0")
        return false;

    return hasGlCapableDisplay();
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
