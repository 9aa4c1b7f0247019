#include "ui/debug/JsonTreeView.h"

#include "ai/chat/AICommandProcessor.h"
#include "app/JsonWriter.h"
#include "app/OutsideText.h"
#include "model/Project.h"
#include "ui/Theme.h"
#include "ui/ThemeColours.h"
#include "ui/debug/DebugFormatting.h"

namespace kavrodaw::ui
{
int sJsonItemCounter = 0;

namespace
{
constexpr int summaryChars = 60;
constexpr int markerWidth = 28;
} // namespace

//==============================================================================
JsonTreeView::JsonItem::JsonItem (const juce::String& keyToUse, const juce::var& valueToUse, int depthToUse)
    : key (keyToUse), value (valueToUse), depth (depthToUse), uniqueName (keyToUse + "_" + juce::String (sJsonItemCounter++))
{
    setDrawsInLeftMargin (false);
    setLinesDrawnForSubItems (false);
}

JsonTreeView::JsonItem::~JsonItem() = default;

bool JsonTreeView::JsonItem::mightContainSubItems()
{
    return value.isObject() || value.isArray();
}

juce::String JsonTreeView::JsonItem::getUniqueName() const
{
    return uniqueName;
}

void JsonTreeView::JsonItem::itemOpennessChanged (bool isNowOpen)
{
    if (isNowOpen && ! populated)
        populate();
}

void JsonTreeView::JsonItem::populate()
{
    populated = true;
    clearSubItems();
    if (auto* object = value.getDynamicObject())
    {
        for (const auto& property : object->getProperties())
            addSubItem (new JsonItem (property.name.toString(), property.value, depth + 1));
    }
    else if (const auto* array = value.getArray())
    {
        for (int i = 0; i < array->size(); ++i)
            addSubItem (new JsonItem ("[" + juce::String (i) + "]", array->getReference (i), depth + 1));
    }
}

juce::String JsonTreeView::JsonItem::summarise (const juce::var& value)
{
    // An array is an object to juce::var too: it is asked first.
    if (const auto* array = value.getArray())
        return "[" + juce::String (array->size()) + " items]";
    if (value.isObject())
    {
        if (auto* object = value.getDynamicObject())
            return "{" + juce::String (object->getProperties().size()) + " keys}";
        return "{}";
    }
    if (value.isString())
    {
        const auto text = value.toString();
        return "\"" + text.substring (0, summaryChars) + (text.length() > summaryChars ? "..." : "") + "\"";
    }
    if (value.isVoid() || value.isUndefined())
        return "null";
    return value.toString();
}

juce::Colour JsonTreeView::JsonItem::valueColour (const juce::var& value)
{
    const auto colours = DebugFormatting::traceColours();
    if (value.isObject() || value.isArray() || value.isString())
        return colours.context;
    if (value.isBool())
        return colours.result;
    if (value.isVoid() || value.isUndefined())
        return getTheme().textMuted;
    return colours.user;
}

void JsonTreeView::JsonItem::paintItem (juce::Graphics& g, int width, int height)
{
    const auto& theme = getTheme();
    const auto plain = theme.typography.mono;
    const auto bold = plain.boldened();

    int x = 6;
    if (mightContainSubItems())
    {
        g.setFont (bold);
        g.setColour (theme.accent);
        g.drawText (isOpen() ? "[-]" : "[+]", 2, 0, markerWidth, height, juce::Justification::centredLeft, false);
        x = 32;
    }

    const auto text = (isOpen() && value.isArray())  ? juce::String ("[")
                    : (isOpen() && value.isObject()) ? juce::String ("{")
                                                      : summarise (value);
    if (key.isNotEmpty())
    {
        const auto label = key + ": ";
        const auto w = bold.getStringWidth (label);
        g.setFont (bold);
        g.setColour (theme.textSecondary);
        g.drawText (label, x, 0, w + 4, height, juce::Justification::centredLeft, false);
        g.setFont (plain);
        g.setColour (valueColour (value));
        g.drawText (text, x + w + 4, 0, width - x - w - 8, height, juce::Justification::centredLeft, true);
    }
    else
    {
        g.setFont (plain);
        g.setColour (valueColour (value));
        g.drawText (text, x, 0, width - x - 4, height, juce::Justification::centredLeft, true);
    }

    g.setColour (theme.insetBackground);
    g.fillRect (0, height - 1, width, 1);
}

//==============================================================================
JsonTreeView::JsonTreeView()
{
    setThemeColour (tree, juce::TreeView::backgroundColourId, &Theme::insetBackground);
    setThemeColour (tree, juce::TreeView::linesColourId, &Theme::border);
    setThemeColour (tree, juce::TreeView::selectedItemBackgroundColourId, &Theme::controlBackground);
    tree.setIndentSize (16);
    tree.setRootItemVisible (false);
    addAndMakeVisible (tree);
}

JsonTreeView::~JsonTreeView()
{
    tree.setRootItem (nullptr);
}

void JsonTreeView::setJson (const juce::var& value)
{
    jsonText = JsonWriter::toString (value, true, 15);
    tree.setRootItem (nullptr);
    rootItem = std::make_unique<JsonItem> (juce::String(), value, 0);
    tree.setRootItem (rootItem.get());
    rootItem->setOpen (true);
}

void JsonTreeView::setJson (const juce::String& text)
{
    jsonText = text;
    parseError.clear();
    if (text.isEmpty())
    {
        tree.setRootItem (nullptr);
        rootItem.reset();
        return;
    }
    juce::var value;
    if (const auto parsed = OutsideText::parseJson (text, OutsideText::JsonType::any, value); parsed.failed())
    {
        parseError = parsed.getErrorMessage();
        value = juce::var();
    }
    setJson (value);
}

void JsonTreeView::resized()
{
    tree.setBounds (getLocalBounds());
}

//==============================================================================
namespace
{
using JsonItem = JsonTreeView::JsonItem;

/** The key paths ("/tracks/[0]") of the open rows below an item. */
void collectOpenPaths (juce::TreeViewItem& item, const juce::String& path, juce::StringArray& open)
{
    for (int i = 0; i < item.getNumSubItems(); ++i)
        if (auto* child = dynamic_cast<JsonItem*> (item.getSubItem (i)); child != nullptr && child->isOpen())
        {
            const auto childPath = path + "/" + child->getKey();
            open.add (childPath);
            collectOpenPaths (*child, childPath, open);
        }
}

/** Opens the rows below an item whose key paths are listed (each built as it opens). */
void reopenPaths (juce::TreeViewItem& item, const juce::String& path, const juce::StringArray& open)
{
    for (int i = 0; i < item.getNumSubItems(); ++i)
        if (auto* child = dynamic_cast<JsonItem*> (item.getSubItem (i)))
        {
            const auto childPath = path + "/" + child->getKey();
            if (open.contains (childPath))
            {
                child->setOpen (true);
                reopenPaths (*child, childPath, open);
            }
        }
}
} // namespace

/** Tells the tab when it may have come on screen or gone: its own visibility and that of
    every component above it, and its window going onto the desktop or off it. */
class DebugInspectorTab::ShowingWatcher final : public juce::ComponentMovementWatcher
{
public:
    explicit ShowingWatcher (DebugInspectorTab& t) : juce::ComponentMovementWatcher (&t), tab (t) {}

