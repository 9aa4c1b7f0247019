#include "ui/plugin_windows/PluginEditorWindow.h"

#include "app/AppSettings.h"
#include "app/Logger.h"
#include "plugins/PluginManager.h"
#include "ui/plugin_windows/PluginWindowSupport.h"
#include "ui/ComponentCapture.h"
#include "ui/Theme.h"
#include "ui/WindowManagerFrame.h"

namespace kavrodaw::ui
{
namespace
{
    constexpr int emptyWidth = 400, emptyHeight = 300;
    // How long an editor may take to give itself a size once shown.
    constexpr int editorSizeWaitMs = 5000;
    constexpr int autoSnapshotDelayMs = 1200;

    juce::String boolText (bool value) { return value ? "true" : "false"; }

    /** Runs the work on the message thread once the hi-res clock has reached dueMs. A
        framework timer's first period may end up to a tenth of a second short (its thread
        counts from its own last wake-up), so a delay that is promised is checked again. */
    void callWhenDue (double dueMs, std::function<void()> work)
    {
        const auto leftMs = dueMs - juce::Time::getMillisecondCounterHiRes();
        if (leftMs <= 0.0)
        {
            work();
            return;
        }
        juce::Timer::callAfterDelay (juce::jmax (1, (int) std::ceil (leftMs)), [dueMs, work = std::move (work)]
                                     { callWhenDue (dueMs, work); });
    }

    /** What the window shows for a plug-in with no editor it can open and no parameters
        (a meter whose own interface does not open here): that there is nothing to show. */
    class NothingToShow final : public juce::Component
    {
    public:
        explicit NothingToShow (const juce::String& pluginName)
            : text (pluginName + " has nothing to show here: it has no editor window that opens here, and no controls. "
                    "It runs in its slot as it is; Bypass or Remove it from the slot's menu.")
        {
            setSize (400, 110);
        }

        void paint (juce::Graphics& g) override
        {
            const auto& theme = getTheme();
            g.fillAll (theme.windowBackground);
            g.setColour (theme.textPrimary);
            g.setFont (theme.typography.body);
            g.drawFittedText (text, getLocalBounds().reduced (16, 12), juce::Justification::centredLeft, 5, 1.0f);
        }

        const juce::String text;
    };

    int captureBrightness (const juce::Image& image)
    {
        const int w = image.getWidth(), h = image.getHeight();
        const int stepX = juce::jmax (1, w / 16), stepY = juce::jmax (1, h / 16);
        juce::int64 sum = 0, samples = 0;
        for (int y = 0; y < h; y += stepY)
            for (int x = 0; x < w; x += stepX)
            {
                const auto c = image.getPixelAt (x, y);
                sum += c.getRed() + c.getGreen() + c.getBlue();
                ++samples;
            }
        return samples > 0 ? (int) (sum / (3 * samples)) : 0;
    }
} // namespace

//==============================================================================
namespace
{
    struct MainWindowKeys
    {
        juce::Component::SafePointer<juce::Component> owner;
        std::function<bool (const juce::KeyPress&)> keys;
    };

    MainWindowKeys& mainWindowKeys()
    {
        static MainWindowKeys keys; // message thread only
        return keys;
    }

