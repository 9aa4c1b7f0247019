#include "ui/youtube/YouTubeImportPanel.h"

#include "app/AppSettings.h"
#include "app/AtomicFileWriter.h"
#include "app/Logger.h"
#include "app/SecretStore.h"
#include "cloud/HttpStream.h"
#include "ui/Theme.h"
#include "ui/ThemeColours.h"
#include "ui/youtube/YoutubeLegalOverlay.h"
#include "youtube/DependencyManager.h"
#include "youtube/VideoId.h"

namespace kavrodaw::ui
{
namespace
{
    const juce::Identifier apiKeyName ("youtubeApiKey");
    const juce::Identifier searchHistoryKey ("youtubeSearchHistory");
    const juce::Identifier historyKey ("youtubeDownloadHistoryV2");
    const juce::Identifier oldHistoryKey ("youtubeDownloadHistory");

    constexpr int maxSearchHistory = 20;
    constexpr int resultsPerPage = 10;
    constexpr size_t maxThumbnailBytes = 2 * 1024 * 1024;

    const juce::String watchAddress ("https://www.youtube.com");
    const juce::String cloudConsoleAddress ("https://console.cloud.google.com");

    /** Text that is meant as a link rather than as words to search for. */
    bool looksLikeLink (const juce::String& text)
    {
        const auto lower = text.toLowerCase();
        return lower.contains ("://") || lower.startsWith ("www.") || lower.startsWith ("javascript:")
               || lower.contains ("youtube.com") || lower.contains ("youtu.be");
    }

    bool isRegularFile (const juce::File& file)
    {
        return file.existsAsFile() && ! file.isSymbolicLink();
    }
} // namespace

//==============================================================================
class YouTubeImportPanel::ResultListModel final : public juce::ListBoxModel
{
public:
    explicit ResultListModel (YouTubeImportPanel& p) : panel (p) {}

    int getNumRows() override { return (int) panel.results.size(); }

    void paintListBoxItem (int row, juce::Graphics& g, int width, int height, bool selected) override
    {
        panel.paintResultRow (g, row, width, height, selected);
    }

    void listBoxItemDoubleClicked (int row, const juce::MouseEvent&) override
    {
        panel.resultList.selectRow (row);
        panel.onResultSelected (row);
        panel.startImport();
    }

