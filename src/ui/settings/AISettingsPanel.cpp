#include "ui/settings/AISettingsPanel.h"

#include "app/AppSettings.h"
#include "app/Logger.h"
#include "ui/PaintHelpers.h"
#include "ui/Theme.h"
#include "ui/ThemeColours.h"
#include "ui/settings/AISettingsSectionAdvanced.h"
#include "ui/settings/AISettingsSectionAssistant.h"
#include "ui/settings/AISettingsSectionGeneration.h"
#include "ui/settings/AISettingsSectionTranscription.h"
#include "ui/settings/AISettingsSectionVoice.h"

namespace kavrodaw::ui
{
namespace
{
    // The one open dialog, so that a second opening brings it forward instead of stacking another.
    juce::Component::SafePointer<juce::DialogWindow>& openDialog()
    {
        static juce::Component::SafePointer<juce::DialogWindow> dialog;
        return dialog;
    }
} // namespace

void showAISettingsPanel (std::function<void (const juce::StringArray&)> onSaved)
{
    if (AppSettings::isProductionBuild())
    {
        Logger::warning ("showAISettingsPanel called in production build; refusing to open");
        return;
    }

    if (auto* open = openDialog().getComponent())
    {
        open->toFront (true);
        return;
    }

    auto panel = std::make_unique<AISettingsPanel>();
    panel->onSaved = std::move (onSaved);
    panel->setSize (AISettingsPanel::preferredWidth(), AISettingsPanel::preferredHeight());

    juce::DialogWindow::LaunchOptions options;
    options.dialogTitle = "AI Settings";
    options.dialogBackgroundColour = getTheme().windowBackground;
    options.content.setOwned (panel.release()); // the window owns and deletes the panel
    options.escapeKeyTriggersCloseButton = true;
    options.useNativeTitleBar = false;
    options.resizable = false;
    options.componentToCentreAround = nullptr;
    openDialog() = options.launchAsync();
}

//==============================================================================
AISettingsPanel::AISettingsPanel()
{
    snapshot = AISettingsSnapshot::capture();

    categories.push_back ({ "AI Assistant", std::make_unique<AISettingsSectionAssistant>() });
    categories.push_back ({ "Voice", std::make_unique<AISettingsSectionVoice>() });
    categories.push_back ({ "Sample Generation", std::make_unique<AISettingsSectionGeneration>() });
    categories.push_back ({ "Audio Transcription", std::make_unique<AISettingsSectionTranscription>() });
    categories.push_back ({ "Advanced", std::make_unique<AISettingsSectionAdvanced>() });

    // The other sections show or hide their key rows as the key source is chosen.
    getSection<AISettingsSectionAdvanced> (4).onKeySourceChanged = [this] (bool gateway)
    {
        for (auto& category : categories)
            category.section->keySourceChanged (gateway);
    };

    for (auto& category : categories)
        addChildComponent (*category.section);
    categories.front().section->setVisible (true);

    saveButton.onClick = [this] { (void) saveAll(); };
    cancelButton.onClick = [this] { cancelAll(); };
    addAndMakeVisible (saveButton);
    addAndMakeVisible (cancelButton);
    footerStatus.setFont (getTheme().typography.small);
    setThemeColour (footerStatus, juce::Label::textColourId, &Theme::error);
    addAndMakeVisible (footerStatus);

    setSize (preferredWidth(), preferredHeight());
    Logger::info ("AISettingsPanel opened with " + juce::String ((int) categories.size()) + " sections");
}

AISettingsPanel::~AISettingsPanel() = default;

int AISettingsPanel::preferredHeight()
{
    const auto scale = juce::jmax (1.0f, getTheme().uiScale);
    int height = juce::roundToInt (520.0f * scale);
    if (const auto* display = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay())
        height = juce::jmin (height, display->userArea.getHeight() - 40);
    return juce::jmax (520, height);
}

int AISettingsPanel::preferredWidth()
{
    const auto scale = juce::jmax (1.0f, getTheme().uiScale);
    int width = juce::roundToInt (700.0f * scale);
    if (const auto* display = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay())
        width = juce::jmin (width, display->userArea.getWidth() - 40);
    return juce::jmax (700, width);
}

void AISettingsPanel::selectCategory (int index)
{
    if (index < 0 || index >= (int) categories.size() || index == selectedIndex)
        return;
    categories[(size_t) selectedIndex].section->setVisible (false);
    selectedIndex = index;
    categories[(size_t) selectedIndex].section->setVisible (true);
    repaint();
}

AISettingsSnapshot AISettingsPanel::collectValues() const
{
    auto values = snapshot;
    for (const auto& category : categories)
        category.section->applySettings (values);
    return values;
}

juce::StringArray AISettingsPanel::saveAll()
{
    const auto result = snapshot.storeChanges (collectValues());
    if (onSaved && ! result.written.isEmpty())
        onSaved (result.written);

    if (! result.failed.isEmpty())
    {
        // The dialog stays open with what the user typed, so "Save" can be tried again.
        Logger::warning ("AI settings not saved: " + result.failed.joinIntoString (", "));
        footerStatus.setText ("Could not store: " + result.failed.joinIntoString (", ") + ". Nothing else was lost; try Save again.",
                              juce::dontSendNotification);
        return result.written;
    }

    Logger::info ("AI settings saved (" + juce::String (result.written.size()) + " changed)");
    closeDialog (1);
    return result.written;
}

void AISettingsPanel::cancelAll()
{
    Logger::info ("AI settings cancelled -- nothing stored");
    closeDialog (0);
}

void AISettingsPanel::closeDialog (int result)
{
    if (auto* dialog = findParentComponentOfClass<juce::DialogWindow>())
        dialog->exitModalState (result);
}

//==============================================================================
void AISettingsPanel::resized()
{
    const auto& t = getTheme();
    const auto s = [&t] (int n) { return Theme::scaleMetric (n, t.uiScale); };
    auto area = getLocalBounds();

    auto footer = area.removeFromBottom (juce::jmin (area.getHeight(), s (12) + s (24)));
    const auto inset = s (6);
    saveButton.setBounds (footer.removeFromRight (juce::jmin (90, footer.getWidth())).reduced (inset));
    cancelButton.setBounds (footer.removeFromRight (juce::jmin (90, footer.getWidth())).reduced (inset));
    footerStatus.setBounds (footer.reduced (inset, 0));

    sidebarBounds = area.removeFromLeft (juce::jmin (area.getWidth(), 180));
    contentBounds = area;

    rowBounds.clear();
    auto rows = sidebarBounds.withTrimmedTop (juce::jmin (s (12), sidebarBounds.getHeight()));
    rows = rows.withTrimmedBottom (juce::jmin (s (12), rows.getHeight()));
    for (size_t i = 0; i < categories.size(); ++i)
        rowBounds.push_back (rows.removeFromTop (juce::jmin (s (8) + s (28), rows.getHeight())));

    for (auto& category : categories)
        category.section->setBounds (contentBounds.reduced (s (6) + s (12)));
}

void AISettingsPanel::paint (juce::Graphics& g)
{
    const auto& t = getTheme();
    const auto s = [&t] (int n) { return Theme::scaleMetric (n, t.uiScale); };
    g.fillAll (t.windowBackground);
    g.setColour (t.insetBackground);
    g.fillRect (sidebarBounds);
    g.setColour (t.borderStrong);
    g.drawVerticalLine (sidebarBounds.getRight(), 0.0f, (float) getHeight());

    g.setFont (t.typography.body);
    for (size_t i = 0; i < rowBounds.size() && i < categories.size(); ++i)
    {
        auto row = rowBounds[i];
        juce::Colour text = t.textSecondary;
        if ((int) i == selectedIndex)
        {
            g.setColour (t.controlBackground);
            g.fillRect (row);
            g.setColour (t.accent);
            g.fillRect (row.removeFromLeft (juce::jmin (3, row.getWidth())));
            text = t.textPrimary;
        }
        else if ((int) i == hoveredIndex)
        {
            g.setColour (t.hoverBackground);
            g.fillRect (row);
        }
        g.setColour (text);
        const auto textArea = row.withTrimmedLeft (juce::jmin (s (12), row.getWidth())).withTrimmedRight (juce::jmin (s (12), row.getWidth()));
        g.drawText (categories[i].name, textArea, juce::Justification::centredLeft, true);
    }

    const auto card = contentBounds.toFloat().reduced ((float) s (6));
    PaintHelpers::drawCard (g, card.withSize (juce::jmax (0.0f, card.getWidth()), juce::jmax (0.0f, card.getHeight())), t, CardStyle {});
}

//==============================================================================
int AISettingsPanel::rowAt (juce::Point<int> position) const
{
    for (size_t i = 0; i < rowBounds.size(); ++i)
        if (rowBounds[i].contains (position))
            return (int) i;
    return -1;
}

void AISettingsPanel::mouseMove (const juce::MouseEvent& e)
{
    const int row = rowAt (e.getPosition());
    if (row != hoveredIndex)
    {
        hoveredIndex = row;
        repaint (sidebarBounds);
    }
}

void AISettingsPanel::mouseExit (const juce::MouseEvent&)
{
    if (hoveredIndex != -1)
    {
        hoveredIndex = -1;
        repaint (sidebarBounds);
    }
}

void AISettingsPanel::mouseDown (const juce::MouseEvent& e)
{
    selectCategory (rowAt (e.getPosition()));
}
} // namespace kavrodaw::ui
