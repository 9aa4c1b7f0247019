#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <map>
#include <memory>
#include <vector>

namespace kavrodaw::onboarding
{
struct Question
{
    enum class Kind : int
    {
        singleChoice = 0,
        multiSelect = 1,
        freeText = 2,
        slider = 3
    };

    juce::Identifier id;
    juce::String prompt;
    Kind kind = Kind::singleChoice;
    juce::StringArray options;
    bool required = false;
    double sliderMin = 0.0, sliderMax = 1.0, sliderStep = 0.01, sliderDefault = 0.0;
};

struct DialogSpec
{
    juce::String title;
    juce::String body;
    std::vector<Question> questions;
    juce::String submitLabel = "Continue";
    juce::String cancelLabel;
    bool allowDismiss = true;
};

struct IdentifierLess
{
    bool operator() (const juce::Identifier& a, const juce::Identifier& b) const
    {
        return a.toString().compare (b.toString()) < 0;
    }
};

struct DialogResult
{
    bool submitted = false;
    std::map<juce::Identifier, juce::var, IdentifierLess> answers;
};

namespace dialog_host_internal
{
juce::String makeOptionId (const juce::Identifier& questionId, int index);
}

/** The onboarding's modal question card over a dimmed component. Delivers exactly
    one result (submitted with answers, or dismissed), records it, takes itself off
    screen and calls the callback on the next turn of the message loop. Clicks
    outside the card are swallowed. A DialogSpec without questions shows its text and
    buttons only (an explainer).
    Message thread only.
*/
class DialogHost final : public juce::Component,
                         private juce::KeyListener
{
public:
    using ResultFn = std::function<void (const DialogResult&)>;

    /** Opens the dialog over the parent (also a DialogSpec without questions, whose
        submit button is enabled at once). The host deletes itself after delivering. */
    static DialogHost* launchAsync (juce::Component& parent, DialogSpec spec, ResultFn onResult);

    /** Takes every dialog still open over the parent away without a result (its callback
        never runs), e.g. when what asked the questions goes. Returns how many went. */
    static int withdrawAll (juce::Component& parent);

    DialogHost (DialogSpec spec, ResultFn onResult);
    ~DialogHost() override;

    bool isSubmittable() const;
    void onSubmit();
    void onCancel();

    void simulateSelectOption (const juce::Identifier& id, int index);
    void simulateMultiSelectToggle (const juce::Identifier& id, int index, bool selected);
    void simulateFreeText (const juce::Identifier& id, const juce::String& text);
    void simulateSliderValue (const juce::Identifier& id, double value);
    void simulateSubmit() { onSubmit(); }
    void simulateDismiss() { onCancel(); }

    /** The body band's usual height: one or two lines of body text. */
    static constexpr int bodyBandHeight = 40;

    /** The card's bounds in a host of this size, for these rows; a body taller than the
        usual band (bodyHeight) makes the card that much taller. */
    static juce::Rectangle<int> computeCardBounds (int hostWidth, int hostHeight, bool hasBody, int rowsTotalHeight,
                                                   int bodyHeight = bodyBandHeight);
    /** The height the body needs on a card of this width: the usual band, or more when its
        text (paragraphs and wrapped lines, in the embedded font) needs more. */
    static int computeBodyHeight (const juce::String& body, int cardWidth);
    int computeContentAreaHeight() const;
    juce::Rectangle<int> getCardBounds() const { return card; }
    juce::TextButton& getSubmitButton() noexcept { return submitButton; }
    juce::TextButton& getCancelButton() noexcept { return cancelButton; }

    /** Escape dismisses (when allowed), Return submits (when answered); both count as handled. */
    bool handleKey (const juce::KeyPress& key);

    void mouseDown (const juce::MouseEvent&) override {}
    bool hitTest (int, int) override { return true; }
    void paint (juce::Graphics&) override;
    void resized() override;
    /** Keeps covering the whole parent when it is resized (the window, say), so the card
        stays centred and its buttons in view. */
    void parentSizeChanged() override;

private:
    struct QuestionRow
    {
        Question question;
        std::unique_ptr<juce::Label> label;
        std::vector<std::unique_ptr<juce::TextButton>> chips;
        std::unique_ptr<juce::TextEditor> editor;
        std::unique_ptr<juce::Slider> sliderControl;
        int selectedIndex = -1;
        std::vector<bool> selected;
        juce::String text;
        double sliderValue = 0.0;
    };

    using juce::Component::keyPressed;
    bool keyPressed (const juce::KeyPress& key, juce::Component*) override { return handleKey (key); }
    void buildRowsAndControls();
    static bool rowIsAnswered (const QuestionRow& row);
    QuestionRow* findRow (const juce::Identifier& id);
    void updateSubmitEnabled();
    void deliverResult (bool submitted);
    void layoutCard (juce::Rectangle<int> cardBounds);
    /** The body band's height at the last layout (see computeBodyHeight). */
    int laidOutBodyHeight = bodyBandHeight;
    void layoutContentArea (int width);

    DialogSpec spec;
    ResultFn onResult;
    bool delivered = false;
    std::vector<std::unique_ptr<QuestionRow>> rows;
    juce::Label titleLabel, bodyLabel;
    juce::Viewport viewport;
    juce::Component content;
    juce::TextButton submitButton, cancelButton;
    juce::Rectangle<int> card;

    JUCE_DECLARE_NON_COPYABLE (DialogHost)
};
} // namespace kavrodaw::onboarding
