#include "ui/editor/MainEditorMCPAdapter.h"
#include "ui/editor/KeyDescription.h"
#include "ui/editor/features/EditorFeatures.h"
#include "ui/editor/features/PluginWindowsFeature.h"
#include "ui/editor/features/SampleLibraryFeature.h"

#include "app/Logger.h"
#include "ui/ComponentCapture.h"
#include "ui/editor/MainEditor.h"
#include "ui/editor/features/ChatFeature.h"
#include "ui/editor/features/DiagnosticsFeature.h"
#include "ui/editor/features/EditorFeatures.h"
#include "ui/editor/features/GameFeature.h"
#include "ui/editor/features/GenerationFeature.h"
#include "ui/editor/features/RemixFeature.h"

namespace kavrodaw::ui
{
namespace
{
    void describe (juce::Component* c, int depth, juce::String& out)
    {
        if (c == nullptr)
            return;
        auto label = c->getName();
        if (label.isEmpty())
            label = c->getComponentID();
        if (label.isEmpty())
            label = "<unnamed>";
        out << juce::String::repeatedString ("  ", depth) << label << " [" << c->getX() << "," << c->getY() << " "
            << c->getWidth() << "x" << c->getHeight() << (c->isVisible() ? " visible" : " hidden") << "]\n";
        for (auto* child : c->getChildren())
            describe (child, depth + 1, out);
    }