    void selectedRowsChanged (int lastRowSelected) override { panel.onResultSelected (lastRowSelected); }

private:
    YouTubeImportPanel& panel;
};

//==============================================================================
YouTubeImportPanel::YouTubeImportPanel (youtube::DependencyManager& dependencyManager, youtube::ImportManager& importManager)
    : dependencies (dependencyManager), imports (importManager)
{
    const auto& theme = getTheme();
    const auto& type = theme.typography;

    setThemePlaceholder (searchBox, "Search or paste YouTube URL...", &Theme::textMuted);
    searchBox.setFont (type.body);
    setThemeColour (searchBox, juce::TextEditor::backgroundColourId, &Theme::controlBackground);
    setThemeColour (searchBox, juce::TextEditor::outlineColourId, &Theme::borderStrong);
    setThemeColour (searchBox, juce::TextEditor::focusedOutlineColourId, &Theme::accent);
    setThemeColour (searchBox, juce::TextEditor::textColourId, &Theme::textPrimary);
    searchBox.onReturnKey = [this] { performSearch(); };
    addAndMakeVisible (searchBox);

    setThemeColour (searchButton, juce::TextButton::buttonColourId, &Theme::accent);
    setThemeColour (searchButton, juce::TextButton::buttonOnColourId, &Theme::accentHover);
    setThemeColour (searchButton, juce::TextButton::textColourOffId, &Theme::textPrimary);
    searchButton.onClick = [this] { performSearch(); };
    addAndMakeVisible (searchButton);

    listModel = std::make_unique<ResultListModel> (*this);
    resultList.setModel (listModel.get());
    resultList.setRowHeight (56);
    resultList.setColour (juce::ListBox::backgroundColourId, juce::Colours::transparentBlack);
    resultList.setColour (juce::ListBox::outlineColourId, juce::Colours::transparentBlack);
    addAndMakeVisible (resultList);

    titleLabel.setFont (type.title);
    setThemeColour (titleLabel, juce::Label::textColourId, &Theme::textPrimary);
    titleLabel.setMinimumHorizontalScale (0.7f);
    channelLabel.setFont (type.small);
    setThemeColour (channelLabel, juce::Label::textColourId, &Theme::textSecondary);
    for (auto* label : { &durationLabel, &viewsLabel })
    {
        label->setFont (type.tiny);
        setThemeColour (*label, juce::Label::textColourId, &Theme::textMuted);
    }
    for (auto* label : { &titleLabel, &channelLabel, &durationLabel, &viewsLabel })
        addChildComponent (*label);

    importButton.onClick = [this] { startImport(); };
    addChildComponent (importButton);
    openInBrowserButton.onClick = [this]
    {
        if (selectedIndex >= 0 && selectedIndex < (int) results.size()
            && youtube::isValidVideoId (results[(size_t) selectedIndex].videoId))
            juce::URL (watchAddress + "/watch?v=" + results[(size_t) selectedIndex].videoId).launchInDefaultBrowser();
    };
    addChildComponent (openInBrowserButton);

    statusLabel.setFont (type.tiny);
    setThemeColour (statusLabel, juce::Label::textColourId, &Theme::textMuted);
    statusLabel.setJustificationType (juce::Justification::centred);
    // A long status (what is missing and how to install it) wraps to the pane instead of
    // being squeezed or cut: the layout gives it the lines it needs.
    statusLabel.setMinimumHorizontalScale (1.0f);
    addAndMakeVisible (statusLabel);

    cancelButton.onClick = [this] { imports.cancelAll(); };
    addChildComponent (cancelButton);

    setThemePlaceholder (apiKeyEditor, "Paste YouTube Data API v3 key...", &Theme::textMuted);
    apiKeyEditor.setFont (type.small);
    apiKeyEditor.setPasswordCharacter ((juce::juce_wchar) 0x2022);
    apiKeyEditor.onReturnKey = [this] { saveApiKey(); };
    addChildComponent (apiKeyEditor);
    saveKeyButton.onClick = [this] { saveApiKey(); };
    addChildComponent (saveKeyButton);

    disclaimerLabel.setFont (type.tiny);
    setThemeColour (disclaimerLabel, juce::Label::textColourId, &Theme::textMuted);
    disclaimerLabel.setJustificationType (juce::Justification::centred);
    disclaimerLabel.setMinimumHorizontalScale (0.8f);
    disclaimerLabel.setText ("For personal use only; you must have rights to use the audio you import. You are responsible for "
                             "complying with YouTube's Terms of Service and applicable law.",
                             juce::dontSendNotification);
    addAndMakeVisible (disclaimerLabel);

    if (! AppSettings::hasAcceptedYouTubeImportLegal())
    {
        legalOverlay = std::make_unique<YoutubeLegalOverlay>();
        legalOverlay->onAccepted = [this] { acceptLegalNotice(); };
        addAndMakeVisible (*legalOverlay);
    }

    // The key lives in the secret store; a copy an older version left in the settings file moves there on this read.
    if (const auto key = AppSettings::getSecret (apiKeyName).trim(); key.isNotEmpty())
        client.setApiKey (key);
    for (const auto& query : AppSettings::toStrings (AppSettings::getValue (searchHistoryKey)))
        if (query.isNotEmpty() && ! searchHistory.contains (query) && searchHistory.size() < maxSearchHistory)
            searchHistory.add (query);
    loadDownloadHistory();

    imports.addChangeListener (this);
    refreshJobs(); // imports already running when the panel is built

    depsReady = dependencies.areBinariesPresent();
    Logger::info (juce::String ("YouTubeImportPanel: deps check on construct -- ")
                  + (depsReady ? "binaries present, ready" : "missing binaries, downloading"));
    if (! depsReady)
    {
        setStatus ("Setting up download tools...");
        auto flag = alive;
        dependencies.ensureAvailable (
            [this, flag] (const youtube::DependencyManager::Progress& progress)
            {
                if (flag->load())
                    setStatus (progress.message);
            },
            [this, flag] (bool ok, const juce::String& error)
            {
                if (! flag->load())
                    return;
                depsReady = ok;
                if (ok)
                {
                    Logger::info ("YouTubeImportPanel: deps ensureAvailable -> ready");
                    if (historyNote.isNotEmpty())
                        setStatus ("Ready. " + historyNote, getTheme().warning);
                    else
                        setStatus ("Ready");
                }
                else
                {
                    Logger::error ("YouTubeImportPanel: deps ensureAvailable -> failed: " + error);
                    setupFailure = error.isNotEmpty() ? error : juce::String ("the download tools could not be set up");
                    setStatus ("Setup failed: " + setupFailure, &Theme::error);
                }
                resized();
                repaint();
            });
    }
}

YouTubeImportPanel::~YouTubeImportPanel()
{
    alive->store (false);
    imports.removeChangeListener (this);
    thumbnailCanceller.cancel();
    thumbnailPool.removeAllJobs (true, 2000);
    resultList.setModel (nullptr);
}

void YouTubeImportPanel::setApiKey (const juce::String& key)
{
    client.setApiKey (key);
}

YouTubeImportPanel::CompletedImportRow* YouTubeImportPanel::getCompletedRow (int index) const
{
    return completedRows[index];
}

//==============================================================================
void YouTubeImportPanel::setStatus (const juce::String& text)
{
    const bool heightChanges = statusHeightFor (statusLabel.getWidth()) != statusHeightFor (statusLabel.getWidth(), text);
    statusLabel.setText (text, juce::dontSendNotification);
    if (heightChanges)
        resized();
}

int YouTubeImportPanel::statusHeightFor (int width) const
{
    return statusHeightFor (width, statusLabel.getText());
}

int YouTubeImportPanel::statusHeightFor (int width, const juce::String& text) const
{
    constexpr int oneLine = 18;
    if (text.isEmpty() || width <= 0)
        return oneLine;
    const auto border = statusLabel.getBorderSize();
    juce::GlyphArrangement glyphs;
    glyphs.addJustifiedText (statusLabel.getFont(), text, 0.0f, 0.0f, (float) juce::jmax (1, width - border.getLeftAndRight()),
                             juce::Justification::centred);
    const auto textHeight = (int) std::ceil (glyphs.getBoundingBox (0, -1, true).getHeight());
    const auto lines = juce::jmax (1, (int) std::ceil ((float) textHeight / statusLabel.getFont().getHeight() - 0.01f));
    return juce::jmax (oneLine, (int) std::ceil ((float) lines * statusLabel.getFont().getHeight()) + border.getTopAndBottom() + 2);
}

void YouTubeImportPanel::setStatus (const juce::String& text, juce::Colour colour)
{
    statusLabel.setColour (juce::Label::textColourId, colour);
    setStatus (text);
}

void YouTubeImportPanel::setStatus (const juce::String& text, juce::Colour Theme::* colour)
{
    setThemeColour (statusLabel, juce::Label::textColourId, colour);
    setStatus (text);
}

void YouTubeImportPanel::acceptLegalNotice()
{
    AppSettings::setAcceptedYouTubeImportLegal (true);
    juce::Component::SafePointer<YouTubeImportPanel> safeThis (this);
    juce::MessageManager::callAsync ([safeThis]
    {
        if (safeThis == nullptr || safeThis->legalOverlay == nullptr)
            return;
        safeThis->removeChildComponent (safeThis->legalOverlay.get());
        safeThis->legalOverlay.reset();
        safeThis->resized();
        safeThis->repaint();
    });
}

//==============================================================================
void YouTubeImportPanel::performSearch()
{
    const auto text = searchBox.getText().trim();
    if (text.isEmpty())
        return;
    // A refusal's colour does not outlive it.
    setThemeColour (statusLabel, juce::Label::textColourId, &Theme::textMuted);

    if (const auto videoId = youtube::usableVideoId (text); videoId.isNotEmpty())
        return startDirectUrlImport (videoId);

    if (looksLikeLink (text))
        return setStatus ("Invalid YouTube URL", &Theme::error);
    if (text.length() > maxQueryLength)
        return setStatus ("Search text is too long (at most " + juce::String (maxQueryLength) + " characters)", &Theme::error);

    // The backend road needs no key of the user's: only the Data API road asks for one.
    if (youtube::YouTubeSearchClient::usesBackend() || client.hasApiKey())
    {
        addToSearchHistory (text);
        setStatus ("Searching...");
        auto flag = alive;
        client.search (text, resultsPerPage, [this, flag] (youtube::SearchResults reply)
        {
            if (flag->load())
                onSearchResults (std::move (reply));
        });
        return;
    }

    apiKeyPromptVisible = true;
    apiKeyEditor.setVisible (true);
    saveKeyButton.setVisible (true);
    setStatus ("Please enter a YouTube API key to search (or paste a URL to import directly)");
    resized();
    repaint();
}

void YouTubeImportPanel::saveApiKey()
{
    const auto key = apiKeyEditor.getText().trim();
    if (key.isEmpty())
        return;
    client.setApiKey (key);
    apiKeyPromptVisible = false;
    apiKeyEditor.setVisible (false);
    saveKeyButton.setVisible (false);
    apiKeyEditor.clear();
    AppSettings::setSecret (apiKeyName, key);
    if (SecretStore::contains (apiKeyName.toString()))
        setStatus ("API key saved");
    else
        setStatus ("API key kept for this session only: it could not be stored", &Theme::error);
    resized();
    repaint();
}

void YouTubeImportPanel::onSearchResults (youtube::SearchResults reply)
{
    if (! reply.success)
    {
        setStatus ("Error: " + reply.errorMessage, &Theme::error);
        return;
    }

    // Only ids of the service's form are shown (they become file names and addresses),
    // and no more than one reply may hold, however long the reply.
    results.clear();
    for (auto& video : reply.videos)
        if (youtube::isValidVideoId (video.videoId) && (int) results.size() < youtube::BackendYouTubeClient::maxVideosPerReply)
            results.push_back (std::move (video));

    setThemeColour (statusLabel, juce::Label::textColourId, &Theme::textMuted);
    selectedIndex = -1;
    resultList.deselectAllRows();
    resultList.updateContent();
    resultList.repaint();
    setStatus (juce::String ((int) results.size()) + " results");
    thumbnails.assign (results.size(), juce::Image());
    loadThumbnails();
    resized();
}

void YouTubeImportPanel::onResultSelected (int index)
{
    selectedIndex = index;
    if (index >= 0 && index < (int) results.size())
    {
        const auto& video = results[(size_t) index];
        titleLabel.setText (video.title, juce::dontSendNotification);
        channelLabel.setText (video.channelTitle, juce::dontSendNotification);
        durationLabel.setText ("Duration: " + video.durationText, juce::dontSendNotification);
        viewsLabel.setText (formatViews (video.viewCount), juce::dontSendNotification);
    }
    resized();
    repaint();
}

juce::String YouTubeImportPanel::formatViews (juce::int64 views)
{
    if (views >= 1000000)
        return juce::String (views / 1000000) + "M views";
    if (views < 1000)
        return juce::String (views) + " views";
    return juce::String (views / 1000) + "K views";
}

//==============================================================================
youtube::ImportManager::CompletionCallback YouTubeImportPanel::completionForThisPanel()
{
    return [this, flag = alive] (const juce::String& videoId, const juce::File& wav, const juce::String& error, const juce::String& title)
    {
        if (flag->load())
            onImportComplete (videoId, wav, error, title);
    };
}

void YouTubeImportPanel::startImport()
{
    const auto count = (int) results.size();
    Logger::info ("YouTubeImportPanel::startImport: clicked selectedIndex=" + juce::String (selectedIndex) + " resultCount="
                  + juce::String (count) + " depsReady=" + (depsReady ? "true" : "false")
                  + " legalOverlay=" + (legalOverlay != nullptr ? "shown" : "none"));

    if (legalOverlay != nullptr)
    {
        Logger::warning ("YouTubeImportPanel::startImport: blocked -- legal overlay not accepted");
        return setStatus ("Please read and accept the YouTube notice to continue.");
    }
    if (selectedIndex < 0 || selectedIndex >= count)
    {
        Logger::warning ("YouTubeImportPanel::startImport: blocked -- no result selected (selectedIndex=" + juce::String (selectedIndex)
                         + ", resultCount=" + juce::String (count) + ")");
        return setStatus ("Select a result first, then click Download.");
    }
    if (! depsReady)
    {
        Logger::warning ("YouTubeImportPanel::startImport: blocked -- deps not ready (yt-dlp/ffmpeg still downloading or failed to set up)");
        // A set-up that failed stays failed until the tools are installed: say what is missing, not "wait".
        if (setupFailure.isNotEmpty())
            return setStatus ("Setup failed: " + setupFailure, &Theme::error);
        return setStatus ("Download tools not ready yet...");
    }

    const auto video = results[(size_t) selectedIndex];
    Logger::info ("YouTubeImportPanel::startImport: dispatching to ImportManager videoId=" + video.videoId + " title=" + video.title);
    setStatus ("Importing: " + video.title);
    imports.startImport (video, completionForThisPanel());
}

void YouTubeImportPanel::startDirectUrlImport (const juce::String& videoId)
{
    Logger::info ("YouTubeImportPanel::startDirectUrlImport: videoId=" + videoId + " depsReady=" + (depsReady ? "true" : "false")
                  + " legalOverlay=" + (legalOverlay != nullptr ? "shown" : "none"));
    if (legalOverlay != nullptr)
    {
        Logger::warning ("YouTubeImportPanel::startDirectUrlImport: blocked -- legal overlay not accepted");
        return setStatus ("Please read and accept the YouTube notice to continue.");
    }
    if (! youtube::isValidVideoId (videoId))
        return setStatus ("Invalid YouTube URL", &Theme::error);
    if (! depsReady)
    {
        Logger::warning ("YouTubeImportPanel::startDirectUrlImport: blocked -- deps not ready");
        // A set-up that failed stays failed until the tools are installed: say what is missing, not "wait".
        if (setupFailure.isNotEmpty())
            return setStatus ("Setup failed: " + setupFailure, &Theme::error);
        return setStatus ("Download tools not ready yet...");
    }

    setStatus ("Importing video, fetching title...");
    youtube::VideoResult video;
    video.videoId = videoId;
    video.title = videoId;
    imports.startImport (video, completionForThisPanel());
}

void YouTubeImportPanel::onImportComplete (const juce::String& videoId, const juce::File& wav, const juce::String& error,
                                           const juce::String& title)
{
    if (error.isNotEmpty() || ! isRegularFile (wav))
    {
        setStatus ("Error: " + (error.isNotEmpty() ? error : juce::String ("the import left no audio file")), &Theme::error);
        return;
    }

    const auto name = title.isNotEmpty() ? title : videoId;
    if (name == videoId)
        for (auto& video : results)
            if (video.videoId == videoId)
                video.title = name;

    if (addHistoryEntry ({ videoId, name, wav }))
    {
        saveDownloadHistory();
        rebuildCompletedRows();
    }

    setStatus ("Ready! Drag \"" + name + "\" to timeline, or double-click to place at playhead.", &Theme::success);
    resized();
    repaint();
}

//==============================================================================
void YouTubeImportPanel::changeListenerCallback (juce::ChangeBroadcaster*)
{
    refreshJobs();
}

void YouTubeImportPanel::refreshJobs()
{
    jobDisplays.clear();
    for (const auto& job : imports.getJobs())
        if (job.stage != youtube::ImportJob::Complete && job.stage != youtube::ImportJob::Failed
            && job.stage != youtube::ImportJob::Cancelled)
            jobDisplays.push_back ({ job.videoId, job.title, job.progress, job.statusMessage });

    if (completedRows.size() != (int) completedImports.size())
        rebuildCompletedRows();
    resized();
    repaint();
}

//==============================================================================
void YouTubeImportPanel::resized()
{
    if (legalOverlay != nullptr)
    {
        legalOverlay->setBounds (getLocalBounds());
        legalOverlay->toFront (false);
        return;
    }

    const auto& theme = getTheme();
    const auto take = [] (juce::Rectangle<int>& area, int height, bool fromTop)
    {
        height = juce::jlimit (0, area.getHeight(), height);
        return fromTop ? area.removeFromTop (height) : area.removeFromBottom (height);
    };

    auto area = getLocalBounds().reduced (6);
    disclaimerLabel.setBounds (take (area, 38, false));

    auto searchRow = take (area, 30, true);
    searchButton.setBounds (searchRow.removeFromRight (juce::jmin (52, searchRow.getWidth())));
    searchRow.removeFromRight (juce::jmin (theme.spaceSm, searchRow.getWidth()));
    searchBox.setBounds (searchRow);
    take (area, theme.spaceMd, true);

    const auto jobs = (int) jobDisplays.size();
    const auto statusHeight = statusHeightFor (area.getWidth());
    if (jobs == 0)
    {
        statusLabel.setBounds (take (area, statusHeight, false));
        cancelButton.setVisible (false);
        downloadsArea = {};
        take (area, theme.spaceXs, false);
    }
    else
    {
        auto block = take (area, 36 * jobs + theme.spaceMd + 62 + (statusHeight - 18), false);
        statusLabel.setBounds (take (block, statusHeight, false));
        take (block, theme.spaceXs, false);
        cancelButton.setBounds (take (block, 26, false).reduced (4, 0));
        cancelButton.setVisible (imports.hasActiveJobs());
        take (block, 20, true);
        downloadsArea = block;
        take (area, theme.spaceMd, false);
    }

    const bool hasSelection = selectedIndex >= 0 && selectedIndex < (int) results.size();
    for (juce::Component* c : { (juce::Component*) &titleLabel, (juce::Component*) &channelLabel, (juce::Component*) &durationLabel,
                                (juce::Component*) &viewsLabel, (juce::Component*) &importButton, (juce::Component*) &openInBrowserButton })
        c->setVisible (hasSelection);
    if (hasSelection)
    {
        auto details = take (area, 100, false);
        take (area, theme.spaceSm, false);
        titleLabel.setBounds (take (details, 20, true));
        channelLabel.setBounds (take (details, 16, true));
        auto numbers = take (details, 14, true);
        durationLabel.setBounds (numbers.removeFromLeft (numbers.getWidth() / 2));
        viewsLabel.setBounds (numbers);
        take (details, theme.spaceSm, true);
        auto buttons = take (details, 26, true);
        importButton.setBounds (buttons.removeFromLeft (juce::jmax (0, buttons.getWidth() / 2 - 2)));
        buttons.removeFromLeft (juce::jmin (4, buttons.getWidth()));
        openInBrowserButton.setBounds (buttons);
        importButton.setEnabled (depsReady);
    }

    if (apiKeyPromptVisible)
    {
        auto keyBlock = take (area, 60, true);
        apiKeyEditor.setBounds (take (keyBlock, 28, true));
        take (keyBlock, 4, true);
        const auto saveRow = take (keyBlock, 24, true);
        saveKeyButton.setBounds (saveRow.withWidth (juce::jmin (100, saveRow.getWidth())));
        apiKeyEditor.setVisible (true);
        saveKeyButton.setVisible (true);
        take (area, theme.spaceMd, true);
    }

    if (! completedRows.isEmpty())
    {
        const auto n = completedRows.size();
        auto history = take (area, juce::jmin (32 * n, 120) + 20, false);
        take (area, theme.spaceSm, false);
        take (history, 20, true);
        for (auto* row : completedRows)
        {
            row->setBounds (take (history, 30, true));
            take (history, 2, true);
        }
    }

    if (! results.empty())
        take (area, 18, true);
    resultList.setBounds (area);
}

//==============================================================================
void YouTubeImportPanel::paint (juce::Graphics& g)
{
    const auto& theme = getTheme();
    g.fillAll (theme.windowBackground);

    if (apiKeyPromptVisible)
        return paintApiKeyPrompt (g);

    if (results.empty() && ! imports.hasActiveJobs() && completedImports.empty())
        paintEmptyState (g);

    const auto listTop = resultList.getY();
    if (! results.empty() && listTop >= 57)
        paintHeading (g, "SEARCH RESULTS", listTop - 16, listTop - 1);
    if (! jobDisplays.empty() && ! downloadsArea.isEmpty())
    {
        paintHeading (g, "DOWNLOADS", downloadsArea.getY() - 16, downloadsArea.getY() - 1);
        paintJobRows (g);
    }
    if (! completedRows.isEmpty() && completedRows[0]->getY() >= 19)
        paintHeading (g, "HISTORY", completedRows[0]->getY() - 18, completedRows[0]->getY() - 3);
}

void YouTubeImportPanel::paintHeading (juce::Graphics& g, const juce::String& text, int boxTop, int lineY)
{
    const auto& theme = getTheme();
    const auto width = juce::jmax (0, getWidth() - 16);
    g.setColour (theme.textMuted);
    g.setFont (theme.typography.body);
    g.drawText (text, juce::Rectangle<int> (8, boxTop, width, 14), juce::Justification::centredLeft, true);
    g.setColour (theme.borderStrong.withAlpha (0.2f));
    g.fillRect (8, lineY, width, 1);
}

void YouTubeImportPanel::paintJobRows (juce::Graphics& g)
{
    const auto& theme = getTheme();
    auto area = downloadsArea.reduced (6, 4);
    const auto phase = std::fmod (juce::Time::getMillisecondCounterHiRes() * 0.0008, 1.0);

    for (const auto& job : jobDisplays)
    {
        if (area.getHeight() < 20)
            break;
        const auto row = area.removeFromTop (juce::jmin (area.getHeight(), 32)).toFloat();
        area.removeFromTop (juce::jmin (4, area.getHeight()));

        g.setColour (theme.controlBackground);
        g.fillRoundedRectangle (row, 6.0f);

        const juce::Rectangle<float> track (row.getX() + 6.0f, row.getY() + 10.0f, row.getWidth() - 12.0f, row.getHeight() - 20.0f);
        g.setColour (theme.insetBackground);
        g.fillRoundedRectangle (track, 4.0f);
        const auto progress = juce::jlimit (0.0, 1.0, job.progress);
        const auto barWidth = juce::jmax (2.0f, (float) progress * track.getWidth());
        g.setColour (theme.accent);
        g.fillRoundedRectangle (track.withWidth (barWidth), 4.0f);

        if (progress > 0.0 && progress < 1.0)
        {
            const auto band = track.getWidth() * 0.25f;
            const auto left = track.getX() + (float) phase * (track.getWidth() + band) - band;
            const auto lit = juce::Rectangle<float> (left, track.getY(), band, track.getHeight())
                                 .getIntersection (track.withWidth (barWidth));
            if (! lit.isEmpty())
            {
                g.setColour (juce::Colours::white.withAlpha (0.18f));
                g.fillRoundedRectangle (lit, 4.0f);
            }
        }

        auto text = job.title.substring (0, 28) + "  " + juce::String::charToString ((juce::juce_wchar) 0x2014) + "  " + job.status;
        const auto lower = job.status.toLowerCase();
        if (lower.contains ("download") || lower.contains ("convert"))
            text << "  (this may take a few minutes)";
        g.setColour (theme.textPrimary);
        g.setFont (theme.typography.tiny);
        g.drawText (text, row.toNearestInt().withTrimmedLeft (8).withWidth (juce::jmax (0, (int) row.getWidth() - 16)),
                    juce::Justification::centredLeft, true);
    }
}

void YouTubeImportPanel::paintApiKeyPrompt (juce::Graphics& g)
{
    const auto& theme = getTheme();
    auto area = getLocalBounds().reduced (12);
    area.removeFromTop (juce::jmin (50, area.getHeight()));
    g.setColour (theme.textSecondary);
    g.setFont (theme.typography.body);
    g.drawText ("YouTube API key required for search", area.removeFromTop (juce::jmin (24, area.getHeight())),
                juce::Justification::centredLeft, true);

    const juce::StringArray lines { "To search YouTube, you need a Google API key with YouTube Data API v3 enabled.",
                                    "",
                                    "1. Go to " + cloudConsoleAddress,
                                    "2. Create a project and enable YouTube Data API v3",
                                    "3. Create an API key under Credentials",
                                    "4. Paste it below",
                                    "",
                                    "Or paste a YouTube URL above to import directly (no API key needed)." };
    g.setColour (theme.textMuted);
    g.setFont (theme.typography.tiny);
    g.drawFittedText (lines.joinIntoString ("\n"), area.withHeight (juce::jmin (120, area.getHeight())), juce::Justification::topLeft, 10);
}

void YouTubeImportPanel::paintEmptyState (juce::Graphics& g)
{
    const auto& theme = getTheme();
    const auto list = resultList.getBounds();
    const auto cy = list.getCentreY();

    // The play mark, drawn: the interface font has no such glyph.
    g.setColour (theme.textMuted.withAlpha (0.25f));
    const auto mark = juce::Rectangle<float> (16.0f, 20.0f).withCentre ({ (float) list.getCentreX(), (float) cy - 16.0f });
    juce::Path triangle;
    triangle.addTriangle (mark.getTopLeft(), mark.getBottomLeft(), { mark.getRight(), mark.getCentreY() });
    g.fillPath (triangle);

    g.setColour (theme.textMuted);
    g.setFont (theme.typography.small);
    g.drawText ("Paste a YouTube URL to import, or search with an API key", juce::Rectangle<int> (list.getX(), cy, list.getWidth(), 20),
                juce::Justification::centred, true);
    g.setColour (theme.textMuted.withAlpha (0.6f));
    g.setFont (theme.typography.tiny);
    g.drawText ("Direct URL import works without an API key", juce::Rectangle<int> (list.getX(), cy + 22, list.getWidth(), 16),
                juce::Justification::centred, true);
}

void YouTubeImportPanel::paintResultRow (juce::Graphics& g, int row, int w, int h, bool selected) const
{
    if (row < 0 || row >= (int) results.size())
        return;
    const auto& theme = getTheme();
    const auto& video = results[(size_t) row];

    if (selected)
        g.fillAll (theme.hoverBackground);
    else if (row % 2 == 0)
        g.fillAll (theme.controlBackground.withAlpha (0.15f));

    const juce::Rectangle<int> box (4, 4, 80, juce::jmax (0, h - 8));
    const auto& image = (size_t) row < thumbnails.size() ? thumbnails[(size_t) row] : juce::Image();
    if (image.isValid())
    {
        juce::Graphics::ScopedSaveState saved (g);
        g.reduceClipRegion (box);
        g.setOpacity (1.0f);
        if (image.getWidth() <= box.getWidth() && image.getHeight() <= box.getHeight())
            g.drawImageAt (image, box.getX() + (box.getWidth() - image.getWidth()) / 2, box.getY() + (box.getHeight() - image.getHeight()) / 2);
        else
            g.drawImageWithin (image, box.getX(), box.getY(), box.getWidth(), box.getHeight(),
                               juce::RectanglePlacement::centred | juce::RectanglePlacement::onlyReduceInSize);
        g.setColour (theme.borderStrong.withAlpha (0.3f));
        g.drawRoundedRectangle (box.toFloat(), 4.0f, 0.5f);
    }
    else
    {
        g.setColour (theme.insetBackground);
        g.fillRoundedRectangle (box.toFloat(), 4.0f);
    }

    const auto textWidth = juce::jmax (0, w - 100);
    g.setColour (theme.textPrimary);
    g.setFont (theme.typography.body.boldened());
    g.drawText (video.title, 92, 4, textWidth, 18, juce::Justification::centredLeft, true);

    // Plain spaces around the middle dot: the interface font has no en space.
    auto second = video.channelTitle;
    if (video.durationText.isNotEmpty())
        second << " " << juce::String::charToString ((juce::juce_wchar) 0x00B7) << " " << video.durationText;
    g.setColour (theme.textSecondary);
    g.setFont (theme.typography.tiny);
    g.drawText (second, 92, 22, textWidth, 14, juce::Justification::centredLeft, true);

    if (video.viewCount > 0)
    {
        g.setColour (theme.textMuted);
        g.drawText (formatViews (video.viewCount), 92, 36, textWidth, 14, juce::Justification::centredLeft, true);
    }

    g.setColour (theme.borderStrong.withAlpha (0.15f));
    g.fillRect (4, h - 1, juce::jmax (0, w - 8), 1);
}

//==============================================================================
void YouTubeImportPanel::addToSearchHistory (const juce::String& query)
{
    searchHistory.removeString (query);
    searchHistory.insert (0, query);
    while (searchHistory.size() > maxSearchHistory)
        searchHistory.remove (searchHistory.size() - 1);

    juce::Array<juce::var> list;
    for (const auto& q : searchHistory)
        list.add (q);
    AppSettings::setValue (searchHistoryKey, juce::var (list));
}

bool YouTubeImportPanel::addHistoryEntry (const CompletedImport& entry)
{
    if (! isRegularFile (entry.file))
        return false;
    for (auto& existing : completedImports)
    {
        const bool sameVideo = entry.videoId.isNotEmpty() && existing.videoId == entry.videoId;
        if (sameVideo || existing.file == entry.file)
        {
            // An entry read back without its id learns it here.
            if (existing.videoId.isEmpty() && entry.videoId.isNotEmpty() && existing.file == entry.file)
                existing.videoId = entry.videoId;
            return false;
        }
    }
    completedImports.push_back (entry);
    return true;
}

void YouTubeImportPanel::loadDownloadHistory()
{
    // An entry whose file is gone (moved, deleted, on a drive not mounted) is not listed: the
    // status says which, so that nothing leaves the list without a word.
    juce::StringArray gone;
    const auto addOrNoteGone = [this, &gone] (const CompletedImport& entry)
    {
        if (isRegularFile (entry.file))
            addHistoryEntry (entry);
        else
            gone.addIfNotAlreadyThere (entry.title.trim().isNotEmpty() ? entry.title.trim() : entry.file.getFileName());
    };
    const auto sayWhatIsGone = [this, &gone]
    {
        if (gone.isEmpty())
            return;
        historyNote = juce::String (gone.size()) + (gone.size() == 1 ? " earlier download is" : " earlier downloads are")
                      + " no longer listed: " + (gone.size() == 1 ? "its file is" : "their files are") + " gone ("
                      + gone.joinIntoString (", ") + ")";
        Logger::warning ("YouTubeImportPanel: " + historyNote);
        setStatus (historyNote, getTheme().warning);
    };

    const auto stored = AppSettings::getValue (historyKey);
    if (const auto* list = stored.getArray())
    {
        for (const auto& item : *list)
        {
            const auto* object = item.getDynamicObject();
            if (object == nullptr)
                continue;
            const auto title = object->getProperty ("title"), path = object->getProperty ("path");
            if (! title.isString() || ! path.isString() || ! juce::File::isAbsolutePath (path.toString()))
                continue;
            auto videoId = object->getProperty ("videoId").toString();
            if (! youtube::isValidVideoId (videoId))
                videoId = {};
            addOrNoteGone ({ videoId, title.toString(), juce::File (path.toString()) });
        }
        if (! completedImports.empty())
            rebuildCompletedRows();
        sayWhatIsGone();
        return;
    }

    const auto old = AppSettings::getText (oldHistoryKey);
    if (old.isEmpty())
        return;
    for (const auto& token : juce::StringArray::fromTokens (old, ";", {}))
    {
        const auto bar = token.lastIndexOfChar ('|');
        if (bar <= 0)
            continue;
        const auto path = token.substring (bar + 1);
        if (juce::File::isAbsolutePath (path))
            addOrNoteGone ({ {}, token.substring (0, bar), juce::File (path) });
    }
    if (! completedImports.empty())
    {
        rebuildCompletedRows();
        saveDownloadHistory();
    }
    sayWhatIsGone();
}

void YouTubeImportPanel::saveDownloadHistory()
{
    juce::Array<juce::var> list;
    for (const auto& entry : completedImports)
    {
        auto object = std::make_unique<juce::DynamicObject>();
        object->setProperty ("title", entry.title);
        object->setProperty ("path", entry.file.getFullPathName());
        if (entry.videoId.isNotEmpty())
            object->setProperty ("videoId", entry.videoId);
        list.add (juce::var (object.release()));
    }
    AppSettings::setValue (historyKey, juce::var (list));
}

void YouTubeImportPanel::rebuildCompletedRows()
{
    completedRows.clear();
    for (const auto& entry : completedImports)
        addAndMakeVisible (completedRows.add (new CompletedImportRow (*this, entry)));
    if (legalOverlay != nullptr)
        legalOverlay->toFront (false);
}

//==============================================================================
juce::File YouTubeImportPanel::thumbnailCacheDir()
{
    return juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory)
        .getChildFile ("Kavro")
        .getChildFile ("yt_cache")
        .getChildFile ("thumbs");
}