    using juce::ComponentMovementWatcher::componentMovedOrResized;
    using juce::ComponentMovementWatcher::componentVisibilityChanged;

    void componentMovedOrResized (bool, bool) override {}
    void componentPeerChanged() override { tab.showingMayHaveChanged(); }
    void componentVisibilityChanged() override { tab.showingMayHaveChanged(); }

private:
    DebugInspectorTab& tab;
};

DebugInspectorTab::DebugInspectorTab (ai::AICommandProcessor& processorToUse)
    : processor (processorToUse), copyToClipboard (DebugFormatting::Seams::system().copyToClipboard)
{
    const auto& theme = getTheme();
    for (auto* button : { &refreshButton, &copyButton })
    {
        setThemeColour (*button, juce::TextButton::buttonColourId, &Theme::border);
        setThemeColour (*button, juce::TextButton::textColourOffId, &Theme::textPrimary);
    }
    refreshButton.onClick = [this] { refresh(); };
    copyButton.onClick = [this]
    {
        if (copyToClipboard != nullptr)
            copyToClipboard (tree.getJsonText());
    };
    setThemeColour (errorLabel, juce::Label::textColourId, &Theme::error);
    errorLabel.setFont (theme.typography.small);
    addAndMakeVisible (refreshButton);
    addAndMakeVisible (copyButton);
    addAndMakeVisible (tree);
    addChildComponent (errorLabel);
    refresh();
    showingWatcher = std::make_unique<ShowingWatcher> (*this);
}

DebugInspectorTab::~DebugInspectorTab()
{
    showingWatcher.reset();
    if (listening)
        processor.getProject().removeChangeListener (this);
}

void DebugInspectorTab::refresh()
{
    show (processor.getSessionContextJson());
}

void DebugInspectorTab::show (const juce::String& context)
{
    juce::StringArray open;
    if (auto* root = tree.getRootItem())
        collectOpenPaths (*root, {}, open);
    auto* viewport = tree.getTree().getViewport();
    const auto scroll = viewport != nullptr ? viewport->getViewPosition() : juce::Point<int>();

    shownContext = context;
    tree.setJson (context);
    if (auto* root = tree.getRootItem())
        reopenPaths (*root, {}, open);
    if (viewport != nullptr)
        viewport->setViewPosition (scroll);

    const auto& error = tree.getParseError();
    errorLabel.setText (error.isEmpty() ? juce::String() : "Session context not shown: " + error, juce::dontSendNotification);
    errorLabel.setVisible (error.isNotEmpty());
}

void DebugInspectorTab::showingMayHaveChanged()
{
    const bool showing = isShowing();
    if (showing == listening)
        return;

    // On screen it follows the project; off screen it does nothing.
    listening = showing;
    if (showing)
    {
        processor.getProject().addChangeListener (this);
        refresh();
    }
    else
    {
        processor.getProject().removeChangeListener (this);
    }
}

void DebugInspectorTab::changeListenerCallback (juce::ChangeBroadcaster*)
{
    // A change that leaves the context as it was (a selection, a view setting) leaves the tree alone.
    if (const auto context = processor.getSessionContextJson(); context != shownContext)
        show (context);
}

void DebugInspectorTab::resized()
{
    const auto w = getWidth(), h = getHeight();
    refreshButton.setBounds (w - 164, 4, 76, 24);
    copyButton.setBounds (w - 84, 4, 80, 24);
    errorLabel.setBounds (4, 4, juce::jmax (0, w - 172), 24);
    tree.setBounds (0, 34, w, h - 34);
}
} // namespace kavrodaw::ui
