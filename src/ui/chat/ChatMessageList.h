#pragma once

#include "ui/chat/ChatMarkdown.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>
#include <utility>
#include <vector>

namespace kavrodaw::ui
{
/** The conversation drawn as bubbles: the user's on the right, the assistant's
    (markdown) and errors on the left, and the waiting bubble with its bouncing dots.

    Each message is parsed once when it is added. Only what can be seen is laid out:
    at a new width (and UI scale) every block of every message first gets an
    estimated height from its characters, and the blocks inside the visible part of
    the viewport (with a screen above and below) are measured exactly when they come
    into view, so widening the panel or a reply of a megabyte costs what shows, not
    what the conversation holds. A measured block changes the positions below it
    only, so what the user is reading stays where it is. The component's height is
    the sum of the bubbles, so it lives in a viewport, and a paint draws only the
    bubbles the clip touches. An assistant reply
    can be revealed progressively: revealed lines are drawn, the bubble keeps its
    whole height from the start. Message thread only.

    No single step costs the window more than a frame's work, whatever a reply holds: a
    long reply is parsed on a worker thread (its bubble shows the waiting dots until it
    is ready), and a block longer than `longestPiece` characters is laid out as pieces
    of at most that many, each measured only when it comes into view.
*/
class ChatMessageList final : public juce::Component
{
public:
    enum class Role
    {
        user,
        assistant,
        error,
        waiting
    };

    /** One laid-out block of a message: its text layout and where it sits in the bubble. */
    struct LaidBlock
    {
        ChatMarkdown::BlockKind kind = ChatMarkdown::BlockKind::paragraph;
        int level = 0;
        juce::String marker;            // the number of a numbered item ("3.")
        juce::Rectangle<float> textArea; // relative to the bubble
        juce::Rectangle<float> backgroundArea; // code block / quote decoration, relative to the bubble
        juce::TextLayout layout;
        int firstCharacter = 0;          // in the message's character count
        int numCharacters = 0;
        /** False while only estimated: no layout yet, its areas are a guess. */
        bool exact = false;
        float indent = 0.0f, padding = 0.0f, gapBefore = 0.0f;
        float usedWidth = 0.0f;          // of the text, measured or estimated
        /** A later piece of a long block: no marker, no gap above it. */
        bool continuation = false;
    };

    /** What a block's estimate needs at any width, found once with the parse. */
    struct BlockExtra
    {
        std::vector<int> lineLengths; // characters of each of its lines
        bool continuation = false;
    };

    /** The most characters of a block that one text layout takes. */
    static constexpr int longestPiece = 1500;
    /** Replies longer than this (in characters) are parsed on the worker thread. */
    static constexpr int longestParsedAtOnce = 32 * 1024;

    struct Message
    {
        int id = 0;
        Role role = Role::assistant;
        juce::String text;
        std::vector<ChatMarkdown::Block> blocks;
        std::vector<BlockExtra> extras; // one per block
        int numCharacters = 0;
        /** The text is being parsed on the worker thread; the bubble waits. */
        bool parsing = false;
        int parseGeneration = 0;
        int revealedCharacters = 0; // == numCharacters when whole

        // Layout cache
        int layoutWidth = -1;
        float layoutScale = 0.0f;
        bool fullyExact = false;
        juce::Rectangle<float> bubble; // relative to the message's top
        int height = 0;
        int y = 0;
        std::vector<LaidBlock> laid;

        bool isRevealing() const noexcept { return revealedCharacters < numCharacters; }
    };

    ChatMessageList();
    ~ChatMessageList() override;

    /** Adds a message at the end and lays it out; returns its id. */
    int append (Role role, const juce::String& text);
    /** Changes a message's role and text (a waiting bubble becoming the answer). False: no such id. */
    bool replace (int id, Role role, const juce::String& text);
    bool remove (int id);
    void clear();

    /** Starts revealing a message from its first character. */
    void startReveal (int id);
    /** Moves every revealing message on by up to the given characters each (at least
        a sixtieth of each message, so a reveal lasts at most a second); true while one
        is still revealing. */
    bool advanceReveal (int characters);
    /** Shows every revealing message whole. */
    void completeReveal();
    bool isRevealing() const noexcept;
    bool hasWaitingMessage() const noexcept;

    /** The bounce phase of the waiting dots; repaints the waiting bubbles. */
    void setWaitingPhase (float phase);

    int getNumMessages() const noexcept { return (int) messages.size(); }
    const Message& getMessage (int index) const { return *messages[(size_t) index]; }
    const Message* findMessage (int id) const;
    /** The bounds of a message in this component. */
    juce::Rectangle<int> getMessageBounds (int id) const;

    /** Lays the messages out for a width (the component's own width when it changes):
        estimates for all, exact layouts for what shows. */
    void layoutForWidth (int width);
    /** Measures exactly the blocks in the visible area (and a screen either side). */
    void layoutVisible();
    /** How many blocks have been measured exactly since the count was last read (tests). */
    int takeExactLayoutCount() noexcept { return std::exchange (exactLayouts, 0); }
    /** The total height at the current width. */
    int getContentHeight() const noexcept { return contentHeight; }

    /** Called after a click (the owner completes a reveal). */
    std::function<void()> onClicked;
    /** Called when a reply parsed on the worker thread has been put in place. */
    std::function<void (int id)> onMessageReady;

    /** True while a reply is being parsed on the worker thread. */
    bool isParsing() const noexcept;

    /** The blocks of a message's text as the list shows them, long blocks cut into
        pieces; any thread. */
    static void parseMessage (Role role, const juce::String& text, std::vector<ChatMarkdown::Block>& blocks,
                              std::vector<BlockExtra>& extras);

    /** Paints one message at the origin, as the list does (tests and previews). */
    void paintMessage (juce::Graphics&, const Message&) const;

    void paint (juce::Graphics&) override;
    void resized() override;
    void moved() override;
    void mouseDown (const juce::MouseEvent&) override;

    /** How many messages the last paint drew. */
    int getLastPaintCount() const noexcept { return lastPaintCount; }

private:
    /** Estimates every block of the message for the width (nothing when it is laid
        out for it already). */
    void prepareMessage (Message&, int width);
    /** A message whose blocks are in place, shown whole: counted, laid out, stacked and drawn. */
    void showWholeMessage (Message&, int id);
    /** Measures the blocks of the message between the two heights (relative to the
        message's top) and places its blocks and bubble again; true when its height changed. */
    bool measureMessage (Message&, float fromY, float toY);
    void placeBlocks (Message&) const;
    void layoutRange (juce::Rectangle<int> area);
    juce::Rectangle<int> visibleArea() const;
    void restack (size_t fromIndex);
    void updateSize();
    Message* findMutable (int id);
    void installParsed (int id, int generation, std::vector<ChatMarkdown::Block> blocks, std::vector<BlockExtra> extras);
    size_t indexOf (int id) const;

    std::vector<std::unique_ptr<Message>> messages;
    int nextId = 1;
    int contentHeight = 0;
    int laidWidth = 0;
    float waitingPhase = 0.0f;
    int lastPaintCount = 0;
    int exactLayouts = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ChatMessageList)
};
} // namespace kavrodaw::ui