    /** The program's window that holds the keyboard, if one does. */
    juce::Component* windowWithKeyboard()
    {
        if (auto* focused = juce::Component::getCurrentlyFocusedComponent())
            if (auto* window = focused->getTopLevelComponent(); window->isOnDesktop())
                return window;
        return juce::TopLevelWindow::getActiveTopLevelWindow();
    }
} // namespace

void PluginEditorWindow::setMainWindowKeys (juce::Component& owner, std::function<bool (const juce::KeyPress&)> keys)
{
    JUCE_ASSERT_MESSAGE_THREAD
    mainWindowKeys() = { &owner, std::move (keys) };
}

void PluginEditorWindow::clearMainWindowKeys (const juce::Component& owner)
{
    JUCE_ASSERT_MESSAGE_THREAD
    if (mainWindowKeys().owner.getComponent() == &owner)
        mainWindowKeys() = {};
}

bool PluginEditorWindow::keyPressed (const juce::KeyPress& key)
{
    // Copied: a command may close this window or the main window's editor.
    const auto keys = mainWindowKeys().keys;
    return keys != nullptr && keys (key);
}

PluginEditorWindow::PluginEditorWindow (plugins::PluginHost& h)
    : juce::DocumentWindow (h.getPluginName(),
                            juce::LookAndFeel::getDefaultLookAndFeel().findColour (juce::ResizableWindow::backgroundColourId),
                            juce::DocumentWindow::minimiseButton | juce::DocumentWindow::closeButton, true),
      host (&h),
      pluginName (h.getPluginName())
{
    // Where the keyboard goes back to when this window closes; a window opened from another
    // plug-in's window (an agent opening it while that one is in front) goes back where that one would.
    opener = windowWithKeyboard();
    if (auto* other = dynamic_cast<PluginEditorWindow*> (opener.getComponent()))
        opener = other->opener;

    setUsingNativeTitleBar (true);
    {
        // The plug-in's editor is made and shown: a crash meanwhile names the plug-in at the next start.
        const CrashReporter::ScopedRunningCode running (editorCode());
        setUpEditor();
        updateWindowTitle();

        if (host != nullptr && ! detached)
        {
            host->removeStateRestoredListener (this); // never registered twice
            host->addStateRestoredListener (this);
        }

        centreWithSize (getWidth(), getHeight());
        setVisible (true);
        toFront (true);
    }

    if (pluginKey.isNotEmpty() && AppSettings::isPluginPinned (pluginKey))
    {
        pinned = true;
        setAlwaysOnTop (true);
        Logger::info ("PluginEditorWindow: restored pinned state for " + pluginName);
    }
}

PluginEditorWindow::~PluginEditorWindow()
{
    const CrashReporter::ScopedRunningCode running (editorCode());
    if (! detached && host != nullptr)
        host->removeStateRestoredListener (this);
    discardContent();
    // Deleted by its opener (its plug-in replaced or removed) while it holds the keyboard; not
    // while the program closes, its main window going (that window has let go of its keys first).
    if (mainWindowKeys().owner != nullptr)
        giveBackKeyboard();
}

const CrashReporter::RunningCode* PluginEditorWindow::editorCode() const noexcept
{
    return host != nullptr ? host->getEditorRunningCode() : nullptr;
}

PluginEditorWindow* PluginEditorWindow::findWindowFor (const plugins::PluginHost& h, const PluginEditorWindow* except)
{
    auto& desktop = juce::Desktop::getInstance();
    for (int i = desktop.getNumComponents(); --i >= 0;)
        if (auto* w = dynamic_cast<PluginEditorWindow*> (desktop.getComponent (i)))
            if (w != except && w->host == &h)
                return w;
    return nullptr;
}

PluginEditorWindow* PluginEditorWindow::showFor (plugins::PluginHost& h, std::function<void()> closed,
                                                 std::function<void (bool)> bypassChanged)
{
    if (auto* existing = findWindowFor (h))
    {
        existing->setVisible (true);
        existing->toFront (true);
        return existing;
    }

    auto* window = new PluginEditorWindow (h);
    window->onClosed = std::move (closed);
    window->onBypassChanged = std::move (bypassChanged);
    return window;
}

void PluginEditorWindow::setUpEditor()
{
    if (host == nullptr || ! host->isLoaded())
    {
        setSize (emptyWidth, emptyHeight);
        return;
    }

    if (findWindowFor (*host, this) != nullptr)
    {
        Logger::error ("PluginEditorWindow: duplicate window prevented for " + pluginName);
        detachFromPluginHost();
        setSize (emptyWidth, emptyHeight);
        return;
    }

    try
    {
        auto* editor = host->createEditor();
        if (editor == nullptr)
        {
            // No editor of its own, or one that failed: the plug-in's parameters instead, when it has any.
            if (host->getNumParameters() == 0)
            {
                showNothingToShow();
                return;
            }
            editor = host->createGenericEditor();
            if (editor == nullptr)
            {
                Logger::error ("Failed to create plugin editor for: " + pluginName);
                setSize (emptyWidth, emptyHeight);
                return;
            }
            Logger::info ("Showing the parameters of " + pluginName + " (it has no editor of its own)");
        }

        showContent (editor);
    }
    catch (const std::exception& e)
    {
        Logger::error ("Exception creating plugin editor: " + juce::String (e.what()));
        setSize (emptyWidth, emptyHeight);
    }
}

void PluginEditorWindow::showContent (juce::AudioProcessorEditor* editor)
{
    pluginKey = plugins::PluginManager::makePluginKey (host->getPluginDescription());
    auto* wrapper = new PluginContentWrapper (editor, pluginName, pluginKey);
    setContentOwned (wrapper, true);
    // With the system's title bar a change of resizability makes a new native window,
    // which the window manager places and raises anew: an editor rebuilt after a state
    // restore must stay where the user put it, behind whatever they are working in.
    if (isResizable() != editor->isResizable())
        setResizable (editor->isResizable(), false);

    if (wrapper->isWaitingForEditorSize())
    {
        // An editor that takes its size when shown gets the time to do so; one that
        // never does (its interface failed) gives way to the parameters.
        juce::Component::SafePointer<PluginEditorWindow> safe (this);
        juce::Timer::callAfterDelay (editorSizeWaitMs, [safe]
        {
            if (auto* window = safe.getComponent())
                window->giveUpWaitingForEditor();
        });
        return;
    }
    wrapper->scheduleAutoSnapshot (false);
}

void PluginEditorWindow::giveUpWaitingForEditor()
{
    auto* wrapper = getWrapper();
    if (wrapper == nullptr || ! wrapper->isWaitingForEditorSize() || host == nullptr || ! host->isLoaded())
        return;

    Logger::error ("Plugin editor of " + pluginName + " took no size; showing its parameters instead");
    const CrashReporter::ScopedRunningCode running (editorCode());
    discardContent(); // the plug-in's own editor goes before another is made on the instance
    if (host->getNumParameters() == 0)
        showNothingToShow();
    else if (auto* generic = host->createGenericEditor())
        showContent (generic);
    else
        setSize (emptyWidth, emptyHeight);
}

void PluginEditorWindow::showNothingToShow()
{
    Logger::info ("PluginEditorWindow: " + pluginName + " has no editor that opens here and no parameters; saying so");
    setContentOwned (new NothingToShow (pluginName), true);
}

juce::String PluginEditorWindow::getNothingToShowText() const
{
    if (auto* note = dynamic_cast<NothingToShow*> (getContentComponent()))
        return note->text;
    return {};
}

bool PluginEditorWindow::showsEditor() const
{
    auto* wrapper = getWrapper();
    return wrapper != nullptr && wrapper->getEditor() != nullptr;
}

void PluginEditorWindow::discardContent()
{
    clearContentComponent();
}

PluginEditorWindow::PluginContentWrapper* PluginEditorWindow::getWrapper() const
{
    return dynamic_cast<PluginContentWrapper*> (getContentComponent());
}

void PluginEditorWindow::detachFromPluginHost()
{
    if (! detached && host != nullptr)
        host->removeStateRestoredListener (this);
    detached = true;
    host = nullptr;
}

void PluginEditorWindow::refreshEditor()
{
    if (host == nullptr || ! host->isLoaded())
        return;

    const CrashReporter::ScopedRunningCode running (editorCode());
    discardContent();
    setUpEditor();
    updateWindowTitle();
}

void PluginEditorWindow::updateWindowTitle()
{
    auto title = pluginName;
    if (host == nullptr || ! host->isLoaded())
        title << " (Not Loaded)";
    else if (host->hasCrashed())
        title << " (Crashed)";
    else if (host->isBypassed())
        title << " (Bypassed)";
    setName (title);
}

void PluginEditorWindow::setPinned (bool shouldBePinned)
{
    if (shouldBePinned == pinned)
        return;

    pinned = shouldBePinned;
    setAlwaysOnTop (pinned);
    if (pluginKey.isNotEmpty())
        AppSettings::setPluginPinned (pluginKey, pinned);
    Logger::info (juce::String ("PluginEditorWindow: ") + (pinned ? "pinned " : "unpinned ") + pluginName);
    if (auto* content = getContentComponent())
        content->repaint();
}

bool PluginEditorWindow::isEditorValid() const
{
    return host != nullptr && getContentComponent() != nullptr && host->isLoaded() && ! host->hasCrashed();
}

void PluginEditorWindow::postDeletion()
{
    juce::Component::SafePointer<PluginEditorWindow> self (this);
    juce::MessageManager::callAsync ([self]
    {
        if (auto* window = self.getComponent())
            delete window;
    });
}

void PluginEditorWindow::giveBackKeyboard()
{
    // Only from a window that holds the keyboard: one closed behind another window takes it from nobody.
    auto* peer = getPeer();
    if (peer == nullptr || ! peer->isFocused())
        return;
    auto* mainWindow = mainWindowKeys().owner != nullptr ? mainWindowKeys().owner->getTopLevelComponent() : nullptr;
    auto* target = opener != nullptr && opener->isShowing() ? opener.getComponent() : mainWindow;
    if (target == nullptr || target == this || ! target->isShowing())
        return;
    // A question open over the program takes it instead of the window it blocks.
    if (target->isCurrentlyBlockedByAnotherModalComponent())
        if (auto* modal = juce::Component::getCurrentlyModalComponent())
            if (auto* question = modal->getTopLevelComponent(); question != this && question->isShowing())
                target = question;
    // Without a window manager nothing else gives the keyboard to any window once this one goes:
    // the display's keyboard was left with no window, and Space or a shortcut did nothing.
    target->toFront (true);
}

void PluginEditorWindow::closeButtonPressed()
{
    {
        // The editor goes now, while its plug-in is known to be there.
        const CrashReporter::ScopedRunningCode running (editorCode());
        discardContent();
    }
    // What was changed in the window goes into the plug-in's record, also from a plug-in that
    // told nobody of it.
    if (host != nullptr)
        host->noteChangeReported();
    detachFromPluginHost();
    giveBackKeyboard();
    if (onClosed)
        onClosed();
    postDeletion();
}

void PluginEditorWindow::pluginHostFullStateRestored (plugins::PluginHost& h)
{
    if (&h != host)
        return;
    refreshEditor();
    updateWindowTitle();
}

void PluginEditorWindow::pluginHostWillBeDestroyed (plugins::PluginHost& h)
{
    if (&h != host)
        return;

    {
        const CrashReporter::ScopedRunningCode running (editorCode());
        discardContent(); // the editor goes before its plug-in
    }
    detachFromPluginHost();
    giveBackKeyboard();
    if (onClosed)
        onClosed();
    postDeletion();
}

//==============================================================================
PluginEditorWindow::PluginContentWrapper::PluginContentWrapper (juce::AudioProcessorEditor* editor,
                                                                const juce::String& pluginName,
                                                                const juce::String& pluginKey)
    : editor_ (editor), name (pluginName), key (pluginKey)
{
    setOpaque (true);
    waitingForSize = editor->getWidth() < 1 || editor->getHeight() < 1;
    addAndMakeVisible (editor);
    if (waitingForSize)
        setSize (waitingWidth, waitingHeight + headerHeight);
    else
        setSize (editor->getWidth(), editor->getHeight() + headerHeight);
}

void PluginEditorWindow::PluginContentWrapper::childBoundsChanged (juce::Component* child)
{
    auto* editor = editor_.getComponent();
    if (child == nullptr || child != editor || editor->getWidth() < 1 || editor->getHeight() < 1)
        return;

    // The editor chose its size (once shown, or later, as plug-ins that resize themselves
    // do): the window follows it.
    const bool first = std::exchange (waitingForSize, false);
    regrowsLeft = maxRegrows;
    if (getWidth() != editor->getWidth() || getHeight() != editor->getHeight() + headerHeight)
        setSize (editor->getWidth(), editor->getHeight() + headerHeight);
    if (first)
    {
        repaint();
        scheduleAutoSnapshot (false);
    }
}

PluginEditorWindow::PluginContentWrapper::~PluginContentWrapper()
{
    // The safe pointer is null when the host already deleted the editor (a crash unload).
    if (auto* editor = editor_.getComponent())
    {
        removeChildComponent (editor);
        delete editor;
    }
}

PluginEditorWindow* PluginEditorWindow::PluginContentWrapper::findWindow() const
{
    return findParentComponentOfClass<PluginEditorWindow>();
}

bool PluginEditorWindow::PluginContentWrapper::isSizedByWindowManager() const
{
    auto* peer = getPeer();
    return peer != nullptr && windowplacement::isMaximisedOrFullScreen (*peer);
}

bool PluginEditorWindow::PluginContentWrapper::isHostBypassed() const
{
    auto* window = findWindow();
    return window != nullptr && window->getHost() != nullptr && window->getHost()->isBypassed();
}

void PluginEditorWindow::PluginContentWrapper::resized()
{
    if (auto* editor = editor_.getComponent())
    {
        // An editor still choosing its size is not given one.
        if (waitingForSize)
            editor->setTopLeftPosition (0, headerHeight);
        else if (editor->isResizable())
            editor->setBounds (0, headerHeight, getWidth(), getHeight() - headerHeight);
        else
        {
            // An editor of a fixed size keeps it, and the window goes back to it: the window
            // manager's first report of a new window can, on a busy machine, carry the size the
            // window had before its content, which the framework raises to its smallest. A
            // window kept smaller still (a screen too small) is asked again only a few times. A
            // window the window manager holds full screen (or maximised) keeps the state's size:
            // asked for another meanwhile, the window manager kept the full-screen size as the one
            // to go back to, and the window stayed at it once taken out of full screen.
            editor->setTopLeftPosition (0, headerHeight);
            if ((getWidth() != editor->getWidth() || getHeight() != editor->getHeight() + headerHeight) && regrowsLeft > 0
                && ! isSizedByWindowManager())
            {
                --regrowsLeft;
                juce::Component::SafePointer<PluginContentWrapper> self (this);
                juce::MessageManager::callAsync ([self]
                {
                    if (auto* wrapper = self.getComponent(); wrapper != nullptr && ! wrapper->isSizedByWindowManager())
                        if (auto* fixed = wrapper->editor_.getComponent(); fixed != nullptr && ! fixed->isResizable())
                            wrapper->setSize (fixed->getWidth(), fixed->getHeight() + headerHeight);
                });
            }
        }
    }

    const int w = getWidth();
    bypassArea = { w - 118, 3, 24, 20 };
    pinArea = { w - 90, 3, 24, 20 };
    favoriteArea = { w - 62, 3, 24, 20 };
    captureArea = { w - 34, 3, 26, 20 };
}

void PluginEditorWindow::PluginContentWrapper::updateTooltip()
{
    juce::String tip;
    if (bypassHovered)
        tip = isHostBypassed() ? "Activate plugin" : "Bypass plugin";
    else if (pinHovered)
    {
        auto* window = findWindow();
        tip = window != nullptr && window->isPinned() ? "Unpin window" : "Pin window on top";
    }
    else if (favoriteHovered)
        tip = PluginMarks::isFavorite (key) ? "Unfavorite plugin" : "Favorite plugin";
    else if (captureHovered)
        tip = "Capture plugin thumbnail";
    setTooltip (tip);
}

void PluginEditorWindow::PluginContentWrapper::mouseMove (const juce::MouseEvent& e)
{
    const auto p = e.getPosition();
    const bool c = captureArea.contains (p), f = favoriteArea.contains (p), pi = pinArea.contains (p), b = bypassArea.contains (p);
    if (c != captureHovered || f != favoriteHovered || pi != pinHovered || b != bypassHovered)
    {
        captureHovered = c;
        favoriteHovered = f;
        pinHovered = pi;
        bypassHovered = b;
        repaintHeader();
    }
    updateTooltip();
}

void PluginEditorWindow::PluginContentWrapper::mouseExit (const juce::MouseEvent&)
{
    if (captureHovered || capturePressed || favoriteHovered || favoritePressed || pinHovered || pinPressed
        || bypassHovered || bypassPressed)
    {
        captureHovered = capturePressed = favoriteHovered = favoritePressed = false;
        pinHovered = pinPressed = bypassHovered = bypassPressed = false;
        repaintHeader();
    }
    setTooltip ({});
}

void PluginEditorWindow::PluginContentWrapper::mouseDown (const juce::MouseEvent& e)
{
    const auto p = e.getPosition();
    if (captureArea.contains (p))        capturePressed = true;
    else if (favoriteArea.contains (p))  favoritePressed = true;
    else if (pinArea.contains (p))       pinPressed = true;
    else if (bypassArea.contains (p))    bypassPressed = true;
    else return;
    repaintHeader();
}

void PluginEditorWindow::PluginContentWrapper::mouseUp (const juce::MouseEvent& e)
{
    const auto p = e.getPosition();

    if (capturePressed)
    {
        capturePressed = false;
        repaintHeader();
        if (captureArea.contains (p))
            takeScreenshot();
    }
    else if (favoritePressed)
    {
        favoritePressed = false;
        repaintHeader();
        if (favoriteArea.contains (p))
        {
            PluginMarks::setFavorite (key, ! PluginMarks::isFavorite (key));
            repaintHeader();
        }
    }
    else if (pinPressed)
    {
        pinPressed = false;
        repaintHeader();
        if (pinArea.contains (p))
            if (auto* window = findWindow())
                window->setPinned (! window->isPinned());
    }
    else if (bypassPressed)
    {
        bypassPressed = false;
        repaintHeader();
        if (bypassArea.contains (p))
        {
            auto* window = findWindow();
            if (window != nullptr && window->getHost() != nullptr)
            {
                auto* h = window->getHost();
                const bool bypassed = ! h->isBypassed();
                h->setBypass (bypassed);
                if (window->onBypassChanged)
                    window->onBypassChanged (bypassed);
                window->updateWindowTitle();
            }
            repaintHeader();
        }
    }
}

void PluginEditorWindow::PluginContentWrapper::paint (juce::Graphics& g)
{
    const auto& theme = getTheme();
    g.fillAll (theme.windowBackground);
    g.setColour (juce::Colours::black.withAlpha (0.55f));
    g.fillRect (0, 25, getWidth(), 1);

    g.setFont (makeFont ("Space Grotesk", 10.5f));
    g.setColour (theme.textMuted);
    g.drawText (name, 10, 0, juce::jmax (0, bypassArea.getX() - 14), headerHeight,
                juce::Justification::centredLeft, true);

    if (waitingForSize)
        g.drawText ("Opening the plug-in's interface...", getLocalBounds().withTrimmedTop (headerHeight),
                    juce::Justification::centred, true);

    auto* window = findWindow();
    const bool bypassOn = ! isHostBypassed();
    const bool pinOn = window != nullptr && window->isPinned();
    const bool favoriteOn = PluginMarks::isFavorite (key);

    const auto background = [&g] (juce::Rectangle<int> area, bool on, juce::Colour onColour, float onAlpha,
                                   bool hovered, bool pressed)
    {
        if (on)
            g.setColour (onColour.withAlpha (onAlpha));
        else if (hovered)
            g.setColour (juce::Colours::white.withAlpha (pressed ? 0.15f : 0.08f));
        else
            return;
        g.fillRoundedRectangle (area.toFloat(), 4.0f);
    };

    const auto centreOf = [] (juce::Rectangle<int> r) { return r.toFloat().getCentre().translated (0.0f, 1.0f); };
    const auto offAlpha = [] (bool hovered, bool pressed, float hp, float h, float idle)
    { return hovered && pressed ? hp : (hovered ? h : idle); };

    // A glyph filled in the colour when on, outlined in white (brighter under the pointer) when off.
    const auto toggleGlyph = [&g, &offAlpha] (const juce::Path& glyph, bool on, juce::Colour onColour, bool hovered, bool pressed)
    {
        if (on)
        {
            g.setColour (onColour.withAlpha (pressed ? 1.0f : 0.92f));
            g.fillPath (glyph);
        }
        else
        {
            g.setColour (juce::Colours::white.withAlpha (offAlpha (hovered, pressed, 0.75f, 0.55f, 0.28f)));
            g.strokePath (glyph, juce::PathStrokeType (0.9f));
        }
    };

    // Bypass: a power symbol.
    {
        background (bypassArea, bypassOn, theme.accent, 0.18f, bypassHovered, bypassPressed);
        const auto c = centreOf (bypassArea);
        juce::Path power;
        power.addCentredArc (c.x, c.y, 5.0f, 5.0f, 0.0f, juce::MathConstants<float>::pi * 0.3f,
                             juce::MathConstants<float>::pi * 1.7f, true);
        power.startNewSubPath (c.x, c.y - 6.5f);
        power.lineTo (c.x, c.y - 1.5f);
        g.setColour (bypassOn ? theme.accent.withAlpha (bypassPressed ? 1.0f : 0.95f)
                              : juce::Colours::white.withAlpha (offAlpha (bypassHovered, bypassPressed, 0.85f, 0.55f, 0.28f)));
        g.strokePath (power, juce::PathStrokeType (1.2f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
    }

    // Pin: a push-pin.
    {
        background (pinArea, pinOn, theme.accent, 0.20f, pinHovered, pinPressed);
        const auto c = centreOf (pinArea);
        juce::Path pin;
        pin.startNewSubPath (c.x - 4.0f, c.y - 5.0f);
        pin.lineTo (c.x + 4.0f, c.y - 5.0f);
        pin.lineTo (c.x + 1.5f, c.y);
        pin.lineTo (c.x + 1.5f, c.y + 4.0f);
        pin.lineTo (c.x - 1.5f, c.y + 4.0f);
        pin.lineTo (c.x - 1.5f, c.y);
        pin.closeSubPath();
        toggleGlyph (pin, pinOn, theme.accent, pinHovered, pinPressed);
    }

    // Favourite: a star.
    {
        background (favoriteArea, favoriteOn, theme.warning, 0.18f, favoriteHovered, favoritePressed);
        toggleGlyph (makeStarPath (centreOf (favoriteArea), 6.0f, 2.5f), favoriteOn, theme.warning, favoriteHovered, favoritePressed);
    }

    // Capture: a camera.
    {
        background (captureArea, false, {}, 0.0f, captureHovered, capturePressed);
        const auto c = centreOf (captureArea);
        g.setColour (captureHovered ? juce::Colours::white.withAlpha (capturePressed ? 1.0f : 0.8f) : theme.borderStrong);
        const juce::Rectangle<float> body (c.x - 7.5f, c.y - 4.0f, 15.0f, 10.0f);
        g.drawRoundedRectangle (body, 2.0f, 1.1f);
        g.drawEllipse (juce::Rectangle<float> (6.0f, 6.0f).withCentre (body.getCentre()), 1.1f);
        g.fillRect (juce::Rectangle<float> (c.x - 2.0f, body.getY() - 3.5f, 4.0f, 3.5f));
    }
}

//==============================================================================
void PluginEditorWindow::PluginContentWrapper::scheduleAutoSnapshot (bool overwrite)
{
    // Whether a thumbnail exists is asked of the thumbnails' writer, which also notes the
    // answer: the message thread touches no file while an editor opens.
    const auto dueMs = juce::Time::getMillisecondCounterHiRes() + autoSnapshotDelayMs;
    const auto thumbnail = PluginThumbnails::getThumbnailFile (key);
    juce::Component::SafePointer<PluginContentWrapper> safe (this);
    PluginThumbnails::afterWrites ([safe, overwrite, keyCopy = key, thumbnail, dueMs]
    {
        // A thumbnail of one colour (an older build's of a plug-in drawing its own window)
        // shows nothing of the plug-in and is taken again.
        const bool exists = PluginThumbnails::hasKeptThumbnail (thumbnail);
        PluginThumbnails::writeCaptureDiag (thumbnail, keyCopy, "scheduleAutoSnapshot called overwrite=" + boolText (overwrite)
                                                                    + " thumbExists=" + boolText (exists));
        if (! overwrite && exists)
        {
            PluginThumbnails::writeCaptureDiag (thumbnail, keyCopy, "SKIP scheduleAutoSnapshot (thumb already exists)");
            return;
        }

        juce::MessageManager::callAsync ([safe, overwrite, keyCopy, thumbnail, dueMs]
        {
            callWhenDue (dueMs, [safe, overwrite, keyCopy, thumbnail]
            {
                auto* wrapper = safe.getComponent();
                if (wrapper == nullptr)
                {
                    PluginThumbnails::writeCaptureDiag (thumbnail, keyCopy, "Timer fired but wrapper destroyed");
                    return;
                }

                PluginThumbnails::writeCaptureDiag (thumbnail, keyCopy, "Timer fired -- about to call takeScreenshot");
                if (wrapper->getEditor() == nullptr)
                {
                    PluginThumbnails::writeCaptureDiag (thumbnail, keyCopy, "ABORT in timer: editor_ null");
                    return;
                }
                // A thumbnail written meanwhile (another window's) is kept: the writer looks again.
                wrapper->takeScreenshot (overwrite);
            });
        });
    });
}

void PluginEditorWindow::PluginContentWrapper::takeScreenshot (bool overwrite)
{
    const auto thumbnail = PluginThumbnails::getThumbnailFile (key);
    const auto diag = [&] (const juce::String& text) { PluginThumbnails::writeCaptureDiag (thumbnail, key, text); };

    auto* editor = editor_.getComponent();
    if (editor == nullptr)
    {
        diag ("ABORT editor_ is null");
        return;
    }
    diag ("START takeScreenshot");

    auto capture = captureComponentOnScreen (editor);
    if (! capture.isValid())
    {
        diag ("OS capture FAILED (returned invalid image)");
    }
    else
    {
        const bool blank = PluginThumbnails::isLikelyBlankCapture (capture);
        diag ("OS capture ok size=" + juce::String (capture.getWidth()) + "x" + juce::String (capture.getHeight())
              + " likelyBlank=" + boolText (blank));
        if (blank)
            capture = {};
    }

    if (! capture.isValid())
    {
        if (! editor->getLocalBounds().isEmpty())
            capture = editor->createComponentSnapshot (editor->getLocalBounds(), true, 1.0f);
        diag ("Fallback createComponentSnapshot valid=" + boolText (capture.isValid()));
        if (! capture.isValid())
        {
            diag ("ABORT snapshot invalid after fallback");
            return;
        }
    }

    // One flat colour is no picture of the plug-in (an interface drawn in a window of its own
    // shows only the background in the snapshot): the browser keeps showing none.
    if (PluginThumbnails::isBlankImage (capture))
    {
        diag ("ABORT capture is one flat colour");
        return;
    }

    // The image is taken here, as it must be; its encoding and the files are the writer's.
    const auto note = "rawBrightness=" + juce::String (captureBrightness (capture));
    PluginThumbnails::writeCapture (thumbnail, key, std::move (capture), overwrite, note);
}
} // namespace kavrodaw::ui
