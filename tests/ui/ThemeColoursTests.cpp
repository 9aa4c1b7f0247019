#include "support/Contrast.h"
#include "support/MessagePump.h"

#include "ui/EmbeddedFonts.h"
#include "ui/KavroLookAndFeel.h"
#include "ui/Theme.h"
#include "ui/ThemeColours.h"

#include <gtest/gtest.h>

namespace kavrodaw::ui
{
namespace
{
/** The program's look as the default one, in a theme the test chooses; the theme goes with it. */
struct ThemedLook
{
    ThemedLook()
    {
        registerEmbeddedFonts();
        juce::LookAndFeel::setDefaultLookAndFeel (&lookAndFeel);
    }
    ~ThemedLook()
    {
        juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
        resetTheme();
    }

    /** The theme changes as the Settings menu changes it: every window is then told. */
    void show (const juce::String& name)
    {
        setTheme (Theme::createThemeByName (name, 1.0f));
        showThemeEverywhere();
    }

    KavroLookAndFeel lookAndFeel;
};
} // namespace

// A window made in the dark theme and shown in the light one: what it took from the theme
// follows (colour ids, a placeholder, typed text, a combo box's text, an action), and a colour
// the program gave by hand since is kept.
TEST (ThemeColours, WhatAWindowTookFromTheThemeFollowsTheThemeAndColoursGivenByHandStay)
{
    ThemedLook look;
    look.show ("dark");
    const auto dark = Theme::createDarkTheme (1.0f), light = Theme::createLightTheme (1.0f);

    juce::Component window;
    window.setBounds (0, 0, 400, 300);
    window.addToDesktop (0);
    juce::Label name, status;
    juce::TextEditor editor;
    juce::ComboBox combo;
    for (auto* c : std::initializer_list<juce::Component*> { &name, &status, &editor, &combo })
        window.addAndMakeVisible (c);

    setThemeColour (name, juce::Label::textColourId, &Theme::textPrimary);
    setThemeColour (name, juce::Label::backgroundColourId, &Theme::accent, 0.25f);
    setThemeColour (status, juce::Label::textColourId, &Theme::textSecondary);
    status.setColour (juce::Label::textColourId, juce::Colours::orange); // a status colour given later by hand
    setThemePlaceholder (editor, "Search...", &Theme::textMuted);
    editor.setText ("typed");
    combo.addItem ("One", 1);
    combo.setSelectedId (1);
    int followed = 0;
    juce::Colour seen;
    followTheme (window, "count", [&] (const Theme& t) { ++followed; seen = t.surface; });
    EXPECT_EQ (followed, 1);
    EXPECT_EQ (name.findColour (juce::Label::textColourId), dark.textPrimary);

    look.show ("light");
    EXPECT_EQ (name.findColour (juce::Label::textColourId), light.textPrimary);
    EXPECT_EQ (name.findColour (juce::Label::backgroundColourId), light.accent.withAlpha (0.25f));
    EXPECT_EQ (status.findColour (juce::Label::textColourId), juce::Colours::orange);
    EXPECT_EQ (followed, 2);
    EXPECT_EQ (seen, light.surface);

    // Drawn: the typed text, the placeholder and the combo box's text in the light theme's text colours.
    editor.setBounds (0, 0, 200, 30);
    combo.setBounds (0, 40, 200, 30);
    const auto typed = window.createComponentSnapshot (editor.getBounds(), true, 1.0f);
    EXPECT_GE (kavrodaw::test::textContrastIn (typed, typed.getBounds().reduced (3)), 4.5);
    auto* comboText = combo.getChildComponent (0);
    ASSERT_NE (comboText, nullptr);
    EXPECT_EQ (comboText->findColour (juce::Label::textColourId), light.textPrimary);
    editor.clear();
    const auto empty = window.createComponentSnapshot (editor.getBounds(), true, 1.0f);
    EXPECT_GE (kavrodaw::test::textContrastIn (empty, empty.getBounds().reduced (3)), 3.0) << "the placeholder";
}

// A window kept off the desktop while the theme changed (made early, or closed) shows the
// current theme once it is about to appear; one that saw every change is left alone.
TEST (ThemeColours, AViewOffTheDesktopDuringAChangeTakesTheNewThemeAtOnce)
{
    ThemedLook look;
    look.show ("dark");
    juce::Component window;
    juce::Label title;
    window.addAndMakeVisible (title);
    setThemeColour (title, juce::Label::textColourId, &Theme::textPrimary);
    int refreshed = 0;
    followTheme (window, "count", [&refreshed] (const Theme&) { ++refreshed; });

    // A window made early, or a view taken out of its window while hidden, is in no window on
    // the desktop: it still shows the theme chosen meanwhile when it appears.
    look.show ("light");
    EXPECT_EQ (title.findColour (juce::Label::textColourId), Theme::createLightTheme (1.0f).textPrimary) << "off the desktop";
    EXPECT_EQ (refreshed, 2);
    bringWindowUpToTheme (window);
    EXPECT_EQ (refreshed, 2) << "nothing new to show";

    window.addToDesktop (0);
    look.show ("dark");
    EXPECT_EQ (refreshed, 3);
    bringWindowUpToTheme (window);
    EXPECT_EQ (refreshed, 3) << "shown on the desktop already";
}

// A tab's page that is not on show is out of the tabs' children, and a page whose owner took it
// out of its window is nowhere: both show the new theme, and hear that their look changed.
TEST (ThemeColours, ATabsHiddenPageAndADetachedViewFollowAChangeMadeWhileTheyAreAway)
{
    ThemedLook look;
    look.show ("dark");

    struct Page final : juce::Component
    {
        Page()
        {
            addAndMakeVisible (name);
            setThemeColour (name, juce::Label::textColourId, &Theme::textPrimary);
        }
        void lookAndFeelChanged() override { ++lookChanges; }
        juce::Label name;
        int lookChanges = 0;
    };
    // An unthemed page: nothing in it follows the theme by itself.
    struct PlainPage final : juce::Component
    {
        void lookAndFeelChanged() override { ++lookChanges; }
        int lookChanges = 0;
    };

    juce::Component window;
    window.addToDesktop (0);
    juce::TabbedComponent tabs (juce::TabbedButtonBar::TabsAtTop);
    window.addAndMakeVisible (tabs);
    Page tracks;
    PlainPage browser;
    tabs.addTab ("Tracks", juce::Colours::grey, &tracks, false);
    tabs.addTab ("Browser", juce::Colours::grey, &browser, false);
    tabs.setCurrentTabIndex (1);
    ASSERT_EQ (tracks.getParentComponent(), nullptr) << "the framework takes a hidden page out of the tabs";

    Page detached; // in no window at all
    const auto lookChangesBefore = tracks.lookChanges;
    const auto plainChangesBefore = browser.lookChanges;

    look.show ("light");
    const auto light = Theme::createLightTheme (1.0f).textPrimary;
    EXPECT_EQ (tracks.name.findColour (juce::Label::textColourId), light) << "the hidden tab's page";
    EXPECT_GT (tracks.lookChanges, lookChangesBefore);
    EXPECT_EQ (detached.name.findColour (juce::Label::textColourId), light) << "the detached view";

    tabs.setCurrentTabIndex (0);
    look.show ("dark");
    EXPECT_GT (browser.lookChanges, plainChangesBefore) << "the page hidden now hears the change too";
    EXPECT_EQ (tracks.name.findColour (juce::Label::textColourId), Theme::createDarkTheme (1.0f).textPrimary);
    window.removeFromDesktop();
}

// The framework's own views (a file chooser's title, its list, a tree) take their colours from
// the theme too, in every theme: no text keeps the colour of another one.
TEST (ThemeColours, TheFrameworksOwnTextReadsOnItsBackgroundInEveryTheme)
{
    ThemedLook look;
    struct Pair
    {
        const char* what;
        int text, background;
    };
    const Pair pairs[] = {
        { "a file chooser's title", juce::FileChooserDialogBox::titleTextColourId, juce::ResizableWindow::backgroundColourId },
        { "a file list's names", juce::DirectoryContentsDisplayComponent::textColourId, juce::ListBox::backgroundColourId },
        { "a chosen file's name", juce::DirectoryContentsDisplayComponent::highlightedTextColourId,
          juce::DirectoryContentsDisplayComponent::highlightColourId },
        { "a file name box", juce::FileBrowserComponent::filenameBoxTextColourId, juce::FileBrowserComponent::filenameBoxBackgroundColourId },
        { "a list's text", juce::ListBox::textColourId, juce::ListBox::backgroundColourId },
        { "a notice's text", juce::AlertWindow::textColourId, juce::AlertWindow::backgroundColourId },
        { "a toggle's text", juce::ToggleButton::textColourId, juce::ResizableWindow::backgroundColourId },
        { "a slider's text box", juce::Slider::textBoxTextColourId, juce::Slider::textBoxBackgroundColourId },
    };
    for (const auto* name : { "dark", "midnight", "nocrix", "light" })
    {
        SCOPED_TRACE (name);
        look.show (name);
        auto& lnf = look.lookAndFeel;
        for (const auto& p : pairs)
        {
            // A background the framework leaves see-through shows the window under it.
            auto background = lnf.findColour (p.background);
            background = lnf.findColour (juce::ResizableWindow::backgroundColourId).overlaidWith (background);
            EXPECT_GE (kavrodaw::test::contrastRatio (lnf.findColour (p.text), background), 4.5) << p.what;
        }
    }
}

// Text on a coloured face (the accent, a status colour) is the light or dark one that reads on it.
TEST (ThemeColours, TextOnAColouredFaceReadsInEveryTheme)
{
    for (const auto* name : { "dark", "midnight", "nocrix", "light" })
    {
        SCOPED_TRACE (name);
        const auto t = Theme::createThemeByName (name, 1.0f);
        for (const auto face : { t.accent, t.success, t.error, t.warning, t.surface, t.windowBackground })
            EXPECT_GE (readingContrast (textColourOn (face, t), face), 4.5f) << face.toDisplayString (true);
        // The measure is the one the tests use.
        EXPECT_NEAR (readingContrast (t.accent, t.windowBackground), kavrodaw::test::contrastRatio (t.accent, t.windowBackground), 1.0e-4);
    }
}
} // namespace kavrodaw::ui

