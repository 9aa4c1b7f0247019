#pragma once

#include "ui/settings/AISettingsSection.h"
#include "ui/settings/AISettingsSnapshot.h"

#include <functional>
#include <memory>
#include <vector>

namespace kavrodaw::ui
{
/** Opens the "AI Settings" dialog (700 x 520, modal, not resizable, Escape closes
    it) and returns at once. A dialog already open is brought to the front instead.
    In a production build it logs a warning and opens nothing.

    @param onSaved  called after "Save" has stored the changed values (not after
                    "Cancel" or closing) with the settings keys written, so the
                    caller can hand the new values on.
*/
void showAISettingsPanel (std::function<void (const juce::StringArray& writtenKeys)> onSaved = {});

/** The AI settings dialog's content: a sidebar of five categories on the left, the
    chosen category's section on the right, "Save" and "Cancel" at the bottom right.

    The values are read once, when the panel is built. "Save" stores only the
    values whose controls differ from what was read then; "Cancel", Escape and the
    close button store nothing. Message thread only.
*/
class AISettingsPanel final : public juce::Component
{
public:
    AISettingsPanel();
    ~AISettingsPanel() override;

    struct Category
    {
        juce::String name;
        std::unique_ptr<AISettingsSection> section;
    };

    /** 520 at a UI scale of 100 % and below; above it the height grows with the scale (within
        the main display's work area), so that every row of every section can be reached. */
    static int preferredHeight();
    /** 700 at a UI scale of 100 % and below; above it the width grows with the scale too (within
        the main display's work area), so that no row's label or toggle is cut. */
    static int preferredWidth();

    /** Shows a category's section; an index out of range or already shown changes nothing. */
    void selectCategory (int index);

    /** Stores the changed values, logs, and closes the dialog with result 1. When a
        value does not read back as written, the dialog stays open and says which.
        @returns the settings keys written. */
    juce::StringArray saveAll();

    /** Stores nothing, logs, and closes the dialog with result 0. */
    void cancelAll();

    /** What the controls hold now, in the form the store keeps. */
    AISettingsSnapshot collectValues() const;

    void paint (juce::Graphics&) override;
    void resized() override;
    void mouseMove (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;

    template <typename SectionType>
    SectionType& getSection (int index) const
    {
        return dynamic_cast<SectionType&> (*categories[(size_t) index].section);
    }

    std::vector<Category> categories;
    int selectedIndex = 0;
    AISettingsSnapshot snapshot;
    juce::TextButton saveButton { "Save" };
    juce::TextButton cancelButton { "Cancel" };
    juce::Rectangle<int> sidebarBounds;
    juce::Rectangle<int> contentBounds;
    std::vector<juce::Rectangle<int>> rowBounds;
    int hoveredIndex = -1;
    /** Left of the buttons: which values a save could not store. */
    juce::Label footerStatus;

    /** Called after "Save" has stored the values, with the settings keys written. */
    std::function<void (const juce::StringArray& writtenKeys)> onSaved;

private:
    int rowAt (juce::Point<int> position) const;
    void closeDialog (int result);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AISettingsPanel)
};
} // namespace kavrodaw::ui
