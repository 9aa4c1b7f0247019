#include "ui/help/HelpInline.h"

#include "ui/Theme.h"
#include "ui/chat/ChatMarkdown.h"
#include "ui/help/HelpWindow.h"

#include <algorithm>
#include <mutex>
#include <thread>

namespace kavrodaw::ui::help
{
namespace
{
using Chars = std::vector<juce::juce_wchar>;

/** The next index at or after a position where a test holds. Positions asked mostly
    grow, so each character is looked at about once per finder. */
template <typename Test>
class NextIndex
{
public:
    NextIndex (const Chars& text, Test t) : chars (text), test (t) {}

    long from (size_t position)
    {
        if (position < askedFrom)
            reset(); // a step back: look again from there
        askedFrom = position;
        if (found >= 0 && (size_t) found >= position)
            return found;
        if (exhausted)
            return -1;
        for (size_t i = std::max (position, scanned); i < chars.size(); ++i)
        {
            if (test (chars, i))
            {
                scanned = i + 1;
                found = (long) i;
                return found;
            }
        }
        scanned = chars.size();
        exhausted = true;
        return -1;
    }

private:
    void reset()
    {
        scanned = 0;
        found = -1;
        exhausted = false;
    }

    const Chars& chars;
    Test test;
    size_t scanned = 0, askedFrom = 0;
    long found = -1;
    bool exhausted = false;
};

template <typename Test>
NextIndex<Test> makeFinder (const Chars& chars, Test test)
{
    return NextIndex<Test> (chars, test);
}

bool isStar (const Chars& c, size_t i) { return i < c.size() && c[i] == '*'; }

enum Style
{
    baseStyle,
    boldStyle,
    codeStyle,
    linkStyle
};

struct Segment
{
    size_t start, end;
    Style style;
};

std::function<void (const juce::String&)>& linkOpener()
{
    static std::function<void (const juce::String&)> opener;
    return opener;
}
} // namespace

juce::AttributedString buildInlineString (const juce::String& text, const juce::Font& baseFont, juce::Colour textColour,
                                          juce::Colour codeColour, juce::Colour linkColour, std::vector<LinkRange>* links)
{
    juce::AttributedString result;
    result.setWordWrap (juce::AttributedString::byWord);
    result.setJustification (juce::Justification::topLeft);
    result.setLineSpacing (1.05f);

    const auto chars = toCodePoints (text);
    const size_t n = chars.size();
    const size_t firstLink = links != nullptr ? links->size() : 0;

    Chars out;
    out.reserve (n);
    std::vector<Segment> segments;
    auto emit = [&] (size_t from, size_t to, Style style)
    {
        if (to <= from)
            return;
        const auto start = out.size();
        out.insert (out.end(), chars.begin() + (long) from, chars.begin() + (long) to);
        if (! segments.empty() && segments.back().style == style && segments.back().end == start)
            segments.back().end = out.size();
        else
            segments.push_back ({ start, out.size(), style });
    };

    auto backticks = makeFinder (chars, [] (const Chars& c, size_t i) { return c[i] == '`'; });
    auto doubleStars = makeFinder (chars, [] (const Chars& c, size_t i) { return c[i] == '*' && isStar (c, i + 1); });
    // A star with no star beside it; the one at the start of the remaining text is checked apart.
    auto loneStars = makeFinder (chars, [] (const Chars& c, size_t i)
                                 { return c[i] == '*' && ! isStar (c, i + 1) && (i == 0 || c[i - 1] != '*'); });
    auto openBrackets = makeFinder (chars, [] (const Chars& c, size_t i) { return c[i] == '['; });
    auto closeBrackets = makeFinder (chars, [] (const Chars& c, size_t i) { return c[i] == ']'; });
    auto lineBreaks = makeFinder (chars, [] (const Chars& c, size_t i) { return c[i] == '\n' || c[i] == '\r'; });
    auto closeParens = makeFinder (chars, [] (const Chars& c, size_t i) { return c[i] == ')'; });
    auto blanks = makeFinder (chars, [] (const Chars& c, size_t i)
                              { return c[i] == ' ' || c[i] == '\t' || c[i] == '\n' || c[i] == '\r'; });

    auto singleStarFrom = [&] (size_t position) -> long
    {
        if (position < n && chars[position] == '*' && ! isStar (chars, position + 1))
            return (long) position;
        return loneStars.from (position);
    };

    size_t pos = 0;
    while (pos < n)
    {
        const long candidates[] = { backticks.from (pos), doubleStars.from (pos), singleStarFrom (pos), openBrackets.from (pos) };
        int kind = -1;
        for (int k = 0; k < 4; ++k)
            if (candidates[k] >= 0 && (kind < 0 || candidates[k] < candidates[kind]))
                kind = k;
        if (kind < 0)
        {
            emit (pos, n, baseStyle);
            break;
        }
        const auto at = (size_t) candidates[kind];
        emit (pos, at, baseStyle);

        if (kind == 0 || kind == 1 || kind == 2)
        {
            const size_t markerLength = kind == 1 ? 2 : 1;
            const auto style = kind == 0 ? codeStyle : boldStyle;
            const auto inner = at + markerLength;
            const long close = kind == 0 ? backticks.from (inner) : kind == 1 ? doubleStars.from (inner) : singleStarFrom (inner);
            if (close < 0)
            {
                emit (inner, n, style);
                break;
            }
            emit (inner, (size_t) close, style);
            pos = (size_t) close + markerLength;
            continue;
        }

        // A link: [label](target), the label on one line, the target without blanks.
        bool linked = false;
        const long labelEnd = closeBrackets.from (at + 1);
        if (labelEnd >= 0)
        {
            const long lineBreak = lineBreaks.from (at + 1);
            const auto targetStart = (size_t) labelEnd + 2;
            if ((lineBreak < 0 || lineBreak > labelEnd) && targetStart < n && chars[(size_t) labelEnd + 1] == '(')
            {
                const long targetEnd = closeParens.from (targetStart);
                const long blank = blanks.from (targetStart);
                if (targetEnd >= 0 && (blank < 0 || blank > targetEnd) && (size_t) labelEnd > at + 1
                    && (size_t) targetEnd > targetStart)
                {
                    const auto start = out.size();
                    emit (at + 1, (size_t) labelEnd, linkStyle);
                    if (links != nullptr)
                        links->push_back ({ (int) start, (int) (labelEnd - (long) at - 1),
                                            fromCodePoints (chars, targetStart, (size_t) targetEnd) });
                    pos = (size_t) targetEnd + 1;
                    linked = true;
                }
            }
        }
        if (! linked)
        {
            emit (at, at + 1, baseStyle);
            pos = at + 1;
        }
    }

    // Each styled piece costs the attributed string a pass over the pieces before it, so a
    // line of thousands of style changes (only hostile text has them) shows its tail plain.
    constexpr size_t maxStyledSegments = 1000;
    if (segments.size() > maxStyledSegments)
    {
        const auto plainFrom = segments[maxStyledSegments].start;
        segments.resize (maxStyledSegments);
        segments.push_back ({ plainFrom, out.size(), baseStyle });
        if (links != nullptr)
            links->erase (std::remove_if (links->begin() + (long) firstLink, links->end(),
                                          [plainFrom] (const LinkRange& l) { return (size_t) l.start >= plainFrom; }),
                          links->end());
    }

    const auto boldFont = baseFont.boldened();
    const juce::Font codeFont (getTheme().typography.monoFamily, baseFont.getHeight() * 0.92f, juce::Font::plain);
    const auto linkFont = baseFont.withStyle (baseFont.getStyleFlags() | juce::Font::underlined);
    for (const auto& segment : segments)
    {
        const auto piece = fromCodePoints (out, segment.start, segment.end);
        switch (segment.style)
        {
            case baseStyle: result.append (piece, baseFont, textColour); break;
            case boldStyle: result.append (piece, boldFont, textColour); break;
            case codeStyle: result.append (piece, codeFont, codeColour); break;
            case linkStyle: result.append (piece, linkFont, linkColour); break;
        }
    }
    return result;
}

void layoutWrapped (juce::TextLayout& layout, juce::AttributedString text, float width, std::vector<LinkRange>* links)
{
    layout.createLayout (text, width);
    if (layout.getWidth() <= width + 0.5f)
        return;

    // A word wider than the line: break it between characters where it reaches the width.
    juce::AttributedString broken;
    broken.setWordWrap (text.getWordWrap());
    broken.setJustification (text.getJustification());
    broken.setLineSpacing (text.getLineSpacing());
    std::vector<int> breaksBefore; // character indices of the original text
    float wordWidth = 0.0f;
    const auto& whole = text.getText();
    for (int a = 0; a < text.getNumAttributes(); ++a)
    {
        const auto& attribute = text.getAttribute (a);
        const auto piece = whole.substring (attribute.range.getStart(), attribute.range.getEnd());
        juce::Array<int> glyphs;
        juce::Array<float> offsets;
        attribute.font.getGlyphPositions (piece, glyphs, offsets);
        juce::String rebuilt;
        rebuilt.preallocateBytes ((size_t) piece.getNumBytesAsUTF8() + 64);
        int index = 0;
        for (auto p = piece.getCharPointer(); ! p.isEmpty(); ++index)
        {
            const auto c = p.getAndAdvance();
            const float advance = index + 1 < offsets.size() ? offsets[index + 1] - offsets[index] : 0.0f;
            if (juce::CharacterFunctions::isWhitespace (c))
            {
                wordWidth = 0.0f;
            }
            else
            {
                if (wordWidth > 0.0f && wordWidth + advance > width)
                {
                    rebuilt << "\n";
                    breaksBefore.push_back (attribute.range.getStart() + index);
                    wordWidth = 0.0f;
                }
                wordWidth += advance;
            }
            rebuilt << juce::String::charToString (c);
        }
        broken.append (rebuilt, attribute.font, attribute.colour);
    }

    if (links != nullptr)
    {
        for (auto& range : *links)
        {
            int before = 0, inside = 0;
            for (const auto at : breaksBefore)
            {
                if (at <= range.start)
                    ++before;
                else if (at < range.start + range.length)
                    ++inside;
            }
            range.start += before;
            range.length += inside;
        }
    }
    layout.createLayout (broken, width);
}

bool isOpenableLink (const juce::String& url)
{
    return url.startsWithIgnoreCase ("http://") || url.startsWithIgnoreCase ("https://") || url.startsWithIgnoreCase ("mailto:");
}

void setLinkOpenerForTesting (std::function<void (const juce::String&)> opener)
{
    linkOpener() = std::move (opener);
}

namespace
{
std::mutex browserProgramsLock;
juce::StringArray& browserProgramsOverride()
{
    static juce::StringArray programs;
    return programs;
}

juce::File findBrowserProgram()
{
    juce::StringArray programs;
    {
        const std::lock_guard<std::mutex> lock (browserProgramsLock);
        programs = browserProgramsOverride();
    }
    if (programs.isEmpty())
        programs = { "xdg-open", "x-www-browser", "sensible-browser", "firefox", "chromium", "google-chrome" };

    juce::StringArray folders;
    folders.addTokens (juce::SystemStats::getEnvironmentVariable ("PATH", "/usr/local/bin:/usr/bin:/bin"), ":", {});
    for (const auto& program : programs)
    {
        if (juce::File::isAbsolutePath (program))
        {
            if (juce::File (program).existsAsFile())
                return juce::File (program);
            continue;
        }
        for (const auto& folder : folders)
            if (const auto candidate = juce::File (folder).getChildFile (program); folder.isNotEmpty() && candidate.existsAsFile())
                return candidate;
    }
    return {};
}

juce::Component::SafePointer<juce::AlertWindow>& noBrowserNotice()
{
    static juce::Component::SafePointer<juce::AlertWindow> notice;
    return notice;
}

void showNoBrowserNotice (const juce::String& url)
{
    delete noBrowserNotice().getComponent();
    auto* window = new juce::AlertWindow ("No web browser was found",
                                          "The link could not be opened on this computer. Copy its address to open it elsewhere:",
                                          juce::MessageBoxIconType::WarningIcon);
    window->addTextEditor ("address", url, {});
    if (auto* field = window->getTextEditor ("address"))
    {
        field->setReadOnly (true);
        field->setSelectAllWhenFocused (true);
    }
    window->addButton ("Copy Address", 1);
    window->addButton ("Close", 0, juce::KeyPress (juce::KeyPress::escapeKey));
    noBrowserNotice() = window;
    window->enterModalState (true, juce::ModalCallbackFunction::create ([url] (int result)
    {
        if (result == 1)
            juce::SystemClipboard::copyTextToClipboard (url);
    }), true);
}
} // namespace

void setBrowserProgramsForTesting (const juce::StringArray& programs)
{
    const std::lock_guard<std::mutex> lock (browserProgramsLock);
    browserProgramsOverride() = programs;
}

juce::AlertWindow* getNoBrowserNotice()
{
    return noBrowserNotice().getComponent();
}

void launchInBrowser (const juce::String& url, std::function<void (bool opened)> done)
{
    auto report = [done] (bool opened)
    {
        if (done != nullptr)
            juce::MessageManager::callAsync ([done, opened] { done (opened); });
    };
    const auto program = findBrowserProgram();
    if (program == juce::File())
    {
        report (false);
        return;
    }
    auto child = std::make_shared<juce::ChildProcess>();
    if (! child->start (juce::StringArray { program.getFullPathName(), url }, 0))
    {
        report (false);
        return;
    }
    // The child is waited for until it ends, however long the browser it became runs,
    // so that it is reaped; its exit code says whether the address was opened.
    std::thread ([child, report]
    {
        child->waitForProcessToFinish (-1);
        report (child->getExitCode() == 0);
    }).detach();
}

bool openLink (const juce::String& url)
{
    if (! isOpenableLink (url))
        return false;
    if (auto& opener = linkOpener())
        opener (url);
    else
        launchInBrowser (url, [url] (bool opened)
        {
            if (! opened)
                showNoBrowserNotice (url);
        });
    return true;
}

//==============================================================================
HelpBlockBase::HelpBlockBase()
{
    setInterceptsMouseClicks (true, true);
}

void HelpBlockBase::rebuildLinkRectsFromLayout (const juce::TextLayout& layout, juce::Point<float> offset,
                                                const std::vector<LinkRange>& ranges)
{
    linkRects.clear();
    for (const auto& range : ranges)
    {
        if (range.length <= 0)
            continue;
        const int linkEnd = range.start + range.length;
        for (int l = 0; l < layout.getNumLines(); ++l)
        {
            const auto& line = layout.getLine (l);
            for (const auto* run : line.runs)
            {
                const int glyphCount = run->glyphs.size();
                const int runStart = run->stringRange.getStart();
                const int runEnd = run->stringRange.getEnd();
                if (glyphCount == 0 || runEnd <= range.start || runStart >= linkEnd)
                    continue;
                const int first = std::max (range.start - runStart, 0);
                const int last = std::min (linkEnd - runStart, glyphCount);
                if (first >= last)
                    continue;
                float left = std::numeric_limits<float>::max(), right = std::numeric_limits<float>::lowest();
                for (int g = first; g < last; ++g)
                {
                    const auto& glyph = run->glyphs.getReference (g);
                    left = std::min (left, glyph.anchor.x);
                    right = std::max (right, glyph.anchor.x + glyph.width);
                }
                left += line.lineOrigin.x;
                right += line.lineOrigin.x;
                if (left >= right)
                    continue;
                linkRects.push_back ({ { left + offset.x, line.lineOrigin.y - line.ascent + offset.y, right - left,
                                         line.ascent + line.descent },
                                       range.url });
            }
        }
    }
}

const HelpBlockBase::LinkRect* HelpBlockBase::linkAt (juce::Point<float> position) const
{
    for (const auto& rect : linkRects)
        if (rect.bounds.contains (position)) // left and top inclusive, right and bottom exclusive
            return &rect;
    return nullptr;
}

void HelpBlockBase::mouseDown (const juce::MouseEvent& event)
{
    const auto* rect = linkAt (event.position);
    if (rect == nullptr)
        return;
    // A link to another article opens it in this window; the block goes with the article
    // it belongs to, so the switch comes after this click has finished.
    if (HelpArticleRegistry::findById (rect->url) != nullptr)
    {
        if (auto* content = findParentComponentOfClass<HelpContent>())
            juce::MessageManager::callAsync ([safe = juce::Component::SafePointer<HelpContent> (content), id = rect->url]
            {
                if (safe != nullptr)
                    safe->openArticle (id);
            });
        return;
    }
    openLink (rect->url);
}

juce::MouseCursor HelpBlockBase::getMouseCursor()
{
    if (linkRects.empty())
        return juce::MouseCursor::NormalCursor;
    const auto position = getMouseXYRelative().toFloat();
    return linkAt (position) != nullptr ? juce::MouseCursor::PointingHandCursor : juce::MouseCursor::NormalCursor;
}
} // namespace kavrodaw::ui::help
