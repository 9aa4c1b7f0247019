#include "ui/help/HelpWindow.h"

#include "app/Logger.h"
#include "ui/Theme.h"
#include "ui/ThemeColours.h"

namespace kavrodaw::ui
{
HelpNavigator::HelpNavigator()
{
    const auto& theme = getTheme();
    titleLabel.setText ("Documentation", juce::dontSendNotification);
    titleLabel.setFont (theme.typography.title.withHeight (18.0f).boldened());
    setThemeColour (titleLabel, juce::Label::textColourId, &Theme::textPrimary);
    titleLabel.setJustificationType (juce::Justification::centredLeft);
    titleLabel.setBorderSize ({ 0, 18, 0, 12 });
    addAndMakeVisible (titleLabel);
    buildRows();
    setMouseCursor (juce::MouseCursor::NormalCursor);
}

void HelpNavigator::buildRows()
{
    rows.clear();
    juce::String section;
    bool first = true;
    for (const auto& article : HelpArticleRegistry::getArticles())
    {
        if (article.section != section || first)
        {
            rows.push_back ({ 0, article.section.toUpperCase(), {}, first });
            section = article.section;
            first = false;
        }
        rows.push_back ({ 1, article.title, article.id, false });
    }
}

void HelpNavigator::resized()
{
    titleLabel.setBounds (0, 0, getWidth(), 56);
    int y = 60;
    for (auto& row : rows)
    {
        row.y = y;
        row.height = row.kind == 1 ? 34 : row.isFirstSection ? 28 : 40;
        y += row.height;
    }
}

int HelpNavigator::rowAt (juce::Point<int> position) const
{
    for (size_t i = 0; i < rows.size(); ++i)
        if (position.y >= rows[i].y && position.y < rows[i].y + rows[i].height)
            return (int) i;
    return -1;
}

void HelpNavigator::mouseMove (const juce::MouseEvent& event)
{
    const int row = rowAt (event.getPosition());
    const bool onArticle = row >= 0 && rows[(size_t) row].kind == 1;
    setMouseCursor (onArticle ? juce::MouseCursor::PointingHandCursor : juce::MouseCursor::NormalCursor);
    const int hovered = onArticle ? row : -1;
    if (hovered != hoveredRow)
    {
        hoveredRow = hovered;
        repaint();
    }
}

void HelpNavigator::mouseExit (const juce::MouseEvent&)
{
    if (hoveredRow != -1)
    {
        hoveredRow = -1;
        repaint();
    }
}

void HelpNavigator::mouseDown (const juce::MouseEvent& event)
{
    int row = rowAt (event.getPosition());
    if (row < 0)
        return;
    if (rows[(size_t) row].kind == 0)
    {
        if ((size_t) row + 1 >= rows.size() || rows[(size_t) row + 1].kind != 1)
            return;
        ++row;
    }
    selectedRow = row;
    repaint();
    if (onArticleSelected)
        onArticleSelected (rows[(size_t) row].articleId);
}

void HelpNavigator::setArticleSelectedCallback (std::function<void (const juce::String&)> callback)
{
    onArticleSelected = std::move (callback);
}

void HelpNavigator::selectArticle (const juce::String& id)
{
    for (size_t i = 0; i < rows.size(); ++i)
    {
        if (rows[i].kind == 1 && rows[i].articleId == id)
        {
            selectedRow = (int) i;
            repaint();
            return;
        }
    }
}

void HelpNavigator::paint (juce::Graphics& g)
{
    const auto& theme = getTheme();
    const int w = getWidth();
    g.fillAll (theme.insetBackground);
    g.setColour (theme.border);
    g.fillRect (w - 1, 0, 1, getHeight());

    const auto articleFont = theme.typography.body.withHeight (13.5f);
    const auto headerFont = theme.typography.tiny.withHeight (10.5f).boldened();
    for (size_t i = 0; i < rows.size(); ++i)
    {
        const auto& row = rows[i];
        const int y = row.y, h = row.height;
        if (row.kind == 1)
        {
            const bool selected = (int) i == selectedRow;
            const juce::Rectangle<float> pill (8.0f, (float) y + 2.0f, (float) (w - 16), (float) (h - 4));
            if (selected)
            {
                g.setColour (theme.accent.withAlpha (0.18f));
                g.fillRoundedRectangle (pill, 4.0f);
                g.setColour (theme.accent);
                g.fillRect (0, y + 6, 3, h - 12);
            }
            else if ((int) i == hoveredRow)
            {
                g.setColour (theme.controlBackground.withAlpha (0.45f));
                g.fillRoundedRectangle (pill, 4.0f);
            }
            g.setColour (selected ? theme.textPrimary : theme.textSecondary);
            g.setFont (articleFont);
            g.drawText (row.label, 22, y, juce::jmax (w - 22, 0), h, juce::Justification::centredLeft, true);
            continue;
        }
        if (! row.isFirstSection)
        {
            g.setColour (theme.border.withAlpha (0.55f));
            g.fillRect (18, y + 8, w - 36, 1);
        }
        const int t = row.isFirstSection ? 8 : 18;
        g.setColour (theme.textMuted);
        g.setFont (headerFont);
        g.drawText (row.label, 18, y + t, juce::jmax (w - 18, 0), juce::jmax (h - t, 0), juce::Justification::topLeft, true);
    }
}

//==============================================================================
HelpContent::HelpContent()
{
    addAndMakeVisible (navigator);
    addAndMakeVisible (articleView);
    navigator.setArticleSelectedCallback ([this] (const juce::String& id) { openArticle (id); });
    setSize (900, 600);
}

void HelpContent::paint (juce::Graphics& g)
{
    g.fillAll (getTheme().windowBackground);
}

void HelpContent::resized()
{
    const int navWidth = juce::jmin (getWidth(), 240);
    navigator.setBounds (0, 0, navWidth, getHeight());
    articleView.setBounds (navWidth, 0, getWidth() - navWidth, getHeight());
}

void HelpContent::openDefaultArticle()
{
    const auto& articles = HelpArticleRegistry::getArticles();
    if (! articles.empty())
        openArticle (articles.front().id);
}

void HelpContent::openArticle (const juce::String& id)
{
    const auto* article = HelpArticleRegistry::findById (id);
    if (article == nullptr)
    {
        Logger::warning ("HelpContent: unknown article id: " + id);
        return;
    }
    articleView.loadArticle (*article);
    navigator.selectArticle (id);
}

//==============================================================================
namespace
{
juce::Array<HelpWindow*>& openWindows()
{
    static juce::Array<HelpWindow*> windows;
    return windows;
}
} // namespace

HelpWindow::HelpWindow()
{
    openWindows().add (this);
    addAndMakeVisible (content);
    setSize (1080, 720);
    Logger::info ("HelpWindow: opened");
}

HelpWindow::~HelpWindow()
{
    openWindows().removeFirstMatchingValue (this);
    Logger::info ("HelpWindow: closed");
}

void HelpWindow::paint (juce::Graphics& g)
{
    g.fillAll (getTheme().windowBackground);
}

void HelpWindow::resized()
{
    content.setBounds (getLocalBounds());
}

void HelpWindow::open (help::Speaker* speaker)
{
    auto window = std::make_unique<HelpWindow>();
    window->content.articleView.speaker = speaker;
    window->content.openDefaultArticle();

    juce::DialogWindow::LaunchOptions options;
    options.content.setOwned (window.release());
    options.dialogTitle = "Kavro Help";
    options.dialogBackgroundColour = getTheme().windowBackground;
    options.escapeKeyTriggersCloseButton = true;
    options.useNativeTitleBar = false;
    options.resizable = true;
    options.useBottomRightCornerResizer = false;
    options.componentToCentreAround = nullptr;
    if (auto* dialog = options.launchAsync())
    {
        dialog->setAlwaysOnTop (false);
        setThemeColour (*dialog, juce::ResizableWindow::backgroundColourId, &Theme::windowBackground);
    }
}

void HelpWindow::forgetSpeaker (help::Speaker* speaker)
{
    if (speaker == nullptr)
        return;
    for (auto* window : openWindows())
        if (window->content.articleView.speaker == speaker)
            window->content.articleView.dropSpeaker();
}

juce::Array<HelpWindow*> HelpWindow::getOpenWindows()
{
    return openWindows();
}
} // namespace kavrodaw::ui
