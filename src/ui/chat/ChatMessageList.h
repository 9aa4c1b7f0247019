#pragma once

#include "ui/chat/ChatMarkdown.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>
#include <vector>

namespace kavrodaw::ui
{
/** The conversation drawn as bubbles: the user's on the right, the assistant's
    (markdown) and errors on the left, and the waiting bubble with its bouncing dots.

    Each message is parsed once when it is added and laid out once per width (and UI
    scale); the component's height is the sum of the bubbles, so it lives in a
    viewport, and a paint draws only the bubbles the clip touches. An assistant reply
    can be revealed progressively: revealed lines are drawn, the bubble keeps its
    whole height from the start. Message thread only.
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
    };

    struct Message
    {
        int id = 0;
        Role role = Role::assistant;
        juce::String text;
        std::vector<ChatMarkdown::Block> blocks;
        int numCharacters = 0;
        int revealedCharacters = 0; // == numCharacters when whole

        // Layout cache
        int layoutWidth = -1;
        float layoutScale = 0.0f;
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

    /** Lays every message out for a width (the component's own width when it changes). */
    void layoutForWidth (int width);
    /** The total height at the current width. */
    int getContentHeight() const noexcept { return contentHeight; }

    /** Called after a click (the owner completes a reveal). */
    std::function<void()> onClicked;

    /** Paints one message at the origin, as the list does (tests and previews). */
    void paintMessage (juce::Graphics&, const Message&) const;

    void paint (juce::Graphics&) override;
    void resized() override;
    void mouseDown (const juce::MouseEvent&) override;

    /** How many messages the last paint drew. */
    int getLastPaintCount() const noexcept { return lastPaintCount; }

private:
    void layoutMessage (Message&, int width) const;
    void restack (size_t fromIndex);
    void updateSize();
    Message* findMutable (int id);
    size_t indexOf (int id) const;

    std::vector<std::unique_ptr<Message>> messages;
    int nextId = 1;
    int contentHeight = 0;
    int laidWidth = 0;
    float waitingPhase = 0.0f;
    int lastPaintCount = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ChatMessageList)
};
} // namespace kavrodaw::ui
