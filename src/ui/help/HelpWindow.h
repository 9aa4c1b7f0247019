#pragma once

#include "ui/help/HelpArticleView.h"

#include <functional>

namespace kavrodaw::ui
{
/** The list of articles on the left of the help window, grouped under their sections. */
class HelpNavigator final : public juce::Component
{
public:
    struct Row
    {
        int kind = 0; // 0 section header, 1 article
        juce::String label;
        juce::String articleId;
        bool isFirstSection = false;
        int y = 0;
        int height = 0;
    };

    HelpNavigator();

    void mouseMove (const juce::MouseEvent& event) override;
    void mouseExit (const juce::MouseEvent& event) override;
    void mouseDown (const juce::MouseEvent& event) override;
    void paint (juce::Graphics& g) override;
    void resized() override;

    void setArticleSelectedCallback (std::function<void (const juce::String&)> callback);
    void selectArticle (const juce::String& id);
    int rowAt (juce::Point<int> position) const;
    void buildRows();

    const std::vector<Row>& getRows() const { return rows; }
    int getSelectedRow() const { return selectedRow; }
    int getHoveredRow() const { return hoveredRow; }

private:
    juce::Label titleLabel;
    std::vector<Row> rows;
    int hoveredRow = -1;
    int selectedRow = -1;
    std::function<void (const juce::String&)> onArticleSelected;
};

/** The navigator beside the article view; picking an article loads it. */
class HelpContent final : public juce::Component
{
public:
    HelpContent();

    void paint (juce::Graphics& g) override;
    void resized() override;

    void openDefaultArticle();
    void openArticle (const juce::String& id);

    HelpNavigator navigator;
    HelpArticleView articleView;
};

/** The "Kavro Help" window's content. Each open() makes a new, independent window. */
class HelpWindow final : public juce::Component
{
public:
    HelpWindow();
    ~HelpWindow() override;

    void paint (juce::Graphics& g) override;
    void resized() override;

    /** Opens a new help window on the first article. With a speaker, articles and their
        sections can be read aloud; null gives a window without speak buttons. Message thread. */
    static void open (help::Speaker* speaker);

    /** Every open help window that reads aloud through this speaker loses its speak
        buttons; the owner of a speaker calls this before the speaker goes. Message thread. */
    static void forgetSpeaker (help::Speaker* speaker);

    /** The help windows open now, oldest first. */
    static juce::Array<HelpWindow*> getOpenWindows();

    HelpContent content;
};
} // namespace kavrodaw::ui
