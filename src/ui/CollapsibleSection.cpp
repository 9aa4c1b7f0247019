#include "ui/CollapsibleSection.h"

#include "ui/PaintHelpers.h"
#include "ui/Theme.h"

namespace kavrodaw::ui
{
CollapsibleSection::CollapsibleSection (const juce::String& titleToUse, bool startExpanded)
    : title (titleToUse), expanded (startExpanded)
{
    setInterceptsMouseClicks (true, true);
}

CollapsibleSection::~CollapsibleSection() = default;

void CollapsibleSection::setContentComponent (juce::Component* newContent)
{
    if (content != nullptr)
        removeChildComponent (content);

    content = newContent;

    if (content != nullptr)
    {
        addAndMakeVisible (content);
        content->setVisible (expanded);
    }
}

void CollapsibleSection::setExpanded (bool shouldBeExpanded)
{
    if (shouldBeExpanded == expanded)
        return;

    expanded = shouldBeExpanded;

    if (content != nullptr)
        content->setVisible (expanded);

    if (onToggle)
        onToggle();
}

int CollapsibleSection::getPreferredHeight() const
{
    if (expanded && content != nullptr)
        return headerHeight + content->getHeight();

    return headerHeight;
}

juce::String CollapsibleSection::getHeaderText() const
{
    return (expanded ? "[-] " : "[+] ") + title;
}

void CollapsibleSection::mouseUp (const juce::MouseEvent& e)
{
    if (e.getPosition().y >= headerHeight)
        return;

    expanded = ! expanded;

    if (content != nullptr)
        content->setVisible (expanded);

    if (onToggle)
        onToggle();
}

void CollapsibleSection::paint (juce::Graphics& g)
{
    const auto header = getLocalBounds().withHeight (std::min (getHeight(), headerHeight));
    PaintHelpers::drawSectionHeader (g, header, getHeaderText(), getTheme());
}

void CollapsibleSection::resized()
{
    if (content == nullptr)
        return;

    const auto hh = std::min (getHeight(), headerHeight);
    content->setBounds (0, hh, getWidth(), getHeight() - hh);
}
} // namespace kavrodaw::ui
