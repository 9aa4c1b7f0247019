#pragma once

#include "ui/Theme.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace kavrodaw::ui
{
/** A colour taken from a theme: a named colour, perhaps with an alpha or a shade of its own. */
using ThemeColour = std::function<juce::Colour (const Theme&)>;

/** A theme's named colour. */
ThemeColour themeColour (juce::Colour Theme::* field);

/** A theme's named colour with the given alpha. */
ThemeColour themeColour (juce::Colour Theme::* field, float alpha);

/** Sets one of the component's colour ids from the current theme and keeps it following the
    theme: whenever the theme changes (showThemeEverywhere), the id is set again from the new
    theme. A colour set on that id by other means afterwards ends the following (the component
    keeps what it was given). Message thread only. */
void setThemeColour (juce::Component&, int colourId, ThemeColour colour);
void setThemeColour (juce::Component&, int colourId, juce::Colour Theme::* field);
void setThemeColour (juce::Component&, int colourId, juce::Colour Theme::* field, float alpha);

/** Sets the text an empty editor shows, in a colour of the current theme that follows the theme,
    in the shade of it whose small letters read on the editor's face (textEditorFace): a
    placeholder is often given a faint colour (a border's, a muted text's), which at the
    editor's thin letters would hardly show. The one road by which the program gives an editor
    its placeholder. */
void setThemePlaceholder (juce::TextEditor&, const juce::String& text, juce::Colour Theme::* colour);
void setThemePlaceholder (juce::TextEditor&, const juce::String& text, ThemeColour colour);

/** Calls apply with the current theme now, and with the new theme whenever the theme changes,
    for as long as the component lives: for what a component keeps from the theme other than
    its colour ids (a tab's colour, a cached picture). A later call with the same key replaces
    the earlier one. Message thread only. */
void followTheme (juce::Component&, const juce::String& key, std::function<void (const Theme&)> apply);

/** Brings the component and everything inside it to the current theme: every colour id set
    by setThemeColour and everything followTheme follows is set again, and the text of every
    text editor takes the editor's text colour (a text editor keeps the colour each piece of
    text was typed in). Message thread only. */
void applyThemeTo (juce::Component& root);

/** Shows the current theme in every window at once: the default look-and-feel takes the
    theme's colours (when it is the program's own), every window on the desktop and what is
    inside it are brought to the theme (applyThemeTo), then each window is told that its look
    changed, so that widgets that copy colours into their parts (a combo box's text) copy
    them again, and repaints. Call it after the theme or the UI scale changed. Message thread
    only. */
void showThemeEverywhere();

/** Does for one window what showThemeEverywhere did while the window was off the desktop (a
    window made early and shown later, or one taken off the desktop when closed): nothing when
    the window has seen every theme change. Called just before a window appears. Message
    thread only. */
void bringWindowUpToTheme (juce::Component& window);

/** The WCAG contrast ratio of two opaque colours: 1 for the same luminance, 21 for black on
    white. Text needs 4.5 to read easily, 3 at least. */
float readingContrast (juce::Colour a, juce::Colour b);

/** What the program's look shows behind an editor's text: every editor is filled with the
    inset colour, a little see-through, over the window's background. */
juce::Colour textEditorFace (const Theme&);

/** The colour for text on a background of the given colour: the theme's primary text colour
    when it reads on it, else whichever of near-black and near-white reads better. */
juce::Colour textColourOn (juce::Colour background, const Theme& theme);

/** A text colour of the wanted hue that reads on the background: the wanted colour itself when
    it reaches the contrast asked for there, else the nearest shade of it, darker on a light
    background and lighter on a dark one, that does (or the farthest one can go). For accent
    coloured text whose background changes with the theme. */
juce::Colour readableShadeOf (juce::Colour wanted, juce::Colour background, float contrast = 4.5f);

/** The share of a small letter's colour that its strongest pixel shows: the sans face's strokes
    are thinner than a pixel at the small sizes, so even the core of a letter is a blend of the
    colour it is drawn in and the background, about two thirds of the way at the small and body
    sizes. The tiniest plain letters (10 pixels and under) come out fainter still: on a middle
    shade, where no colour brings them to 4.5, they are drawn in bold. */
constexpr float smallTextCoverage = 0.65f;

/** A colour of the wanted hue for small text that reads on the background as it is seen: the
    wanted colour itself when the strongest pixel of its letters (smallTextCoverage of the way
    from the background to it) reaches the contrast asked for there, else the nearest shade of
    it, darker on a light background and lighter on a dark one, whose letters do (or the
    farthest one can go). A colour merely at the contrast asked for would read well short of
    it on the screen. */
juce::Colour readableSmallTextShadeOf (juce::Colour wanted, juce::Colour background, float contrast = 4.5f);

/** The share of a letter's colour that its strongest pixel shows where the strokes are about a
    pixel wide, with a little to spare: the mono face's at every size, any face's from 14
    pixels up, and the chat's laid-out text, whose letters show nearly all of their colour on
    the screen. */
constexpr float wholePixelTextCoverage = 0.75f;

/** A colour of the wanted hue for text whose letters show the given share of their colour
    (smallTextCoverage, wholePixelTextCoverage) that reads on the background as it is seen: the
    wanted colour itself when it does, else its nearest shade that does, darker on a light
    background and lighter on a dark one (or the farthest one can go). */
juce::Colour readableLetterShadeOf (juce::Colour wanted, juce::Colour background, float coverage, float contrast = 4.5f);

/** A colour of the wanted hue for text in the font that reads on the background as it is seen,
    as readableLetterShadeOf finds one, with the share of the colour the font's letters show:
    wholePixelTextCoverage for the mono face and text of 14 pixels and more, smallTextCoverage
    for the sans and display faces below that. */
juce::Colour readableTextShadeOf (juce::Colour wanted, juce::Colour background, const juce::Font& font, const Theme& theme,
                                  float contrast = 4.5f);

/** The font small text is drawn in so that its letters can read: a plain font of 10 pixels and
    under in bold (no colour brings such thin letters to 4.5 on a light shade), any other as it is. */
juce::Font readableSmallFont (const juce::Font& font);
} // namespace kavrodaw::ui
