#pragma once

#include <juce_opengl/juce_opengl.h>

#include <memory>
#include <vector>

namespace kavrodaw::ui
{
/** Creates, configures, tracks and releases the OpenGL context of each top-level
    window, and holds the switch that turns OpenGL rendering on or off.

    A window attaches itself at the end of its constructor (once visible) and
    detaches itself in its destructor. While the switch is off, attaching does
    nothing and the window paints in software. The switch starts on only where an
    OpenGL-capable display exists whose OpenGL a GPU draws (not a software renderer
    such as llvmpipe, which only slows painting and holds the message thread), unless
    the environment variable KAVRO_OPENGL is "0" (the test binaries set it so);
    KAVRO_OPENGL=1 turns it on with any renderer.

    A window deleted while still attached has its context detached and dropped
    while it is being deleted, because a context must never outlive its component.

    Message thread only.
*/
class OpenGLContextManager final : private juce::ComponentListener
{
public:
    struct Entry
    {
        juce::WeakReference<juce::Component> window;
        std::unique_ptr<juce::OpenGLContext> context;
    };

    /** The process-wide manager, created on first use. */
    static OpenGLContextManager& instance();

    /** Whether OpenGL rendering starts enabled on this machine. */
    static bool defaultEnabledForPlatform();

    /** True for a renderer name (GL_RENDERER) that draws on the CPU, and for none. */
    static bool isSoftwareRenderer (const juce::String& renderer);

    void attachToWindow (juce::Component* window);
    void detachFromWindow (juce::Component* window);
    bool isAttached (const juce::Component* window) const;

    /** Detaches and deletes every context. */
    void detachAll();

    void setEnabled (bool shouldBeEnabled);
    bool isEnabled() const noexcept { return enabled; }

    int getNumEntries() const noexcept { return (int) entries.size(); }

    /** No continuous repainting, component painting on, swap interval 1, no multisampling. */
    void configureContext (juce::OpenGLContext& context) const;

    explicit OpenGLContextManager (bool startEnabled = defaultEnabledForPlatform());
    ~OpenGLContextManager() override;

private:
    void componentBeingDeleted (juce::Component&) override;

    bool enabled;
    std::vector<Entry> entries;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OpenGLContextManager)
};
} // namespace kavrodaw::ui
