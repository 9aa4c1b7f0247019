#include "ui/stems/StemSeparationPanel.h"

#include "app/AppSettings.h"
#include "app/OutsideAudio.h"
#include "stems/OrtRuntimeManager.h"
#include "ui/Theme.h"
#include "ui/ThemeColours.h"

#include <limits>

namespace kavrodaw::ui
{
namespace
{
    const juce::String playText() { return juce::String::fromUTF8 ("\xe2\x96\xb6 Play"); }
    const juce::String playingText() { return juce::String::fromUTF8 ("\xe2\x96\xb6 Playing"); }

    void configureCloudFromSettings (stems::SeparationEngine& engine)
    {
        engine.configureCloud (AppSettings::getRunPodApiKey(), AppSettings::getRunPodEndpointId ("stemsplit"));
    }
} // namespace

//==============================================================================
void StemSeparationPanel::PlayButton::paintButton (juce::Graphics& g, bool highlighted, bool down)
{
    auto& lf = getLookAndFeel();
    lf.drawButtonBackground (g, *this, findColour (getToggleState() ? buttonOnColourId : buttonColourId), highlighted, down);
    const auto text = getButtonText();
    const auto triangle = juce::String::fromUTF8 ("\xe2\x96\xb6");
    if (! text.startsWith (triangle))
    {
        lf.drawButtonText (g, *this, highlighted, down);
        return;
    }

    const auto label = text.substring (triangle.length()).trimStart();
    const auto font = lf.getTextButtonFont (*this, getHeight());
    const float side = font.getHeight() * 0.6f, gap = side * 0.5f;
    const float labelWidth = (float) font.getStringWidth (label);
    const float total = juce::jmin ((float) getWidth() - 4.0f, side + gap + labelWidth);
    const float left = ((float) getWidth() - total) * 0.5f, mid = (float) getHeight() * 0.5f;

    g.setColour (findColour (getToggleState() ? juce::TextButton::textColourOnId : juce::TextButton::textColourOffId)
                     .withMultipliedAlpha (isEnabled() ? 1.0f : 0.5f));
    juce::Path arrow;
    arrow.addTriangle (left, mid - side * 0.5f, left, mid + side * 0.5f, left + side * 0.87f, mid);
    g.fillPath (arrow);
    g.setFont (font);
    g.drawText (label, juce::Rectangle<float> (left + side + gap, 0.0f, juce::jmax (0.0f, total - side - gap), (float) getHeight()),
                juce::Justification::centredLeft, true);
}

//==============================================================================
/** One runtime download: its notifications come on the download thread and only
    post to the message thread, where they do nothing once the panel is gone.
*/
class StemSeparationPanel::RuntimeDownloadListener final : public juce::URL::DownloadTaskListener
{
public:
    RuntimeDownloadListener (StemSeparationPanel& owner, juce::File archive) : panel (&owner), zipFile (std::move (archive)) {}

    void finished (juce::URL::DownloadTask*, bool success) override
    {
        juce::MessageManager::callAsync ([target = panel, success, file = zipFile]
        {
            if (auto* p = target.getComponent())
                p->finishRuntimeDownload (success, file);
            else
                file.deleteFile();
        });
    }

    void progress (juce::URL::DownloadTask*, juce::int64 bytesDownloaded, juce::int64 totalLength) override
    {
        const double value = totalLength < 1 ? 0.0 : (double) bytesDownloaded / (double) totalLength;
        juce::MessageManager::callAsync ([target = panel, value]
        {
            if (auto* p = target.getComponent())
                p->downloadProgress = value;
        });
    }

