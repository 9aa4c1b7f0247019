#include "ui/generation/SampleGenPanel.h"

#include "cloud/InferenceGatewayClient.h"
#include "generation/GenerationServiceSettings.h"
#include "ui/PaintHelpers.h"
#include "ui/Theme.h"
#include "ui/ThemeColours.h"
#include "ui/generation/SampleGenCatalog.h"
#include "ui/generation/SampleGenModelControls.h"
#include "ui/generation/SampleGenTagBrowser.h"

#include <sys/stat.h>

namespace kavrodaw::ui
{
namespace
{
    constexpr int rowHeight = 26, rowStep = 4, scrollRoom = 14, tagBrowserHeight = 200;
    const juce::String noInitFileText ("(drop file or browse)");

    void styleSlider (juce::Slider& slider, double low, double high, double value, int decimals)
    {
        slider.setSliderStyle (juce::Slider::LinearHorizontal);
        slider.setTextBoxStyle (juce::Slider::TextBoxRight, false, 64, 22);
        slider.setRange (low, high, 0.0);
        slider.setValue (value, juce::sendNotificationAsync);
        slider.textFromValueFunction = [decimals] (double v) { return juce::String (v, decimals); };
        slider.updateText();
    }

    juce::Font sansFont (float points)
    {
        const auto& theme = getTheme();
        return juce::Font (theme.typography.sansFamily, points * theme.uiScale, juce::Font::plain);
    }
} // namespace

/** A regular file (no FIFO, device or folder) of at most maxBytes; symbolic links are followed. */
bool isRegularFileUpTo (const juce::File& file, juce::int64 maxBytes)
{
    struct stat info {};
    if (file.getFullPathName().isEmpty() || ::stat (file.getFullPathName().toRawUTF8(), &info) != 0)
        return false;
    return S_ISREG (info.st_mode) && (juce::int64) info.st_size <= maxBytes;
}

SampleGenPanel::SampleGenPanel (cloud::InferenceGatewayClient& gatewayToUse)
    : gateway (gatewayToUse),
      sampleGenClient (std::make_unique<generation::SampleGenClient> (gatewayToUse)),
      models (std::make_unique<ModelControls>()),
      tagBrowser (std::make_unique<SampleGenTagBrowser> ([] (const juce::String&, const juce::String&) {})),
      outputFolder (generation::defaultGenerationDataFolder().getChildFile ("samples"))
{
    const auto& theme = getTheme();
    titleLabel.setText ("Sample Generation", juce::dontSendNotification);
    titleLabel.setFont (theme.typography.display.withHeight (14.0f * theme.uiScale).boldened());
    setThemeColour (titleLabel, juce::Label::textColourId, &Theme::textPrimary);
    addAndMakeVisible (titleLabel);
    closeButton.setTooltip ("Close");
    closeButton.onClick = [this]
    {
        if (onClose)
            onClose();
    };
    addAndMakeVisible (closeButton);

    configViewport.setScrollBarsShown (true, false, false, false);
    configViewport.setViewedComponent (&configContent, false);
    addAndMakeVisible (configViewport);

    setupModelCombo();
    setupFoundationControls();
    setupVocalControls();
    setupEdmControls();
    setupPianoControls();
    setupStableBeatControls();
    setupGlutenControls();
    setupSaoInstrumentalControls();
    setupCommonControls();
    setupPromptPreview();
    setupPromptAndAdvanced();
    setupStyleTransfer();
    setupGenerateRow();
    setupTagBrowser();

    updateVisibility();
    setSize (panelWidth, panelHeight);
}

SampleGenPanel::~SampleGenPanel()
{
    stopTimer();
    stopWorker();
    for (auto* section : models->allSections())
        section->setContentComponent (nullptr);
    advancedSection->setContentComponent (nullptr);
    styleTransferSection->setContentComponent (nullptr);
    configViewport.setViewedComponent (nullptr, false);
}

void SampleGenPanel::showPanel (bool show)
{
    panelShown = show;
    setVisible (show);
}

//==============================================================================
void SampleGenPanel::setupModelCombo()
{
    addAndMakeVisible (modelCombo);
    for (int index = 0; index < samplegen_catalog::numModels; ++index)
        modelCombo.addItem (samplegen_catalog::modelDisplayName (index), index + 1);
    modelCombo.setSelectedId (1, juce::dontSendNotification);
    modelCombo.onChange = [this] { modelSelectionChanged(); };
}

void SampleGenPanel::addSection (CollapsibleSection& section, juce::Component& content)
{
    section.setContentComponent (&content);
    section.onToggle = [this]
    {
        refreshPromptPreview();
        resized();
    };
    configContent.addAndMakeVisible (section);
}

void SampleGenPanel::setupCommonControls()
{
    tempoKeyLabel.setText ("BPM / Bars / Key", juce::dontSendNotification);
    configContent.addAndMakeVisible (tempoKeyLabel);
    samplegen_catalog::fillTrainedBpm (bpmCombo);
    samplegen_catalog::fillTrainedBars (barsCombo);
    samplegen_catalog::fillKeyRoots (keyRootCombo);
    samplegen_catalog::fillKeyQualities (keyQualityCombo);
    keyQualityCombo.setTextWhenNothingSelected ("major/minor");
    for (auto* box : { &bpmCombo, &barsCombo, &keyRootCombo, &keyQualityCombo })
    {
        configContent.addAndMakeVisible (*box);
        box->onChange = [this] { promptPreview.setText (buildStructuredPromptSnapshot(), juce::dontSendNotification); };
    }
}

void SampleGenPanel::setupPromptPreview()
{
    previewLabel.setText ("Prompt preview", juce::dontSendNotification);
    configContent.addAndMakeVisible (previewLabel);
    promptPreview.setReadOnly (true);
    promptPreview.setScrollbarsShown (false);
    configContent.addAndMakeVisible (promptPreview);
}

void SampleGenPanel::setupPromptAndAdvanced()
{
    extraNotesLabel.setText ("Extra notes (optional)", juce::dontSendNotification);
    extraNotesLabel.setFont (sansFont (11.0f));
    setThemeColour (extraNotesLabel, juce::Label::textColourId, &Theme::textSecondary);
    configContent.addAndMakeVisible (extraNotesLabel);
    extraNotesEditor.setReturnKeyStartsNewLine (true);
    extraNotesEditor.onTextCut = [this]
    { setStatus ("The text was cut: the notes hold at most " + juce::String (extraNotesEditor.getCharacterLimit()) + " characters.", true); };
    extraNotesEditor.onTextChange = [this] { refreshPromptPreview(); };
    configContent.addAndMakeVisible (extraNotesEditor);
    enhanceToggle.setTooltip ("When enabled, sends your notes to the AI to rewrite as a valid model prompt.");
    configContent.addAndMakeVisible (enhanceToggle);

    styleSlider (cfgSlider, 1.0, 20.0, 7.0, 1);
    styleSlider (stepsSlider, 1.0, 300.0, 100.0, 0);
    samplegen_catalog::fillSamplers (samplerCombo);
    samplerCombo.setSelectedId (1, juce::dontSendNotification);
    cfgLabel.setText ("CFG", juce::dontSendNotification);
    stepsLabel.setText ("Steps", juce::dontSendNotification);
    for (auto* control : std::initializer_list<juce::Component*> { &cfgLabel, &cfgSlider, &stepsLabel, &stepsSlider, &samplerCombo })
        advancedContent.addAndMakeVisible (*control);
    advancedSection = std::make_unique<CollapsibleSection> ("Advanced", false);
    advancedSection->setContentComponent (&advancedContent);
    advancedSection->onToggle = [this] { resized(); };
    configContent.addAndMakeVisible (*advancedSection);
}

void SampleGenPanel::setupStyleTransfer()
{
    initFileLabel.setText (noInitFileText, juce::dontSendNotification);
    initFileLabel.setJustificationType (juce::Justification::centredLeft);
    browseButton.onClick = [this] { browseForInitFile(); };
    clearButton.onClick = [this] { clearInitAudio(); };
    initBase64Editor.setMultiLine (false);
    initBase64Editor.setTooltip ("Optional: paste base64 WAV if not using a file");
    styleSlider (initNoiseSlider, 0.0, 1.0, 0.7, 2);
    initNoiseLabel.setText ("Init noise", juce::dontSendNotification);
    for (auto* control : std::initializer_list<juce::Component*> { &initFileLabel, &browseButton, &clearButton,
                                                                   &initBase64Editor, &initNoiseLabel, &initNoiseSlider })
        styleTransferContent.addAndMakeVisible (*control);
    styleTransferSection = std::make_unique<CollapsibleSection> ("Style Transfer (WAV)", false);
    styleTransferSection->setContentComponent (&styleTransferContent);
    styleTransferSection->onToggle = [this] { resized(); };
    configContent.addAndMakeVisible (*styleTransferSection);
}

void SampleGenPanel::setupGenerateRow()
{
    setThemeColour (generateButton, juce::TextButton::buttonColourId, &Theme::accent);
    setThemeColour (generateButton, juce::TextButton::buttonOnColourId, &Theme::accentHover);
    setThemeColour (generateButton, juce::TextButton::textColourOffId, &Theme::textPrimary);
    setThemeColour (generateButton, juce::TextButton::textColourOnId, &Theme::textPrimary);
    generateButton.onClick = [this] { onGenerateClicked(); };
    addAndMakeVisible (generateButton);
    setThemeColour (statusLabel, juce::Label::textColourId, &Theme::textSecondary);
    statusLabel.setJustificationType (juce::Justification::centred);
    addAndMakeVisible (statusLabel);
    lengthHintLabel.setFont (sansFont (10.0f));
    setThemeColour (lengthHintLabel, juce::Label::textColourId, &Theme::textMuted);
    configContent.addAndMakeVisible (lengthHintLabel);
}

void SampleGenPanel::setupTagBrowser()
{
    showTagsToggle.setClickingTogglesState (true);
    showTagsToggle.onClick = [this] { tagToggleClicked(); };
    configContent.addAndMakeVisible (showTagsToggle);
    configContent.addChildComponent (*tagBrowser);
}

//==============================================================================
void SampleGenPanel::modelSelectionChanged()
{
    struct Preset
    {
        int id;
        double cfg, steps;
    };
    for (const auto& preset : { Preset { 6, 7.0, 200.0 }, Preset { 7, 9.0, 100.0 }, Preset { 8, 6.0, 250.0 } })
        if (selectedModelId() == preset.id)
        {
            cfgSlider.setValue (preset.cfg, juce::dontSendNotification);
            stepsSlider.setValue (preset.steps, juce::dontSendNotification);
            samplerCombo.setSelectedId (2, juce::dontSendNotification);
        }
    updateVisibility();
}

void SampleGenPanel::updateVisibility()
{
    const auto id = selectedModelId();
    for (int modelId = 1; modelId <= samplegen_catalog::numModels; ++modelId)
        for (auto* section : models->sectionsFor (modelId))
            section->setVisible (modelId == id);

    for (auto* control : std::initializer_list<juce::Component*> { &tempoKeyLabel, &bpmCombo, &barsCombo, &keyRootCombo, &keyQualityCombo })
        control->setVisible (id != 5);
    advancedSection->setVisible (true);
    styleTransferSection->setVisible (true);
    lengthHintLabel.setText (id == 5 || id == 8 ? "Max length ~47s (Stable Audio family)."
                                                : "Typical max ~20s for fine-tuned models.",
                             juce::dontSendNotification);
    refreshPromptPreview();
    resized();
}

void SampleGenPanel::refreshPromptPreview()
{
    promptPreview.setText (buildStructuredPromptSnapshot(), juce::dontSendNotification);
}

juce::String SampleGenPanel::buildStructuredPromptSnapshot() const
{
    switch (selectedModelId())
    {
        case 2: return buildPromptVocalUi();
        case 3: return buildPromptEdmUi();
        case 4: return buildPromptPianoUi();
        case 5: return buildPromptStable();
        case 6: return buildPromptStableBeatUi();
        case 7: return buildPromptGlutenUi();
        case 8: return buildPromptSaoInstrumentalUi();
        default: return buildPromptFoundationUi();
    }
}

juce::String SampleGenPanel::composeKeyString() const
{
    const auto root = keyRootCombo.getText().trim(), quality = keyQualityCombo.getText().trim();
    return root.isNotEmpty() && quality.isNotEmpty() ? root + " " + quality : juce::String ("C major");
}

CollapsibleSection* SampleGenPanel::findSection (const juce::String& title) const
{
    auto all = models->allSections();
    all.push_back (advancedSection.get());
    all.push_back (styleTransferSection.get());
    for (auto* section : all)
        if (section->getHeaderText().fromFirstOccurrenceOf ("] ", false, false) == title)
            return section;
    return nullptr;
}

void SampleGenPanel::tagToggleClicked()
{
    if (tagBrowser != nullptr)
    {
        if (showTagsToggle.getToggleState())
            tagBrowser->setUiModelIndex (selectedModelId() - 1);
        tagBrowser->setVisible (showTagsToggle.getToggleState());
    }
    resized();
}

//==============================================================================
void SampleGenPanel::attachInitFile (const juce::File& file)
{
    initAudioFile = file;
    initFileLabel.setText (file.getFileName(), juce::dontSendNotification);
}

void SampleGenPanel::clearInitAudio()
{
    initAudioFile = juce::File();
    initFileLabel.setText (noInitFileText, juce::dontSendNotification);
    initBase64Editor.clear();
}

void SampleGenPanel::browseForInitFile()
{
    chooser = std::make_shared<juce::FileChooser> ("WAV for style transfer", juce::File(), "*.wav", true);
    juce::Component::SafePointer<SampleGenPanel> safe (this);
    chooser->launchAsync (juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles,
                          [safe, keep = chooser] (const juce::FileChooser& fc)
                          {
                              const auto result = fc.getResult();
                              if (safe == nullptr || result == juce::File())
                                  return;
                              if (isRegularFileUpTo (result, maxInitFileBytes))
                                  safe->attachInitFile (result);
                              else
                                  safe->setStatus ("Choose a WAV file of at most 50 MB.", true);
                          });
}

bool SampleGenPanel::isInterestedInFileDrag (const juce::StringArray& files)
{
    for (const auto& path : files)
        if (path.endsWithIgnoreCase (".wav"))
            return true;
    return false;
}

void SampleGenPanel::filesDropped (const juce::StringArray& files, int, int)
{
    // The first regular WAV file of a reasonable size; FIFOs, folders and huge files are refused.
    for (const auto& path : files)
        if (path.endsWithIgnoreCase (".wav") && juce::File::isAbsolutePath (path) && isRegularFileUpTo (juce::File (path), maxInitFileBytes))
            return attachInitFile (juce::File (path));
    setStatus ("Drop a WAV file of at most 50 MB.", true);
}

//==============================================================================
void SampleGenPanel::resized()
{
    const auto& theme = getTheme();
    const auto p = theme.panelPadding, r = theme.rowGap;
    auto bounds = getLocalBounds();

    auto header = bounds.removeFromTop (juce::jmin (headerHeight, bounds.getHeight())).reduced (p, 0);
    header.removeFromTop (6);
    auto titleRow = header.removeFromTop (22);
    closeButton.setBounds (titleRow.removeFromRight (24));
    titleRow.removeFromRight (r);
    titleLabel.setBounds (titleRow);
    header.removeFromTop (4);
    modelCombo.setBounds (header.removeFromTop (juce::jmin (24, header.getHeight())));

    auto footer = bounds.removeFromBottom (juce::jmin (footerHeightFor (statusLabel.getText()), bounds.getHeight())).reduced (p, 0);
    footer.removeFromTop (4);
    generateButton.setBounds (footer.removeFromTop (juce::jmin (38, footer.getHeight())));
    footer.removeFromTop (juce::jmin (2, footer.getHeight()));
    statusLabel.setBounds (footer.removeFromTop (juce::jmin (juce::jmax (20, statusLabel.getHeightForWidth (footer.getWidth())), footer.getHeight())));

    bounds.removeFromTop (juce::jmin (2, bounds.getHeight()));
    bounds.removeFromBottom (juce::jmin (2, bounds.getHeight()));
    configViewport.setBounds (bounds.reduced (p, 0));
    layoutConfigZone();
}

int SampleGenPanel::footerHeightFor (const juce::String& status) const
{
    // A set-up instruction or a failure can run to several lines; the footer grows to
    // show all of it and the settings above give up the room.
    constexpr int oneLineStatus = 20;
    const auto width = juce::jmax (1, getWidth() - 2 * getTheme().panelPadding);
    const auto statusHeight = juce::jmax (oneLineStatus, statusLabel.getHeightForWidth (width, status));
    return footerHeight - oneLineStatus + statusHeight;
}

int SampleGenPanel::placeSection (CollapsibleSection* section, int y, int width, int rowGap)
{
    if (section == nullptr || ! section->isVisible())
        return y;
    if (auto* content = section->getNumChildComponents() > 0 ? section->getChildComponent (0) : nullptr)
    {
        // A chip strip or combo box given whole is sized as one row; a holder stacks its visible rows.
        int height = 0;
        if (auto* strip = dynamic_cast<ChipStrip*> (content))
            height = strip->measuredHeightForWidth (width);
        else if (dynamic_cast<juce::ComboBox*> (content) != nullptr)
            height = rowHeight;
        else
            for (auto* child : content->getChildren())
            {
                if (! child->isVisible())
                    continue;
                const auto h = dynamic_cast<ChipStrip*> (child) != nullptr ? static_cast<ChipStrip*> (child)->measuredHeightForWidth (width)
                                                                           : rowHeight;
                child->setBounds (0, height, width, h);
                height += h + rowStep;
            }
        content->setSize (width, juce::jmax (height, rowHeight));
    }
    const auto preferred = section->getPreferredHeight();
    section->setBounds (0, y, width, preferred);
    return y + preferred + rowGap;
}

void SampleGenPanel::layoutConfigZone()
{
    if (configViewport.getWidth() < scrollRoom + 1)
        return;
    const auto& theme = getTheme();
    const auto g = theme.sectionGap, r = theme.rowGap;
    const auto width = configViewport.getWidth() - scrollRoom;
    const auto id = selectedModelId();
    int y = 0;

    for (auto* section : models->sectionsFor (id))
        y = placeSection (section, y, width, r);

    if (id == 5)
        y = g;
    else
    {
        y += g;
        tempoKeyLabel.setBounds (0, y, width, rowHeight);
        y += rowHeight + r;
        const auto q = width / 4;
        int x = 0;
        for (auto* box : { &bpmCombo, &barsCombo, &keyRootCombo, &keyQualityCombo })
        {
            const auto cell = box == &keyQualityCombo ? width - x : q;
            box->setBounds (x + 1, y, juce::jmax (0, cell - 2), rowHeight);
            x += q;
        }
        y += rowHeight + g;
    }

    const auto row = [&] (juce::Component& c, int h, int gap)
    {
        c.setBounds (0, y, width, h);
        y += h + gap;
    };
    row (previewLabel, rowHeight, r);
    row (promptPreview, 44, g);
    row (extraNotesLabel, rowHeight, r);
    row (extraNotesEditor, 48, r);
    row (enhanceToggle, rowHeight, g);
    row (lengthHintLabel, 20, r);

    y = placeSection (advancedSection.get(), y, width, r) + r;
    y = placeSection (styleTransferSection.get(), y, width, r) + g;

    row (showTagsToggle, rowHeight, r);
    if (showTagsToggle.getToggleState() && tagBrowser != nullptr && tagBrowser->isVisible())
    {
        tagBrowser->setBounds (0, y, width, tagBrowserHeight);
        y += tagBrowserHeight + 4;
    }
    configContent.setSize (width, juce::jmax (y, 100));
}

void SampleGenPanel::paint (juce::Graphics& g)
{
    const auto& theme = getTheme();
    auto bounds = getLocalBounds();
    g.fillAll (theme.insetBackground);
    const auto header = bounds.removeFromTop (juce::jmin (headerHeight, bounds.getHeight()));
    const auto footer = bounds.removeFromBottom (juce::jmin (footerHeightFor (statusLabel.getText()), bounds.getHeight()));
    g.setColour (theme.surface);
    g.fillRect (header);
    g.fillRect (footer);
    g.setColour (theme.border.withAlpha (0.4f));
    g.fillRect (0, header.getBottom(), getWidth(), 1);
    g.fillRect (0, footer.getY(), getWidth(), 1);
    if (generating.load())
        PaintHelpers::drawStatusStrip (g, header.toFloat(), theme.accent, 0.7f, theme);
    g.setColour (theme.borderStrong.withAlpha (0.3f));
    g.drawRect (getLocalBounds(), 1);
}
} // namespace kavrodaw::ui
