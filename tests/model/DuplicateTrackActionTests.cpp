#include "model/DuplicateTrackAction.h"

#include "model/AudioClipData.h"
#include "model/Project.h"
#include "model/Track.h"
#include "model/VCAGroup.h"

#include <gtest/gtest.h>

namespace kavrodaw::model
{
namespace
{
/** A folder holding Lead and Pad; Lead in a VCA group, armed, with an insert whose parameter a
    lane drives, two crossfaded clips, a send and an output bus. */
struct FolderSong
{
    FolderSong()
    {
        folder = project.addTrack ("Folder", TrackType::folder);
        lead = project.addTrack ("Lead", TrackType::audio);
        pad = project.addTrack ("Pad", TrackType::audio);
        after = project.addTrack ("After", TrackType::audio);
        for (auto* child : { lead, pad })
        {
            folder->addChildTrackId (child->getId());
            child->setParentTrackId (folder->getId());
        }
        group = project.addVCAGroup ("Group");
        group->addLinkedTrack (lead->getId());
        lead->addVCAGroupId (group->getId());

        lead->setArmed (true);
        lead->setVolumeDb (-4.5f);
        auto* insert = lead->addPlugin (std::make_unique<PluginState> ("fx.id", "Fx", "LV2"));
        AutomationTarget target;
        target.targetType = AutomationTargetType::pluginParameter;
        target.trackOrBusId = lead->getId();
        target.pluginInsertId = insert->getId();
        target.pluginSlotIndex = insert->getSlotIndex();
        target.parameterIndex = 0;
        lead->getOrCreateLane (target)->addPoint (0.0, 0.5f);

        auto* a = lead->addClip (std::make_unique<Clip> ("a", ClipType::audio, TimeRange { 0.0, 0, 4.0, 0 }));
        auto* b = lead->addClip (std::make_unique<Clip> ("b", ClipType::audio, TimeRange { 3.0, 0, 8.0, 0 }));
        AudioClipData da, db;
        da.crossfadeLinkedClipId = b->getId();
        db.crossfadeLinkedClipId = a->getId();
        a->setAudioData (da);
        b->setAudioData (db);
        lead->getRouting().setOutputBusId (juce::Uuid());
    }

    /** The project without its save times. */
    juce::String xml() const
    {
        auto tree = project.toValueTree();
        tree.removeChild (tree.getChildWithName ("Metadata"), nullptr);
        return tree.toXmlString();
    }

    Project project;
    Track *folder, *lead, *pad, *after;
    VCAGroup* group;
};
} // namespace

// The copy sits after its source in the source's folder and groups, owns ids of its own, and
// its lanes and crossfades name its own insert and clips. Undo takes it out of the folder and
// the group, redo puts the same track back into both.
TEST (DuplicateTrackAction, TheCopyOwnsItsOwnIdsAndJoinsTheSourcesFolderAndGroups)
{
    FolderSong s;
    const auto before = s.xml();
    DuplicateTrackAction duplicate (s.project, s.lead->getId());
    ASSERT_TRUE (duplicate.perform());

    auto* copy = s.project.getTrack (duplicate.getCreatedTrackId());
    ASSERT_NE (copy, nullptr);
    EXPECT_EQ (copy->getIndex(), s.lead->getIndex() + 1);
    EXPECT_EQ (copy->getName(), "Lead Copy");
    EXPECT_FALSE (copy->isArmed()) << "one input, one armed track";
    EXPECT_FLOAT_EQ (copy->getVolumeDb(), -4.5f);
    EXPECT_EQ (copy->getRouting().getOutputBusId(), s.lead->getRouting().getOutputBusId());

    EXPECT_EQ (copy->getParentTrackId(), s.folder->getId());
    EXPECT_EQ (s.folder->getChildTrackIds(), (std::vector<juce::Uuid> { s.lead->getId(), copy->getId(), s.pad->getId() }));
    EXPECT_TRUE (s.group->hasLinkedTrack (copy->getId()));
    EXPECT_TRUE (copy->isInVCAGroup (s.group->getId()));

    ASSERT_EQ (copy->getNumPlugins(), 1);
    const auto insertId = copy->getPlugin (0)->getId();
    EXPECT_NE (insertId, s.lead->getPlugin (0)->getId());
    ASSERT_EQ (copy->getAllLanes().size(), 1u);
    EXPECT_EQ (copy->getAllLanes()[0]->getTarget().trackOrBusId, copy->getId());
    EXPECT_EQ (copy->getAllLanes()[0]->getTarget().pluginInsertId, insertId);

    ASSERT_EQ (copy->getNumClips(), 2);
    const auto* a = copy->getClip (0);
    const auto* b = copy->getClip (1);
    EXPECT_NE (a->getId(), s.lead->getClip (0)->getId());
    EXPECT_EQ (a->getAudioData()->crossfadeLinkedClipId, b->getId());
    EXPECT_EQ (b->getAudioData()->crossfadeLinkedClipId, a->getId());

    const auto made = s.xml();
    ASSERT_TRUE (duplicate.undo());
    EXPECT_EQ (s.xml(), before);
    ASSERT_TRUE (duplicate.perform());
    EXPECT_EQ (s.xml(), made);
}

// A folder's copy goes after everything the folder holds, and holds nothing itself.
TEST (DuplicateTrackAction, AFoldersCopyGoesAfterItsTracksAndIsEmpty)
{
    FolderSong s;
    DuplicateTrackAction duplicate (s.project, s.folder->getId());
    ASSERT_TRUE (duplicate.perform());
    const auto* copy = s.project.getTrack (duplicate.getCreatedTrackId());
    ASSERT_NE (copy, nullptr);
    EXPECT_EQ (copy->getIndex(), s.pad->getIndex() + 1);
    EXPECT_EQ (s.after->getIndex(), copy->getIndex() + 1);
    EXPECT_TRUE (copy->isFolderTrack());
    EXPECT_FALSE (copy->hasChildren());
    EXPECT_EQ (s.lead->getParentTrackId(), s.folder->getId());
    EXPECT_EQ (s.folder->getNumChildren(), 2);

    DuplicateTrackAction gone (s.project, juce::Uuid());
    EXPECT_FALSE (gone.perform());
}
} // namespace kavrodaw::model
