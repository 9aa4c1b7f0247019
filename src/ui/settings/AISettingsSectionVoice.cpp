#include "ui/settings/AISettingsSectionVoice.h"

#include "app/AppSettings.h"
#include "app/KnownVoices.h"
#include "ui/PaintHelpers.h"
#include "ui/Theme.h"
#include "ui/ThemeColours.h"

namespace kavrodaw::ui
{
namespace
{
    constexpr int voiceCount = (int) voice::kVoices.size();
}

AISettingsSectionVoice::AISettingsSectionVoice()
{
    for (auto* toggle : { &enableToggle, &randomVoiceToggle })
    {
        setThemeColour (*toggle, juce::ToggleButton::textColourId, &Theme::textPrimary);
        setThemeColour (*toggle, juce::ToggleButton::tickColourId, &Theme::accent);
    }
    // The list paints in the muted colour while random voices are on.
    randomVoiceToggle.onClick = [this] { voiceList->repaint(); };
    wakeWordEditor.setMultiLine (false);
    wakeWordEditor.setTitle ("Wake Word");
    styleFormLabel (wakeWordLabel, "Wake Word");
    styleFormLabel (voiceLabel, "Voice");

    voiceList = std::make_unique<VoiceListBox> (*this);
    voiceList->setTitle ("Voice");

    for (auto* c : std::initializer_list<juce::Component*> { &enableToggle, &wakeWordEditor, voiceList.get(), &randomVoiceToggle, &wakeWordLabel,
                                                             &voiceLabel })
        addAndMakeVisible (*c);

    refreshFromSettings();
}

AISettingsSectionVoice::~AISettingsSectionVoice() = default;

void AISettingsSectionVoice::refreshFromSettings()
{
    enableToggle.setToggleState (AppSettings::getVoiceAssistantEnabled(), juce::dontSendNotification);
    wakeWordEditor.setText (AppSettings::getVoiceAssistantWakeWord(), false);
    randomVoiceToggle.setToggleState (AppSettings::getVoiceAssistantRandomVoice(), juce::dontSendNotification);

    const auto stored = AppSettings::getVoiceAssistantVoice();
    for (int i = 0; i < voiceCount; ++i)
        if (stored == voice::kVoices[(size_t) i].id)
        {
            selectedVoiceIndex = i;
            break;
        }
    voiceList->selectRow (selectedVoiceIndex);
}

void AISettingsSectionVoice::applySettings (AISettingsSnapshot& values)
{
    values.voiceAssistantEnabled = enableToggle.getToggleState();
    values.voiceAssistantWakeWord = wakeWordEditor.getText().trim();
    values.voiceAssistantRandomVoice = randomVoiceToggle.getToggleState();
    if (selectedVoiceIndex >= 0 && selectedVoiceIndex < voiceCount)
        values.voiceAssistantVoice = voice::kVoices[(size_t) selectedVoiceIndex].id;
}

void AISettingsSectionVoice::onVoiceSelected (int index)
{
    if (index < 0 || index >= voiceCount)
        return;
    selectedVoiceIndex = index;
    voiceList->repaint();
}

void AISettingsSectionVoice::paint (juce::Graphics& g)
{
    paintHeader (g, "Voice Assistant");
}

void AISettingsSectionVoice::resized()
{
    const int width = getWidth();
    RowStack rows { getLocalBounds() };
    rows.gap (headerBandHeight());
    enableToggle.setBounds (rows.take (26));
    rows.gap (scaled (6));

    auto band = rows.take (scaled (6) + 52);
    const int labelWidth = juce::jmax (0, juce::jmin (width, width / 2 - scaled (6)));
    auto line = band.removeFromTop (juce::jmin (26, band.getHeight()));
    wakeWordLabel.setBounds (line.removeFromLeft (juce::jmin (labelWidth, line.getWidth())));
    wakeWordEditor.setBounds (line);

    rows.gap (scaled (6));
    randomVoiceToggle.setBounds (rows.take (26));
    rows.gap (scaled (6));
    voiceLabel.setBounds (rows.take (18));
    rows.gap (2);
    voiceList->setBounds (rows.area);
}

//==============================================================================
AISettingsSectionVoice::VoiceListBox::VoiceListBox (AISettingsSectionVoice& o) : juce::ListBox ("Voices"), owner (o)
{
    setModel (this);
    setRowHeight (Theme::scaleMetric (28, getTheme().uiScale));
    setOutlineThickness (0);
    setColour (juce::ListBox::backgroundColourId, juce::Colours::transparentBlack);
    // The rows are child components: their moves reach the hover through this.
    addMouseListener (this, true);
}

void AISettingsSectionVoice::VoiceListBox::mouseMove (const juce::MouseEvent& e)
{
    const auto local = e.getEventRelativeTo (this).getPosition();
    const int row = getRowContainingPosition (local.x, local.y);
    if (row != hoveredRow)
    {
        hoveredRow = row;
        repaint();
    }
}

void AISettingsSectionVoice::VoiceListBox::mouseExit (const juce::MouseEvent&)
{
    if (hoveredRow != -1)
    {
        hoveredRow = -1;
        repaint();
    }
}

int AISettingsSectionVoice::VoiceListBox::getNumRows()
{
    return voiceCount;
}

void AISettingsSectionVoice::VoiceListBox::paintListBoxItem (int row, juce::Graphics& g, int width, int height, bool)
{
    if (row < 0 || row >= voiceCount)
        return;
    const auto& t = getTheme();
    const bool chosen = row == owner.selectedVoiceIndex;
    PaintHelpers::drawListRow (g, { 0, 0, width, height }, chosen, row == hoveredRow, (row % 2) == 1, t);

    const int margin = Theme::scaleMetric (8, t.uiScale);
    juce::Rectangle<int> text (margin, 0, juce::jmax (0, width - 2 * margin), height);
    const auto& info = voice::kVoices[(size_t) row];

    g.setFont (t.typography.body);
    const int idWidth = juce::jmin (text.getWidth(), width / 2);
    g.setColour (owner.randomVoiceToggle.getToggleState() ? t.textMuted : (chosen ? t.accent : t.textPrimary));
    g.drawText (info.id, text.removeFromLeft (idWidth), juce::Justification::centredLeft, true);

    g.setFont (t.typography.tiny);
    g.setColour (t.textMuted);
    g.drawText (info.description, text, juce::Justification::centredLeft, true);
}

void AISettingsSectionVoice::VoiceListBox::listBoxItemClicked (int row, const juce::MouseEvent&)
{
    owner.onVoiceSelected (row);
}
} // namespace kavrodaw::ui