juce::Image YouTubeImportPanel::loadCachedThumbnail (const juce::String& videoId)
{
    if (! youtube::isValidVideoId (videoId))
        return {};
    const auto file = thumbnailCacheDir().getChildFile (videoId + ".jpg");
    if (! isRegularFile (file) || file.getSize() > (juce::int64) maxThumbnailBytes)
        return {};
    return juce::ImageFileFormat::loadFrom (file);
}

void YouTubeImportPanel::saveThumbnailToCache (const juce::String& videoId, const juce::Image& image)
{
    if (! image.isValid() || ! youtube::isValidVideoId (videoId))
        return;
    const auto folder = thumbnailCacheDir();
    if (! folder.createDirectory())
        return;
    const auto result = AtomicFileWriter::write (folder.getChildFile (videoId + ".jpg"), [&image] (juce::OutputStream& out)
    {
        juce::JPEGImageFormat jpeg;
        jpeg.setQuality (0.8f);
        return jpeg.writeImageToStream (image, out);
    });
    if (result.failed())
        Logger::throttled ("YouTubeImportPanel.thumbnailCache", 60000, "YouTubeImportPanel: thumbnail not cached: " + result.getErrorMessage());
}

juce::Image YouTubeImportPanel::fitThumbnail (const juce::Image& image)
{
    // Rows draw it in a box of at most 80 x 48: kept at that size, painting only places it.
    constexpr int maxWidth = 80, maxHeight = 48;
    if (! image.isValid() || (image.getWidth() <= maxWidth && image.getHeight() <= maxHeight))
        return image;
    const auto scale = juce::jmin ((double) maxWidth / image.getWidth(), (double) maxHeight / image.getHeight());
    return image.rescaled (juce::jmax (1, juce::roundToInt (image.getWidth() * scale)), juce::jmax (1, juce::roundToInt (image.getHeight() * scale)),
                           juce::Graphics::highResamplingQuality);
}

