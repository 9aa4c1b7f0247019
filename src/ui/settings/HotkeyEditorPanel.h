#pragma once

#include "app/HotkeyManager.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <vector>

namespace kavrodaw::ui
{
/** Opens a new "Key Bindings" dialog (750 x 560, modal, not resizable, Escape
    closes it while no row listens) and returns at once. A menu's own key pressed in it
    while no row listens closes it and is then handed to answerMenuKey (see
    HotkeyEditorPanel::answerMenuKey).
*/
void showHotkeyEditorPanel (std::function<void (const juce::KeyPress&)> answerMenuKey);

/** The key bindings editor: the shortcut table's categories on the left; a search
    box, "Reset All" and "Close", and one row per command (name, current key,
    default key, "Reset" while they differ) on the right.

    Keys are shown as this platform's menus name them ("Ctrl+Shift+D").
    A click on a row's key makes it listen; the next key becomes the command's key
    after a conflict check, and so does a row's default when Reset gives it back. Keys
    that cannot be stored (a media key) are refused with a line saying so, and so are the
    menus' own keys (Ctrl+Q for Quit); Escape (with any modifier) stops listening and leaves
    the dialog open. While no row listens, a menu's own key does what it does in the main
    window: the dialog closes first. Taking a key from another command leaves that command
    without a key. Every change goes through HotkeyManager. Message thread only.
*/
class HotkeyEditorPanel final : public juce::Component
{
public:
    /** Works on the given table (the process-wide one when none is given). */
    explicit HotkeyEditorPanel (HotkeyManager* manager = nullptr);
    ~HotkeyEditorPanel() override;

    struct CommandRow
    {
        HotkeyCommand command = playStop;
        juce::String name;
        juce::String category;
        juce::String context;
        juce::KeyPress currentKey;
        juce::KeyPress defaultKey;
        bool listening = false;
    };

    class CommandListComponent final : public juce::Component
    {
    public:
        explicit CommandListComponent (HotkeyEditorPanel& owner);

        void paint (juce::Graphics&) override;
        void mouseDown (const juce::MouseEvent&) override;
        bool keyPressed (const juce::KeyPress&) override;
        bool keyStateChanged (bool isKeyDown) override;
        void focusLost (FocusChangeType) override;

        int getRequiredHeight() const;

        /** Where a row's cells lie across the list (x and width): the command's name, its key
            (the click target that listens for a new one), its default and the Reset button at
            the right edge. None overlaps another; a narrow list narrows the name first. */
        struct Columns
        {
            juce::Range<int> command, key, defaultKey, reset;
        };
        static Columns columnsFor (int width);

        static constexpr int headerHeight = 28;
        static constexpr int rowHeight = 32;

    private:
        HotkeyEditorPanel& owner;
        bool escapeEndedListening = false;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CommandListComponent)
    };

    void rebuildRows();
    void filterRows();
    void selectCategory (int index);
    void startListening (int visibleIndex);
    void stopListening();
    void assignKey (int visibleIndex, const juce::KeyPress& key);
    void resetRow (int visibleIndex);
    void resetAll();

    /** The name a row shows: while a search lists every category, a name that two commands
        share carries the row's category ("Toggle Snap (Piano Roll)"). */
    juce::String rowLabel (const CommandRow& row) const;

    /** True when a key can be stored and read back: it has a name or a printable character. */
    static bool isStorableKey (const HotkeyManager& manager, const juce::KeyPress& key);

    /** Asks whether to take a key from another command; true for "Reassign". The default
        shows a blocking OK/Cancel alert; tests answer it themselves. */
    std::function<bool (const juce::String& title, const juce::String& message)> confirmReassign;

    /** Answers a menu's own key (Ctrl+Q for Quit) pressed while no row listens, as the main
        window does; called from a message posted once the dialog has closed. Without it the
        key is refused with a line saying where it works. */
    std::function<void (const juce::KeyPress&)> answerMenuKey;

    void paint (juce::Graphics&) override;
    void resized() override;
    void parentHierarchyChanged() override;
    void mouseMove (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;

    HotkeyManager& manager;
    std::vector<CommandRow> rows;
    std::vector<CommandRow*> visibleRows;
    juce::StringArray categories;
    int selectedCategory = 0;
    juce::TextEditor searchBox;
    juce::TextButton resetAllButton { "Reset All" };
    juce::TextButton closeButton { "Close" };
    juce::Viewport viewport;
    CommandListComponent list { *this };
    int listeningRow = -1;
    juce::Rectangle<int> sidebarBounds, contentBounds;
    std::vector<juce::Rectangle<int>> categoryBounds;
    int hoveredCategory = -1;

    /** One line under the list: why a key was refused, or what an assignment changed. */
    juce::Label statusLabel;

private:
    int categoryAt (juce::Point<int> position) const;
    void showListeningWarning (const juce::String& text);

    // Escape in the search box, taken as the display's presses and releases are read. The
    // search box itself answers Escape later, from a message it posts: on a busy machine the
    // held key's release was read before the messages of its last repeats ran, and those then
    // came as a fresh Escape. Here the press that cleared the search, held, has its repeats
    // do nothing until a release of Escape is read; the next press closes the dialog.
    struct SearchKeys final : public juce::KeyListener
    {
        explicit SearchKeys (HotkeyEditorPanel& p) : panel (p) {}
        bool keyPressed (const juce::KeyPress&, juce::Component*) override;
        bool keyStateChanged (bool isKeyDown, juce::Component*) override;

        HotkeyEditorPanel& panel;
        bool escapeClearedSearch = false;
    } searchKeys { *this };

    // A menu's own key that nothing inside took, from anywhere in the window: the keyboard may
    // rest on the window itself. Listens on the window the panel is in.
    struct MenuKeys final : public juce::KeyListener
    {
        explicit MenuKeys (HotkeyEditorPanel& p) : panel (p) {}
        bool keyPressed (const juce::KeyPress& key, juce::Component*) override;

        HotkeyEditorPanel& panel;
    } menuKeys { *this };
    juce::Component::SafePointer<juce::Component> menuKeysWindow;
    bool statusIsListeningWarning = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (HotkeyEditorPanel)
};
} // namespace kavrodaw::ui
