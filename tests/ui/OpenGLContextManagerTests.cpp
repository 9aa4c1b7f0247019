#include "app/Logger.h"
#include "ui/OpenGLContextManager.h"

#include <gtest/gtest.h>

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
} // namespace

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