void YouTubeImportPanel::placeThumbnail (const juce::String& videoId, const juce::Image& image)
{
    // A result of an earlier search may arrive after the list changed: it lands only on its own video's row.
    for (size_t i = 0; i < results.size() && i < thumbnails.size(); ++i)
        if (results[i].videoId == videoId)
        {
            thumbnails[i] = image;
            resultList.repaintRow ((int) i);
        }
}

void YouTubeImportPanel::loadThumbnails()
{
    for (size_t i = 0; i < results.size(); ++i)
    {
        const auto videoId = results[i].videoId;
        if (auto cached = loadCachedThumbnail (videoId); cached.isValid())
        {
            placeThumbnail (videoId, fitThumbnail (cached));
            continue;
        }
        const auto url = results[i].thumbnailUrl.trim();
        if (url.isEmpty() || ! (url.startsWithIgnoreCase ("https://") || url.startsWithIgnoreCase ("http://")))
            continue;

        thumbnailPool.get().addJob ([this, flag = alive, videoId, url]
        {
            cloud::HttpStream::Options options;
            options.method = "GET";
            options.connectTimeoutMs = 5000;
            options.idleTimeoutMs = 5000;
            options.canceller = &thumbnailCanceller;
            const auto reply = cloud::fetch (url, std::move (options), maxThumbnailBytes);
            if (! flag->load() || ! reply.connected || reply.status != 200 || ! reply.complete || reply.body.isEmpty())
                return;
            auto image = juce::ImageFileFormat::loadFrom (reply.body.getData(), reply.body.getSize());
            if (! image.isValid())
                return;
            saveThumbnailToCache (videoId, image);
            juce::MessageManager::callAsync ([this, flag, videoId, image = fitThumbnail (image)]
            {
                if (flag->load())
                    placeThumbnail (videoId, image);
            });
        });
    }
}

