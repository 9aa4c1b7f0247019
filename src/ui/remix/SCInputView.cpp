#include "ui/remix/SCInputView.h"

#include "app/Logger.h"
#include "ui/Theme.h"

namespace kavrodaw::ui
{
namespace
{
    // Lane to stem kind; the table is its own inverse.
    constexpr int stemKindOfLane[SCInputView::numLanes] = { 0, 3, 2, 1, 4, 5 };
    constexpr int rowGap = 2;
    constexpr int minimumRowHeight = 44;
} // namespace

SCInputView::SCInputView (juce::AudioThumbnailCache& cache)
    : thumbnailCache (cache)
{
    for (int lane = 0; lane < numLanes; ++lane)
    {
        auto row = std::make_unique<SCTrackRow> (static_cast<stems::StemType> (stemKindOfLane[lane]), thumbnailCache);
        row->onSoloChanged = [this, lane] (stems::StemType, bool on)
        {
            if (onLaneSoloChanged)
                onLaneSoloChanged (lane, on);
        };
        row->onMuteChanged = [this, lane] (stems::StemType, bool on)
        {
            if (onLaneMuteChanged)
                onLaneMuteChanged (lane, on);
        };
        row->onVolumeChanged = [this, lane] (stems::StemType, float value)
        {
            if (onLaneVolumeChanged)
                onLaneVolumeChanged (lane, value);
        };
        row->onSeek = [this] (double fraction)
        {
            if (onSeek)
                onSeek (fraction);
        };
        row->onConvertToMidi = [this, lane] (stems::StemType kind, const juce::File& file)
        {
            if (onConvertLaneToMidi)
                onConvertLaneToMidi (lane, kind, file);
        };
        addAndMakeVisible (*row);
        rows[(size_t) lane] = std::move (row);
    }
}

SCInputView::~SCInputView() = default;

int SCInputView::laneIndexForStemType (stems::StemType type)
{
    const auto kind = static_cast<int> (type);
    return kind >= 0 && kind < numLanes ? stemKindOfLane[kind] : -1;
}

bool SCInputView::isAudioFileByExtension (const juce::String& path)
{
    const auto extension = juce::File::createFileWithoutCheckingPath (path).getFileExtension().toLowerCase();
    return extension == ".wav" || extension == ".mp3" || extension == ".flac" || extension == ".aiff" || extension == ".ogg";
}

void SCInputView::setStemFiles (const std::vector<stems::StemFile>& stems)
{
    for (const auto& stem : stems)
        if (const auto lane = laneIndexForStemType (stem.type); lane >= 0)
            rows[(size_t) lane]->setStemFile (stem.file);
    resized();
    repaint();
}

void SCInputView::setFileForLane (int lane, const juce::File& file)
{
    if (auto* row = getRow (lane))
        row->setStemFile (file);
}

void SCInputView::clearAll()
{
    for (auto& row : rows)
        row->clearStem();
    repaint();
}

void SCInputView::setPlayheadPosition (float fraction)
{
    for (auto& row : rows)
        row->setPlayheadPosition (fraction);
}

SCTrackRow* SCInputView::getRow (int lane) const
{
    return lane >= 0 && lane < numLanes ? rows[(size_t) lane].get() : nullptr;
}

int SCInputView::laneAtPosition (int y) const
{
    int nearest = 0;
    int nearestDistance = std::numeric_limits<int>::max();
    for (int lane = 0; lane < numLanes; ++lane)
    {
        const auto& row = *rows[(size_t) lane];
        if (row.getHeight() <= 0)
            continue;
        if (y >= row.getY() && y < row.getBottom())
            return lane;
        // A drop in a gap or past the last row belongs to the row it is nearest to (the upper on a tie).
        const auto distance = y < row.getY() ? row.getY() - y : y - (row.getBottom() - 1);
        if (distance < nearestDistance)
        {
            nearest = lane;
            nearestDistance = distance;
        }
    }
    return nearest;
}

void SCInputView::resized()
{
    const auto w = getWidth();
    const auto h = getHeight();
    const auto rowHeight = juce::jmax ((h - 10) / 6, minimumRowHeight);
    int y = 0;
    for (auto& row : rows)
    {
        const auto height = juce::jlimit (0, juce::jmax (h - y, 0), rowHeight);
        row->setBounds (0, y, w, height);
        y = juce::jmin (h, y + height + rowGap);
    }
}

void SCInputView::paint (juce::Graphics& g)
{
    if (! isDragOver)
        return;
    const auto& theme = getTheme();
    const auto radius = (float) theme.radiusSm;
    g.setColour (theme.accent.withAlpha (0.08f));
    g.fillRoundedRectangle (getLocalBounds().toFloat(), radius);
    g.setColour (theme.accent.withAlpha (0.45f));
    g.drawRoundedRectangle (1.0f, 1.0f, (float) juce::jmax (getWidth() - 2, 0), (float) juce::jmax (getHeight() - 2, 0), radius, 1.5f);
}

void SCInputView::setDragOver (bool over)
{
    isDragOver = over;
    repaint();
}

void SCInputView::loadIntoLane (int lane, const juce::File& file)
{
    auto* row = getRow (lane);
    if (row == nullptr)
        return;
    row->setStemFile (file);
    if (onFileDroppedOnLane)
        onFileDroppedOnLane (lane, file);
}

//==============================================================================
bool SCInputView::isInterestedInFileDrag (const juce::StringArray& files)
{
    for (const auto& path : files)
        if (isAudioFileByExtension (path))
            return true;
    return false;
}

void SCInputView::fileDragEnter (const juce::StringArray&, int, int) { setDragOver (true); }

void SCInputView::fileDragExit (const juce::StringArray&) { setDragOver (false); }

void SCInputView::filesDropped (const juce::StringArray& files, int, int y)
{
    setDragOver (false);
    // One lane takes one file: the first audio file of the drop.
    int chosen = -1;
    for (int i = 0; i < files.size() && chosen < 0; ++i)
        if (isAudioFileByExtension (files[i]))
            chosen = i;
    if (chosen < 0)
        return;
    if (files.size() > 1)
        Logger::info ("SCInputView: " + juce::String (files.size() - 1) + " more dropped file(s) ignored; a lane takes one file");

    const auto path = files[chosen];
    if (! juce::File::isAbsolutePath (path))
        return;
    const juce::File file (path);
    if (file.existsAsFile())
        loadIntoLane (laneAtPosition (y), file);
}

juce::File SCInputView::panelDragFile (const SourceDetails& details)
{
    const auto* object = details.description.getDynamicObject();
    if (object == nullptr || ! object->hasProperty ("veriZudozInputFile"))
        return {};
    const auto path = object->getProperty ("veriZudozInputFile").toString();
    if (! juce::File::isAbsolutePath (path))
        return {};
    const juce::File file (path);
    return file.existsAsFile() ? file : juce::File();
}

bool SCInputView::isInterestedInDragSource (const SourceDetails& details)
{
    return panelDragFile (details) != juce::File();
}

void SCInputView::itemDragEnter (const SourceDetails& details)
{
    if (isInterestedInDragSource (details))
        setDragOver (true);
}

void SCInputView::itemDragMove (const SourceDetails&) {}

void SCInputView::itemDragExit (const SourceDetails&) { setDragOver (false); }

void SCInputView::itemDropped (const SourceDetails& details)
{
    setDragOver (false);
    if (const auto file = panelDragFile (details); file != juce::File())
        loadIntoLane (laneAtPosition (details.localPosition.y), file);
}
} // namespace kavrodaw::ui
