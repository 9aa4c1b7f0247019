#include "ui/chat/ChatMessageList.h"

#include "ui/PaintHelpers.h"
#include "ui/Theme.h"
#include "ui/ThemeColours.h"

#include <algorithm>
#include <cmath>
#include <thread>

namespace kavrodaw::ui
{
namespace
{
using BlockKind = ChatMarkdown::BlockKind;

struct Metrics
{
    explicit Metrics (float scale)
        : margin (12.0f * scale), gap (10.0f * scale), padX (12.0f * scale), padY (9.0f * scale),
          blockGap (6.0f * scale), listIndent (18.0f * scale), codePad (8.0f * scale), quoteIndent (12.0f * scale),
          waitingWidth (72.0f * scale), waitingHeight (34.0f * scale), s (scale)
    {
    }

    float margin, gap, padX, padY, blockGap, listIndent, codePad, quoteIndent, waitingWidth, waitingHeight, s;
};

juce::Colour bubbleColour (ChatMessageList::Role role, const Theme& t)
{
    switch (role)
    {
        case ChatMessageList::Role::user:    return t.accent;
        case ChatMessageList::Role::error:   return t.errorTint;
        case ChatMessageList::Role::waiting:
        case ChatMessageList::Role::assistant: break;
    }
    return t.surface;
}

/** A bubble's text, picked to read on the bubble as it shows (its fill over the chat's surface):
    on the user's accent fill the light or dark text that reads on it, else the shade of the
    role's text colour whose letters do. */
juce::Colour textColour (ChatMessageList::Role role, const Theme& t)
{
    const auto fill = t.chatSurface.overlaidWith (bubbleColour (role, t));
    switch (role)
    {
        case ChatMessageList::Role::user:  return textColourOn (fill, t);
        case ChatMessageList::Role::error: return readableLetterShadeOf (fill.overlaidWith (t.errorTintText), fill, wholePixelTextCoverage);
        case ChatMessageList::Role::waiting:
        case ChatMessageList::Role::assistant: break;
    }
    return readableLetterShadeOf (t.textPrimary, fill, wholePixelTextCoverage);
}

juce::Font baseFont (BlockKind kind, const Theme& t)
{
    const auto& type = t.typography;
    switch (kind)
    {
        case BlockKind::heading1:  return type.title;
        case BlockKind::heading2:  return type.heading;
        case BlockKind::heading3:  return type.body.boldened();
        case BlockKind::codeBlock: return type.mono;
        case BlockKind::paragraph:
        case BlockKind::bulletItem:
        case BlockKind::numberedItem:
        case BlockKind::quote: break;
    }
    return type.body;
}

juce::Font runFont (const juce::Font& base, std::uint8_t style, const Theme& t)
{
    auto font = (style & ChatMarkdown::code) != 0 ? t.typography.mono.withHeight (base.getHeight() * 0.95f) : base;
    if ((style & ChatMarkdown::bold) != 0)
        font = font.boldened();
    if ((style & ChatMarkdown::italic) != 0)
        font = font.italicised();
    return font;
}

/** The text with a line break put into every word too wide for the width, so that a
    long word (or a line of text without spaces, as CJK text is) wraps instead of
    running out of the bubble. Only words that could be too wide are measured. */
juce::String breakLongWords (const juce::String& text, const juce::Font& font, float maxWidth)
{
    const float widestGlyph = font.getHeight() * 1.3f;
    const int safeLength = std::max (1, (int) (maxWidth / widestGlyph));
    if (text.length() <= safeLength)
        return text;

    juce::String result;
    result.preallocateBytes (text.getNumBytesAsUTF8() + 64);
    auto p = text.getCharPointer();
    while (! p.isEmpty())
    {
        // Spaces and line breaks pass as they are.
        auto spanStart = p;
        int spaces = 0;
        while (! p.isEmpty() && (juce::CharacterFunctions::isWhitespace (*p)))
        {
            ++p;
            ++spaces;
        }
        if (spaces > 0)
            result.appendCharPointer (spanStart, (size_t) spaces);

        auto wordStart = p;
        int length = 0;
        while (! p.isEmpty() && ! juce::CharacterFunctions::isWhitespace (*p))
        {
            ++p;
            ++length;
        }
        if (length == 0)
            continue;
        if (length <= safeLength)
        {
            result.appendCharPointer (wordStart, (size_t) length);
            continue;
        }

        const juce::String word (wordStart, (size_t) length);
        juce::Array<int> glyphs;
        juce::Array<float> xs;
        font.getGlyphPositions (word, glyphs, xs);
        auto c = wordStart;
        float lineStartX = 0.0f;
        int pieceLength = 0;
        auto pieceStart = c;
        for (int i = 0; i < length; ++i)
        {
            const float right = i + 1 < xs.size() ? xs[i + 1] : (i < xs.size() ? xs[i] + widestGlyph : lineStartX);
            if (pieceLength > 0 && right - lineStartX > maxWidth)
            {
                result.appendCharPointer (pieceStart, (size_t) pieceLength);
                result << "\n";
                pieceStart = c;
                pieceLength = 0;
                lineStartX = i < xs.size() ? xs[i] : right;
            }
            ++c;
            ++pieceLength;
        }
        result.appendCharPointer (pieceStart, (size_t) pieceLength);
    }
    return result;
}

std::vector<int> lineLengthsOf (const ChatMarkdown::Block& block)
{
    std::vector<int> lengths (1, 0);
    for (const auto& run : block.runs)
        for (auto p = run.text.getCharPointer(); ! p.isEmpty();)
        {
            if (p.getAndAdvance() == '\n')
                lengths.push_back (0);
            else
                ++lengths.back();
        }
    return lengths;
}

/** Cuts a block into pieces of at most `limit` characters, at a line break (dropped) or
    after a blank where there is one, else where the limit falls. */
void splitBlock (ChatMarkdown::Block&& block, int limit, std::vector<ChatMarkdown::Block>& blocks,
                 std::vector<ChatMessageList::BlockExtra>& extras)
{
    ChatMarkdown::Block piece;
    int pieceCharacters = 0;
    auto flush = [&]
    {
        if (piece.runs.empty())
            return;
        piece.kind = block.kind;
        piece.level = block.level;
        piece.number = block.number;
        extras.push_back ({ lineLengthsOf (piece), false });
        blocks.push_back (std::move (piece));
        piece = {};
        pieceCharacters = 0;
    };
    const auto firstPiece = blocks.size();
    for (auto& run : block.runs)
    {
        const auto chars = toCodePoints (run.text);
        size_t start = 0;
        while (chars.size() - start + (size_t) pieceCharacters > (size_t) limit)
        {
            const auto room = (size_t) (limit - pieceCharacters);
            size_t cut = 0;
            bool dropCut = false;
            for (auto i = start + room; i > start; --i)
                if (chars[i - 1] == '\n' || chars[i - 1] == ' ')
                {
                    cut = i;
                    dropCut = chars[i - 1] == '\n';
                    break;
                }
            if (cut == 0 && pieceCharacters > 0)
            {
                flush(); // the next piece starts with this run's text
                continue;
            }
            if (cut == 0)
                cut = start + room;
            piece.runs.push_back ({ fromCodePoints (chars, start, dropCut ? cut - 1 : cut), run.style });
            pieceCharacters += (int) (cut - start);
            flush();
            start = cut;
        }
        if (start < chars.size())
        {
            piece.runs.push_back ({ start == 0 ? std::move (run.text) : fromCodePoints (chars, start, chars.size()), run.style });
            pieceCharacters += (int) (chars.size() - start);
        }
    }
    flush();
    for (auto i = firstPiece; i < extras.size(); ++i)
        extras[i].continuation = i > firstPiece;
}

float maxLineRight (const juce::TextLayout& layout)
{
    float right = 0.0f;
    for (int i = 0; i < layout.getNumLines(); ++i)
        right = std::max (right, layout.getLine (i).getLineBoundsX().getEnd());
    return right;
}
} // namespace

//==============================================================================
ChatMessageList::ChatMessageList()
{
    setOpaque (false);
    setInterceptsMouseClicks (true, false);

    // The text layouts hold the colours of the theme they were made in: a new theme lays
    // every message out again.
    followTheme (*this, "layouts", [this] (const Theme&)
    {
        for (auto& m : messages)
            m->layoutWidth = -1;
        if (laidWidth > 0)
            layoutForWidth (laidWidth);
    });
}

ChatMessageList::~ChatMessageList() = default;

void ChatMessageList::parseMessage (Role role, const juce::String& text, std::vector<ChatMarkdown::Block>& blocks,
                                    std::vector<BlockExtra>& extras)
{
    blocks.clear();
    extras.clear();
    std::vector<ChatMarkdown::Block> parsed;
    if (role == Role::user)
    {
        // The user's own words are shown as typed.
        ChatMarkdown::Block block;
        block.runs.push_back ({ ChatMarkdown::removeControlCharacters (text).trim(), ChatMarkdown::plain });
        parsed.push_back (std::move (block));
    }
    else if (role != Role::waiting)
    {
        parsed = ChatMarkdown::parse (text);
    }
    blocks.reserve (parsed.size());
    extras.reserve (parsed.size());
    for (auto& block : parsed)
    {
        if (block.getNumCharacters() > longestPiece)
        {
            splitBlock (std::move (block), longestPiece, blocks, extras);
            continue;
        }
        extras.push_back ({ lineLengthsOf (block), false });
        blocks.push_back (std::move (block));
    }
}

bool ChatMessageList::isParsing() const noexcept
{
    return std::any_of (messages.begin(), messages.end(), [] (const auto& m) { return m->parsing; });
}

int ChatMessageList::append (Role role, const juce::String& text)
{
    auto message = std::make_unique<Message>();
    message->id = nextId++;
    messages.push_back (std::move (message));
    auto& m = *messages.back();
    m.role = role;
    replace (m.id, role, text);
    return m.id;
}

bool ChatMessageList::replace (int id, Role role, const juce::String& text)
{
    auto* m = findMutable (id);
    if (m == nullptr)
        return false;
    m->role = role;
    m->text = text;
    const auto generation = ++m->parseGeneration;
    m->parsing = (role == Role::assistant || role == Role::error) && text.length() > longestParsedAtOnce;
    if (m->parsing)
    {
        // Parsed off the message thread; the bubble waits until the blocks are in place.
        m->blocks.clear();
        m->extras.clear();
        // A thread of its own that nothing waits for: the list may go (or the panel
        // close) meanwhile, and then the result is dropped.
        std::thread ([safe = juce::Component::SafePointer<ChatMessageList> (this), id, generation, role, text]
        {
            auto blocks = std::make_shared<std::vector<ChatMarkdown::Block>>();
            auto extras = std::make_shared<std::vector<BlockExtra>>();
            parseMessage (role, text, *blocks, *extras);
            juce::MessageManager::callAsync ([safe, id, generation, blocks, extras]
            {
                if (auto* list = safe.getComponent())
                    list->installParsed (id, generation, std::move (*blocks), std::move (*extras));
            });
        }).detach();
    }
    else
    {
        parseMessage (role, text, m->blocks, m->extras);
    }
    showWholeMessage (*m, id);
    return true;
}

void ChatMessageList::showWholeMessage (Message& m, int id)
{
    m.numCharacters = 0;
    for (const auto& block : m.blocks)
        m.numCharacters += block.getNumCharacters();
    m.revealedCharacters = m.numCharacters;
    m.layoutWidth = -1;
    prepareMessage (m, laidWidth);
    restack (indexOf (id));
    layoutVisible();
    repaint();
}

void ChatMessageList::installParsed (int id, int generation, std::vector<ChatMarkdown::Block> blocks, std::vector<BlockExtra> extras)
{
    auto* m = findMutable (id);
    if (m == nullptr || m->parseGeneration != generation || ! m->parsing)
        return;
    m->parsing = false;
    m->blocks = std::move (blocks);
    m->extras = std::move (extras);
    showWholeMessage (*m, id);
    if (onMessageReady)
        onMessageReady (id);
}

bool ChatMessageList::remove (int id)
{
    const auto index = indexOf (id);
    if (index >= messages.size())
        return false;
    messages.erase (messages.begin() + (std::ptrdiff_t) index);
    restack (index);
    repaint();
    return true;
}

void ChatMessageList::clear()
{
    messages.clear();
    restack (0);
    repaint();
}

void ChatMessageList::startReveal (int id)
{
    if (auto* m = findMutable (id); m != nullptr && m->numCharacters > 0)
    {
        m->revealedCharacters = 0;
        repaint (getMessageBounds (id));
    }
}

bool ChatMessageList::advanceReveal (int characters)
{
    bool still = false;
    for (auto& m : messages)
    {
        if (! m->isRevealing())
            continue;
        const int step = std::max (characters, (m->numCharacters + 59) / 60);
        m->revealedCharacters = std::min (m->numCharacters, m->revealedCharacters + step);
        repaint (getMessageBounds (m->id));
        still = still || m->isRevealing();
    }
    return still;
}

void ChatMessageList::completeReveal()
{
    for (auto& m : messages)
        if (m->isRevealing())
        {
            m->revealedCharacters = m->numCharacters;
            repaint (getMessageBounds (m->id));
        }
}

bool ChatMessageList::isRevealing() const noexcept
{
    return std::any_of (messages.begin(), messages.end(), [] (const auto& m) { return m->isRevealing(); });
}

bool ChatMessageList::hasWaitingMessage() const noexcept
{
    return std::any_of (messages.begin(), messages.end(), [] (const auto& m) { return m->role == Role::waiting || m->parsing; });
}

void ChatMessageList::setWaitingPhase (float phase)
{
    waitingPhase = phase;
    for (const auto& m : messages)
        if (m->role == Role::waiting || m->parsing)
            repaint (getMessageBounds (m->id));
}

const ChatMessageList::Message* ChatMessageList::findMessage (int id) const
{
    const auto index = indexOf (id);
    return index < messages.size() ? messages[index].get() : nullptr;
}

ChatMessageList::Message* ChatMessageList::findMutable (int id)
{
    return const_cast<Message*> (findMessage (id));
}

size_t ChatMessageList::indexOf (int id) const
{
    // Ids grow with the position, so the search halves.
    auto it = std::lower_bound (messages.begin(), messages.end(), id, [] (const auto& m, int value) { return m->id < value; });
    if (it != messages.end() && (*it)->id == id)
        return (size_t) std::distance (messages.begin(), it);
    return messages.size();
}

juce::Rectangle<int> ChatMessageList::getMessageBounds (int id) const
{
    if (const auto* m = findMessage (id))
        return { 0, m->y, getWidth(), m->height };
    return {};
}

//==============================================================================
void ChatMessageList::layoutForWidth (int width)
{
    laidWidth = std::max (0, width);
    for (auto& m : messages)
        prepareMessage (*m, laidWidth);
    restack (0);
    layoutVisible();
    repaint();
}

void ChatMessageList::resized()
{
    if (getWidth() != laidWidth)
        layoutForWidth (getWidth());
}

void ChatMessageList::moved()
{
    // A viewport scrolls by moving its content: what came into view is measured.
    layoutVisible();
}

juce::Rectangle<int> ChatMessageList::visibleArea() const
{
    const auto* parent = getParentComponent();
    if (parent == nullptr)
        return getLocalBounds();
    const auto shown = (parent->getLocalBounds() - getPosition()).getIntersection (getLocalBounds());
    // A screen above and below, so that a short scroll finds its text ready.
    return shown.withTop (shown.getY() - parent->getHeight()).withBottom (shown.getBottom() + parent->getHeight());
}

void ChatMessageList::layoutVisible()
{
    layoutRange (visibleArea());
}

void ChatMessageList::layoutRange (juce::Rectangle<int> area)
{
    auto it = std::lower_bound (messages.begin(), messages.end(), area.getY(),
                                [] (const auto& m, int top) { return m->y + m->height < top; });
    for (auto index = (size_t) std::distance (messages.begin(), it); index < messages.size(); ++index)
    {
        auto& m = *messages[index];
        if (m.y >= area.getBottom())
            break;
        if (m.fullyExact)
            continue;
        const int before = m.height;
        measureMessage (m, (float) (area.getY() - m.y), (float) (area.getBottom() - m.y));
        // Only what follows moves: the text being read keeps its place.
        if (m.height != before)
        {
            restack (index + 1);
            repaint();
        }
    }
}

void ChatMessageList::prepareMessage (Message& m, int width)
{
    const auto& t = getTheme();
    if (m.layoutWidth == width && m.layoutScale == t.uiScale)
        return;
    m.layoutWidth = width;
    m.layoutScale = t.uiScale;
    m.laid.clear();
    m.fullyExact = false;

    const Metrics k (t.uiScale);
    const float available = std::max (40.0f * k.s, (float) width - 2.0f * k.margin);

    if (m.role == Role::waiting || m.parsing)
    {
        m.bubble = { k.margin, 0.0f, k.waitingWidth, k.waitingHeight };
        m.height = (int) std::ceil (k.waitingHeight);
        m.fullyExact = true;
        return;
    }

    const float bubbleMax = m.role == Role::user ? std::round (available * 0.8f) : available;
    const float contentWidth = std::max (20.0f * k.s, bubbleMax - 2.0f * k.padX);

    int character = 0;
    bool first = true;
    m.laid.reserve (m.blocks.size());
    for (size_t index = 0; index < m.blocks.size(); ++index)
    {
        const auto& block = m.blocks[index];
        const auto* extra = index < m.extras.size() ? &m.extras[index] : nullptr;
        LaidBlock laid;
        laid.continuation = extra != nullptr && extra->continuation;
        laid.kind = block.kind;
        laid.level = block.level;
        laid.firstCharacter = character;
        laid.numCharacters = block.getNumCharacters();
        character += laid.numCharacters;

        if (block.kind == BlockKind::bulletItem || block.kind == BlockKind::numberedItem)
            laid.indent = k.listIndent * (float) (block.level + 1);
        else if (block.kind == BlockKind::quote)
            laid.indent = k.quoteIndent;
        else if (block.kind == BlockKind::codeBlock)
            laid.padding = k.codePad;
        if (block.kind == BlockKind::numberedItem && ! laid.continuation)
            laid.marker = juce::String (block.number) + ".";
        laid.gapBefore = first || laid.continuation ? 0.0f
                               : (block.kind == BlockKind::heading1 || block.kind == BlockKind::heading2) ? 2.0f * k.blockGap
                                                                                                          : k.blockGap;
        first = false;

        // The estimate: characters of an average width, wrapped at the text width.
        const float textWidth = std::max (10.0f * k.s, contentWidth - laid.indent - 2.0f * laid.padding);
        const auto base = baseFont (block.kind, t);
        const float charWidth = base.getHeight() * (block.kind == BlockKind::codeBlock ? 0.6f : 0.5f);
        float lines = 0.0f;
        float widest = 0.0f;
        std::vector<int> computed;
        const auto& lengths = extra != nullptr ? extra->lineLengths : (computed = lineLengthsOf (block));
        for (const auto length : lengths)
        {
            const float lineWidth = (float) std::max (1, length) * charWidth;
            lines += std::max (1.0f, std::ceil (lineWidth / textWidth));
            widest = std::max (widest, std::min (textWidth, lineWidth));
        }
        const float height = std::max (1.0f, lines) * (base.getHeight() + 2.0f * k.s);
        laid.textArea = { k.padX + laid.indent + laid.padding, 0.0f, textWidth, height };
        laid.backgroundArea = { k.padX + laid.indent, 0.0f, contentWidth - laid.indent, height + 2.0f * laid.padding };
        laid.usedWidth = block.kind == BlockKind::codeBlock ? contentWidth : laid.indent + laid.padding + widest;
        m.laid.push_back (std::move (laid));
    }
    placeBlocks (m);

    // Without a viewport (a preview, a test) everything is in view: all of it is measured.
    if (getParentComponent() == nullptr)
        measureMessage (m, -1.0e9f, 1.0e9f);
}

bool ChatMessageList::measureMessage (Message& m, float fromY, float toY)
{
    const auto& t = getTheme();
    const Metrics k (t.uiScale);
    const auto colour = textColour (m.role, t);
    const int before = m.height;

    bool all = true;
    for (size_t i = 0; i < m.laid.size() && i < m.blocks.size(); ++i)
    {
        auto& laid = m.laid[i];
        if (laid.exact)
            continue;
        // Positions move down as blocks above are measured: the test uses the current ones.
        if (laid.backgroundArea.getBottom() < fromY || laid.backgroundArea.getY() > toY)
        {
            all = false;
            continue;
        }

        const auto& block = m.blocks[i];
        const float textWidth = laid.textArea.getWidth();
        const auto base = baseFont (block.kind, t);
        juce::AttributedString text;
        text.setWordWrap (juce::AttributedString::byWord);
        text.setLineSpacing (2.0f * k.s);
        for (const auto& run : block.runs)
        {
            const auto font = runFont (base, run.style, t);
            auto runColour = colour;
            if (block.kind == BlockKind::quote)
                runColour = colour.withMultipliedAlpha (0.75f);
            else if ((run.style & ChatMarkdown::code) != 0 && block.kind != BlockKind::codeBlock && m.role != Role::user)
                runColour = t.accent;
            text.append (breakLongWords (run.text, font, textWidth), font, runColour);
        }
        if (block.runs.empty())
            text.append (" ", base, colour);
        laid.layout.createLayout (text, textWidth);
        laid.exact = true;
        ++exactLayouts;

        const float height = laid.layout.getHeight();
        laid.textArea.setHeight (height);
        laid.backgroundArea.setHeight (height + 2.0f * laid.padding);
        laid.usedWidth = block.kind == BlockKind::codeBlock ? laid.backgroundArea.getWidth()
                                                            : laid.indent + laid.padding + maxLineRight (laid.layout);
        placeBlocks (m);
    }
    m.fullyExact = all;
    return m.height != before;
}

void ChatMessageList::placeBlocks (Message& m) const
{
    const auto& t = getTheme();
    const Metrics k (t.uiScale);
    const float available = std::max (40.0f * k.s, (float) m.layoutWidth - 2.0f * k.margin);
    const float bubbleMax = m.role == Role::user ? std::round (available * 0.8f) : available;

    float y = k.padY;
    float usedWidth = 0.0f;
    for (auto& laid : m.laid)
    {
        y += laid.gapBefore;
        laid.backgroundArea.setY (y);
        laid.textArea.setY (y + laid.padding);
        usedWidth = std::max (usedWidth, laid.usedWidth);
        y += laid.textArea.getHeight() + 2.0f * laid.padding;
    }
    y += k.padY;

    const float bubbleWidth = std::min (bubbleMax, std::ceil (usedWidth + 2.0f * k.padX));
    const float x = m.role == Role::user ? k.margin + available - bubbleWidth : k.margin;
    m.bubble = { x, 0.0f, bubbleWidth, y };
    for (auto& laid : m.laid)
    {
        laid.textArea.setX (x + k.padX + laid.indent + laid.padding);
        laid.backgroundArea.setX (x + k.padX + laid.indent);
    }
    m.height = (int) std::ceil (y);
}

void ChatMessageList::restack (size_t fromIndex)
{
    const Metrics k (getTheme().uiScale);
    float y = fromIndex == 0 || fromIndex > messages.size()
                  ? k.gap
                  : (float) (messages[fromIndex - 1]->y + messages[fromIndex - 1]->height) + k.gap;
    if (fromIndex > messages.size())
        fromIndex = 0;
    for (size_t i = fromIndex; i < messages.size(); ++i)
    {
        messages[i]->y = (int) std::round (y);
        y = (float) (messages[i]->y + messages[i]->height) + k.gap;
    }
    contentHeight = (int) std::ceil (y);
    updateSize();
}

void ChatMessageList::updateSize()
{
    if (getHeight() != contentHeight)
        setSize (getWidth(), contentHeight);
}

//==============================================================================
void ChatMessageList::paint (juce::Graphics& g)
{
    const auto clip = g.getClipBounds();
    layoutRange (clip); // anything estimated that the clip shows is measured before it is drawn
    auto it = std::lower_bound (messages.begin(), messages.end(), clip.getY(),
                                [] (const auto& m, int top) { return m->y + m->height < top; });
    int painted = 0;
    for (; it != messages.end() && (*it)->y < clip.getBottom(); ++it)
    {
        juce::Graphics::ScopedSaveState state (g);
        g.setOrigin (0, (*it)->y);
        paintMessage (g, **it);
        ++painted;
    }
    lastPaintCount = painted;
}

void ChatMessageList::paintMessage (juce::Graphics& g, const Message& m) const
{
    const auto& t = getTheme();
    const Metrics k (t.uiScale);
    const auto radius = 10.0f * k.s;

    g.setColour (bubbleColour (m.role, t));
    g.fillRoundedRectangle (m.bubble, radius);
    if (m.role == Role::error)
    {
        g.setColour (t.error.withAlpha (0.6f));
        g.drawRoundedRectangle (m.bubble.reduced (0.5f), radius, t.borderWidth);
    }
    if (m.role == Role::waiting || m.parsing)
    {
        PaintHelpers::drawBouncingDots (g, m.bubble, waitingPhase, t.textSecondary, t, 3);
        return;
    }

    const auto colour = textColour (m.role, t);
    for (const auto& laid : m.laid)
    {
        if (laid.firstCharacter >= m.revealedCharacters && laid.numCharacters > 0)
            break;
        if (! laid.exact)
            continue; // outside what was shown when it was measured

        if (laid.kind == BlockKind::codeBlock)
        {
            g.setColour (t.insetBackground);
            g.fillRoundedRectangle (laid.backgroundArea, 6.0f * k.s);
            g.setColour (t.borderWidth > 0.0f ? t.textMuted.withAlpha (0.25f) : t.insetBackground);
            g.drawRoundedRectangle (laid.backgroundArea.reduced (0.5f), 6.0f * k.s, t.borderWidth);
        }
        else if (laid.kind == BlockKind::quote)
        {
            g.setColour (t.accent.withAlpha (0.7f));
            g.fillRect (juce::Rectangle<float> (laid.textArea.getX() - k.quoteIndent, laid.textArea.getY(), 3.0f * k.s,
                                                laid.textArea.getHeight()));
        }
        else if ((laid.kind == BlockKind::bulletItem || laid.kind == BlockKind::numberedItem) && ! laid.continuation)
        {
            const auto& firstLine = laid.layout.getNumLines() > 0 ? &laid.layout.getLine (0) : nullptr;
            const float baseline = laid.textArea.getY() + (firstLine != nullptr ? firstLine->lineOrigin.y : t.typography.body.getAscent());
            if (laid.kind == BlockKind::bulletItem)
            {
                const float r = 2.5f * k.s;
                const juce::Point<float> centre (laid.textArea.getX() - 9.0f * k.s,
                                                 baseline - t.typography.body.getAscent() * 0.35f);
                g.setColour (colour);
                if (laid.level == 0)
                    g.fillEllipse (juce::Rectangle<float> (2.0f * r, 2.0f * r).withCentre (centre));
                else
                    g.drawEllipse (juce::Rectangle<float> (2.0f * r, 2.0f * r).withCentre (centre), 1.2f * k.s);
            }
            else
            {
                g.setColour (colour.withMultipliedAlpha (0.8f));
                g.setFont (t.typography.body);
                const auto box = juce::Rectangle<float> (laid.textArea.getX() - k.listIndent, baseline - t.typography.body.getAscent(),
                                                         k.listIndent - 4.0f * k.s, t.typography.body.getHeight());
                g.drawText (laid.marker, box, juce::Justification::centredRight, false);
            }
        }

        if (m.revealedCharacters >= laid.firstCharacter + laid.numCharacters)
        {
            laid.layout.draw (g, laid.textArea);
            continue;
        }
        // The block being revealed: its first lines in proportion.
        const int lines = laid.layout.getNumLines();
        const double fraction = (double) (m.revealedCharacters - laid.firstCharacter) / (double) std::max (1, laid.numCharacters);
        const int shown = juce::jlimit (0, lines, (int) std::ceil (fraction * lines));
        if (shown > 0)
        {
            juce::Graphics::ScopedSaveState state (g);
            const float bottom = laid.textArea.getY() + laid.layout.getLine (shown - 1).getLineBoundsY().getEnd();
            g.reduceClipRegion (laid.textArea.withBottom (bottom).getSmallestIntegerContainer());
            laid.layout.draw (g, laid.textArea);
        }
        break;
    }
}

void ChatMessageList::mouseDown (const juce::MouseEvent&)
{
    if (onClicked)
        onClicked();
}
} // namespace kavrodaw::ui
