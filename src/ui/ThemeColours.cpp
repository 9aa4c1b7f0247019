#include "ui/ThemeColours.h"

#include "ui/KavroLookAndFeel.h"

#include <cmath>
#include <vector>

namespace kavrodaw::ui
{
namespace
{
    const juce::Identifier followersProperty ("kavroThemeFollowers");
    const juce::Identifier shownChangesProperty ("kavroThemeChangesShown");

    /** How many times the theme has changed while the program ran. */
    int themeChanges = 0;

    void showThemeIn (juce::Component& window)
    {
        juce::Component::SafePointer<juce::Component> safeWindow (&window);
        applyThemeTo (window);
        // Widgets that copy colours into their parts (a combo box's text) copy them again.
        if (safeWindow != nullptr)
            window.sendLookAndFeelChange();
        if (safeWindow != nullptr)
            window.getProperties().set (shownChangesProperty, themeChanges);
    }

    /** What a component keeps following of the theme: colour ids and actions, kept in the
        component's own properties so that they go with it. */
    class Followers final : public juce::ReferenceCountedObject
    {
    public:
        struct ColourFollower
        {
            int colourId;
            ThemeColour colour;
            juce::Colour applied;
        };

        std::vector<ColourFollower> colours;
        std::vector<std::pair<juce::String, std::function<void (const Theme&)>>> actions;
    };

    Followers* findFollowers (juce::Component& c)
    {
        return dynamic_cast<Followers*> (c.getProperties()[followersProperty].getObject());
    }

    Followers& followersOf (juce::Component& c)
    {
        if (auto* existing = findFollowers (c))
            return *existing;
        auto* made = new Followers(); // owned by the var, counted
        c.getProperties().set (followersProperty, juce::var (made));
        return *made;
    }

    void applyFollowers (juce::Component& c, const Theme& theme)
    {
        juce::ReferenceCountedObjectPtr<Followers> followers (findFollowers (c));
        if (followers == nullptr)
            return;

        auto& colours = followers->colours;
        for (auto it = colours.begin(); it != colours.end();)
        {
            // A colour given to the id by other means since wins: the id stops following.
            if (! c.isColourSpecified (it->colourId) || c.findColour (it->colourId) != it->applied)
            {
                it = colours.erase (it);
                continue;
            }
            it->applied = it->colour (theme);
            c.setColour (it->colourId, it->applied);
            ++it;
        }

        // A copy: an action may follow something new on the same component.
        const auto actions = followers->actions;
        for (const auto& action : actions)
            action.second (theme);
    }

    double linearChannel (juce::uint8 v)
    {
        const auto x = v / 255.0;
        return x <= 0.03928 ? x / 12.92 : std::pow ((x + 0.055) / 1.055, 2.4);
    }

    double luminance (juce::Colour c)
    {
        return 0.2126 * linearChannel (c.getRed()) + 0.7152 * linearChannel (c.getGreen()) + 0.0722 * linearChannel (c.getBlue());
    }
} // namespace

ThemeColour themeColour (juce::Colour Theme::* field)
{
    return [field] (const Theme& t) { return t.*field; };
}

ThemeColour themeColour (juce::Colour Theme::* field, float alpha)
{
    return [field, alpha] (const Theme& t) { return (t.*field).withAlpha (alpha); };
}

void setThemeColour (juce::Component& c, int colourId, ThemeColour colour)
{
    JUCE_ASSERT_MESSAGE_THREAD
    const auto now = colour (getTheme());
    auto& colours = followersOf (c).colours;
    auto it = std::find_if (colours.begin(), colours.end(), [colourId] (const auto& f) { return f.colourId == colourId; });
    if (it == colours.end())
        colours.push_back ({ colourId, std::move (colour), now });
    else
        *it = { colourId, std::move (colour), now };
    c.setColour (colourId, now);
}

void setThemeColour (juce::Component& c, int colourId, juce::Colour Theme::* field)
{
    setThemeColour (c, colourId, themeColour (field));
}

void setThemeColour (juce::Component& c, int colourId, juce::Colour Theme::* field, float alpha)
{
    setThemeColour (c, colourId, themeColour (field, alpha));
}

void followTheme (juce::Component& c, const juce::String& key, std::function<void (const Theme&)> apply)
{
    JUCE_ASSERT_MESSAGE_THREAD
    apply (getTheme());
    auto& actions = followersOf (c).actions;
    auto it = std::find_if (actions.begin(), actions.end(), [&key] (const auto& a) { return a.first == key; });
    if (it == actions.end())
        actions.emplace_back (key, std::move (apply));
    else
        it->second = std::move (apply);
}

void setThemePlaceholder (juce::TextEditor& editor, const juce::String& text, juce::Colour Theme::* colour)
{
    // The action lives in the editor's own properties, so the reference cannot outlive it.
    followTheme (editor, "placeholder", [&editor, text, colour] (const Theme& t) { editor.setTextToShowWhenEmpty (text, t.*colour); });
}

void applyThemeTo (juce::Component& root)
{
    JUCE_ASSERT_MESSAGE_THREAD
    const auto& theme = getTheme();
    juce::Component::SafePointer<juce::Component> safeRoot (&root);
    applyFollowers (root, theme);
    if (safeRoot == nullptr)
        return;

    if (auto* editor = dynamic_cast<juce::TextEditor*> (&root))
        editor->applyColourToAllText (editor->findColour (juce::TextEditor::textColourId), false);

    std::vector<juce::Component::SafePointer<juce::Component>> children;
    for (auto* child : root.getChildren())
        children.emplace_back (child);
    for (auto& child : children)
        if (auto* c = child.getComponent())
            applyThemeTo (*c);
}

void showThemeEverywhere()
{
    JUCE_ASSERT_MESSAGE_THREAD
    if (auto* lookAndFeel = dynamic_cast<KavroLookAndFeel*> (&juce::LookAndFeel::getDefaultLookAndFeel()))
        lookAndFeel->refreshColours();

    ++themeChanges;
    auto& desktop = juce::Desktop::getInstance();
    std::vector<juce::Component::SafePointer<juce::Component>> windows;
    for (int i = 0; i < desktop.getNumComponents(); ++i)
        windows.emplace_back (desktop.getComponent (i));

    for (auto& window : windows)
        if (auto* w = window.getComponent())
            showThemeIn (*w);
}

void bringWindowUpToTheme (juce::Component& window)
{
    JUCE_ASSERT_MESSAGE_THREAD
    if ((int) window.getProperties()[shownChangesProperty] != themeChanges)
        showThemeIn (window);
}

float readingContrast (juce::Colour a, juce::Colour b)
{
    const auto la = luminance (a), lb = luminance (b);
    return (float) ((std::max (la, lb) + 0.05) / (std::min (la, lb) + 0.05));
}

juce::Colour textColourOn (juce::Colour background, const Theme& theme)
{
    if (readingContrast (theme.textPrimary, background) >= 4.5f)
        return theme.textPrimary;
    const juce::Colour dark (0xff050510), light (0xfff4f4f8);
    return readingContrast (dark, background) >= readingContrast (light, background) ? dark : light;
}
} // namespace kavrodaw::ui
