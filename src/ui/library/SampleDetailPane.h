#pragma once

#include "library/catalogue/SampleRecord.h"
#include "ui/WrappedTextBox.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <optional>

namespace kavrodaw::library
{
class WaveformThumbnailCache;
} // namespace kavrodaw::library

namespace kavrodaw::ui
{
struct Theme;

/** One catalogue sample in detail under the browser's list: name, path, waveform, badges
    (tempo, key, loudness, length, genre, source), tag chips and the semantic description
    a language model wrote for it, with "Find Similar", "Describe"/"Clear", "Load" and
    "X". It reads no database and calls no service: its owner fills it and its callbacks.
    Message thread only.
*/
class SampleDetailPane final : public juce::Component
{
public:
    SampleDetailPane();
    ~SampleDetailPane() override;

    std::function<void (juce::int64 sampleId)> onFindSimilar;
    std::function<void (juce::int64 sampleId)> onDescribe;
    std::function<void()> onClose;
    std::function<void (const juce::String& path)> onLoad;
    std::function<void (const juce::String& path)> onPreview;

    void setSample (const library::SampleRecord& record);
    void setDescription (const juce::String& text);
    void clearDescription();

    /** The genre tag of the sample as written ("" when it has none). */
    juce::String extractGenre() const;
    /** The semantic metadata parsed from the outermost braces; void when none. */
    juce::var parseExtendedMetadata() const;

    library::WaveformThumbnailCache* thumbnailCache = nullptr;

    const std::optional<library::SampleRecord>& getSample() const noexcept { return sample; }
    const juce::String& getDescriptionText() const noexcept { return descriptionText; }

    juce::TextButton findSimilarButton { "Find Similar" }, describeButton { "Describe" }, loadButton { "Load" },
        closeButton { "X" };
    WrappedTextBox descriptionEditor;
    juce::Label titleLabel, pathLabel;

    struct Badge
    {
        juce::String label, value;
        juce::Colour colour;
        bool wide = false;
        juce::Rectangle<int> bounds;
        juce::String shownValue;
    };

    /** The badges as they are placed across a pane of the current width. */
    std::vector<Badge> layoutBadges() const;

    void mouseMove (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    void resized() override;

private:
    void paintEmptyState (juce::Graphics&, const Theme&);
    void paintWaveform (juce::Graphics&, const Theme&);
    void paintBadges (juce::Graphics&, const Theme&);
    void drawBadge (juce::Graphics&, juce::Rectangle<int>, const juce::String& label, const juce::String& value, juce::Colour);
    void paintTags (juce::Graphics&, const Theme&);
    void paintSemanticMetadata (juce::Graphics&, const Theme&);
    juce::Rectangle<int> waveformBox() const;
    void updateEditorVisibility();

    std::optional<library::SampleRecord> sample;
    juce::String descriptionText;
    juce::String metadataText;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SampleDetailPane)
};
} // namespace kavrodaw::ui
