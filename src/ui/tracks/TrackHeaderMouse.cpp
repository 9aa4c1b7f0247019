#include "ui/tracks/TrackHeaderComponent.h"

#include "model/FolderActions.h"
#include "model/ProjectNotify.h"
#include "ui/Theme.h"

namespace kavrodaw::ui
{
namespace
{
bool hasClipOfType (const model::Track& track, bool audio)
{
    for (const auto& clip : track.getClips())
        if (clip != nullptr && (audio ? clip->isAudio() : clip->isMidi()))
            return true;

    return false;
}
} // namespace

bool TrackHeaderComponent::isInFolderArrow (juce::Point<int> p) const
{
    const auto px = [] (int base) { return Theme::scaleMetric (base, getTheme().uiScale); };
    const int indent = folderDepth * px (16);
    return track.isFolderTrack() && p.y >= 0 && p.y < getHeight() && p.x >= indent + px (4) && p.x < indent + px (22);
}

void TrackHeaderComponent::toggleFolderCollapsed()
{
    const bool collapse = ! track.isFolderCollapsed();

    if (actionExecutor != nullptr && project != nullptr)
        (void) actionExecutor->perform (std::make_unique<model::SetFolderCollapsedAction> (*project, track.getId(), collapse));
    else
        track.setFolderCollapsed (collapse);

    if (project != nullptr)
        model::markDirtyAndNotify (*project);

    repaint();
}

//==============================================================================
void TrackHeaderComponent::mouseDown (const juce::MouseEvent& e)
{
    const auto pos = e.getEventRelativeTo (this).getPosition();
    const bool inResizeZone = isInResizeZone (pos);

    if (! inResizeZone && e.mods.isLeftButtonDown() && isInFolderArrow (pos))
    {
        toggleFolderCollapsed();
        return;
    }

    if (inResizeZone && e.mods.isLeftButtonDown() && ! e.mods.isPopupMenu())
    {
        resizing = true;
        resizeStartScreenY = e.getScreenY();
        resizeStartHeight = track.getHeight();
        return;
    }

    if (e.mods.isPopupMenu())
    {
        juce::Component::SafePointer<TrackHeaderComponent> safe (this);
        const auto screen = e.getScreenPosition();
        buildContextMenu().showMenuAsync (juce::PopupMenu::Options().withTargetScreenArea ({ screen.x, screen.y, 1, 1 }),
                                          [safe] (int result) {
                                              if (safe != nullptr)
                                                  safe->handleMenuResult (result);
                                          });
        return;
    }

    if (e.getNumberOfClicks() >= 2 && nameLabel.getBounds().contains (pos))
    {
        startRename();
        return;
    }

    if (e.mods.isShiftDown() || e.mods.isCommandDown() || ! selected)
    {
        selectOnMouseUp = false;
        const auto mods = e.mods;
        raise ([this, mods] (Listener& l) { l.trackClicked (track, mods); });
    }
    else
    {
        selectOnMouseUp = true;
    }
}

void TrackHeaderComponent::mouseDrag (const juce::MouseEvent& e)
{
    if (resizing)
    {
        // The row is drawn at the UI scale; the track stores its height at scale 1.
        const auto dragged = juce::roundToInt ((float) (e.getScreenY() - resizeStartScreenY) / getTheme().uiScale);
        const int newHeight = juce::jlimit (32, 200, resizeStartHeight + dragged);
        track.setHeight (newHeight);
        raise ([this] (Listener& l) { l.trackHeightChanged (track); });
        return;
    }

    raise ([this, &e] (Listener& l) { l.trackDragMoved (track, e); });
}

void TrackHeaderComponent::mouseUp (const juce::MouseEvent& e)
{
    if (resizing)
    {
        resizing = false;
        const int h = track.getHeight();
        if (std::abs (h - 32) < 7)
            track.setHeightPreset (model::TrackHeightPreset::small);
        else if (std::abs (h - 64) < 7)
            track.setHeightPreset (model::TrackHeightPreset::medium);
        else if (std::abs (h - 120) < 7)
            track.setHeightPreset (model::TrackHeightPreset::large);

        juce::Component::SafePointer<TrackHeaderComponent> safe (this);
        raise ([this] (Listener& l) { l.trackHeightChanged (track); });
        if (safe != nullptr)
            directEditDone();
        return;
    }

    const bool click = selectOnMouseUp && e.getDistanceFromDragStart() <= 4;
    selectOnMouseUp = false;

    juce::Component::SafePointer<TrackHeaderComponent> safe (this);
    if (click)
    {
        const auto mods = e.mods;
        raise ([this, mods] (Listener& l) { l.trackClicked (track, mods); });
    }

    if (safe != nullptr)
        raise ([this, &e] (Listener& l) { l.trackDragEnded (track, e); });
}

void TrackHeaderComponent::mouseMove (const juce::MouseEvent& e)
{
    const auto pos = e.getPosition();

    if (isInResizeZone (pos))
    {
        setMouseCursor (juce::MouseCursor::UpDownResizeCursor);
        return;
    }

    if (track.isFolderTrack())
    {
        const bool over = isInFolderArrow (pos);
        if (over != folderToggleHovered)
        {
            folderToggleHovered = over;
            repaint();
        }
        setMouseCursor (over ? juce::MouseCursor::PointingHandCursor : juce::MouseCursor::NormalCursor);
        return;
    }

    setMouseCursor (juce::MouseCursor::NormalCursor);
}

void TrackHeaderComponent::mouseExit (const juce::MouseEvent&)
{
    if (folderToggleHovered)
    {
        folderToggleHovered = false;
        repaint();
    }
    setMouseCursor (juce::MouseCursor::NormalCursor);
}

//==============================================================================
juce::PopupMenu TrackHeaderComponent::buildContextMenu() const
{
    juce::PopupMenu menu;
    menu.addItem (1, deleteMenuItemText);
    menu.addItem (2, "Rename Track");
    menu.addItem (10, "Duplicate Track");
    menu.addSeparator();

    if (track.isFolderTrack())
    {
        menu.addItem (8001, track.isFolderCollapsed() ? "Expand Folder" : "Collapse Folder");
        if (track.hasChildren())
        {
            menu.addItem (8002, "Delete Folder (Keep Children)");
            menu.addItem (8003, "Delete Folder and Children");
        }
        menu.addSeparator();
    }

    {
        juce::PopupMenu size;
        const auto preset = track.getHeightPreset();
        size.addItem (7001, "Small", true, preset == model::TrackHeightPreset::small);
        size.addItem (7002, "Medium", true, preset == model::TrackHeightPreset::medium);
        size.addItem (7003, "Large", true, preset == model::TrackHeightPreset::large);
        menu.addSubMenu ("Track Size", size);
        menu.addSeparator();
    }

    if (track.isAudioTrack())
    {
        juce::PopupMenu input;
        juce::StringArray labels;
        if (deviceManager != nullptr)
            labels = getAudioInputChannelLabels (deviceManager->getCurrentAudioDevice());

        if (labels.isEmpty())
        {
            input.addItem (-1, "(No inputs available)", false, false);
        }
        else
        {
            const bool stereo = track.getAudioInputMode() == model::Track::AudioInputMode::stereo;
            input.addItem (5000, "Mono", true, ! stereo);
            input.addItem (5001, "Stereo", true, stereo);
            input.addSeparator();

            const int left = track.getAudioInputChannelLeft();
            if (! stereo)
            {
                for (int i = 0; i < labels.size(); ++i)
                    input.addItem (monoInputItemId (i), labels[i], true, i == left);
            }
            else if (labels.size() >= 2)
            {
                const int right = track.getAudioInputChannelRight();
                for (int i = 0; i + 1 < labels.size(); i += 2)
                    input.addItem (stereoInputItemId (i), labels[i] + " / " + labels[i + 1], true,
                                   left == i && right == i + 1);
            }
        }

        menu.addSubMenu ("Input", input);
        menu.addSeparator();

        const bool hasAudio = hasClipOfType (track, true);
        menu.addItem (3100, "Export Stem to New Track", hasAudio);
        menu.addItem (3101, "Export Stem to File...", hasAudio);
        menu.addSeparator();
    }

    if (track.isMidiTrack() || track.isInstrumentTrack())
    {
        juce::PopupMenu channels;
        const int channel = track.getMidiInputChannel();
        channels.addItem (6000, "All Channels", true, channel == 0);
        for (int ch = 1; ch <= 16; ++ch)
            channels.addItem (6000 + ch, "Channel " + juce::String (ch), true, channel == ch);
        menu.addSubMenu ("MIDI Channel", channels);
        menu.addSeparator();

        const bool hasMidi = hasClipOfType (track, false);
        menu.addItem (3100, "Render to New Audio Track", hasMidi);
        menu.addItem (3101, "Render Stem to File...", hasMidi);
        menu.addSeparator();
    }

    {
        juce::PopupMenu colours;
        for (const auto& c : kTrackColorPalette)
        {
            juce::PopupMenu::Item item (c.name);
            item.itemID = c.id;
            item.colour = juce::Colour (c.argb);
            colours.addItem (std::move (item));
        }
        menu.addSubMenu ("Set Color", colours);
    }

    if (! track.isFolderTrack() && selected && selectedTrackCount > 0)
    {
        menu.addSeparator();
        menu.addItem (8010, selectedTrackCount < 2
                                ? juce::String ("Create Folder from Track")
                                : "Create Folder from " + juce::String (selectedTrackCount) + " Tracks");
    }

    return menu;
}

void TrackHeaderComponent::handleMenuResult (int result)
{
    if (result <= 0)
        return;

    switch (result)
    {
        case 1:  raise ([this] (Listener& l) { l.trackDeleteRequested (track); }); return;
        case 10: raise ([this] (Listener& l) { l.trackDuplicateRequested (track); }); return;
        case 3100: raise ([this] (Listener& l) { l.trackRenderToNewAudioTrackRequested (track); }); return;
        case 3101: raise ([this] (Listener& l) { l.trackExportStemToFileRequested (track); }); return;
        case 8010: raise ([this] (Listener& l) { l.trackCreateFolderFromSelectionRequested (track); }); return;

        case 2:
        {
            juce::Component::SafePointer<TrackHeaderComponent> safe (this);
            juce::Timer::callAfterDelay (0, [safe] {
                if (safe != nullptr && ! safe->nameLabel.isBeingEdited())
                    safe->startRename();
            });
            return;
        }

        case 5000:
            chooseInput ([] (model::Track& t) { t.setAudioInputMode (model::Track::AudioInputMode::mono); });
            return;

        case 5001:
        {
            // A mono input becomes the stereo pair that holds its channel, as the menu lists them.
            const auto numChannels = deviceManager != nullptr ? getAudioInputChannelLabels (deviceManager->getCurrentAudioDevice()).size() : 0;
            chooseInput ([numChannels] (model::Track& t) { model::SetTrackInputAction::Input::of (t).inStereo (numChannels).applyTo (t); });
            return;
        }

        case 7001:
        case 7002:
        case 7003:
            chooseSize ((model::TrackHeightPreset) (result - 7001));
            return;

        case 8001:
            toggleFolderCollapsed();
            return;

        case 8002:
        case 8003:
        {
            if (project == nullptr)
                return;

            const auto id = track.getId();
            if (actionExecutor != nullptr)
            {
                if (result == 8002)
                    (void) actionExecutor->perform (std::make_unique<model::RemoveFolderPromoteAction> (*project, id));
                else
                    (void) actionExecutor->perform (std::make_unique<model::RemoveFolderAndChildrenAction> (*project, id));
            }
            else if (result == 8002)
            {
                project->removeFolderPromoteChildren (id);
            }
            else
            {
                project->removeFolderAndChildren (id);
            }
            return;
        }

        default:
            break;
    }

    if (result >= 4000 && result <= 4007)
    {
        const auto colour = juce::Colour (kTrackColorPalette[(size_t) (result - 4000)].argb);
        if (actionExecutor != nullptr && project != nullptr)
        {
            (void) actionExecutor->perform (std::make_unique<model::SetTrackColourAction> (*project, track.getId(), colour));
        }
        else
        {
            track.setColor (colour);
            settingsEditDone();
        }
        repaint();
    }
    else if (result >= 6000 && result <= 6016)
    {
        chooseInput ([result] (model::Track& t) { t.setMidiInputChannel (result - 6000); });
    }
    else if ((result >= 5100 && result <= 5199) || (result >= 100000 && result < 200000))
    {
        chooseInput ([result] (model::Track& t) {
            t.setAudioInputChannelLeft (result >= 100000 ? result - 100000 : result - 5100);
            t.setAudioInputChannelRight (-1);
        });
    }
    else if ((result >= 5200 && result <= 5299) || (result >= 200000 && result < 300000))
    {
        const int left = result >= 200000 ? result - 200000 : result - 5200;
        chooseInput ([left] (model::Track& t) {
            t.setAudioInputChannelLeft (left);
            t.setAudioInputChannelRight (left + 1);
        });
    }
}

void TrackHeaderComponent::chooseSize (model::TrackHeightPreset preset)
{
    // The height is saved with the song: a size chosen is a step, the size the track has none.
    if (track.getHeightPreset() == preset)
        return;
    if (actionExecutor != nullptr && project != nullptr)
        (void) actionExecutor->perform (std::make_unique<model::SetTrackHeightAction> (*project, track.getId(), preset));
    else
    {
        track.setHeightPreset (preset);
        directEditDone();
    }
    raise ([this] (Listener& l) { l.trackHeightChanged (track); });
}

void TrackHeaderComponent::chooseInput (const std::function<void (model::Track&)>& choose)
{
    // The input as the track's setters store it (they clamp) is the step's; an input the
    // track has already records none.
    const auto before = model::SetTrackInputAction::Input::of (track);
    choose (track);
    const auto after = model::SetTrackInputAction::Input::of (track);
    if (after == before)
        return;
    if (actionExecutor != nullptr && project != nullptr)
    {
        before.applyTo (track);
        (void) actionExecutor->perform (std::make_unique<model::SetTrackInputAction> (*project, track.getId(), before, after));
        return;
    }
    directEditDone();
}
} // namespace kavrodaw::ui
