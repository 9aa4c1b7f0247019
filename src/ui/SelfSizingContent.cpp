#include "ui/SelfSizingContent.h"

namespace kavrodaw::ui
{
SelfSizingContent::SelfSizingContent (std::unique_ptr<juce::Component> content)
    : held (std::move (content))
{
    jassert (held != nullptr);
    heightFollowed = held->getHeight();
    const juce::ScopedValueSetter<bool> own (sizingItself, true);
    setSize (held->getWidth(), heightFollowed);
    addAndMakeVisible (*held);
}

SelfSizingContent::~SelfSizingContent()
{
    removeChildComponent (held.get());
}

void SelfSizingContent::resized()
{
    // A height the holder did not give itself was given from outside (the user's drag, the
    // window manager's maximise or restore): it is kept through the component's later changes.
    if (! sizingItself)
        heightGiven = getHeight();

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

    // A height given from outside stays unless the component now needs more to show whole.
    const auto wanted = juce::jmax (heightFollowed, heightGiven);
    if (wanted == getHeight())
        return;
    const juce::ScopedValueSetter<bool> own (sizingItself, true);
    setSize (getWidth(), wanted);
}
} // namespace kavrodaw::ui
