#include "WidgetGallery.h"

#include "ui/Icons.h"
#include "ui/PaintHelpers.h"
#include "ui/Theme.h"

namespace kavrodaw::ui::test
{
namespace
{
using IconFactory = juce::Path (*)();

const std::pair<const char*, IconFactory> galleryIcons[] = {
    { "play", &Icons::play }, { "pause", &Icons::pause }, { "stop", &Icons::stop }, { "record", &Icons::record },
    { "rewind", &Icons::rewind }, { "loop", &Icons::loop }, { "metronome", &Icons::metronome },
    { "quantize", &Icons::quantize }, { "settings", &Icons::settings }, { "lips", &Icons::veriZudozLips },
    { "waveform", &Icons::waveform }, { "mixer", &Icons::mixer }, { "extLink", &Icons::externalLink },
    { "chat", &Icons::chat }, { "instrument", &Icons::instrument }, { "mute", &Icons::muteIcon },
    { "solo", &Icons::soloIcon }, { "pan", &Icons::panIcon }, { "fxChain", &Icons::fxChain },
    { "colorDot", &Icons::colorDot }, { "midiNote", &Icons::midiNote }, { "gamepad", &Icons::gamepad },
    { "flag", &Icons::sectionFlag }, { "trackList", &Icons::trackList }, { "download", &Icons::download },
    { "autoScroll", &Icons::autoScroll }, { "scissors", &Icons::scissors }, { "pointer", &Icons::pointer },
    { "close", &Icons::windowClose }, { "expand", &Icons::windowExpand }, { "left", &Icons::chevronLeft },
    { "right", &Icons::chevronRight }, { "down", &Icons::chevronDown }, { "folder", &Icons::folder },
    { "shuffle", &Icons::shuffle }, { "refresh", &Icons::refresh }, { "star", &Icons::star },
    { "import", &Icons::import }, { "vr", &Icons::vrHeadset },
};
} // namespace

//==============================================================================
class WidgetGallery::PaintHelperPanel : public juce::Component
{
public:
    void paint (juce::Graphics& g) override
    {
        const auto& t = getTheme();

        CardStyle card;
        card.shadow = t.elevationMid.shadow;
        card.highlight = t.elevationMid.highlight;
        card.accentColour = t.accent;
        card.accentEdge = 1;
        PaintHelpers::drawCard (g, { 10.0f, 10.0f, 150.0f, 70.0f }, t, card);

        CardStyle glow;
        glow.accentColour = t.success;
        glow.accentEdge = 2;
        PaintHelpers::drawGlowCard (g, { 175.0f, 10.0f, 150.0f, 70.0f }, t, t.accent, 0.6f, glow);

        PaintHelpers::drawPanel (g, { 340.0f, 10.0f, 150.0f, 70.0f }, t, t.vividPurple, 1.0f);
        PaintHelpers::drawSectionHeader (g, { 10, 90, 230, 24 }, "Section header", t);
        PaintHelpers::drawBadge (g, { 250, 92, 70, 20 }, "NEW", t.accent, t);
        PaintHelpers::drawBadge (g, { 330, 92, 70, 20 }, "12 dB", t.error, t);

        for (int i = 0; i < 4; ++i)
        {
            const juce::Rectangle<int> row (10, 122 + i * 18, 240, 18);
            PaintHelpers::drawListRow (g, row, i == 1, i == 2, i == 3, t);
            g.setFont (t.typography.small);
            g.setColour (t.textPrimary);
            g.drawText (juce::StringArray { "Plain row", "Selected row", "Hovered row", "Alternate row" }[i],
                        row.reduced (6, 0), juce::Justification::centredLeft);
        }

        PaintHelpers::drawStatusStrip (g, { 260.0f, 124.0f, 230.0f, 8.0f }, t.warning, 1.0f, t);

        PaintHelpers::GradientBarStyle bar;
        bar.startColour = t.accent;
        bar.endColour = t.vividPink;
        bar.gloss = true;
        bar.cornerRadius = 4.0f;
        PaintHelpers::drawGradientBar (g, { 260.0f, 140.0f, 230.0f, 12.0f }, 0.7f, bar, t);

        PaintHelpers::drawBouncingDots (g, { 260.0f, 158.0f, 230.0f, 24.0f }, 1.3f, t.accent, t, 3);
        PaintHelpers::drawProgressDots (g, { 260, 184, 230, 24 }, 2, 5, 0.7f, t);

        PaintHelpers::CircularTimerStyle timer;
        timer.radius = 46.0f;
        timer.strokeWidth = 6.0f;
        timer.showBar = true;
        PaintHelpers::drawCircularTimer (g, { 500, 10, 150, 190 }, 75, 120, 0.5f, t, timer);

        PaintHelpers::drawScoreGlow (g, 700.0f, 60.0f, 40.0f, t.vividYellow, 1.0f);
        g.setFont (t.typography.display);
        g.setColour (t.textPrimary);
        g.drawText ("9 800", juce::Rectangle<int> (650, 45, 100, 30), juce::Justification::centred);

        g.setFont (t.typography.mono);
        g.setColour (t.textSecondary);
        g.drawText ("01:02:03.250", juce::Rectangle<int> (660, 120, 120, 20), juce::Justification::centredLeft);
        g.setFont (t.typography.title);
        g.setColour (t.textPrimary);
        g.drawText ("Orbitron", juce::Rectangle<int> (660, 146, 120, 24), juce::Justification::centredLeft);
    }
};

//==============================================================================
class WidgetGallery::LookAndFeelPanel : public juce::Component
{
public:
    void paint (juce::Graphics& g) override
    {
        auto& lnf = dynamic_cast<KavroLookAndFeel&> (getLookAndFeel());

        // A pop-up menu, painted in place.
        {
            juce::Graphics::ScopedSaveState save (g);
            g.setOrigin (0, 0);
            lnf.drawPopupMenuBackground (g, 200, 132);
            const juce::Rectangle<int> item (4, 6, 192, 22);
            lnf.drawPopupMenuItem (g, item, false, true, false, false, false, "New Project", "Ctrl+N", nullptr, nullptr);
            lnf.drawPopupMenuItem (g, item.translated (0, 22), false, true, true, false, false, "Open...", "Ctrl+O", nullptr, nullptr);
            lnf.drawPopupMenuItem (g, item.translated (0, 44), false, true, false, true, false, "Snap to Grid", {}, nullptr, nullptr);
            lnf.drawPopupMenuItem (g, item.translated (0, 66).withHeight (10), true, true, false, false, false, {}, {}, nullptr, nullptr);
            lnf.drawPopupMenuItem (g, item.translated (0, 76), false, true, false, false, true, "Theme", {}, nullptr, nullptr);
            lnf.drawPopupMenuItem (g, item.translated (0, 98), false, false, false, false, false, "Disabled item", {}, nullptr, nullptr);
        }

        {
            juce::Graphics::ScopedSaveState save (g);
            g.setOrigin (0, 140);
            lnf.drawTooltip (g, "Tooltip: drag to adjust", 170, 24);
        }

        {
            juce::Graphics::ScopedSaveState save (g);
            g.setOrigin (0, 172);
            juce::MenuBarComponent bar;
            bar.setSize (300, 24);
            lnf.drawMenuBarBackground (g, 300, 24, false, bar);
            const char* names[] = { "File", "Tools", "Settings", "Help" };
            for (int i = 0; i < 4; ++i)
            {
                juce::Graphics::ScopedSaveState item (g);
                g.setOrigin (i * 62, 0);
                lnf.drawMenuBarItem (g, 60, 24, i, names[i], i == 1, false, true, bar);
            }
        }
    }
};

//==============================================================================
class WidgetGallery::IconGrid : public juce::Component
{
public:
    void paint (juce::Graphics& g) override
    {
        const auto& t = getTheme();
        const int cell = 52;
        int i = 0;

        for (const auto& [name, factory] : galleryIcons)
        {
            const juce::Rectangle<int> box ((i % 20) * cell, (i / 20) * (cell + 10), cell, cell);
            Icons::drawIcon (g, factory(), box.reduced (12, 8).withTrimmedBottom (8).toFloat(),
                             i % 5 == 0 ? t.accent : t.textSecondary, true, 1.5f);
            g.setFont (t.typography.tiny);
            g.setColour (t.textMuted);
            g.drawText (name, box.withTrimmedTop (cell - 14), juce::Justification::centred, true);
            ++i;
        }
    }
};

//==============================================================================
WidgetGallery::WidgetGallery()
{
    setLookAndFeel (&lookAndFeel);
    const auto& t = getTheme();

    primaryButton.setName ("primary");
    onButton.setClickingTogglesState (true);
    onButton.setToggleState (true, juce::dontSendNotification);
    chipOn.setComponentID ("chip");
    chipOn.setToggleState (true, juce::dontSendNotification);
    chipOff.setComponentID ("chip");
    toggleOn.setToggleState (true, juce::dontSendNotification);

    for (auto* b : { &normalButton, &primaryButton, &onButton, &chipOn, &chipOff })
        addAndMakeVisible (*b);
    addAndMakeVisible (toggleOn);
    addAndMakeVisible (toggleOff);

    horizontal.setSliderStyle (juce::Slider::LinearHorizontal);
    horizontal.setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
    horizontal.setValue (6.5);

    for (auto* fader : { &faderA, &faderB })
    {
        fader->setSliderStyle (juce::Slider::LinearVertical);
        fader->setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
        addAndMakeVisible (*fader);
    }
    faderA.setValue (7.5);
    faderB.setValue (3.0);

    const double knobValues[] = { 1.5, 5.0, 8.8 };
    juce::Slider* knobs[] = { &knobLow, &knobMid, &knobHigh };
    for (int i = 0; i < 3; ++i)
    {
        knobs[i]->setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
        knobs[i]->setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
        knobs[i]->setValue (knobValues[i]);
        addAndMakeVisible (*knobs[i]);
    }
    addAndMakeVisible (horizontal);

    combo.addItemList ({ "44.1 kHz", "48 kHz", "96 kHz" }, 1);
    combo.setSelectedId (2);
    addAndMakeVisible (combo);

    addAndMakeVisible (editor); // first, so the text takes the gallery's colours
    editor.setText ("Warm pad, slow attack");
    label.setFont (t.typography.body);
    addAndMakeVisible (label);
    addAndMakeVisible (progress);

    for (const auto* name : { "Tracks", "MIDI Browser", "YouTube", "Mixer", "Stems" })
        tabs.addTab (name, t.controlBackground, -1);
    tabs.setCurrentTabIndex (0);
    addAndMakeVisible (tabs);

    scrollBar.setRangeLimits (0.0, 100.0);
    scrollBar.setCurrentRange (30.0, 25.0);
    addAndMakeVisible (scrollBar);

    const float levels[][4] = { { 0.9f, 0.7f, 0.5f, 0.4f }, { 0.3f, 0.35f, 0.15f, 0.2f },
                                { 1.3f, 1.1f, 0.8f, 0.75f }, { 0.05f, 0.04f, 0.02f, 0.02f } };
    for (int i = 0; i < 4; ++i)
    {
        auto meter = std::make_unique<LevelMeterComponent>();
        for (int step = 0; step < 12; ++step)
            meter->setLevels (levels[i][0], levels[i][1], levels[i][2], levels[i][3]);
        meter->setSticky (levels[i][0], levels[i][1], levels[i][0] > 1.0f, false);
        addAndMakeVisible (*meter);
        meters.push_back (std::move (meter));
    }

    const IconFactory buttonIcons[] = { &Icons::play, &Icons::record, &Icons::loop, &Icons::metronome, &Icons::chat };
    for (int i = 0; i < 5; ++i)
    {
        auto button = std::make_unique<IconButton> (buttonIcons[i](), i >= 2);
        button->setToggled (i == 2 || i == 4);
        if (i == 1)
            button->setIconColour (t.transportRecord);
        addAndMakeVisible (*button);
        iconButtons.push_back (std::move (button));
    }

    for (auto type : { PremiumButtonComponent::Type::dot, PremiumButtonComponent::Type::note, PremiumButtonComponent::Type::headphones })
    {
        for (bool on : { true, false })
        {
            auto toggle = std::make_unique<PremiumButtonComponent> (type);
            toggle->setToggled (on, false);
            addAndMakeVisible (*toggle);
            roundToggles.push_back (std::move (toggle));
        }
    }

    sectionContent.setColour (juce::Label::textColourId, t.textSecondary);
    sectionContent.setSize (200, 30);
    sectionOpen.setContentComponent (&sectionContent);
    addAndMakeVisible (sectionOpen);
    addAndMakeVisible (sectionClosed);

    chips.setTags ({ "drums", "bass", "lo-fi", "ambient", "vocal chop", "808", "cinematic" });
    chips.setSelectedTags ({ "bass", "ambient" });
    chips.setShowAddButton (true);
    addAndMakeVisible (chips);

    helpers = std::make_unique<PaintHelperPanel>();
    lookAndFeelPanel = std::make_unique<LookAndFeelPanel>();
    icons = std::make_unique<IconGrid>();
    addAndMakeVisible (*helpers);
    addAndMakeVisible (*lookAndFeelPanel);
    addAndMakeVisible (*icons);

    addChildComponent (toast);
    setSize (galleryWidth, galleryHeight);

    toast.show ("Exported 4 stems to ~/Music/Kavro", [] {}, 5000);
    while (toast.getState() == StatusToast::fadingIn)
        toast.advanceAnimation();
}

WidgetGallery::~WidgetGallery()
{
    setLookAndFeel (nullptr);
}

void WidgetGallery::paint (juce::Graphics& g)
{
    const auto& t = getTheme();
    g.fillAll (t.windowBackground);

    g.setFont (t.typography.heading);
    g.setColour (t.textPrimary);
    g.drawText ("Kavro widgets - " + juce::String (t.uiScale, 2) + "x", juce::Rectangle<int> (12, 6, 500, 22),
                juce::Justification::centredLeft);
}

void WidgetGallery::resized()
{
    int x = 12;
    for (auto* b : { &normalButton, &primaryButton, &onButton })
    {
        b->setBounds (x, 36, 96, 28);
        x += 104;
    }
    chipOn.setBounds (x, 39, 64, 22);
    chipOff.setBounds (x + 72, 39, 64, 22);
    toggleOn.setBounds (x + 150, 36, 140, 28);
    toggleOff.setBounds (x + 296, 36, 130, 28);

    horizontal.setBounds (12, 76, 220, 24);
    faderA.setBounds (244, 72, 36, 130);
    faderB.setBounds (284, 72, 36, 130);
    knobLow.setBounds (330, 72, 56, 56);
    knobMid.setBounds (390, 72, 56, 56);
    knobHigh.setBounds (450, 72, 56, 56);
    combo.setBounds (12, 108, 220, 26);
    editor.setBounds (12, 142, 220, 26);
    label.setBounds (12, 174, 220, 24);
    progress.setBounds (330, 140, 176, 18);
    scrollBar.setBounds (516, 72, 12, 130);

    tabs.setBounds (540, 72, 380, 30);

    x = 540;
    for (auto& meter : meters)
    {
        meter->setBounds (x, 110, 22, 92);
        x += 30;
    }

    x = 670;
    for (auto& button : iconButtons)
    {
        button->setBounds (x, 110, 34, 34);
        x += 38;
    }

    x = 670;
    for (auto& toggle : roundToggles)
    {
        toggle->setBounds (x, 156, 30, 30);
        x += 38;
    }

    sectionOpen.setBounds (940, 36, 170, sectionOpen.getPreferredHeight());
    sectionClosed.setBounds (940, sectionOpen.getBottom() + 6, 170, sectionClosed.getPreferredHeight());
    chips.setBounds (940, sectionClosed.getBottom() + 10, 170, chips.measuredHeightForWidth (170));

    helpers->setBounds (12, 214, 780, 210);
    lookAndFeelPanel->setBounds (800, 262, 310, 200);
    icons->setBounds (12, 476, galleryWidth - 24, 130);

    toast.layoutSelf();
}
} // namespace kavrodaw::ui::test
