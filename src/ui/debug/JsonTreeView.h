#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace kavrodaw::ai
{
class AICommandProcessor;
}

namespace kavrodaw::ui
{
/** Each JSON item's unique name takes the next value of this counter. Message thread only. */
extern int sJsonItemCounter;

/** One JSON value as an indented tree, one row per value. An object's or an array's
    children are built the first time it opens, so a large document costs nothing
    until it is explored. Text from outside is checked before it is parsed: what is
    refused shows no rows and its reason is kept (getParseError). Message thread only.
*/
class JsonTreeView final : public juce::Component
{
public:
    class JsonItem final : public juce::TreeViewItem
    {
    public:
        JsonItem (const juce::String& key, const juce::var& value, int depth);
        ~JsonItem() override;

        bool mightContainSubItems() override;
        juce::String getUniqueName() const override;
        void itemOpennessChanged (bool isNowOpen) override;
        void paintItem (juce::Graphics& g, int width, int height) override;

        void populate();
        bool isPopulated() const noexcept { return populated; }
        const juce::String& getKey() const noexcept { return key; }
        const juce::var& getValue() const noexcept { return value; }

        /** The row's text for a value: "{3 keys}", "[2 items]", a quoted string cut at 60, "null", ... */
        static juce::String summarise (const juce::var& value);
        static juce::Colour valueColour (const juce::var& value);

    private:
        juce::String key;
        juce::var value;
        int depth = 0;
        juce::String uniqueName;
        bool populated = false;
    };

    JsonTreeView();
    ~JsonTreeView() override;

    void setJson (const juce::var& value);
    /** Empty text empties the view; other text is checked and parsed (refused: no rows, "null"). */
    void setJson (const juce::String& text);

    /** The one-line JSON of what is shown ("null" after a refused text, empty when emptied). */
    const juce::String& getJsonText() const noexcept { return jsonText; }
    /** Why the last text did not parse; empty when it did. */
    const juce::String& getParseError() const noexcept { return parseError; }

    juce::TreeView& getTree() noexcept { return tree; }
    JsonItem* getRootItem() noexcept { return rootItem.get(); }

    void resized() override;

private:
    juce::TreeView tree;
    std::unique_ptr<JsonItem> rootItem;
    juce::String jsonText;
    juce::String parseError;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (JsonTreeView)
};

/** The "Inspector" tab: the session context that the assistant sends with each
    request, as a JSON tree, with "Refresh" and "Copy JSON".

    It shows the project as it is: the context is loaded again each time the tab
    comes on screen (its window shown, or the tab chosen) and, while it is on
    screen, whenever the project sends a change message. A reload keeps the rows
    that were open and the scroll position. Hidden, it does no work. */
class DebugInspectorTab final : public juce::Component, private juce::ChangeListener
{
public:
    explicit DebugInspectorTab (ai::AICommandProcessor& processor);
    ~DebugInspectorTab() override;

    /** Loads the session context again ("Refresh" does the same). */
    void refresh();
    void setCopyToClipboard (std::function<void (const juce::String&)> copy) { copyToClipboard = std::move (copy); }

    JsonTreeView& getTreeView() noexcept { return tree; }
    juce::TextButton& getRefreshButton() noexcept { return refreshButton; }
    juce::TextButton& getCopyButton() noexcept { return copyButton; }
    juce::String getErrorText() const { return errorLabel.getText(); }

    void resized() override;

private:
    class ShowingWatcher;

    void show (const juce::String& context);
    void showingMayHaveChanged();
    void changeListenerCallback (juce::ChangeBroadcaster*) override;

    ai::AICommandProcessor& processor;
    JsonTreeView tree;
    juce::TextButton refreshButton { "Refresh" }, copyButton { "Copy JSON" };
    juce::Label errorLabel;
    std::function<void (const juce::String&)> copyToClipboard;
    juce::String shownContext;
    bool listening = false;
    std::unique_ptr<ShowingWatcher> showingWatcher;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DebugInspectorTab)
};
} // namespace kavrodaw::ui