    juce::Component* findChildByName (juce::Component* c, const juce::String& name)
    {
        if (c == nullptr || name.isEmpty())
            return nullptr;
        if (c->getName() == name || c->getComponentID() == name)
            return c;
        for (auto* child : c->getChildren())
            if (auto* found = findChildByName (child, name))
                return found;
        return nullptr;
    }
} // namespace

MainEditorMCPAdapter::MainEditorMCPAdapter (MainEditor& e, mcp::MCPToolRegistry& r) : editor (e), registry (r)
{
    registry.uiListener = this;
    Logger::info ("MainEditorMCPAdapter: registered with MCP tool registry");
}

MainEditorMCPAdapter::~MainEditorMCPAdapter()
{
    registry.uiListener = nullptr;
    Logger::info ("MainEditorMCPAdapter: unregistered from MCP tool registry");
}

juce::Component* MainEditorMCPAdapter::root() const
{
    return editor.getTopLevelComponent();
}

void MainEditorMCPAdapter::toggleMixer() { editor.toggleMixerSlidePanel(); }
void MainEditorMCPAdapter::toggleDebugConsole() { editor.getFeatures().diagnostics().toggleDebugConsole(); }
void MainEditorMCPAdapter::toggleDebugWindow() { editor.getFeatures().diagnostics().toggleDebugWindow(); }
void MainEditorMCPAdapter::toggleVeriZudoz() { editor.getFeatures().remix().toggleVeriZudoz(); }
void MainEditorMCPAdapter::toggleGamePanel() { editor.getFeatures().game().toggleGamePanel(); }
void MainEditorMCPAdapter::toggleSampleBrowser() { editor.getFeatures().sampleLibrary().toggleSampleBrowser(); }
void MainEditorMCPAdapter::toggleAICommandPanel() { editor.getFeatures().chat().toggleAICommandPanel(); }
void MainEditorMCPAdapter::toggleGeneratePanel() { editor.getFeatures().generation().toggleGeneratePanel(); }
void MainEditorMCPAdapter::openPluginLibrary() { editor.getFeatures().pluginWindows().openPluginLibrary(); }

juce::String MainEditorMCPAdapter::resizeMainWindow (int width, int height)
{
    auto* r = root();
    if (r == nullptr)
        return {};
    if (width <= 0 || height <= 0)
        return "Nothing was resized: width and height are above 0.";

    // A window larger than any screen is never seen whole, and every repaint of
    // it would fill a backing image of that size (16384 x 16384 is a gigabyte),
    // holding up the message thread for seconds: the screen the window is on
    // bounds it, and so do the window's own limits.
    const auto& displays = juce::Desktop::getInstance().getDisplays();
    const auto* display = displays.getDisplayForRect (r->getScreenBounds());
    if (display == nullptr)
        display = displays.getPrimaryDisplay();
    // With no screen known, a size no screen of today exceeds.
    juce::Rectangle<int> screen (7680, 4320);
    if (display != nullptr)
        screen = (display->userArea.isEmpty() ? display->totalArea : display->userArea).withZeroOrigin();

    int minWidth = 1, minHeight = 1, maxWidth = screen.getWidth(), maxHeight = screen.getHeight();
    if (auto* window = dynamic_cast<juce::ResizableWindow*> (r))
    {
        if (auto* limits = window->getConstrainer())
        {
            minWidth = juce::jmax (1, limits->getMinimumWidth());
            minHeight = juce::jmax (1, limits->getMinimumHeight());
            maxWidth = juce::jmin (maxWidth, limits->getMaximumWidth());
            maxHeight = juce::jmin (maxHeight, limits->getMaximumHeight());
        }
    }
    // A screen smaller than the window's least size still gets a window of that size.
    const auto newWidth = juce::jlimit (minWidth, juce::jmax (minWidth, maxWidth), width);
    const auto newHeight = juce::jlimit (minHeight, juce::jmax (minHeight, maxHeight), height);
    r->setSize (newWidth, newHeight);

    const auto size = [] (int w, int h) { return juce::String (w) + "x" + juce::String (h); };
    juce::String answer = "Resized the main window to " + size (newWidth, newHeight);
    if (newWidth == width && newHeight == height)
        return answer + ".";

    juce::StringArray reasons;
    if (width > maxWidth || height > maxHeight)
        reasons.add ("larger than its screen shows (" + size (maxWidth, maxHeight) + ")");
    if (width < minWidth || height < minHeight)
        reasons.add ("smaller than the window's least size (" + size (minWidth, minHeight) + ")");
    return answer + ": " + size (width, height) + " is " + reasons.joinIntoString (" and ") + ".";
}

juce::String MainEditorMCPAdapter::getComponentTree()
{
    juce::String out;
    out.preallocateBytes (4096);
    describe (root(), 0, out);
    return out;
}

mcp::KeyPressAnswer MainEditorMCPAdapter::simulateKeyPress (const juce::String& description)
{
    if (description.isEmpty())
    {
        Logger::warning ("MainEditorMCPAdapter::simulateKeyPress: empty key description");
        return { false, "No key was given: nothing was pressed" };
    }
    // Only the key the text names is pressed: a word that is no key, or a second key after
    // the first, presses nothing rather than whatever its last letter is.
    const auto key = KeyDescription::parse (description);
    if (! key)
        return { false, KeyDescription::describeRefusal (description) };
    // While the user is asked whether to save before the quit, the song stays as the question
    // shows it: an agent's key, which may change it, is not pressed.
    const auto& documents = editor.getSession().getDocuments();
    if (documents.isSavingBeforeQuit())
        return { false, "Kavro is saving the song before it quits, so keys are not taken meanwhile; "
                        "nothing was pressed and nothing was changed" };
    if (documents.isAskingBeforeQuit())
        return { false, "Kavro is asking the user whether to save the song before it quits, so keys are not taken meanwhile; "
                        "nothing was pressed and nothing was changed" };
    // The song that stands while another's file is read goes once it is: a key is not pressed on it.
    if (documents.isOpening())
        return { false, "Kavro is opening the song \"" + documents.getOpeningName()
                            + "\", so keys are not taken until it is in place; nothing was pressed and nothing was changed" };
    const bool taken = editor.keyPressed (*key);
    if (editor.getLastKeyRefusal().isNotEmpty())
        return { false, "The key \"" + description + "\" was pressed: " + editor.getLastKeyRefusal() };
    if (! taken)
        return { false, "The key \"" + description + "\" was pressed and did nothing: nothing in the main editor acts on it now" };
    return { true, editor.getLastKeyAnswer() };
}

juce::String MainEditorMCPAdapter::screenshotFileName (const juce::String& asked, const juce::String& componentId)
{
    if (asked.isEmpty())
        return makeTimestampedFilename (componentId.isNotEmpty() ? componentId : juce::String ("main"));
    // Only the last path element counts: the file always goes into the screenshots folder.
    auto last = asked.replaceCharacter ('\\', '/').fromLastOccurrenceOf ("/", false, false);
    const int dot = last.lastIndexOfChar ('.');
    if (dot > 0)
        last = last.substring (0, dot);
    return sanitiseFilenamePart (last) + ".png";
}

mcp::ScreenshotResult MainEditorMCPAdapter::takeScreenshot (const mcp::ScreenshotOptions& options)
{
    mcp::ScreenshotResult result;
    auto* target = root();
    if (options.componentId.isNotEmpty())
    {
        target = findChildByName (root(), options.componentId);
        if (target == nullptr)
        {
            result.error = "component_id not found: " + options.componentId;
            return result;
        }
    }
    if (target == nullptr)
    {
        result.error = "no window to capture";
        return result;
    }

    auto* peer = target->getTopLevelComponent() != nullptr ? target->getTopLevelComponent()->getPeer() : nullptr;
    if (options.forceForeground && peer != nullptr)
    {
        peer->toFront (true);
        juce::Thread::sleep (juce::jlimit (80, 2000, options.delayMs));
    }
    else if (options.delayMs > 0)
    {
        juce::Thread::sleep (juce::jmin (options.delayMs, 2000));
    }

    const auto file = makeScreenshotsDir().getChildFile (screenshotFileName (options.fileName, options.componentId));
    const auto strategy = options.useScreenCompositor ? CaptureStrategy::screen : CaptureStrategy::backbuffer;
    auto capture = captureToPngEx (target, file, options.useNativeCapture, options.maxWidth, options.maxHeight, strategy);
    if (capture.result.failed())
    {
        result.error = capture.result.getErrorMessage();
        return result;
    }
    result.success = true;
    result.path = file.getFullPathName();
    result.imageWidth = capture.width;
    result.imageHeight = capture.height;
    result.componentWidth = target->getWidth();
    result.componentHeight = target->getHeight();
    result.pngSizeBytes = (juce::int64) capture.pngData.getSize();
    if (options.inlineImage)
        result.pngData = std::move (capture.pngData);
    Logger::info ("MainEditorMCPAdapter: screenshot written to " + result.path + " (foreground="
                  + (options.forceForeground ? "1" : "0") + ", strategy="
                  + (options.useScreenCompositor ? "screen" : "backbuffer") + ")");
    return result;
}

int MainEditorMCPAdapter::getTrackCount() const
{
    return (int) editor.getProject().getTracks().size();
}

bool MainEditorMCPAdapter::isComponentVisible (const juce::String& name) const
{
    if (name.isEmpty())
        return false;
    const auto* c = findChildByName (root(), name);
    return c != nullptr && c->isShowing();
}

void MainEditorMCPAdapter::transportPlay()
{
    if (auto* bar = editor.getTransportBar())
        bar->togglePlayStop();
}

void MainEditorMCPAdapter::transportStop()
{
    if (auto* bar = editor.getTransportBar())
        bar->stop();
}
} // namespace kavrodaw::ui