    juce::Component::SafePointer<StemSeparationPanel> panel;
    juce::File zipFile;
    std::unique_ptr<juce::URL::DownloadTask> task;
};

//==============================================================================
StemSeparationPanel::StemSeparationPanel (stems::SeparationEngine& e)
    : engine (e),
      resultCache (stems::StemResultCache::forDirectory (stems::StemResultCache::getDefaultDirectory())),
      controller (std::make_unique<stems::TwoPassController> (e, *resultCache))
{
    const auto& theme = getTheme();

    addAndMakeVisible (configBar);
    configBar.onModeChanged = [this] (stems::SeparationMode mode)
    {
        engine.setMode (mode);
        if (mode == stems::SeparationMode::Cloud)
            configureCloudFromSettings (engine);
        refreshModelListForMode();
    };
    engine.setMode (configBar.getMode());
    if (configBar.getMode() == stems::SeparationMode::Cloud)
        configureCloudFromSettings (engine);

    addChildComponent (progressView);
    progressView.onCancel = [this] { cancelSeparation(); };

    addChildComponent (resultView);
    resultView.onSeek = [this] (double fraction)
    {
        engine.getPreviewPlayer().setPosition (fraction * engine.getPreviewPlayer().getLengthSeconds());
    };
    resultView.onSoloChanged = [this] (stems::StemType type, bool on)
    {
        soloByType[(int) type] = on;
        applyPreviewSettings (type);
    };
    resultView.onMuteChanged = [this] (stems::StemType type, bool on)
    {
        muteByType[(int) type] = on;
        applyPreviewSettings (type);
    };
    resultView.onVolumeChanged = [this] (stems::StemType type, float gain)
    {
        volumeByType[(int) type] = gain;
        applyPreviewSettings (type);
    };

    separateButton.onClick = [this] { startSeparation(); };
    separateButton.setEnabled (canSeparate);
    separateButton.setTooltip ("Split this clip into stems. These AI models separate sources; they do not remove room reverb "
                               "-- use a de-reverb plugin on the vocal stem afterward if needed.");
    addAndMakeVisible (separateButton);

    applyButton.onClick = [this] { applyStems(); };
    applyButton.setEnabled (false);
    addChildComponent (applyButton);
    playButton.onClick = [this] { play(); };
    stopButton.onClick = [this] { stop(); };
    addChildComponent (playButton);
    addChildComponent (stopButton);

    clearCacheButton.onClick = [this] { clearCache(); };
    closeButton.onClick = [this]
    {
        if (onClose)
            onClose();
    };
    maximiseButton.onClick = [this]
    {
        if (onToggleMaximise)
            onToggleMaximise();
    };
    closeButton.setTooltip ("Close");
    maximiseButton.setTooltip ("Enlarge or restore the panel");
    addAndMakeVisible (clearCacheButton);
    addAndMakeVisible (closeButton);
    addAndMakeVisible (maximiseButton);

    titleLabel.setFont (theme.typography.title);
    setThemeColour (titleLabel, juce::Label::textColourId, &Theme::textPrimary);
    addAndMakeVisible (titleLabel);
    statusLabel.setFont (theme.typography.body);
    setThemeColour (statusLabel, juce::Label::textColourId, &Theme::textSecondary);
    statusLabel.setJustificationType (juce::Justification::centredLeft);
    addAndMakeVisible (statusLabel);

    setupHeaderLabel.setFont (theme.typography.title);
    setThemeColour (setupHeaderLabel, juce::Label::textColourId, &Theme::textPrimary);
    for (auto* label : { &setupBodyLabel, &downloadStatusLabel })
    {
        label->setFont (theme.typography.body);
        setThemeColour (*label, juce::Label::textColourId, &Theme::textSecondary);
    }
    for (auto* label : { &setupHeaderLabel, &setupBodyLabel, &downloadStatusLabel })
    {
        label->setJustificationType (juce::Justification::centred);
        addChildComponent (*label);
    }
    setupButton.onClick = [this] { startRuntimeDownload(); };
    addChildComponent (setupButton);
    downloadProgressBar = std::make_unique<juce::ProgressBar> (downloadProgress);
    addChildComponent (*downloadProgressBar);
}

StemSeparationPanel::~StemSeparationPanel()
{
    stopTimer();
    engine.getPreviewPlayer().stop();
    engine.getPreviewPlayer().clear();
    controller->cancel();
    downloadListener.reset(); // ends a download in flight before the members it posts to go
}

//==============================================================================
void StemSeparationPanel::setSource (const juce::File& file, const juce::String& name)
{
    sourceFile = file;
    clipName = name;
    titleLabel.setText ("Stem Separation - " + name, juce::dontSendNotification);

    refreshSetupMode();
    if (setupMode != 2)
        return;

    if (const auto devices = engine.getDeviceManager())
        configBar.setDevices (devices->getDevices());
    refreshModelListForMode();

    juce::String readError;
    if (const auto reader = OutsideAudio::open (file, readError))
    {
        // A placeholder only: unreasonable shapes keep what was shown before.
        const auto channels = (int) reader->numChannels;
        const auto length = reader->lengthInSamples;
        if (channels > 0 && length >= 0 && length < std::numeric_limits<int>::max() && reader->sampleRate > 0.0)
        {
            sourceSampleRate = reader->sampleRate;
            sourceAudio.setSize (channels, (int) length);
            sourceAudio.clear();
            reader->read (&sourceAudio, 0, (int) length, 0, true, channels >= 2);
        }
    }

    setState (State::Idle);
}

void StemSeparationPanel::reset()
{
    controller->cancel();
    currentStems.clear();
    previewLoaded = false;
    resultView.clearResults();
    progressView.reset();
    setState (State::Idle);
}

void StemSeparationPanel::startSeparation()
{
    controller->cancel();
    currentStems.clear();
    previewLoaded = false;
    resultView.clearResults();

    if (sourceFile.existsAsFile())
        resultCache->evict (stems::StemResultCache::hashSourceFile (sourceFile));

    setStatus ({}, &Theme::textSecondary);

    if (! sourceFile.existsAsFile())
    {
        setStatus ("Source audio file not found: " + sourceFile.getFullPathName(), &Theme::error);
        return;
    }

    const auto modelId = configBar.getSelectedModelId();
    if (modelId.isEmpty())
    {
        setStatus ("No model selected.", &Theme::error);
        return;
    }

    // The shared engine follows this bar's mode and the settings' credentials at every separation.
    engine.setMode (configBar.getMode());
    if (configBar.getMode() == stems::SeparationMode::Cloud)
        configureCloudFromSettings (engine);

    const bool cloud = engine.getMode() == stems::SeparationMode::Cloud;
    setState (State::Separating);
    progressView.reset();
    progressView.setStatusText (cloud ? "Uploading audio..." : "Separating stems...");

    stems::SeparationRequest request;
    request.sourceFile = sourceFile;
    request.modelId = modelId;
    request.device = configBar.getSelectedDevice();
    request.quality = configBar.getSelectedQuality();
    request.outputDirectory = sourceFile.getParentDirectory().getChildFile (sourceFile.getFileNameWithoutExtension() + "_stems");

    stems::TwoPassController::Callbacks callbacks;
    callbacks.onDraftComplete = [this] (stems::SeparationResult r) { onDraftComplete (std::move (r)); };
    callbacks.onRefinedComplete = [this] (stems::SeparationResult r) { onRefinedComplete (std::move (r)); };
    callbacks.onProgress = [this] (stems::JobHandle h, float f) { onProgress (h, f); };
    controller->start (request, configBar.getSelectedQuality(), std::move (callbacks));

    // A result that came at once (a refusal, a cache hit) stays on show: the
    // placeholder belongs to a separation still running.
    if (state == State::Separating && sourceAudio.getNumSamples() > 0)
        resultView.setPlaceholder (sourceAudio, sourceSampleRate);
}

void StemSeparationPanel::cancelSeparation()
{
    controller->cancel();
    if (currentStems.empty())
        showFailure ("Separation cancelled.");
    else
        setState (State::Complete); // a draft already shown stays the result
}

void StemSeparationPanel::showFailure (const juce::String& text)
{
    stop();
    currentStems.clear();
    previewLoaded = false;
    resultView.showEmptyLanes();
    setStatus (text, &Theme::error);
    setState (State::Failed);
}

void StemSeparationPanel::showResult (const std::vector<stems::StemFile>& stems)
{
    currentStems = stems;
    previewLoaded = false;
    previewIndices.clear();
    soloByType.clear();
    muteByType.clear();
    volumeByType.clear();
    resultView.setStemResults (currentStems);
}

void StemSeparationPanel::onDraftComplete (stems::SeparationResult result)
{
    if (result.status == stems::JobStatus::Completed)
    {
        setStatus ({}, &Theme::textSecondary);
        showResult (result.stems);
        setState (controller->running ? State::Refining : State::DraftReady);
        return;
    }
    showFailure (result.errorMessage.isNotEmpty() ? result.errorMessage : juce::String ("Separation failed"));
}

void StemSeparationPanel::onRefinedComplete (stems::SeparationResult result)
{
    if (result.status == stems::JobStatus::Completed)
    {
        setStatus ("Complete in " + juce::String (result.elapsedSeconds, 1) + "s", &Theme::success);
        showResult (result.stems);
    }
    else if (currentStems.empty())
    {
        // No draft came first: nothing was separated.
        showFailure (result.errorMessage.isNotEmpty() ? result.errorMessage : juce::String ("Separation failed"));
        return;
    }
    else
    {
        setStatus (result.errorMessage.isNotEmpty() ? result.errorMessage : juce::String ("Refinement failed"), &Theme::warning);
    }
    setState (State::Complete);
}

void StemSeparationPanel::onProgress (stems::JobHandle, float fraction)
{
    progressView.setProgress (fraction);
    if (engine.getMode() == stems::SeparationMode::Cloud)
        progressView.setStatusText (fraction < 0.33f ? "Uploading audio..."
                                    : fraction < 0.9f ? "Processing on cloud..."
                                                      : "Downloading stems...");
}

void StemSeparationPanel::setState (State s)
{
    state = s;
    const bool results = s == State::DraftReady || s == State::Refining || s == State::Complete || s == State::Failed;
    const bool hasStems = ! currentStems.empty();
    const bool configurable = s != State::Separating;

    separateButton.setVisible (configurable);
    separateButton.setButtonText (results && s != State::Failed ? "Separate Again" : "Separate Stems");
    separateButton.setEnabled (configurable && canSeparate);
    configBar.setVisible (configurable);
    progressView.setVisible (s == State::Separating || s == State::Refining);
    for (juce::Component* c : { (juce::Component*) &resultView, (juce::Component*) &playButton, (juce::Component*) &stopButton,
                                (juce::Component*) &applyButton })
        c->setVisible (results);
    applyButton.setEnabled (hasStems && (s == State::DraftReady || s == State::Complete));
    playButton.setEnabled (hasStems && s != State::Failed);
    stopButton.setEnabled (hasStems && s != State::Failed);

    if (! results)
        stop();
    if (s == State::Refining)
        progressView.setShowRefining (true);
    if (! progressView.isVisible())
        progressView.reset(); // a hidden card stops its animation

    resized();
    repaint();
}

void StemSeparationPanel::setStatus (const juce::String& text, juce::Colour Theme::* colour)
{
    const bool wasEmpty = statusLabel.getText().isEmpty();
    statusLabel.setText (text, juce::dontSendNotification);
    setThemeColour (statusLabel, juce::Label::textColourId, colour);
    if (wasEmpty != text.isEmpty())
        resized(); // the status line takes its row only while it has text
}

//==============================================================================
void StemSeparationPanel::play()
{
    auto& player = engine.getPreviewPlayer();
    if (player.isPlaying() || currentStems.empty())
        return;

    if (! previewLoaded)
    {
        // Decoded once per result; a later Play starts the same stems from 0.
        previewIndices = player.loadStems (currentStems);
        previewLoaded = true;
        for (const auto& [type, on] : soloByType)
            applyPreviewSettings ((stems::StemType) type);
        for (const auto& [type, on] : muteByType)
            applyPreviewSettings ((stems::StemType) type);
        for (const auto& [type, gain] : volumeByType)
            applyPreviewSettings ((stems::StemType) type);
    }
    else
    {
        player.setPosition (0.0);
    }

    player.play();
    playButton.setButtonText (playingText());
    startTimerHz (30);
}

void StemSeparationPanel::stop()
{
    engine.getPreviewPlayer().stop();
    playButton.setButtonText (playText());
    stopTimer();
    resultView.setPlayheadPosition (-1.0f);
}

void StemSeparationPanel::applyPreviewSettings (stems::StemType type)
{
    if (! previewLoaded)
        return; // applied when the stems are loaded
    auto& player = engine.getPreviewPlayer();
    const int key = (int) type;
    for (size_t i = 0; i < currentStems.size() && i < previewIndices.size(); ++i)
    {
        const int index = previewIndices[i];
        if (index < 0 || (int) currentStems[i].type != key)
            continue;
        if (const auto it = soloByType.find (key); it != soloByType.end())
            player.setSolo (index, it->second);
        if (const auto it = muteByType.find (key); it != muteByType.end())
            player.setMute (index, it->second);
        if (const auto it = volumeByType.find (key); it != volumeByType.end())
            player.setVolume (index, it->second);
    }
}

void StemSeparationPanel::timerCallback()
{
    auto& player = engine.getPreviewPlayer();
    if (player.isPlaying())
    {
        const double length = player.getLengthSeconds();
        resultView.setPlayheadPosition (length > 0.0 ? (float) (player.getPositionSeconds() / length) : 0.0f);
        return;
    }
    stopTimer();
    resultView.setPlayheadPosition (-1.0f);
    playButton.setButtonText (playText());
}

void StemSeparationPanel::applyStems()
{
    if (! onApplyStems)
        return;
    const auto selected = resultView.getSelectedStems();
    if (selected.empty())
    {
        setStatus (currentStems.empty() ? "Nothing to apply: no stems were separated." : "Tick at least one stem to apply.",
                   &Theme::warning);
        return;
    }
    onApplyStems (selected);
}

void StemSeparationPanel::clearCache()
{
    resultCache->clear();
    setStatus ("Cache cleared", &Theme::success);
}

//==============================================================================
std::vector<std::pair<juce::String, juce::String>> StemSeparationPanel::getCloudModelList()
{
    return { { "bs-roformer", "BS-RoFormer (Best Vocals)" },
             { "melband-roformer", "MelBand-RoFormer (Hi-Fi Vocals)" },
             { "htdemucs-v4", "HTDemucs v4 (All-Round 4/6 Stems)" },
             { "vel-vocal-2", "Vel Vocal 2 (Lightweight)" } };
}

void StemSeparationPanel::refreshModelList() { refreshModelListForMode(); }

void StemSeparationPanel::refreshModelListForMode()
{
    const auto mode = configBar.getMode();
    configBar.setCloudModels (getCloudModelList());

    std::vector<stems::ModelConfig> installed;
    if (const auto registry = engine.getRegistry())
        for (const auto& config : registry->getModels())
            if (config.modelFile.existsAsFile())
                installed.push_back (config);
    configBar.setModels (installed);

    canSeparate = ! installed.empty() || mode == stems::SeparationMode::Cloud;
    separateButton.setEnabled (canSeparate && state != State::Separating);

    // The models can arrive while a separation runs or after it ended (they load in the
    // background): the status line then holds its outcome, which a late list must not wipe.
    if (state == State::Idle)
    {
        if (canSeparate)
            setStatus ({}, &Theme::textSecondary);
        else
            setStatus ("No stem separation models found.", &Theme::warning);
    }

    resized();
    repaint();
}

void StemSeparationPanel::refreshSetupMode()
{
    if (configBar.getMode() == stems::SeparationMode::Cloud)
    {
        setupMode = 2;
    }
    else if (! stems::OrtRuntimeManager::isAvailable())
    {
        setupMode = 0;
    }
    else
    {
        bool anyFile = false;
        if (const auto registry = engine.getRegistry())
            for (const auto& config : registry->getModels())
                anyFile = anyFile || config.modelFile.existsAsFile();
        setupMode = anyFile ? 2 : 1;
    }

    const bool ready = setupMode == 2;
    configBar.setVisible (ready && state != State::Separating);
    separateButton.setVisible (ready && state != State::Separating);
    clearCacheButton.setVisible (ready);
    setupHeaderLabel.setVisible (! ready);
    setupBodyLabel.setVisible (! ready);
    downloadStatusLabel.setVisible (false);
    downloadProgressBar->setVisible (false);

    auto hideRows = [this]
    {
        for (auto& row : modelRows)
            for (juce::Component* c : { (juce::Component*) row->nameLabel.get(), (juce::Component*) row->descriptionLabel.get(),
                                        (juce::Component*) row->sizeLabel.get(), (juce::Component*) row->actionButton.get() })
                c->setVisible (false);
    };

    if (setupMode == 0)
    {
        setupHeaderLabel.setText ("ONNX Runtime Required", juce::dontSendNotification);
        setupBodyLabel.setText ("Stem separation uses AI models that require the ONNX Runtime.\n"
                                "Click below to download and install it automatically (~200 MB).",
                                juce::dontSendNotification);
        setupButton.setButtonText ("Download ONNX Runtime");
        setupButton.setVisible (true);
        hideRows();
    }
    else if (setupMode == 1)
    {
        setupHeaderLabel.setText ("Download a Stem Separation Model", juce::dontSendNotification);
        setupBodyLabel.setText ("Choose at least one model to enable stem separation. Models are stored locally and can be "
                                "removed at any time.",
                                juce::dontSendNotification);
        setupButton.setVisible (false);
        rebuildModelRows();
    }
    else
    {
        setupButton.setVisible (false);
        hideRows();
    }

    resized();
    repaint();
}

void StemSeparationPanel::rebuildModelRows()
{
    const auto registry = engine.getRegistry();
    const std::vector<stems::ModelConfig> none;
    const auto& configs = registry != nullptr ? registry->getModels() : none;
    const auto& theme = getTheme();

    while (modelRows.size() < configs.size())
    {
        auto row = std::make_unique<ModelRow>();
        row->nameLabel = std::make_unique<juce::Label>();
        row->nameLabel->setFont (theme.typography.body.boldened());
        setThemeColour (*row->nameLabel, juce::Label::textColourId, &Theme::textPrimary);
        row->descriptionLabel = std::make_unique<juce::Label>();
        row->sizeLabel = std::make_unique<juce::Label>();
        for (auto* label : { row->descriptionLabel.get(), row->sizeLabel.get() })
        {
            label->setFont (theme.typography.body);
            setThemeColour (*label, juce::Label::textColourId, &Theme::textSecondary);
        }
        row->sizeLabel->setJustificationType (juce::Justification::centredRight);
        row->actionButton = std::make_unique<juce::TextButton> ("Download");
        for (juce::Component* c : { (juce::Component*) row->nameLabel.get(), (juce::Component*) row->descriptionLabel.get(),
                                    (juce::Component*) row->sizeLabel.get(), (juce::Component*) row->actionButton.get() })
            addAndMakeVisible (*c);
        modelRows.push_back (std::move (row));
    }

    for (size_t i = 0; i < configs.size(); ++i)
    {
        const auto& config = configs[i];
        auto& row = *modelRows[i];
        row.modelId = config.modelId;
        row.installed = config.modelFile.existsAsFile();
        row.nameLabel->setText (config.displayName, juce::dontSendNotification);
        row.descriptionLabel->setText (config.description.isNotEmpty() ? config.description : config.family, juce::dontSendNotification);
        row.sizeLabel->setText (config.sizeBytes > 0 ? juce::String ((double) config.sizeBytes / 1048576.0, 0) + " MB" : juce::String(),
                                juce::dontSendNotification);
        row.actionButton->setEnabled (false);
        row.actionButton->setButtonText (row.installed ? "Installed" : "Cloud Only");
        for (juce::Component* c : { (juce::Component*) row.nameLabel.get(), (juce::Component*) row.descriptionLabel.get(),
                                    (juce::Component*) row.sizeLabel.get(), (juce::Component*) row.actionButton.get() })
            c->setVisible (true);
    }
    for (size_t i = configs.size(); i < modelRows.size(); ++i)
        for (juce::Component* c : { (juce::Component*) modelRows[i]->nameLabel.get(), (juce::Component*) modelRows[i]->descriptionLabel.get(),
                                    (juce::Component*) modelRows[i]->sizeLabel.get(), (juce::Component*) modelRows[i]->actionButton.get() })
            c->setVisible (false);
}

void StemSeparationPanel::startRuntimeDownload()
{
    const auto runtime = stems::OrtRuntimeManager::getRecommendedRuntime();
    if (runtime.url.empty())
        return; // no archive with a known digest: nothing is fetched

    setupButton.setEnabled (false);
    setupButton.setButtonText ("Downloading...");
    downloadStatusLabel.setText ("Downloading ONNX Runtime v" + juce::String (runtime.version) + "...", juce::dontSendNotification);
    downloadStatusLabel.setVisible (true);
    downloadProgress = 0.0;
    downloadProgressBar->setVisible (true);
    resized();

    auto dir = stems::OrtRuntimeManager::getRuntimeDirectory();
    if (! dir.isDirectory())
        dir.createDirectory();
    const auto archive = dir.getChildFile ("onnxruntime_download.zip");

    downloadListener = std::make_unique<RuntimeDownloadListener> (*this, archive);
    downloadListener->task = juce::URL (juce::String (runtime.url))
                                 .downloadToFile (archive, juce::URL::DownloadTaskOptions().withListener (downloadListener.get()));
    if (downloadListener->task == nullptr)
        finishRuntimeDownload (false, archive);
}

void StemSeparationPanel::finishRuntimeDownload (bool success, const juce::File& archive)
{
    downloadProgressBar->setVisible (false);
    const bool installed = success && stems::OrtRuntimeManager::installFromZip (archive);
    archive.deleteFile();
    if (installed)
    {
        stems::OrtRuntimeManager::ensureLoadable();
        downloadStatusLabel.setText ("ONNX Runtime installed!", juce::dontSendNotification);
        setThemeColour (downloadStatusLabel, juce::Label::textColourId, &Theme::success);
        refreshSetupMode();
    }
    else
    {
        downloadStatusLabel.setText ("Installation failed. Please try again.", juce::dontSendNotification);
        setThemeColour (downloadStatusLabel, juce::Label::textColourId, &Theme::error);
        setupButton.setEnabled (true);
        setupButton.setButtonText ("Retry Download");
    }
}

//==============================================================================
void StemSeparationPanel::paint (juce::Graphics& g)
{
    const auto& theme = getTheme();
    const float w = (float) getWidth();
    g.fillAll (theme.windowBackground);
    g.setGradientFill (juce::ColourGradient::horizontal (theme.accent, 0.0f, theme.accent.withAlpha (0.2f), w));
    g.fillRect (0.0f, 0.0f, w, 2.0f);
    g.setColour (theme.controlBackground.withAlpha (0.6f));
    g.fillRect (0.0f, 2.0f, w, 40.0f);
    g.setColour (theme.borderStrong.withAlpha (0.3f));
    g.drawLine (0.0f, 44.0f, w, 44.0f, 0.5f);
}

void StemSeparationPanel::paintOverChildren (juce::Graphics& g)
{
    const float y = (float) getHeight() - 44.0f;
    g.setColour (getTheme().borderStrong.withAlpha (0.2f));
    g.drawLine (0.0f, y, (float) getWidth(), y, 0.5f);
}

void StemSeparationPanel::resized()
{
    auto area = getLocalBounds();
    auto takeTop = [] (juce::Rectangle<int>& r, int h) { return r.removeFromTop (juce::jmin (h, r.getHeight())); };
    auto takeLeft = [] (juce::Rectangle<int>& r, int w) { return r.removeFromLeft (juce::jmin (w, r.getWidth())); };
    auto inset = [] (juce::Rectangle<int> r, int dx, int dy)
    { return r.reduced (juce::jmin (dx, r.getWidth() / 2), juce::jmin (dy, r.getHeight() / 2)); };
    const float scale = getTheme().uiScale;
    auto scaled = [scale] (int size) { return juce::roundToInt ((float) size * scale); };
    const int pad = scaled (6);

    auto header = takeTop (area, scaled (44));
    takeTop (header, 2);
    auto buttons = header.removeFromRight (juce::jmin (70, header.getWidth()));
    maximiseButton.setBounds (inset (buttons.removeFromRight (juce::jmin (34, buttons.getWidth())), 5, 8));
    closeButton.setBounds (inset (buttons.removeFromRight (juce::jmin (34, buttons.getWidth())), 5, 8));
    titleLabel.setBounds (inset (header, pad + 4, 0));

    if (setupMode != 2)
    {
        layoutSetupViews (area);
        return;
    }

    if (configBar.isVisible())
        configBar.setBounds (inset (takeTop (area, scaled (42)), pad, 2));
    if (statusLabel.getText().isNotEmpty())
        statusLabel.setBounds (inset (takeTop (area, scaled (28)), 8, 2));
    else
        statusLabel.setBounds ({});

    // The cells grow with the UI scale, as the button texts do. When the buttons and
    // "Apply to Arrangement" do not fit side by side, Apply takes a row of its own.
    int rowWidth = scaled (100);
    for (auto [button, width] : { std::pair<juce::Component*, int> { &separateButton, 140 }, std::pair<juce::Component*, int> { &playButton, 70 },
                                  std::pair<juce::Component*, int> { &stopButton, 60 } })
        rowWidth += button->isVisible() ? scaled (width) : 0;
    const bool applyBelow = applyButton.isVisible() && rowWidth + scaled (180) > area.getWidth();
    auto row = takeTop (area, scaled (40));
    auto cell = [&] (juce::Component& c, int width) { c.setBounds (inset (takeLeft (row, scaled (width)), 8, 4)); };
    cell (clearCacheButton, 100);
    if (separateButton.isVisible())
        cell (separateButton, 140);
    if (playButton.isVisible())
        cell (playButton, 70);
    if (stopButton.isVisible())
        cell (stopButton, 60);
    if (applyBelow)
    {
        auto own = takeTop (area, scaled (40));
        applyButton.setBounds (inset (own.removeFromLeft (juce::jmin (scaled (180), own.getWidth())), 8, 4));
    }
    else if (applyButton.isVisible())
        applyButton.setBounds (inset (row.removeFromRight (juce::jmin (scaled (180), row.getWidth())), 8, 4));

    if (progressView.isVisible())
        progressView.setBounds (inset (takeTop (area, juce::jmin (area.getHeight() / 3, 74)), pad, 2));
    if (resultView.isVisible())
        resultView.setBounds (inset (area, pad, 2));
}

void StemSeparationPanel::layoutSetupViews (juce::Rectangle<int> body)
{
    auto takeTop = [] (juce::Rectangle<int>& r, int h) { return r.removeFromTop (juce::jmax (0, juce::jmin (h, r.getHeight()))); };

    if (setupMode == 0)
    {
        auto content = body.reduced (juce::jmin (40, body.getWidth() / 2), juce::jmin (20, body.getHeight() / 2));
        setupHeaderLabel.setBounds (takeTop (content, 40));
        takeTop (content, 8);
        setupBodyLabel.setBounds (takeTop (content, 60));
        takeTop (content, 16);
        const auto buttonRow = takeTop (content, 36);
        const int bw = juce::jmin (240, buttonRow.getWidth());
        setupButton.setBounds (juce::Rectangle<int> (bw, juce::jmin (32, buttonRow.getHeight())).withCentre (buttonRow.getCentre()));
        takeTop (content, 12);
        if (downloadProgressBar->isVisible())
        {
            auto bar = takeTop (content, 20);
            downloadProgressBar->setBounds (bar.reduced (juce::jmin (40, bar.getWidth() / 2), 0));
        }
        if (downloadStatusLabel.isVisible())
            downloadStatusLabel.setBounds (takeTop (content, 28));
        return;
    }

    auto content = body.reduced (juce::jmin (40, body.getWidth() / 2), juce::jmin (12, body.getHeight() / 2));
    setupHeaderLabel.setBounds (takeTop (content, 36));
    takeTop (content, 4);
    setupBodyLabel.setBounds (takeTop (content, 40));
    takeTop (content, 12);
    for (auto& modelRow : modelRows)
    {
        if (! modelRow->nameLabel->isVisible())
            continue;
        const auto r = takeTop (content, 54);
        takeTop (content, 2);
        const int W = r.getWidth();
        const int S = juce::jmin (W - 130, 80);
        modelRow->nameLabel->setBounds (r.getX() + 4, r.getY(), juce::jmax (0, W - 138), juce::jmin (22, r.getHeight()));
        modelRow->descriptionLabel->setBounds (r.getX() + 4, r.getY() + 22, juce::jmax (0, W - 138 - S), juce::jmax (0, juce::jmin (22, r.getHeight() - 22)));
        modelRow->sizeLabel->setBounds (r.getRight() - (S + 126), r.getY() + 22, juce::jmax (0, S - 8), juce::jmax (0, juce::jmin (22, r.getHeight() - 22)));
        modelRow->actionButton->setBounds (r.getRight() - 122, r.getY() + 8, 114, juce::jmax (0, r.getHeight() - 16));
    }
    takeTop (content, 8);
    if (downloadProgressBar->isVisible())
    {
        auto bar = takeTop (content, 20);
        downloadProgressBar->setBounds (bar.reduced (juce::jmin (20, bar.getWidth() / 2), 0));
    }
    if (downloadStatusLabel.isVisible())
        downloadStatusLabel.setBounds (takeTop (content, 28));
}
} // namespace kavrodaw::ui