namespace kavrodaw::ui
{
namespace
{
/** A window of the theme's own background, as the editors and tabs of the program lie on. */
struct Backdrop final : juce::Component
{
    void paint (juce::Graphics& g) override { g.fillAll (getTheme().windowBackground); }
};
} // namespace

// An empty editor's placeholder reads on the editor in every theme, whatever faint colour it is
// given (an outline's, as the trace's search box and the console's filter have it, or a muted
// text's), in the mono face and the sans one, and it follows each change of theme.
TEST (ThemeColours, APlaceholderReadsOnItsEditorInEveryThemeWhateverColourItIsGiven)
{
    ThemedLook look;
    look.show ("light");
    struct Case
    {
        const char* what;
        juce::Colour Theme::* colour;
        bool mono;
    };
    const Case cases[] = { { "the outline colour, mono", &Theme::borderStrong, true },
                           { "the outline colour, sans", &Theme::borderStrong, false },
                           { "the faint outline colour, sans", &Theme::border, false },
                           { "the muted text colour, sans", &Theme::textMuted, false } };
    Backdrop window;
    window.setBounds (0, 0, 420, 40 * (int) std::size (cases));
    window.addToDesktop (0);
    std::vector<std::unique_ptr<juce::TextEditor>> editors;
    for (const auto& c : cases)
    {
        auto& editor = *editors.emplace_back (std::make_unique<juce::TextEditor>());
        window.addAndMakeVisible (editor);
        editor.setBounds (10, 5 + 40 * (int) (editors.size() - 1), 400, 28);
        editor.setFont (c.mono ? getTheme().typography.mono : getTheme().typography.body);
        setThemePlaceholder (editor, "Search trace...  (Ctrl+F)", c.colour);
    }
    for (const auto* name : { "light", "dark", "midnight", "nocrix" })
    {
        SCOPED_TRACE (name);
        look.show (name);
        for (size_t i = 0; i < editors.size(); ++i)
        {
            const auto shot = window.createComponentSnapshot (editors[i]->getBounds(), true, 1.0f);
            EXPECT_GE (kavrodaw::test::textContrastIn (shot, shot.getBounds().reduced (3)), 4.5) << cases[i].what;
        }
    }
    window.removeFromDesktop();
}

// A tab's name reads on its tab in every theme, in front, behind and hovered (the Debug Tools
// window's tabs: "Logs" and "Inspector" behind "AI Trace").
TEST (ThemeColours, ATabsNameReadsOnItsTabInFrontBehindAndHovered)
{
    ThemedLook look;
    juce::TabbedButtonBar bar (juce::TabbedButtonBar::TabsAtTop);
    for (const auto* name : { "AI Trace", "Logs", "Inspector" })
        bar.addTab (name, juce::Colours::black, -1);
    bar.setCurrentTabIndex (0);
    bar.setBounds (0, 0, 400, 30);
    struct State
    {
        const char* what;
        int tab;
        bool hovered;
    };
    for (const auto* name : { "dark", "midnight", "nocrix", "light" })
    {
        SCOPED_TRACE (name);
        look.show (name);
        for (const auto& s : { State { "in front", 0, false }, State { "behind", 1, false }, State { "behind, hovered", 2, true } })
        {
            auto* button = bar.getTabButton (s.tab);
            ASSERT_NE (button, nullptr);
            juce::Image picture (juce::Image::RGB, button->getWidth(), button->getHeight(), true);
            {
                juce::Graphics g (picture);
                g.fillAll (getTheme().insetBackground);
                look.lookAndFeel.drawTabButton (*button, g, s.hovered, false);
            }
            // Above the front tab's accent line.
            EXPECT_GE (kavrodaw::test::textContrastIn (picture, picture.getBounds().withTrimmedBottom (3)), 4.5) << s.what;
        }
    }
}

// Small text takes the shade its letters read in, as the face draws them: a faint colour on a
// dark and on a light background, in the sans face at 10 and 12 pixels and in the mono face;
// a plain font of 10 pixels and under is drawn in bold, others as they are.
TEST (ThemeColours, SmallTextTakesAShadeAndAWeightItsLettersReadIn)
{
    registerEmbeddedFonts();
    const auto t = Theme::createLightTheme (1.0f);
    struct Face
    {
        const char* what;
        juce::Font font;
    };
    const Face faces[] = { { "sans 10", t.typography.tiny }, { "sans 12", t.typography.body }, { "mono 11.5", t.typography.monoSmall } };
    for (const auto background : { t.insetBackground, Theme::createMidnightTheme (1.0f).insetBackground })
        for (const auto& f : faces)
        {
            SCOPED_TRACE (juce::String (f.what) + " on " + background.toDisplayString (false));
            const auto colour = readableTextShadeOf (t.borderStrong, background, f.font, t);
            juce::Image picture (juce::Image::RGB, 200, 24, true);
            {
                juce::Graphics g (picture);
                g.fillAll (background);
                g.setColour (colour);
                g.setFont (readableSmallFont (f.font));
                g.drawText ("Search trace...", picture.getBounds(), juce::Justification::centredLeft, false);
            }
            EXPECT_GE (kavrodaw::test::textContrastIn (picture, picture.getBounds()), 4.5);
        }
    EXPECT_TRUE (readableSmallFont (t.typography.tiny).isBold());
    EXPECT_FALSE (readableSmallFont (t.typography.body).isBold());
    EXPECT_FALSE (readableSmallFont (Theme::createLightTheme (1.5f).typography.tiny).isBold()) << "15 pixels at 150 %";
}
} // namespace kavrodaw::ui
