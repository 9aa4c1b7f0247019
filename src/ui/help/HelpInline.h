#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <vector>

namespace kavrodaw::ui::help
{
/** One link inside an attributed text: its label's characters and its target as written. */
struct LinkRange
{
    int start = 0;
    int length = 0;
    juce::String url;
};

/** Turns one block's inline markup into styled text: `code` spans, **bold** and *bold*
    runs and [label](target) links. Unclosed openers style the rest of the text; a
    malformed link leaves its "[" as text. Nothing else is markup (no escapes). When
    links is given, one range per link is appended in text order. Linear in the text.
*/
juce::AttributedString buildInlineString (const juce::String& text, const juce::Font& baseFont, juce::Colour textColour,
                                          juce::Colour codeColour, juce::Colour linkColour, std::vector<LinkRange>* links);

/** Lays the text out at the width, breaking words too long for a line between their
    characters (link ranges after a break move with it), so that nothing runs past the width. */
void layoutWrapped (juce::TextLayout& layout, juce::AttributedString text, float width, std::vector<LinkRange>* links);

/** True for targets that may reach the browser: "http://", "https://" or "mailto:", case ignored. */
bool isOpenableLink (const juce::String& url);

/** Where clicked links go; by default launchInBrowser. A null function restores it. */
void setLinkOpenerForTesting (std::function<void (const juce::String&)> opener);

/** Hands the target to the opener when isOpenableLink allows it; true when it did. With
    the default opener, a link that no browser could open shows the note that says so,
    with the address to copy. */
bool openLink (const juce::String& url);

/** Starts the first browser program found on the PATH with the address as its one
    argument (no shell). The child is waited for on a thread of its own, so none is left
    behind; `done` runs on the message thread with false when no program was found or it
    could not open the address (it ended with a failure), true otherwise. */
void launchInBrowser (const juce::String& url, std::function<void (bool opened)> done);

/** The programs launchInBrowser tries, in order (names looked up on the PATH, or paths);
    an empty list restores the usual ones. For tests. */
void setBrowserProgramsForTesting (const juce::StringArray& programs);

/** The note shown while a link could not be opened: it says no browser was found and
    holds the address, selectable, with a button that copies it. Null when none shows. */
juce::AlertWindow* getNoBrowserNotice();

/** Base of every help block: clickable link rectangles from a laid-out text, the hand
    cursor over them, and the two layout calls the article canvas makes.
*/
class HelpBlockBase : public juce::Component
{
public:
    struct LinkRect
    {
        juce::Rectangle<float> bounds;
        juce::String url;
    };

    HelpBlockBase();

    void mouseDown (const juce::MouseEvent& event) override;
    juce::MouseCursor getMouseCursor() override;

    /** Lays the block out for the width and sets its size. */
    virtual void layoutAtWidth (int width) = 0;

    /** The gap the canvas leaves under the block. */
    virtual int spaceBelow() const = 0;

    /** One rectangle per line and run that a link's glyphs occupy, offset to where the layout is drawn. */
    void rebuildLinkRectsFromLayout (const juce::TextLayout& layout, juce::Point<float> offset, const std::vector<LinkRange>& ranges);
    void clearLinkRects() { linkRects.clear(); }

    const std::vector<LinkRect>& getLinkRects() const { return linkRects; }

protected:
    std::vector<LinkRect> linkRects;

private:
    const LinkRect* linkAt (juce::Point<float> position) const;

    JUCE_DECLARE_NON_COPYABLE (HelpBlockBase)
};
} // namespace kavrodaw::ui::help
