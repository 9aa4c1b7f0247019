#pragma once

#include "library/analysis/EmbeddingIndex.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <unordered_map>
#include <vector>

namespace kavrodaw::ui
{
/** The library as a scatter plot of the embedding index's 2-D projection, coloured by
    the kind of sound the tags name: hover names, click and double-click a dot, pan with
    the middle or right button, zoom with the wheel around the pointer, lasso with the
    left button, rings round near-duplicates. It holds no index: its owner feeds it.
    Message thread only.
*/
class SimilarityMapView final : public juce::Component
{
public:
    struct MapPoint
    {
        juce::int64 sampleId = 0;
        float x = 0.0f, y = 0.0f;
        juce::String tags;
        juce::String name;
        juce::Colour colour;
    };

    SimilarityMapView();
    ~SimilarityMapView() override;

    std::function<void (juce::int64 sampleId, bool isDoubleClick)> onSampleClicked;
    std::function<void (const std::vector<juce::int64>&)> onLassoSelection;

    void setPoints (std::vector<MapPoint> newPoints);
    static juce::Colour colourForTag (const juce::String& tags);
    void setHighlightedSample (juce::int64 sampleId);
    void setDuplicateGroups (const std::vector<library::DuplicateGroup>& groups);
    void clearDuplicateGroups();
    bool hasDuplicateGroups() const noexcept { return ! duplicateGroupColours.empty(); }
    void resetView();

    juce::Point<float> dataToScreen (float x, float y) const;
    juce::Point<float> screenToData (juce::Point<float> position) const;
    int findPointAt (juce::Point<float> position, float radius) const;

    const std::vector<MapPoint>& getPoints() const noexcept { return points; }
    float getZoom() const noexcept { return zoom; }
    juce::Point<float> getPanOffset() const noexcept { return panOffset; }
    int getHoveredIndex() const noexcept { return hoveredIndex; }
    juce::Rectangle<float> getPlotArea() const noexcept { return plotArea; }
    const std::vector<juce::int64>& getLassoSelection() const noexcept { return lassoSelection; }

    void mouseMove (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void mouseDoubleClick (const juce::MouseEvent&) override;
    void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override;
    void paint (juce::Graphics&) override;
    void resized() override;

private:
    bool plotIsEmpty() const noexcept { return plotArea.getWidth() <= 0.0f || plotArea.getHeight() <= 0.0f; }

    std::vector<MapPoint> points;
    juce::int64 highlightedSampleId = 0;
    int hoveredIndex = -1;
    bool lassoActive = false;
    juce::Path lassoPath;
    std::vector<juce::int64> lassoSelection;
    juce::Rectangle<float> plotArea;
    float zoom = 1.0f;
    juce::Point<float> panOffset;
    bool panning = false;
    juce::Point<float> panStartMouse, panStartOffset;
    std::unordered_map<juce::int64, int> duplicateGroupOfSample;
    std::vector<juce::Colour> duplicateGroupColours;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SimilarityMapView)
};
} // namespace kavrodaw::ui
