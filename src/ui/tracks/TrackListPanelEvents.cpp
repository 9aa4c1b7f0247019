#include "ui/tracks/TrackListPanel.h"

#include "app/Logger.h"
#include "model/ClipActions.h"
#include "model/DuplicateTrackAction.h"
#include "model/FolderActions.h"
#include "model/NameRule.h"
#include "model/RemoveTracksAction.h"
#include "model/TrackActions.h"
#include "ui/ClipPalette.h"

namespace kavrodaw::ui
{
//==============================================================================
std::unique_ptr<model::ActionExecutor::ScopedTransaction> TrackListPanel::beginTransaction (const juce::String& name)
{
    if (actionExecutor == nullptr)
        return nullptr;
    return std::make_unique<model::ActionExecutor::ScopedTransaction> (*actionExecutor, name);
}

bool TrackListPanel::performAction (std::unique_ptr<juce::UndoableAction> action)
{
    if (actionExecutor == nullptr || action == nullptr)
        return false;
    // Inside a step the caller holds open, the action joins it.
    return actionExecutor->perform (std::move (action));
}

std::vector<juce::Uuid> TrackListPanel::selectedIdsWithHeaders (int* firstHeaderIndex) const
{
    std::vector<juce::Uuid> ids;
    if (firstHeaderIndex != nullptr)
        *firstHeaderIndex = -1;

    if (selectedTrackIds == nullptr)
        return ids;

    for (size_t i = 0; i < trackHeaders.size(); ++i)
    {
        const auto id = trackHeaders[i]->getTrack().getId();
        if (selectedTrackIds->count (id) > 0)
        {
            if (ids.empty() && firstHeaderIndex != nullptr)
                *firstHeaderIndex = (int) i;
            ids.push_back (id);
        }
    }

    return ids;
}

//==============================================================================
void TrackListPanel::trackDragMoved (model::Track& track, const juce::MouseEvent& e)
{
    const int index = findTrackIndex (track);
    if (index < 0)
        return;

    if (selectedTrackIds == nullptr || selectedTrackIds->empty() || selectedTrackIds->count (track.getId()) == 0)
        return;

    if (e.getDistanceFromDragStart() < 5)
        return;

    if (! isDraggingTracks)
    {
        isDraggingTracks = true;
        dragSourceIndex = index;
        Logger::info ("Drag started: track=" + track.getName() + " from=" + juce::String (index)
                      + " selected=" + juce::String ((int) selectedTrackIds->size()));
    }

    const int y = e.getEventRelativeTo (&content).getPosition().y;
    folderDropTargetId = juce::Uuid::null();
    dropInsertIndex = -1;

    for (auto& header : trackHeaders)
    {
        const int top = header->getY(), h = header->getHeight();
        if (y < top || y >= top + h)
            continue;

        auto& target = header->getTrack();
        const int d = y - top;
        const int edge = h / 4 >= 9 ? h / 4 : 8;
        const bool folderTarget = selectedTrackIds->count (target.getId()) == 0 && target.isFolderTrack() && d >= edge
                                  && d < h - edge;

        if (folderTarget && ! (selectedTrackIds->size() == 1 && track.getParentTrackId() == target.getId()))
            folderDropTargetId = target.getId();
        else
            dropInsertIndex = insertBeforeIndexFromContentY (y);
        break;
    }

    if (folderDropTargetId.isNull() && dropInsertIndex < 0)
        dropInsertIndex = insertBeforeIndexFromContentY (y);

    for (auto& header : trackHeaders)
        header->setDropTarget (header->getTrack().getId() == folderDropTargetId);

    repaint();
}

void TrackListPanel::trackDragEnded (model::Track& track, const juce::MouseEvent& e)
{
    const bool wasDragging = isDraggingTracks;
    const int source = dragSourceIndex;
    int insertBefore = dropInsertIndex;
    const auto folderId = folderDropTargetId;

    isDraggingTracks = false;
    dragSourceIndex = -1;
    dropInsertIndex = -1;
    folderDropTargetId = juce::Uuid::null();
    for (auto& header : trackHeaders)
        header->setDropTarget (false);
    repaint();

    if (! wasDragging || source < 0 || selectedTrackIds == nullptr || selectedTrackIds->empty())
        return;

    const int n = (int) selectedTrackIds->size();
    Logger::info ("trackDragEnded: track=" + track.getName() + " selected=" + juce::String (n) + " insertBefore="
                  + juce::String (insertBefore) + " folderTarget="
                  + (folderId.isNull() ? juce::String ("null") : folderId.toString()));

    if (! folderId.isNull())
    {
        performDragIntoFolder (folderId, n != 1);
        return;
    }

    if (insertBefore < 0)
        insertBefore = insertBeforeIndexFromContentY (e.getEventRelativeTo (&content).getPosition().y);
    insertBefore = juce::jlimit (0, (int) trackHeaders.size(), insertBefore);

    if (n == 1)
        performSingleDragOut (track, source, insertBefore, (int) trackHeaders.size());
    else
        performMultiDragOut (insertBefore);
}

void TrackListPanel::performDragIntoFolder (const juce::Uuid& folderId, bool multiple)
{
    if (multiple)
    {
        const auto ids = selectedIdsWithHeaders();
        const auto step = beginTransaction ("Move tracks into folder");

        for (const auto& id : ids)
        {
            if (id == folderId || ! project.canNestInFolder (id, folderId))
                continue;

            if (actionExecutor != nullptr)
                performAction (std::make_unique<model::MoveTrackToFolderAction> (project, id, folderId));
            else
                project.addTrackToFolder (id, folderId);
        }
        return;
    }

    if (selectedTrackIds == nullptr || selectedTrackIds->size() != 1)
        return;

    const auto id = *selectedTrackIds->begin();
    if (actionExecutor != nullptr)
        performAction (std::make_unique<model::MoveTrackToFolderAction> (project, id, folderId));
    else
        project.addTrackToFolder (id, folderId);
}

void TrackListPanel::performMultiDragOut (int insertBefore)
{
    const auto ids = selectedIdsWithHeaders();
    if (ids.empty())
        return;

    bool anyInFolder = false;
    for (const auto& id : ids)
        if (const auto* t = project.getTrack (id); t != nullptr && t->hasParent())
            anyInFolder = true;

    const auto step = beginTransaction (anyInFolder ? "Drag tracks out of folder" : "Reorder tracks");
    const bool grouped = actionExecutor != nullptr;

    for (const auto& id : ids)
    {
        if (const auto* t = project.getTrack (id); t == nullptr || ! t->hasParent())
            continue;

        if (grouped)
            performAction (std::make_unique<model::MoveTrackToFolderAction> (project, id, juce::Uuid::null()));
        else
            project.removeTrackFromFolder (id);
    }

    // Headers are rebuilt on the next loop turn, so they still stand where the drop was aimed.
    int t = projectIndexFromHeaderIndex (insertBefore);

    for (const auto& id : ids)
    {
        const auto* track = project.getTrack (id);
        if (track == nullptr)
            continue;

        const int f = track->getIndex();
        t = juce::jlimit (0, project.getNumTracks(), t);
        if (f < t)
            --t;

        if (f != t)
        {
            if (grouped)
                performAction (std::make_unique<model::MoveTrackAction> (project, f, t));
            else
                project.moveTrack (f, t);
        }
        ++t;
    }
}

void TrackListPanel::performSingleDragOut (model::Track& track, int source, int insertBefore, int headerCount)
{
    const auto trackId = track.getId();
    const bool grouped = actionExecutor != nullptr;

    if (track.hasParent())
    {
        const auto parentId = track.getParentTrackId();
        int folderHeader = -1, lastSibling = -1;

        for (int i = 0; i < headerCount && i < (int) trackHeaders.size(); ++i)
        {
            auto& t = trackHeaders[(size_t) i]->getTrack();
            if (t.getId() == parentId)
                folderHeader = i;
            if (i != source && t.getParentTrackId() == parentId)
                lastSibling = i;
        }

        const int spanEnd = lastSibling >= 0 ? lastSibling + 1 : 0;

        if (insertBefore <= folderHeader || insertBefore > spanEnd)
        {
            const auto step = beginTransaction ("Drag track out of folder");
            if (grouped)
                performAction (std::make_unique<model::MoveTrackToFolderAction> (project, trackId, juce::Uuid::null()));
            else
                project.removeTrackFromFolder (trackId);

            if (auto* moved = project.getTrack (trackId))
            {
                const int f = moved->getIndex();
                int t = projectIndexFromHeaderIndex (insertBefore);
                if (f < t)
                    --t;

                if (t >= 0 && t != f)
                {
                    if (grouped)
                        performAction (std::make_unique<model::MoveTrackAction> (project, f, t));
                    else
                        project.moveTrack (f, t);
                }
            }
            return;
        }
    }

    const int g = source < insertBefore ? insertBefore - 1 : insertBefore;
    if (g == source || insertBefore == source || insertBefore == source + 1)
        return;

    const int f = track.getIndex();
    int t = projectIndexFromHeaderIndex (insertBefore);

    if (track.isFolderTrack())
    {
        if (f < t)
        {
            int block = 1;
            for (int i = f + 1; i < project.getNumTracks(); ++i)
            {
                const auto* next = project.getTrackByIndex (i);
                if (next == nullptr || ! project.isDescendantOf (next->getId(), trackId))
                    break;
                ++block;
            }
            t -= block;
        }

        if (t == f)
            return;

        if (grouped)
            performAction (std::make_unique<model::MoveFolderAction> (project, f, t));
        else
            project.moveTrackWithDescendants (f, t);
        return;
    }

    if (f < t)
        --t;

    if (f != t)
    {
        if (grouped)
            performAction (std::make_unique<model::MoveTrackAction> (project, f, t));
        else
            project.moveTrack (f, t);
    }
}

//==============================================================================
juce::String TrackListPanel::folderQuestionText (const model::Track& folder)
{
    return "This folder contains " + juce::String (folder.getNumChildren())
           + " track(s). What would you like to do?";
}

void TrackListPanel::answerFolderQuestion (const juce::Uuid& folderId, int result)
{
    if (result == 1 || result == 2)
    {
        if (actionExecutor != nullptr)
        {
            if (result == 1)
                performAction (std::make_unique<model::RemoveFolderPromoteAction> (project, folderId));
            else
                performAction (std::make_unique<model::RemoveFolderAndChildrenAction> (project, folderId));
        }
        else if (result == 1)
        {
            project.removeFolderPromoteChildren (folderId);
        }
        else
        {
            project.removeFolderAndChildren (folderId);
        }
    }

    if (selectedTrackIds != nullptr)
        selectedTrackIds->erase (folderId);

    selectionChanged();
}

void TrackListPanel::trackDeleteRequested (model::Track& track)
{
    const auto id = track.getId();

    if (selectedTrackIds != nullptr && selectedTrackIds->size() >= 2 && selectedTrackIds->count (id) > 0)
    {
        const std::vector<juce::Uuid> ids (selectedTrackIds->begin(), selectedTrackIds->end());

        if (actionExecutor != nullptr)
        {
            const auto step = beginTransaction ("Delete tracks");
            performAction (std::make_unique<model::RemoveTracksAction> (project, ids));
        }
        else
        {
            for (const auto& trackId : ids)
                project.removeTrack (trackId);
        }

        selectedTrackIds->clear();
        selectionChanged();
        return;
    }

    if (track.isFolderTrack() && track.hasChildren())
    {
        auto* box = new juce::AlertWindow ("Delete Folder", folderQuestionText (track), juce::MessageBoxIconType::QuestionIcon);
        box->addButton ("Keep Children", 1);
        box->addButton ("Delete All", 2);
        box->addButton ("Cancel", 0);

        juce::Component::SafePointer<TrackListPanel> safe (this);
        box->enterModalState (true, juce::ModalCallbackFunction::create ([safe, id] (int result) {
                                  if (safe != nullptr)
                                      safe->answerFolderQuestion (id, result);
                              }),
                              true);
        return;
    }

    if (actionExecutor != nullptr)
        performAction (std::make_unique<model::RemoveTracksAction> (project, std::vector<juce::Uuid> { id }));
    else
        project.removeTrack (id);

    if (selectedTrackIds != nullptr)
        selectedTrackIds->erase (id);

    selectionChanged();
}

//==============================================================================
void TrackListPanel::trackDuplicateRequested (model::Track& source)
{
    int sourceIndex = -1;
    const auto& tracks = project.getTracks();
    for (size_t i = 0; i < tracks.size(); ++i)
        if (tracks[i].get() == &source)
            sourceIndex = (int) i;

    if (sourceIndex < 0)
        return;

    // The whole channel, as one step: instrument, inserts, mixer, sends, routing, lanes, clips.
    auto duplicate = std::make_unique<model::DuplicateTrackAction> (project, source.getId(), nextPaletteColor());
    if (actionExecutor != nullptr ? ! performAction (std::move (duplicate)) : ! duplicate->perform())
        return;

    project.markDirty();
    project.sendChangeMessage();
}

//==============================================================================
void TrackListPanel::trackCreateFolderFromSelectionRequested (model::Track&)
{
    if (selectedTrackIds == nullptr || selectedTrackIds->empty() || trackHeaders.empty())
        return;

    int firstHeader = -1;
    const auto ids = selectedIdsWithHeaders (&firstHeader);
    if (ids.empty())
        return;

    const int insertIndex = projectIndexFromHeaderIndex (firstHeader);
    const auto step = beginTransaction ("Create folder from selection");

    const auto colour = nextPaletteColor();
    const auto name = "Folder " + juce::String (project.getNumTracks() + 1);
    model::Track* folder = nullptr;

    if (actionExecutor != nullptr)
    {
        if (! performAction (std::make_unique<model::AddTrackAction> (project, name, model::TrackType::folder, colour,
                                                                       std::nullopt, insertIndex)))
            return;
        folder = project.getTrackByIndex (insertIndex);
    }
    else
    {
        folder = project.addTrack (model::NameRule::freeName (project, model::NameRule::Kind::track, name, "Folder"), model::TrackType::folder,
                                   insertIndex);
        if (folder != nullptr)
            folder->setColor (colour);
    }

    if (folder == nullptr)
        return;

    const auto folderId = folder->getId();
    for (const auto& id : ids)
    {
        if (! project.canNestInFolder (id, folderId))
            continue;

        if (actionExecutor != nullptr)
            performAction (std::make_unique<model::MoveTrackToFolderAction> (project, id, folderId));
        else
            project.addTrackToFolder (id, folderId);
    }

    selectedTrackIds->clear();
    selectedTrackIds->insert (folderId);
    selectionChanged();
}

//==============================================================================
juce::PopupMenu TrackListPanel::buildAddTrackMenu (bool withMultiple) const
{
    juce::PopupMenu menu;
    menu.addItem (1, "Add Audio Track");
    menu.addItem (3, "Add Instrument Track");
    menu.addItem (4, "Add Folder Track");
    menu.addSeparator();

    if (withMultiple)
    {
        juce::PopupMenu multiple;
        multiple.addItem (101, "2 Audio Tracks");
        multiple.addItem (102, "4 Audio Tracks");
        multiple.addItem (103, "2 Instrument Tracks");
        multiple.addItem (104, "4 Instrument Tracks");
        menu.addSubMenu ("Add Multiple...", multiple);
        menu.addSeparator();
    }

    menu.addItem (201, "Set All Tracks Small");
    menu.addItem (202, "Set All Tracks Medium");
    menu.addItem (203, "Set All Tracks Large");
    return menu;
}

void TrackListPanel::showAddTrackMenu()
{
    juce::Component::SafePointer<TrackListPanel> safe (this);
    buildAddTrackMenu (true).showMenuAsync (juce::PopupMenu::Options().withTargetComponent (&addTrackButton),
                                            [safe] (int result) {
                                                if (safe != nullptr)
                                                    safe->handleAddTrackMenuResult (result);
                                            });
}

void TrackListPanel::showAddTrackContextMenu (int screenX, int screenY)
{
    juce::Component::SafePointer<TrackListPanel> safe (this);
    buildAddTrackMenu (false).showMenuAsync (
        juce::PopupMenu::Options().withTargetScreenArea ({ screenX, screenY, 1, 1 }), [safe] (int result) {
            if (safe != nullptr)
                safe->handleAddTrackMenuResult (result);
        });
}

void TrackListPanel::addOneTrack (const juce::String& baseName, model::TrackType type)
{
    const auto colour = nextPaletteColor();
    const auto name = baseName + " " + juce::String (project.getNumTracks() + 1);

    if (actionExecutor != nullptr)
    {
        performAction (std::make_unique<model::AddTrackAction> (project, name, type, colour, std::nullopt, -1));
        return;
    }

    if (auto* track = project.addTrack (model::NameRule::freeName (project, model::NameRule::Kind::track, name, baseName), type, -1))
        track->setColor (colour);
}

void TrackListPanel::handleAddTrackMenuResult (int result)
{
    switch (result)
    {
        case 1: addOneTrack ("Audio", model::TrackType::audio); break;
        case 3: addOneTrack ("Instrument", model::TrackType::instrument); break;
        case 4: addOneTrack ("Folder", model::TrackType::folder); break;
        case 101:
        case 102:
            for (int i = 0; i < (result == 101 ? 2 : 4); ++i)
                addOneTrack ("Audio", model::TrackType::audio);
            break;
        case 103:
        case 104:
            for (int i = 0; i < (result == 103 ? 2 : 4); ++i)
                addOneTrack ("Instrument", model::TrackType::instrument);
            break;
        case 201: setAllTrackHeights (model::TrackHeightPreset::small); break;
        case 202: setAllTrackHeights (model::TrackHeightPreset::medium); break;
        case 203: setAllTrackHeights (model::TrackHeightPreset::large); break;
        default: break;
    }
}

void TrackListPanel::setAllTrackHeights (model::TrackHeightPreset preset)
{
    // Heights are saved with the song: the tracks whose size changes are one step, and none
    // changing records nothing.
    std::vector<juce::Uuid> changing;
    for (const auto& t : project.getTracks())
        if (t != nullptr && t->getHeightPreset() != preset)
            changing.push_back (t->getId());
    if (changing.empty())
        return;

    if (actionExecutor != nullptr)
    {
        const juce::String name = preset == model::TrackHeightPreset::small    ? "Set all tracks small"
                                  : preset == model::TrackHeightPreset::medium ? "Set all tracks medium"
                                                                               : "Set all tracks large";
        (void) performAction (std::make_unique<model::SetTrackHeightAction> (project, changing, preset, name));
    }
    else
    {
        for (const auto& id : changing)
            project.getTrack (id)->setHeightPreset (preset);
        notifyProject (true);
    }
    resized();
    repaint();
}

} // namespace kavrodaw::ui
