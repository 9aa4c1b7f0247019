#include "ui/debug/DebugFlagsTab.h"

#include "ui/Theme.h"
#include "ui/ThemeColours.h"

namespace kavrodaw::ui
{
DebugFlagsTab::DebugFlagsTab()
{
    const auto& theme = getTheme();
    title.setText ("Feature Flags", juce::dontSendNotification);
    title.setFont (theme.typography.body.boldened());
    setThemeColour (title, juce::Label::textColourId, &Theme::textPrimary);
    addAndMakeVisible (title);

    setThemeColour (resetButton, juce::TextButton::buttonColourId, &Theme::border);
    setThemeColour (resetButton, juce::TextButton::textColourOffId, &Theme::textPrimary);
    resetButton.onClick = [this]
    {
        FeatureFlags::instance().clearAllOverrides();
        rebuild();
    };
    addAndMakeVisible (resetButton);

    rebuild();
    FeatureFlags::instance().addListener (this);
    setWantsKeyboardFocus (true);
}

DebugFlagsTab::~DebugFlagsTab()
{
    FeatureFlags::instance().removeListener (this);
    *alive = false;
}

juce::String DebugFlagsTab::categoryName (int category)
{
    return FeatureFlags::getStageName (category);
}

void DebugFlagsTab::featureFlagChanged (const juce::String&)
{
    if (! insideOwnClick)
    {
        rebuild();
        return;
    }
    // The switch that was clicked is still running its handler: rebuild once it returned.
    if (std::exchange (rebuildPosted, true))
        return;
    juce::MessageManager::callAsync ([this, weakAlive = std::weak_ptr<bool> (alive)]
    {
        const auto stillHere = weakAlive.lock();
        if (stillHere == nullptr || ! *stillHere)
            return;
        rebuildPosted = false;
        rebuild();
    });
}

void DebugFlagsTab::rebuild()
{
    ++rebuildCount;
    const auto& theme = getTheme();
    auto& flags = FeatureFlags::instance();
    rows.clear();
    for (const auto& def : flags.getFlags())
    {
        FlagRow row;
        row.key = def.key;
        row.toggle = std::make_unique<juce::ToggleButton> (def.displayName + "  --  " + def.description);
        row.toggle->setToggleState (flags.isEnabled (def.key), juce::dontSendNotification);
        setThemeColour (*row.toggle, juce::ToggleButton::textColourId, &Theme::textPrimary);
        setThemeColour (*row.toggle, juce::ToggleButton::tickColourId, &Theme::accent);
        row.toggle->setTooltip ("[" + categoryName (def.stage) + "]  " + def.description);
        auto* toggle = row.toggle.get();
        row.toggle->onClick = [this, key = def.key, toggle]
        {
            const auto state = toggle->getToggleState();
            const juce::ScopedValueSetter<bool> own (insideOwnClick, true);
            FeatureFlags::instance().setOverride (key, state);
        };

        row.status = std::make_unique<juce::Label>();
        const auto overridden = flags.hasOverride (def.key);
        row.status->setText (overridden ? "(override)" : "(default)", juce::dontSendNotification);
        setThemeColour (*row.status, juce::Label::textColourId, overridden ? &Theme::warning : &Theme::textMuted);
        row.status->setFont (theme.typography.label);
        addAndMakeVisible (*row.toggle);
        addAndMakeVisible (*row.status);
        rows.push_back (std::move (row));
    }
    resized();
    repaint();
}

void DebugFlagsTab::resized()
{
    const auto w = getWidth();
    title.setBounds (8, 4, 200, 32);
    resetButton.setBounds (w - 80, 6, 72, 22);
    for (size_t i = 0; i < rows.size(); ++i)
    {
        const auto n = (int) i;
        rows[i].toggle->setBounds (12, 40 + 32 * n, w - 104, 28);
        rows[i].status->setBounds (w - 84, 42 + 32 * n, 80, 24);
    }
}
} // namespace kavrodaw::ui
