#include "ui/ThemeColours.h"

#include "ui/KavroLookAndFeel.h"

#include <algorithm>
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

    /** Every component that follows the theme, wherever it is: a view taken out of its window
        while hidden (a tab's page not on show) is on no desktop window, yet must show the
        theme chosen meanwhile when it comes back. Entries whose component has gone are
        dropped at each change. */
    std::vector<juce::Component::SafePointer<juce::Component>>& followingComponents()
    {
        static std::vector<juce::Component::SafePointer<juce::Component>> components;
        return components;
    }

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
        auto& following = followingComponents();
        // Views made and deleted over a long session leave entries behind: drop the gone ones
        // whenever the list has doubled since it was last cleaned.
        static size_t sizeAfterCleaning = 0;
        if (following.size() >= 2 * sizeAfterCleaning + 256)
        {
            following.erase (std::remove_if (following.begin(), following.end(), [] (const auto& f) { return f == nullptr; }),
                             following.end());
            sizeAfterCleaning = following.size();
        }
        following.emplace_back (&c);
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
    setThemePlaceholder (editor, text, themeColour (colour));
}

void setThemePlaceholder (juce::TextEditor& editor, const juce::String& text, ThemeColour colour)
{
    // The action lives in the editor's own properties, so the reference cannot outlive it.
    followTheme (editor, "placeholder", [&editor, text, colour = std::move (colour)] (const Theme& t)
                 { editor.setTextToShowWhenEmpty (text, readableTextShadeOf (colour (t), textEditorFace (t), editor.getFont(), t)); });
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

    // A tab's page is out of the tabs while another page shows: it is brought to the theme
    // with the tabs, and told its look changed, as the shown one is.
    std::vector<juce::Component::SafePointer<juce::Component>> hiddenPages;
    if (auto* tabs = dynamic_cast<juce::TabbedComponent*> (&root))
        for (int i = 0; i < tabs->getNumTabs(); ++i)
            if (auto* page = tabs->getTabContentComponent (i); page != nullptr && page->getParentComponent() != tabs)
                hiddenPages.emplace_back (page);

    for (auto& child : children)
        if (auto* c = child.getComponent())
            applyThemeTo (*c);
    for (auto& page : hiddenPages)
    {
        if (auto* p = page.getComponent())
            applyThemeTo (*p);
        if (auto* p = page.getComponent())
            p->sendLookAndFeelChange();
        if (auto* p = page.getComponent())
            p->getProperties().set (shownChangesProperty, themeChanges); // shown this change: not again as a detached part
    }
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

    // What follows the theme outside every window: the top of each such detached part is
    // brought to the theme as a window would be.
    auto& following = followingComponents();
    following.erase (std::remove_if (following.begin(), following.end(), [] (const auto& c) { return c == nullptr; }),
                     following.end());
    std::vector<juce::Component::SafePointer<juce::Component>> detachedTops;
    for (const auto& c : following)
    {
        auto* top = c.getComponent();
        while (top->getParentComponent() != nullptr)
            top = top->getParentComponent();
        if (! top->isOnDesktop() && (int) top->getProperties()[shownChangesProperty] != themeChanges
            && std::find (detachedTops.begin(), detachedTops.end(), top) == detachedTops.end())
            detachedTops.emplace_back (top);
    }
    for (auto& top : detachedTops)
        if (auto* t = top.getComponent(); t != nullptr && t->getParentComponent() == nullptr && ! t->isOnDesktop())
            showThemeIn (*t);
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

juce::Colour textEditorFace (const Theme& theme)
{
    return theme.windowBackground.overlaidWith (theme.insetBackground.withAlpha (0.85f));
}

juce::Colour textColourOn (juce::Colour background, const Theme& theme)
{
    if (readingContrast (theme.textPrimary, background) >= 4.5f)
        return theme.textPrimary;
    const juce::Colour dark (0xff050510), light (0xfff4f4f8);
    return readingContrast (dark, background) >= readingContrast (light, background) ? dark : light;
}

juce::Colour readableLetterShadeOf (juce::Colour wanted, juce::Colour background, float coverage, float contrast)
{
    background = background.withAlpha (1.0f);
    wanted = wanted.withAlpha (1.0f);
    const auto seen = [&background, coverage] (juce::Colour c) { return background.interpolatedWith (c, coverage); };
    const auto towardsDark = luminance (background) > 0.18;
    auto shade = wanted;
    for (int step = 1; step <= 40 && readingContrast (seen (shade), background) < contrast; ++step)
        shade = wanted.interpolatedWith (towardsDark ? juce::Colours::black : juce::Colours::white, (float) step / 40.0f);
    return shade;
}

juce::Colour readableSmallTextShadeOf (juce::Colour wanted, juce::Colour background, float contrast)
{
    return readableLetterShadeOf (wanted, background, smallTextCoverage, contrast);
}

juce::Colour readableTextShadeOf (juce::Colour wanted, juce::Colour background, const juce::Font& font, const Theme& theme, float contrast)
{
    const auto wholePixelStrokes = font.getTypefaceName() == theme.typography.monoFamily || font.getHeight() >= 14.0f;
    return readableLetterShadeOf (wanted, background, wholePixelStrokes ? wholePixelTextCoverage : smallTextCoverage, contrast);
}

juce::Font readableSmallFont (const juce::Font& font)
{
    return font.getHeight() <= 10.0f + 1.0e-3f && ! font.isBold() ? font.boldened() : font;
}

juce::Colour readableShadeOf (juce::Colour wanted, juce::Colour background, float contrast)
{
    wanted = wanted.withAlpha (1.0f);
    const auto towardsDark = luminance (background) > 0.18;
    auto shade = wanted;
    for (int step = 1; step <= 20 && readingContrast (shade, background) < contrast; ++step)
        shade = towardsDark ? wanted.interpolatedWith (juce::Colours::black, (float) step / 20.0f)
                            : wanted.interpolatedWith (juce::Colours::white, (float) step / 20.0f);
    return shade;
}
} // namespace kavrodaw::ui
