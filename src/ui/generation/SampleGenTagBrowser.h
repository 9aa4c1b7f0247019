#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <vector>

namespace kavrodaw::ui
{
namespace detail
{
    using TagCallback = std::function<void (const juce::String& categoryId, const juce::String& tag)>;

    /** Chips for a list of tags, wrapped into rows: 22 px high, 6 px apart, rows 26 px apart. */
    class WrappedChipStrip final : public juce::Component
    {
    public:
        WrappedChipStrip (TagCallback callback, juce::String categoryId);
        ~WrappedChipStrip() override;

        /** Replaces the chips (not laid out until the next layout). */
        void setTags (const juce::StringArray& tags);

        void layoutAtWidth (int width);
        int measuredHeightAt (int width);
        int getMeasuredHeight() const noexcept { return measuredHeight; }

        int getNumChips() const noexcept { return (int) chips.size(); }
        juce::TextButton* getChip (int index) const
        {
            return juce::isPositiveAndBelow (index, (int) chips.size()) ? chips[(size_t) index].get() : nullptr;
        }

        void resized() override;

    private:
        TagCallback onTag;
        juce::String categoryId;
        std::vector<std::unique_ptr<juce::TextButton>> chips;
        int measuredHeight = 22;
        bool layingOut = false;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (WrappedChipStrip)
    };

    /** A light-yellow title over a chip strip. */
    class CategoryBand final : public juce::Component
    {
    public:
        CategoryBand (const juce::String& title, const juce::StringArray& tags, const juce::String& categoryId,
                      TagCallback callback);
        ~CategoryBand() override;

        /** The strip's height at that width plus 24 (title, gap and margin). */
        int heightForWidth (int width);

        juce::Label& getTitle() noexcept             { return title; }
        WrappedChipStrip& getStrip() noexcept        { return strip; }

        void resized() override;

    private:
        juce::Label title;
        WrappedChipStrip strip;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CategoryBand)
    };

    /** The bands stacked with 8 px between them; never shorter than 40 px. */
    class StackedBrowseContent final : public juce::Component
    {
    public:
        StackedBrowseContent() = default;
        ~StackedBrowseContent() override;

        void pushBand (std::unique_ptr<CategoryBand> band);

        int getNumBands() const noexcept                 { return (int) bands.size(); }
        CategoryBand* getBand (int index) const
        {
            return juce::isPositiveAndBelow (index, (int) bands.size()) ? bands[(size_t) index].get() : nullptr;
        }

        void resized() override;

    private:
        std::vector<std::unique_ptr<CategoryBand>> bands;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (StackedBrowseContent)
    };

    /** The chip width for a tag: 7.8 per character (at least 3), plus 18, at least 40. */
    int chipWidthFor (const juce::String& tag);

    void applyChipTooltip (juce::TextButton& chip, const juce::String& tag);

    /** Appends the item texts a combo fill adds, in item order. */
    void comboToStrings (void (*fill) (juce::ComboBox&), juce::StringArray& out);

    std::unique_ptr<StackedBrowseContent> buildContentFor (int uiModelIndex, const TagCallback& callback);
} // namespace detail

/** A scrolling reference of one sample model's vocabularies: titled bands of chips.
    A chip click reports the band's category id and the chip's tag; the browser
    keeps no selection.
*/
class SampleGenTagBrowser final : public juce::Component
{
public:
    explicit SampleGenTagBrowser (detail::TagCallback onTag);
    ~SampleGenTagBrowser() override;

    /** Rebuilds every band for the model (none outside 0 to 7) and lays out again. */
    void setUiModelIndex (int index);

    detail::StackedBrowseContent* getContent() const noexcept { return content.get(); }
    juce::Viewport& getViewport() noexcept                  { return viewport; }

    void resized() override;

private:
    detail::TagCallback onTag;
    juce::Viewport viewport;
    std::unique_ptr<detail::StackedBrowseContent> content;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SampleGenTagBrowser)
};
} // namespace kavrodaw::ui
