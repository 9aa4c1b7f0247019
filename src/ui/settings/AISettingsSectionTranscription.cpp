#include "ui/settings/AISettingsSectionTranscription.h"

#include "ui/Theme.h"
#include "ui/ThemeColours.h"

namespace kavrodaw::ui
{
AISettingsSectionTranscription::AISettingsSectionTranscription()
{
    const auto& t = getTheme();
    infoLabel.setText (juce::String ("Leave blank to use the built-in Kavro cloud transcription. Advanced users can point at a "
                                     "self-hosted server (see ")
                           + localServiceReference + ").",
                       juce::dontSendNotification);
    infoLabel.setFont (t.typography.body);
    setThemeColour (infoLabel, juce::Label::textColourId, &Theme::textSecondary);
    infoLabel.setJustificationType (juce::Justification::topLeft);
    addAndMakeVisible (infoLabel);
}

void AISettingsSectionTranscription::paint (juce::Graphics& g)
{
    paintHeader (g, "Audio Transcription");
}

void AISettingsSectionTranscription::resized()
{
    RowStack rows { getLocalBounds() };
    rows.gap (headerBandHeight());
    infoLabel.setBounds (rows.take (50));
}
} // namespace kavrodaw::ui
