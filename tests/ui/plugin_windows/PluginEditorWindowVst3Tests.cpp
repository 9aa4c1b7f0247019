#include "WindowTestSupport.h"

#include "plugins/PluginHost.h"
#include "ui/plugin_windows/PluginEditorWindow.h"

namespace kavrodaw::test
{
namespace
{
TEST (PluginEditorWindowSmoke, OpensTheTestVst3sEditor)
{
    WindowTestContext ctx;
    const auto bundle = juce::File (KAVRO_TEST_VST3_LIBRARY).getParentDirectory().getParentDirectory().getParentDirectory();
    ASSERT_TRUE (bundle.isDirectory()) << bundle.getFullPathName();

    juce::OwnedArray<juce::PluginDescription> found;
    juce::VST3PluginFormat format;
    format.findAllTypesForFile (found, bundle.getFullPathName());
    ASSERT_EQ (found.size(), 1);

    auto host = std::make_unique<plugins::PluginHost>();
    ASSERT_TRUE (host->loadPlugin (ctx.manager(), *found[0], 44100.0, 256)) << host->getLastLoadError();

    juce::Component::SafePointer<ui::PluginEditorWindow> window (ui::PluginEditorWindow::showFor (*host));
    ASSERT_NE (window, nullptr);
    EXPECT_EQ (window->getName(), "KavroTestGain");
    auto* wrapper = window->getWrapper();
    ASSERT_NE (wrapper, nullptr);
    ASSERT_NE (wrapper->getEditor(), nullptr);
    EXPECT_EQ (wrapper->getWidth(), wrapper->getEditor()->getWidth());
    EXPECT_EQ (wrapper->getHeight(), wrapper->getEditor()->getHeight() + 26);
    EXPECT_FALSE (window->isResizable());
    pumpFor (100);

    window->closeButtonPressed();
    EXPECT_TRUE (pumpUntil ([&] { return window == nullptr; }));
    EXPECT_FALSE (host->hasActiveEditor());
    host.reset();
}
} // namespace
} // namespace kavrodaw::test
