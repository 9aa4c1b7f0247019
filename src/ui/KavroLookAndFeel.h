#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace kavrodaw::ui
{
struct Theme;

/** The application's one look-and-feel: every standard JUCE widget drawn in the
    colours, fonts and metrics of the current theme.

    The drawing routines fetch the theme with getTheme() at every call, so a theme
    or scale change shows at the next repaint. Only the JUCE colour ids and the
    default sans-serif typeface name are copied from the theme, by refreshColours()
    (every colour id of the framework's widgets, through a colour scheme made from the
    theme); showThemeEverywhere calls it again after a theme or scale change. Disabled
    widgets are drawn like enabled ones, except the menu bar.

    Message thread only.
*/
class KavroLookAndFeel : public juce::LookAndFeel_V4
{
public:
    KavroLookAndFeel();
    ~KavroLookAndFeel() override;

    /** Rewrites the default sans-serif typeface name and the colour ids from the current theme. */
    void refreshColours();

    /** Makes this look draw with the named theme whatever theme the program shows (at the
        program's UI scale), for a panel that keeps a palette of its own: its faces then stay
        with its text. An empty name follows the program's theme again. Message thread only. */
    void pinTheme (const juce::String& themeName);

    /** The theme this look draws with: the pinned one, else the program's. */
    const Theme& lookTheme() const;

    /** The face asked for, wrapped in a FallbackTypeface that draws the characters it lacks
        (emoji, symbols, other scripts) from the installed fallback faces ("DejaVu Sans", then
        "Symbola"); the face itself when none of them is installed. Each family and style is
        made once and kept, so a repaint or a cache miss in JUCE's typeface cache makes none
        anew. JUCE asks the default look-and-feel, from any thread that measures text. */
    juce::Typeface::Ptr getTypefaceForFont (const juce::Font&) override;

    //==============================================================================
    void drawScrollbar (juce::Graphics&, juce::ScrollBar&, int x, int y, int width, int height,
                        bool isScrollbarVertical, int thumbStartPosition, int thumbSize,
                        bool isMouseOver, bool isMouseDown) override;

    void drawButtonBackground (juce::Graphics&, juce::Button&, const juce::Colour& backgroundColour,
                               bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;
    juce::Font getTextButtonFont (juce::TextButton&, int buttonHeight) override;
    void drawButtonText (juce::Graphics&, juce::TextButton&, bool highlighted, bool down) override;
    void drawToggleButton (juce::Graphics&, juce::ToggleButton&, bool highlighted, bool down) override;

    juce::Font getAlertWindowFont() override;
    juce::Font getAlertWindowTitleFont() override;
    juce::Font getAlertWindowMessageFont() override;
    int getAlertWindowButtonHeight() override;
    /** A box asked for without a component to belong to is centred on the dialog anchor (the main window). */
    juce::AlertWindow* createAlertWindow (const juce::String& title, const juce::String& message, const juce::String& button1,
                                          const juce::String& button2, const juce::String& button3, juce::MessageBoxIconType,
                                          int numButtons, juce::Component* associatedComponent) override;

    /** The window that questions and notices centre on when nobody names one: the main window.
        Held weakly; a window that is not showing is not used. */
    static void setDialogAnchor (juce::Component* window);
    static juce::Component* getDialogAnchor();
    /** The dialog with its icon drawn inside it, in the column the dialog keeps for it. */
    void drawAlertBox (juce::Graphics&, juce::AlertWindow&, const juce::Rectangle<int>& textArea, juce::TextLayout&) override;
    /** Where a dialog of this height draws its icon: a square inside the dialog, never taller than it. */
    static juce::Rectangle<float> getAlertIconArea (int alertHeight);

    void drawProgressBar (juce::Graphics&, juce::ProgressBar&, int width, int height,
                          double progress, const juce::String& textToShow) override;
    bool isProgressBarOpaque (juce::ProgressBar&) override;

    void fillTextEditorBackground (juce::Graphics&, int width, int height, juce::TextEditor&) override;
    /** A caret that blinks only while its editor has the focus (FocusedCaret). */
    juce::CaretComponent* createCaretComponent (juce::Component* keyFocusOwner) override;
    void drawTextEditorOutline (juce::Graphics&, int width, int height, juce::TextEditor&) override;

    void drawPopupMenuBackground (juce::Graphics&, int width, int height) override;
    void drawPopupMenuItem (juce::Graphics&, const juce::Rectangle<int>& area,
                            bool isSeparator, bool isActive, bool isHighlighted, bool isTicked, bool hasSubMenu,
                            const juce::String& text, const juce::String& shortcutKeyText,
                            const juce::Drawable* icon, const juce::Colour* textColour) override;
    juce::Font getPopupMenuFont() override;
    void getIdealPopupMenuItemSize (const juce::String& text, bool isSeparator, int standardMenuItemHeight,
                                    int& idealWidth, int& idealHeight) override;

    void drawMenuBarBackground (juce::Graphics&, int width, int height, bool isMouseOverBar,
                                juce::MenuBarComponent&) override;
    juce::Font getMenuBarFont (juce::MenuBarComponent&, int itemIndex, const juce::String& itemText) override;
    /** The menu bar's height at the UI scale (24 at scale 1), so that its font fits as it grows. */
    int getDefaultMenuBarHeight() override;
    void drawMenuBarItem (juce::Graphics&, int width, int height, int itemIndex, const juce::String& itemText,
                          bool isMouseOverItem, bool isMenuOpen, bool isMouseOverBar,
                          juce::MenuBarComponent&) override;

    void drawComboBox (juce::Graphics&, int width, int height, bool isButtonDown,
                       int buttonX, int buttonY, int buttonW, int buttonH, juce::ComboBox&) override;
    juce::Font getComboBoxFont (juce::ComboBox&) override;

    void drawLabel (juce::Graphics&, juce::Label&) override;
    juce::Font getLabelFont (juce::Label&) override;

    void drawLinearSlider (juce::Graphics&, int x, int y, int width, int height,
                           float sliderPos, float minSliderPos, float maxSliderPos,
                           juce::Slider::SliderStyle, juce::Slider&) override;
    void drawRotarySlider (juce::Graphics&, int x, int y, int width, int height,
                           float sliderPosProportional, float rotaryStartAngle, float rotaryEndAngle,
                           juce::Slider&) override;

    /** A tooltip is as large as its text laid out in the theme's small face, wrapped at 400
        pixels, and drawn whole in that space (none is cut off). */
    juce::Rectangle<int> getTooltipBounds (const juce::String& tipText, juce::Point<int> screenPos, juce::Rectangle<int> parentArea) override;
    void drawTooltip (juce::Graphics&, const juce::String& text, int width, int height) override;
    /** A tooltip's text laid out at the width as drawTooltip draws it. */
    static juce::TextLayout layOutTooltip (const juce::String& text, float width);

    int getTabButtonBestWidth (juce::TabBarButton&, int tabDepth) override;
    void drawTabButton (juce::TabBarButton&, juce::Graphics&, bool isMouseOver, bool isMouseDown) override;

    //==============================================================================
    /** The mixer-style fader that drawLinearSlider uses for vertical sliders. */
    void drawVerticalFader (juce::Graphics&, int x, int y, int width, int height, float sliderPos, juce::Slider&);

    /** The slim track and round thumb that drawLinearSlider uses for horizontal sliders. */
    void drawHorizontalSlider (juce::Graphics&, int x, int y, int width, int height, float sliderPos, juce::Slider&);

private:
    struct TypefaceStore;

    juce::String pinnedThemeName;
    std::unique_ptr<TypefaceStore> typefaces;
    mutable std::unique_ptr<Theme> pinnedTheme; // made again when the UI scale changes

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KavroLookAndFeel)
};

/** Makes the label editable by double-click, its editor in the current theme's editing
    colours (outline, background and text). */
void styleEditableLabel (juce::Label& label);
} // namespace kavrodaw::ui
