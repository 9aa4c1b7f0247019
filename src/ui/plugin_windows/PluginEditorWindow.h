#pragma once

#include "plugins/PluginHost.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace kavrodaw::ui
{
/** The floating window that shows one hosted plug-in's editor below a 26-pixel
    header with its name and four controls: bypass, pin on top, favourite and
    thumbnail capture.

    A plug-in without an editor of its own, or whose editor takes no size within a
    few seconds of being shown, gets an editor of its parameters instead; one that
    has no parameters either gets a note that it has nothing to show here. Only a
    plug-in that crashed or went leaves the window empty.

    The title follows the host's state (" (Not Loaded)", " (Crashed)",
    " (Bypassed)"); a full state restore rebuilds the editor; the host's
    destruction closes the window. Closed by the user, the window reports a change
    to the host (PluginHost::noteChangeReported): what was changed in it goes into
    the plug-in's record. A window that holds the keyboard as it closes (by
    the user, or as its plug-in goes) gives the keyboard back to the window that
    was active when it opened (the main window or the mixer's), or to the main
    window when that one no longer shows: without a window manager the keyboard
    was left with no window at all. Windows delete themselves when closed: openers
    create them on the heap and keep only safe pointers, or detach and delete one
    themselves when they replace the plug-in. Message thread only.

    The window produces the thumbnails the plug-in browser shows: a capture of the
    editor's own rendering, 1200 ms after an editor opens when none exists yet, and
    whenever the capture control is used. The capture is taken on the message thread;
    the thumbnails' writer encodes it and replaces the file whole on a thread of its own.
*/
class PluginEditorWindow : public juce::DocumentWindow,
                           public plugins::PluginHost::StateRestoredListener
{
public:
    class PluginContentWrapper;

    explicit PluginEditorWindow (plugins::PluginHost& host);
    ~PluginEditorWindow() override;

    /** Brings an existing window on the host to the front, or opens a new one.
        The callbacks are set on a new window only.
    */
    static PluginEditorWindow* showFor (plugins::PluginHost& host,
                                        std::function<void()> onClosed = {},
                                        std::function<void (bool)> onBypassChanged = {});

    /** The open window on this host, if any. */
    static PluginEditorWindow* findWindowFor (const plugins::PluginHost& host, const PluginEditorWindow* except = nullptr);

    void closeButtonPressed() override;
    /** A key nothing in the window used goes to the main window's commands (Ctrl+Q, Ctrl+S,
        Space, undo...), as from the detached mixer: with the plug-in window in front they
        did nothing. */
    bool keyPressed (const juce::KeyPress& key) override;

    /** The main window's commands for the keys plug-in windows leave unused, set by the main
        window's content (owner) while it is there; cleared only by the owner that set them.
        The owner's window is also where the keyboard goes back from a closed window whose
        opener is no longer shown. */
    static void setMainWindowKeys (juce::Component& owner, std::function<bool (const juce::KeyPress&)> keys);
    static void clearMainWindowKeys (const juce::Component& owner);

    void pluginHostFullStateRestored (plugins::PluginHost&) override;
    void pluginHostWillBeDestroyed (plugins::PluginHost&) override;

    void detachFromPluginHost();
    void refreshEditor();
    void updateWindowTitle();
    void setPinned (bool shouldBePinned);
    bool isPinned() const noexcept                { return pinned; }
    bool isEditorValid() const;

    /** True when the window shows an editor: the plug-in's own, or its parameters. */
    bool showsEditor() const;

    /** What the window says in place of an editor for a plug-in with neither an editor that
        opens here nor parameters; empty while it shows an editor. */
    juce::String getNothingToShowText() const;

    /** An editor that has still taken no size is replaced by the parameters (the
        window does so by itself a few seconds after it opened). */
    void giveUpWaitingForEditor();

    plugins::PluginHost* getHost() const noexcept   { return host; }
    const juce::String& getPluginKey() const      { return pluginKey; }
    PluginContentWrapper* getWrapper() const;

    std::function<void()> onClosed;
    std::function<void (bool)> onBypassChanged;

private:
    void setUpEditor();
    /** Names the plug-in in the crash record while the window runs its editor's code. */
    const CrashReporter::RunningCode* editorCode() const noexcept;
    void showContent (juce::AudioProcessorEditor* editor);
    void showNothingToShow();
    void discardContent();
    void postDeletion();
    /** Gives the keyboard back to the window it came from when this window holds it. */
    void giveBackKeyboard();

    plugins::PluginHost* host = nullptr;
    /** The window that was active when this one opened. */
    juce::Component::SafePointer<juce::Component> opener;
    juce::String pluginName;
    juce::String pluginKey;
    bool pinned = false;
    bool detached = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PluginEditorWindow)
};

/** The window's content: the header strip above the plug-in's editor. It owns
    the editor, but holds it through a safe pointer, so an editor the host
    deleted first (a crash unload) is never shown, captured or deleted again.
    It takes the editor's size whenever the editor changes it, and waits for an
    editor that has none yet.
*/
class PluginEditorWindow::PluginContentWrapper : public juce::Component,
                                                 public juce::SettableTooltipClient
{
public:
    static constexpr int headerHeight = 26;

    PluginContentWrapper (juce::AudioProcessorEditor* editor, const juce::String& name, const juce::String& key);
    ~PluginContentWrapper() override;

    void mouseMove (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    void resized() override;
    void childBoundsChanged (juce::Component*) override;

    /** True while the editor has no size of its own yet: it is not sized by the
        wrapper, which shows a provisional area until the editor sizes itself. */
    bool isWaitingForEditorSize() const noexcept  { return waitingForSize; }
    static constexpr int waitingWidth = 400, waitingHeight = 240;
    /** How often a fixed-size editor's window is sized back to it after a size from outside,
        until the editor next chooses its size. */
    static constexpr int maxRegrows = 3;

    /** Captures the editor and has its thumbnail (and raw capture) written beside the others,
        off the message thread; without overwrite a thumbnail there by then is kept. */
    void takeScreenshot (bool overwrite = true);
    /** Takes a capture 1200 ms from now unless a thumbnail exists (without overwrite). */
    void scheduleAutoSnapshot (bool overwrite);

    juce::AudioProcessorEditor* getEditor() const { return editor_.getComponent(); }
    const juce::String& getKey() const            { return key; }

    juce::Rectangle<int> getBypassBounds() const  { return bypassArea; }
    juce::Rectangle<int> getPinBounds() const     { return pinArea; }
    juce::Rectangle<int> getFavoriteBounds() const { return favoriteArea; }
    juce::Rectangle<int> getCaptureBounds() const { return captureArea; }
    bool isAnyControlPressed() const              { return capturePressed || favoritePressed || pinPressed || bypassPressed; }

private:
    PluginEditorWindow* findWindow() const;
    /** True while the window manager holds the window full screen or maximised. */
    bool isSizedByWindowManager() const;
    bool isHostBypassed() const;
    void updateTooltip();
    void repaintHeader()                          { repaint (0, 0, getWidth(), headerHeight); }

    juce::Component::SafePointer<juce::AudioProcessorEditor> editor_;
    juce::String name, key;
    bool waitingForSize = false;
    int regrowsLeft = maxRegrows;
    juce::Rectangle<int> captureArea, favoriteArea, pinArea, bypassArea;
    bool captureHovered = false, capturePressed = false, favoriteHovered = false, favoritePressed = false,
         pinHovered = false, pinPressed = false, bypassHovered = false, bypassPressed = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PluginContentWrapper)
};
} // namespace kavrodaw::ui