//==============================================================================
YouTubeImportPanel::CompletedImportRow::CompletedImportRow (YouTubeImportPanel& owner, const CompletedImport& entry)
    : panel (owner), videoId (entry.videoId), title (entry.title), file (entry.file)
{
    setMouseCursor (juce::MouseCursor::DraggingHandCursor);
    folderButton.setTooltip ("Show in File Manager");
    setThemeColour (folderButton, juce::TextButton::buttonColourId, [] (const Theme& th) { return th.controlBackground.brighter (0.1f); });
    setThemeColour (folderButton, juce::TextButton::textColourOffId, &Theme::textSecondary);
    folderButton.onClick = [this]
    {
        if (file.existsAsFile())
            file.revealToUser();
    };
    addAndMakeVisible (folderButton);
}

juce::var YouTubeImportPanel::CompletedImportRow::makeDragDescription() const
{
    auto description = std::make_unique<juce::DynamicObject>();
    description->setProperty ("youtubeAudio", true);
    description->setProperty ("path", file.getFullPathName());
    description->setProperty ("clipName", getDisplayName());
    return juce::var (description.release());
}

juce::String YouTubeImportPanel::CompletedImportRow::getDisplayName() const
{
    const auto name = title.trim();
    return name.isNotEmpty() ? name : file.getFileNameWithoutExtension();
}

