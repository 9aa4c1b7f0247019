#include "ui/SelfSizingContent.h"

namespace kavrodaw::ui
{
SelfSizingContent::SelfSizingContent (std::unique_ptr<juce::Component> content)
    : held (std::move (content))
{
    jassert (held != nullptr);
    heightFollowed = held->getHeight();
    setSize (held->getWidth(), heightFollowed);
    addAndMakeVisible (*held);
}

SelfSizingContent::~SelfSizingContent()
{
    removeChildComponent (held.get());
}

void SelfSizingContent::resized()
{
    // Only the width is handed on: the height stays the one the component chose.
    held->setBounds (0, 0, getWidth(), held->getHeight());
}

void SelfSizingContent::childBoundsChanged (juce::Component* child)
{
    // A change of width alone leaves the holder as the window has it: following the height
    // then would take back a size the window manager gave.
    if (child != held.get() || held->getHeight() == heightFollowed)
        return;
    heightFollowed = held->getHeight();
    setSize (getWidth(), heightFollowed);
}
} // namespace kavrodaw::ui
