#include "WindowTestSupport.h"

#include "plugins/PluginHost.h"
#include "ui/plugin_windows/PluginEditorWindow.h"

// Debian's x42 LV2 plug-ins in the editor window: an equalizer with an interface of
// its own, and a plug-in without one.
namespace kavrodaw::test
{
namespace
{
std::unique_ptr<plugins::PluginHost> loadLv2 (plugins::PluginManager& manager, const char* uri)
{
    auto* lv2 = manager.findFormat ("LV2");
    if (lv2 == nullptr)
        return nullptr;
    juce::OwnedArray<juce::PluginDescription> found;
    lv2->findAllTypesForFile (found, uri);
    if (found.isEmpty())
        return nullptr;
    auto host = std::make_unique<plugins::PluginHost>();
    if (! host->loadPlugin (manager, *found[0], 48000.0, 256))
        return nullptr;
    return host;
}
} // namespace

TEST (PluginEditorWindowLv2, AnLv2InterfaceShowsAtItsOwnSizeAndAPluginWithoutOneShowsItsParameters)
{
    WindowTestContext ctx;
    auto equalizer = loadLv2 (ctx.manager(), "http://gareus.org/oss/lv2/fil4#stereo");
    if (equalizer == nullptr)
        GTEST_SKIP() << "Debian's x42-plugins are not installed";

    {
        // The window shows the plug-in's own interface at its size. x42's interfaces create
        // themselves only for a plug-in URI they know, fragment ("#stereo") included.
        juce::Component::SafePointer<ui::PluginEditorWindow> window (ui::PluginEditorWindow::showFor (*equalizer));
        ASSERT_NE (window, nullptr);
        ASSERT_TRUE (pumpUntil ([&] { return window == nullptr || window->getWrapper() == nullptr
                                             || ! window->getWrapper()->isWaitingForEditorSize(); }, 30000));
        ASSERT_NE (window, nullptr);
        auto* wrapper = window->getWrapper();
        ASSERT_NE (wrapper, nullptr);
        auto* editor = wrapper->getEditor();
        ASSERT_NE (editor, nullptr);
        EXPECT_EQ (dynamic_cast<juce::GenericAudioProcessorEditor*> (editor), nullptr) << "the window shows the parameters where the plug-in's own interface belongs";
        EXPECT_TRUE (window->showsEditor());
        EXPECT_GE (editor->getWidth(), 100);
        EXPECT_GE (editor->getHeight(), 40);
        EXPECT_EQ (wrapper->getWidth(), editor->getWidth());
        EXPECT_EQ (wrapper->getHeight(), editor->getHeight() + ui::PluginEditorWindow::PluginContentWrapper::headerHeight);
        pumpFor (300); // the interface's idle calls run: a missing one must not be called
        window->closeButtonPressed();
        EXPECT_TRUE (pumpUntil ([&] { return window == nullptr; }));
    }
    EXPECT_FALSE (equalizer->hasActiveEditor());
    equalizer.reset();

    // x42's test signal generator has no interface: its parameters are shown.
    auto generator = loadLv2 (ctx.manager(), "http://gareus.org/oss/lv2/testsignal");
    ASSERT_NE (generator, nullptr);
    std::unique_ptr<ui::PluginEditorWindow> window (new ui::PluginEditorWindow (*generator));
    ASSERT_NE (window->getWrapper(), nullptr);
    auto* generic = dynamic_cast<juce::GenericAudioProcessorEditor*> (window->getWrapper()->getEditor());
    ASSERT_NE (generic, nullptr);
    EXPECT_GT (generic->getHeight(), 0);
    EXPECT_TRUE (window->showsEditor());
    window.reset();
    generator.reset();
}
} // namespace kavrodaw::test
