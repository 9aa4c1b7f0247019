#include "ui/onboarding/DialogHost.h"

#include "app/Logger.h"
#include "onboarding/OnboardingTelemetry.h"
#include "ui/Theme.h"
#include "ui/ThemeColours.h"

namespace kavrodaw::onboarding
{
namespace
{
constexpr int cardPadding = 28;
constexpr int promptHeight = 20, promptGap = 8, controlHeight = 36, bandGap = 8, rowGap = 20;
constexpr int minimumContentHeight = 80, outerMargin = 20;
constexpr int scrollBarThickness = 6;

juce::Font boldFont (float height) { return ui::getTheme().typography.body.withHeight (height).boldened(); }
juce::Font bodyFont() { return ui::getTheme().typography.body.withHeight (14.0f); }

int rowHeight (const Question& question)
{
    int height = promptHeight + promptGap;
    const int chips = question.options.size();
    switch (question.kind)
    {
        case Question::Kind::singleChoice: height += controlHeight * chips; break;
        case Question::Kind::multiSelect:
            if (chips > 0)
            {
                const int bands = (chips + 1) / 2;
                height += bands * controlHeight + (bands - 1) * bandGap;
            }
            break;
        case Question::Kind::freeText:
        case Question::Kind::slider: height += controlHeight; break;
        default: break;
    }
    return height + rowGap;
}
} // namespace

juce::String dialog_host_internal::makeOptionId (const juce::Identifier& questionId, int index)
{
    return "dialog.option." + questionId.toString() + "." + juce::String (index);
}

DialogHost* DialogHost::launchAsync (juce::Component& parent, DialogSpec spec, ResultFn onResult)
{
    auto* host = new DialogHost (std::move (spec), std::move (onResult));
    parent.addAndMakeVisible (host);
    host->setBounds (parent.getLocalBounds());
    host->toFront (true);
    Logger::info ("DialogHost: showing \"" + host->spec.title + "\"");
    return host;
}

int DialogHost::withdrawAll (juce::Component& parent)
{
    std::vector<DialogHost*> open;
    for (auto* child : parent.getChildren())
        if (auto* host = dynamic_cast<DialogHost*> (child); host != nullptr && ! host->delivered)
            open.push_back (host);

    for (auto* host : open)
    {
        host->delivered = true;
        host->onResult = nullptr;
        parent.removeChildComponent (host);
        Logger::info ("DialogHost: withdrawn \"" + host->spec.title + "\"");
        delete host;
    }
    return (int) open.size();
}

DialogHost::DialogHost (DialogSpec specToShow, ResultFn resultFn)
    : spec (std::move (specToShow)), onResult (std::move (resultFn))
{
    setComponentID ("dialog.card");
    setWantsKeyboardFocus (true);
    setInterceptsMouseClicks (true, true);
    addKeyListener (this);

    titleLabel.setComponentID ("dialog.title");
    titleLabel.setText (spec.title, juce::dontSendNotification);
    titleLabel.setJustificationType (juce::Justification::centredLeft);
    titleLabel.setFont (boldFont (22.0f));
    addAndMakeVisible (titleLabel);

    bodyLabel.setComponentID ("dialog.body");
    bodyLabel.setText (spec.body, juce::dontSendNotification);
    bodyLabel.setJustificationType (juce::Justification::topLeft);
    ui::setThemeColour (bodyLabel, juce::Label::textColourId, &ui::Theme::textSecondary);
    bodyLabel.setFont (bodyFont());
    bodyLabel.setMinimumHorizontalScale (1.0f);
    addAndMakeVisible (bodyLabel);

    viewport.setViewedComponent (&content, false);
    viewport.setScrollBarsShown (true, false);
    viewport.setScrollBarThickness (scrollBarThickness);
    viewport.setScrollOnDragMode (juce::Viewport::ScrollOnDragMode::nonHover);
    addAndMakeVisible (viewport);

    submitButton.setComponentID ("dialog.submitButton");
    submitButton.setButtonText (spec.submitLabel.isEmpty() ? juce::String ("Start") : spec.submitLabel);
    submitButton.setName ("primary");
    ui::setThemeColour (submitButton, juce::TextButton::buttonColourId, &ui::Theme::accent);
    ui::setThemeColour (submitButton, juce::TextButton::buttonOnColourId, [] (const ui::Theme& th) { return th.accent.brighter (0.05f); });
    for (const auto id : { juce::TextButton::textColourOffId, juce::TextButton::textColourOnId })
        ui::setThemeColour (submitButton, id, [] (const ui::Theme& th) { return ui::textColourOn (th.accent, th); });
    submitButton.onClick = [this] { onSubmit(); };
    addAndMakeVisible (submitButton);

    cancelButton.setComponentID ("dialog.cancelButton");
    cancelButton.setButtonText (spec.cancelLabel.isEmpty() ? juce::String ("Not now") : spec.cancelLabel);
    cancelButton.onClick = [this] { onCancel(); };
    addChildComponent (cancelButton);
    cancelButton.setVisible (spec.allowDismiss);

    buildRowsAndControls();
    updateSubmitEnabled();

    juce::Component::SafePointer<DialogHost> safe (this);
    juce::MessageManager::callAsync ([safe]
    {
        if (safe != nullptr && safe->isShowing())
            safe->grabKeyboardFocus();
    });
}

DialogHost::~DialogHost()
{
    removeKeyListener (this);
    viewport.setViewedComponent (nullptr, false);
}

void DialogHost::buildRowsAndControls()
{
    rows.clear();

    for (const auto& question : spec.questions)
    {
        auto row = std::make_unique<QuestionRow>();
        row->question = question;
        const auto id = question.id;

        row->label = std::make_unique<juce::Label>();
        row->label->setComponentID ("dialog.question." + id.toString());
        row->label->setText (question.prompt + (question.required ? " *" : ""), juce::dontSendNotification);
        row->label->setFont (boldFont (13.0f));
        content.addAndMakeVisible (*row->label);

        switch (question.kind)
        {
            case Question::Kind::singleChoice:
            case Question::Kind::multiSelect:
            {
                const bool multi = question.kind == Question::Kind::multiSelect;
                row->selected.assign ((size_t) question.options.size(), false);
                for (int n = 0; n < question.options.size(); ++n)
                {
                    auto chip = std::make_unique<juce::TextButton> (question.options[n]);
                    chip->setComponentID (dialog_host_internal::makeOptionId (id, n));
                    chip->setName ("chip");
                    chip->setClickingTogglesState (multi);
                    ui::setThemeColour (*chip, juce::TextButton::buttonColourId, &ui::Theme::controlBackground);
                    ui::setThemeColour (*chip, juce::TextButton::buttonOnColourId, &ui::Theme::accent);
                    ui::setThemeColour (*chip, juce::TextButton::textColourOffId, &ui::Theme::textSecondary);
                    ui::setThemeColour (*chip, juce::TextButton::textColourOnId,
                                        [] (const ui::Theme& th) { return ui::textColourOn (th.accent, th); });
                    chip->onClick = [this, id, n, multi]
                    {
                        auto* r = findRow (id);
                        if (r == nullptr || n >= (int) r->chips.size())
                            return;
                        if (multi)
                            r->selected[(size_t) n] = r->chips[(size_t) n]->getToggleState();
                        else
                        {
                            r->selectedIndex = n;
                            for (size_t i = 0; i < r->chips.size(); ++i)
                                r->chips[i]->setToggleState ((int) i == n, juce::dontSendNotification);
                        }
                        updateSubmitEnabled();
                    };
                    content.addAndMakeVisible (*chip);
                    row->chips.push_back (std::move (chip));
                }
                break;
            }
            case Question::Kind::freeText:
                row->editor = std::make_unique<juce::TextEditor>();
                row->editor->setComponentID ("dialog.question." + id.toString() + ".editor");
                row->editor->setMultiLine (false);
                row->editor->setReturnKeyStartsNewLine (false);
                row->editor->setPopupMenuEnabled (true);
                row->editor->onTextChange = [this, id]
                {
                    if (auto* r = findRow (id); r != nullptr && r->editor != nullptr)
                    {
                        r->text = r->editor->getText();
                        updateSubmitEnabled();
                    }
                };
                content.addAndMakeVisible (*row->editor);
                break;
            case Question::Kind::slider:
            {
                row->sliderControl = std::make_unique<juce::Slider> (juce::Slider::LinearHorizontal, juce::Slider::TextBoxRight);
                row->sliderControl->setComponentID ("dialog.question." + id.toString() + ".slider");
                const double low = question.sliderMin;
                const double high = question.sliderMin < question.sliderMax ? question.sliderMax : question.sliderMin + 1.0;
                row->sliderControl->setRange (low, high, question.sliderStep > 0.0 ? question.sliderStep : 0.0);
                row->sliderValue = juce::jlimit (low, high, question.sliderDefault);
                row->sliderControl->setValue (row->sliderValue, juce::dontSendNotification);
                row->sliderControl->onValueChange = [this, id]
                {
                    if (auto* r = findRow (id); r != nullptr && r->sliderControl != nullptr)
                    {
                        r->sliderValue = r->sliderControl->getValue();
                        updateSubmitEnabled();
                    }
                };
                content.addAndMakeVisible (*row->sliderControl);
                break;
            }
            default:
                break;
        }
        rows.push_back (std::move (row));
    }
}

bool DialogHost::rowIsAnswered (const QuestionRow& row)
{
    if (! row.question.required)
        return true;
    switch (row.question.kind)
    {
        case Question::Kind::singleChoice: return row.selectedIndex >= 0 && row.selectedIndex < (int) row.chips.size();
        case Question::Kind::multiSelect: return std::find (row.selected.begin(), row.selected.end(), true) != row.selected.end();
        case Question::Kind::freeText: return row.text.trim().isNotEmpty();
        default: return true;
    }
}

bool DialogHost::isSubmittable() const
{
    return std::all_of (rows.begin(), rows.end(), [] (const auto& row) { return rowIsAnswered (*row); });
}

DialogHost::QuestionRow* DialogHost::findRow (const juce::Identifier& id)
{
    for (auto& row : rows)
        if (row->question.id == id)
            return row.get();
    return nullptr;
}

void DialogHost::updateSubmitEnabled()
{
    submitButton.setEnabled (isSubmittable());
}

void DialogHost::onSubmit()
{
    if (isSubmittable())
        deliverResult (true);
}

void DialogHost::onCancel()
{
    if (spec.allowDismiss)
        deliverResult (false);
}

void DialogHost::simulateSelectOption (const juce::Identifier& id, int index)
{
    auto* row = findRow (id);
    if (row == nullptr || index < 0 || index >= (int) row->chips.size())
        return;
    if (row->question.kind == Question::Kind::singleChoice)
    {
        row->selectedIndex = index;
        for (size_t i = 0; i < row->chips.size(); ++i)
            row->chips[i]->setToggleState ((int) i == index, juce::dontSendNotification);
    }
    else if (row->question.kind == Question::Kind::multiSelect)
    {
        row->selected[(size_t) index] = true;
        row->chips[(size_t) index]->setToggleState (true, juce::dontSendNotification);
    }
    updateSubmitEnabled();
}

void DialogHost::simulateMultiSelectToggle (const juce::Identifier& id, int index, bool selected)
{
    auto* row = findRow (id);
    if (row == nullptr || row->question.kind != Question::Kind::multiSelect || index < 0 || index >= (int) row->chips.size())
        return;
    row->selected[(size_t) index] = selected;
    row->chips[(size_t) index]->setToggleState (selected, juce::dontSendNotification);
    updateSubmitEnabled();
}

void DialogHost::simulateFreeText (const juce::Identifier& id, const juce::String& text)
{
    auto* row = findRow (id);
    if (row == nullptr || row->question.kind != Question::Kind::freeText || row->editor == nullptr)
        return;
    row->text = text;
    row->editor->setText (text, false);
    updateSubmitEnabled();
}

void DialogHost::simulateSliderValue (const juce::Identifier& id, double value)
{
    auto* row = findRow (id);
    if (row == nullptr || row->question.kind != Question::Kind::slider || row->sliderControl == nullptr)
        return;
    row->sliderValue = value;
    row->sliderControl->setValue (value, juce::dontSendNotification);
    updateSubmitEnabled();
}

bool DialogHost::handleKey (const juce::KeyPress& key)
{
    if (key == juce::KeyPress (juce::KeyPress::escapeKey))
    {
        onCancel();
        return true;
    }
    if (key == juce::KeyPress (juce::KeyPress::returnKey))
    {
        onSubmit();
        return true;
    }
    return false;
}

void DialogHost::deliverResult (bool submitted)
{
    if (delivered)
        return;
    delivered = true;

    DialogResult result;
    result.submitted = submitted;
    if (submitted)
    {
        for (const auto& row : rows)
        {
            const auto& id = row->question.id;
            switch (row->question.kind)
            {
                case Question::Kind::singleChoice:
                    if (row->selectedIndex >= 0)
                        result.answers[id] = row->selectedIndex;
                    break;
                case Question::Kind::multiSelect:
                {
                    juce::Array<juce::var> picked;
                    for (size_t i = 0; i < row->selected.size(); ++i)
                        if (row->selected[i])
                            picked.add ((int) i);
                    result.answers[id] = picked;
                    break;
                }
                case Question::Kind::freeText: result.answers[id] = row->text; break;
                case Question::Kind::slider: result.answers[id] = row->sliderValue; break;
                default: break;
            }
        }
    }

    const int count = (int) result.answers.size();
    Logger::info ("DialogHost: " + juce::String (submitted ? "submitted (" : "dismissed (") + juce::String (count) + " answers)");
    juce::DynamicObject::Ptr payload = new juce::DynamicObject();
    payload->setProperty ("title", spec.title);
    payload->setProperty ("answer_count", count);
    OnboardingTelemetry::recordEvent (submitted ? "onboarding.dialog.submitted" : "onboarding.dialog.dismissed",
                                      juce::var (payload.get()));

    auto callback = std::move (onResult);
    onResult = nullptr;

    if (auto* parent = getParentComponent())
    {
        parent->removeChildComponent (this);
        std::shared_ptr<DialogHost> owned (this);
        juce::MessageManager::callAsync ([callback = std::move (callback), result, owned]
        {
            if (callback)
                callback (result);
        });
        return;
    }

    if (callback)
        callback (result);
}

//==============================================================================
int DialogHost::computeContentAreaHeight() const
{
    int total = 0;
    for (const auto& row : rows)
        total += rowHeight (row->question);
    return total;
}

int DialogHost::computeBodyHeight (const juce::String& body, int cardWidth)
{
    if (body.isEmpty())
        return 0;
    // Laid out as the label draws a text with line breaks: its font, wrapped inside its
    // border at the card's inner width, paragraph after paragraph.
    juce::Label probe;
    const auto font = bodyFont();
    const auto border = probe.getBorderSize();
    const auto width = (float) juce::jmax (1, cardWidth - 2 * cardPadding - border.getLeftAndRight());
    juce::GlyphArrangement glyphs;
    glyphs.addJustifiedText (font, body, 0.0f, 0.0f, width, juce::Justification::left);
    const auto textHeight = (int) std::ceil (glyphs.getBoundingBox (0, -1, false).getHeight());
    return juce::jmax (bodyBandHeight, textHeight + border.getTopAndBottom() + 2);
}

juce::Rectangle<int> DialogHost::computeCardBounds (int hostWidth, int hostHeight, bool hasBody, int rowsTotal, int bodyHeight)
{
    const int chrome = hasBody ? 172 + juce::jmax (bodyBandHeight, bodyHeight) : 164;
    int contentHeight = minimumContentHeight;
    if (rowsTotal >= minimumContentHeight)
        contentHeight = juce::jmin (rowsTotal, juce::jmax (minimumContentHeight, hostHeight - 2 * outerMargin - chrome));

    const int width = hostWidth < 560 ? 520 : (hostWidth < 840 ? hostWidth - 2 * outerMargin : 800);
    const int height = contentHeight + chrome;
    return { (hostWidth - width) / 2, (hostHeight - height) / 2, width, height };
}

void DialogHost::resized()
{
    const bool hasBody = spec.body.isNotEmpty();
    const auto rowsTotal = computeContentAreaHeight();
    laidOutBodyHeight = computeBodyHeight (spec.body, computeCardBounds (getWidth(), getHeight(), hasBody, rowsTotal).getWidth());
    card = computeCardBounds (getWidth(), getHeight(), hasBody, rowsTotal, laidOutBodyHeight);
    layoutCard (card);
}

void DialogHost::parentSizeChanged()
{
    if (auto* parent = getParentComponent())
        setBounds (parent->getLocalBounds());
}

void DialogHost::layoutCard (juce::Rectangle<int> cardBounds)
{
    auto inner = cardBounds.reduced (cardPadding);
    inner.setSize (juce::jmax (0, inner.getWidth()), juce::jmax (0, inner.getHeight()));

    titleLabel.setBounds (inner.removeFromTop (36));
    inner.removeFromTop (8);
    if (spec.body.isNotEmpty())
    {
        bodyLabel.setBounds (inner.removeFromTop (laidOutBodyHeight));
        inner.removeFromTop (16);
    }
    else
    {
        bodyLabel.setBounds ({});
        inner.removeFromTop (8);
    }

    auto buttons = inner.removeFromBottom (40);
    submitButton.setBounds (buttons.removeFromRight (150));
    if (spec.allowDismiss)
    {
        buttons.removeFromRight (10);
        cancelButton.setBounds (buttons.removeFromRight (120));
    }
    inner.removeFromBottom (16);
    viewport.setBounds (inner);

    const int width = juce::jmax (1, inner.getWidth() - viewport.getScrollBarThickness());
    content.setSize (width, computeContentAreaHeight());
    layoutContentArea (width);
}

void DialogHost::layoutContentArea (int width)
{
    juce::Rectangle<int> area (0, 0, width, content.getHeight());
    for (auto& row : rows)
    {
        row->label->setBounds (area.removeFromTop (promptHeight));
        area.removeFromTop (promptGap);
        switch (row->question.kind)
        {
            case Question::Kind::singleChoice:
                for (auto& chip : row->chips)
                    chip->setBounds (area.removeFromTop (controlHeight));
                break;
            case Question::Kind::multiSelect:
            {
                const int column = juce::jmax (0, (width - bandGap) / 2);
                for (size_t i = 0; i < row->chips.size(); i += 2)
                {
                    if (i > 0)
                        area.removeFromTop (bandGap);
                    auto band = area.removeFromTop (controlHeight);
                    row->chips[i]->setBounds (band.getX(), band.getY(), column, band.getHeight());
                    if (i + 1 < row->chips.size())
                        row->chips[i + 1]->setBounds (band.getX() + column + bandGap, band.getY(), column, band.getHeight());
                }
                break;
            }
            case Question::Kind::freeText:
                row->editor->setBounds (area.removeFromTop (controlHeight));
                break;
            case Question::Kind::slider:
                row->sliderControl->setBounds (area.removeFromTop (controlHeight));
                break;
            default:
                break;
        }
        area.removeFromTop (rowGap);
    }
}

void DialogHost::paint (juce::Graphics& g)
{
    const auto& theme = ui::getTheme();
    g.fillAll (juce::Colours::black.withAlpha (0.7f));

    auto cardArea = titleLabel.getBounds();
    if (cardArea.isEmpty())
        cardArea = submitButton.getBounds();
    else if (! submitButton.getBounds().isEmpty())
        cardArea = cardArea.getUnion (submitButton.getBounds());
    cardArea = cardArea.expanded (cardPadding);

    const auto radius = (float) theme.cardRadius;
    juce::Path shape;
    shape.addRoundedRectangle (cardArea.toFloat(), radius);
    theme.shadowMd.drawForPath (g, shape);
    g.setColour (theme.dialogBackground);
    g.fillPath (shape);
    g.setColour (theme.textPrimary.withAlpha (0.07f));
    g.strokePath (shape, juce::PathStrokeType (1.0f));

    if (spec.body.isNotEmpty())
    {
        g.setColour (theme.textPrimary.withAlpha (0.08f));
        const float y = (float) (bodyLabel.getBottom() + 8);
        g.drawLine ((float) cardArea.getX() + 1.0f, y, (float) cardArea.getRight() - 1.0f, y);
    }
}
} // namespace kavrodaw::onboarding
