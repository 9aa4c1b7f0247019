#pragma once

#include "ui/chat/ChatMarkdown.h"

namespace kavrodaw::ui::test
{
/** A markdown block made by hand: its type number, text and heading level. */
inline MarkdownBlock mdBlock (int type, const juce::String& text = {}, int level = 0)
{
    MarkdownBlock b;
    b.type = type;
    b.text = text;
    b.level = level;
    return b;
}
} // namespace kavrodaw::ui::test