void YouTubeImportPanel::CompletedImportRow::mouseDrag (const juce::MouseEvent& e)
{
    if (dragging || e.getDistanceFromDragStart() < 6 || ! file.existsAsFile())
        return;
    dragging = true;
    if (auto* container = juce::DragAndDropContainer::findParentDragContainerFor (this))
        container->startDragging (makeDragDescription(), this, juce::ScaledImage(), true);
}

void YouTubeImportPanel::CompletedImportRow::mouseUp (const juce::MouseEvent&)
{
    dragging = false;
}

void YouTubeImportPanel::CompletedImportRow::mouseDoubleClick (const juce::MouseEvent&)
{
    if (! panel.onImportToTimeline)
        return;
    // The track takes the name a drag gives its clip; a refusal is said in the tab.
    const auto name = getDisplayName();
    if (const auto placed = panel.onImportToTimeline (videoId, name, file); placed.failed())
        panel.setStatus ("Could not place \"" + name + "\": " + placed.getErrorMessage(), &Theme::error);
}

void YouTubeImportPanel::CompletedImportRow::paint (juce::Graphics& g)
{
    const auto& theme = getTheme();
    const auto w = getWidth(), h = getHeight();
    g.setColour (theme.controlBackground);
    g.fillRoundedRectangle (getLocalBounds().toFloat(), 4.0f);

    g.setColour (theme.textMuted);
    g.setFont (theme.typography.tiny);
    g.drawText ("=", 6, 0, 12, h, juce::Justification::centredLeft, false);

    g.setColour (theme.textPrimary);
    g.setFont (theme.typography.small);
    g.drawText (title, 22, 0, juce::jmax (0, w - 156), h, juce::Justification::centredLeft, true);

    // The tiny face's strokes are thin: a shade of the green well past the least that reads.
    g.setColour (readableShadeOf (theme.success, theme.controlBackground, 7.0f));
    g.setFont (theme.typography.tiny);
    g.drawText ("drag", w - 134, 0, 52, h, juce::Justification::centredRight, false);
}

void YouTubeImportPanel::CompletedImportRow::resized()
{
    auto area = getLocalBounds();
    folderButton.setBounds (area.removeFromRight (juce::jmin (52, area.getWidth())).reduced (2, 4));
}
} // namespace kavrodaw::ui
