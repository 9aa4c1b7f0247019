#include "app/Logger.h"
#include "ui/OpenGLContextManager.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>

namespace kavrodaw::ui
{
namespace
{
/** Collects the manager's log lines while it lives. */
struct LogCapture
{
    LogCapture()
    {
        Logger::setSink ([this] (const juce::String& line)
        {
            if (line.contains ("OpenGLContextManager"))
                lines.add (line);
        });
    }

    ~LogCapture() { Logger::setSink ({}); }

    juce::StringArray lines;
};

/** KAVRO_OPENGL set (or unset, for null) while it lives, then put back. */
struct OpenGLSwitch
{
    explicit OpenGLSwitch (const char* value)
    {
        if (const auto* old = std::getenv ("KAVRO_OPENGL"))
            before = juce::String (old);
        if (value != nullptr)
            ::setenv ("KAVRO_OPENGL", value, 1);
        else
            ::unsetenv ("KAVRO_OPENGL");
    }

    ~OpenGLSwitch()
    {
        if (before.has_value())
            ::setenv ("KAVRO_OPENGL", before->toRawUTF8(), 1);
        else
            ::unsetenv ("KAVRO_OPENGL");
    }

    std::optional<juce::String> before;
};
} // namespace

// The test display (Xvfb) offers OpenGL through Mesa's llvmpipe, which draws on the CPU: a
// window there that painted through OpenGL held the message thread for each frame.
TEST (OpenGLContextManager, ADisplayWhoseOpenGLIsDrawnInSoftwareStartsWithoutItUnlessAsked)
{
    {
        const OpenGLSwitch asked ("1");
        if (! OpenGLContextManager::defaultEnabledForPlatform())
            GTEST_SKIP() << "this display offers no OpenGL";
    }
    {
        const OpenGLSwitch unset (nullptr);
        LogCapture log;
        EXPECT_FALSE (OpenGLContextManager::defaultEnabledForPlatform());
        EXPECT_TRUE (log.lines.joinIntoString ("\n").contains ("drawn in software")) << log.lines.joinIntoString ("\n");
    }
    {
        const OpenGLSwitch off ("0");
        EXPECT_FALSE (OpenGLContextManager::defaultEnabledForPlatform());
    }

    for (const auto* name : { "llvmpipe (LLVM 15.0.6, 256 bits)", "softpipe", "Software Rasterizer", "swrast", "  ", "" })
        EXPECT_TRUE (OpenGLContextManager::isSoftwareRenderer (name)) << name;
    for (const auto* name : { "AMD Radeon RX 6600 (navi23, LLVM 15.0.6, DRM 3.49, 6.1.0-13-amd64)", "Mesa Intel(R) UHD Graphics 620 (KBL GT2)",
                              "NVIDIA GeForce RTX 3060/PCIe/SSE2" })
        EXPECT_FALSE (OpenGLContextManager::isSoftwareRenderer (name)) << name;
}

TEST (OpenGLContextManager, IsSwitchedOffInTests)
{
    EXPECT_FALSE (OpenGLContextManager::defaultEnabledForPlatform());
    EXPECT_FALSE (OpenGLContextManager::instance().isEnabled());

    juce::Component window;
    OpenGLContextManager::instance().attachToWindow (&window);
    EXPECT_FALSE (OpenGLContextManager::instance().isAttached (&window));
}

TEST (OpenGLContextManager, AttachesEachWindowOnceAndDetachesByWindow)
{
    LogCapture log;
    OpenGLContextManager manager (true);
    juce::Component a, b;

    manager.attachToWindow (&a);
    manager.attachToWindow (&a);
    manager.attachToWindow (nullptr);
    EXPECT_EQ (manager.getNumEntries(), 1);

    manager.attachToWindow (&b);
    manager.detachFromWindow (&a);
    manager.detachFromWindow (&a); // no entry left: nothing, no log
    manager.detachFromWindow (nullptr);

    EXPECT_FALSE (manager.isAttached (&a));
    EXPECT_TRUE (manager.isAttached (&b));
    EXPECT_FALSE (manager.isAttached (nullptr));

    EXPECT_EQ (log.lines, (juce::StringArray { "[INFO] OpenGLContextManager: constructed (enabled=true)",
                                               "[INFO] OpenGLContextManager: attached (count=1)",
                                               "[INFO] OpenGLContextManager: attached (count=2)",
                                               "[INFO] OpenGLContextManager: detached (count=1)" }));
}

TEST (OpenGLContextManager, SwitchingOffDetachesEverythingAndKeepsLaterWindowsInSoftware)
{
    LogCapture log;
    OpenGLContextManager manager (true);
    juce::Component a, b, later;

    manager.attachToWindow (&a);
    manager.attachToWindow (&b);
    log.lines.clear();

    manager.setEnabled (true); // unchanged: nothing
    EXPECT_TRUE (log.lines.isEmpty());

    manager.setEnabled (false);
    EXPECT_EQ (manager.getNumEntries(), 0);
    EXPECT_EQ (log.lines, (juce::StringArray { "[INFO] OpenGLContextManager::setEnabled(false)" }));

    manager.attachToWindow (&later);
    EXPECT_FALSE (manager.isAttached (&later));

    // Switching on again attaches nothing by itself.
    manager.setEnabled (true);
    EXPECT_EQ (manager.getNumEntries(), 0);
}

TEST (OpenGLContextManager, AWindowDeletedWhileAttachedTakesItsContextWithIt)
{
    OpenGLContextManager manager (true);
    juce::Component kept;
    auto doomed = std::make_unique<juce::Component>();

    manager.attachToWindow (doomed.get());
    manager.attachToWindow (&kept);
    doomed.reset();

    EXPECT_EQ (manager.getNumEntries(), 1);
    EXPECT_TRUE (manager.isAttached (&kept));
    manager.detachAll();
    EXPECT_EQ (manager.getNumEntries(), 0);
}
} // namespace kavrodaw::ui
