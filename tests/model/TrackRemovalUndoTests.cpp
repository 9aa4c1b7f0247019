#include "model/ActionExecutor.h"
#include "model/ClipActions.h"
#include "model/RemoveTracksAction.h"
#include "model/TrackActions.h"

#include <gtest/gtest.h>

namespace kavrodaw::model
{
namespace
{
juce::String tracksXml (const Project& p)
{
    juce::String text;
    for (const auto& t : p.getTracks())
        text << t->toValueTree().toXmlString();
    return text;
}

juce::StringArray names (const Project& p)
{
    juce::StringArray out;
    for (const auto& t : p.getTracks())
        out.add (t->getName());
    return out;
}
} // namespace

TEST (AddTrackAction, RedoBringsBackTheSameTrack)
{
    Project project;
    juce::UndoManager um;
    ActionExecutor executor (um, project);
    project.addTrack ("A", TrackType::audio);

    auto action = std::make_unique<AddTrackAction> (project, "New", TrackType::midi, juce::Colours::red, 4, 0);
    auto* raw = action.get();
    ASSERT_TRUE (executor.perform (std::move (action)));
    const auto id = raw->getCreatedTrackId();
    auto* created = project.getTrack (id);
    ASSERT_NE (created, nullptr);
    created->setVolumeDb (-9.0f);
    ASSERT_TRUE (um.perform (new AddClipAction (project, id, Clip ("c", ClipType::midi, {}).toValueTree())));
    const auto after = tracksXml (project);

    ASSERT_TRUE (executor.undo());
    EXPECT_EQ (names (project), juce::StringArray ("A"));
    ASSERT_TRUE (executor.redo());
    EXPECT_EQ (project.getTrack (id), created) << "the very same object, same id";
    EXPECT_EQ (tracksXml (project), after) << "with its clip and settings";
    EXPECT_EQ (names (project), juce::StringArray ("New", "A"));
    EXPECT_TRUE (um.canUndo()) << "the history survives the redo";
}

TEST (RemoveTracksAction, UndoRestoresOrderClipsAndFolderLinks)
{
    Project project;
    juce::UndoManager um;
    ActionExecutor executor (um, project);
    auto* a = project.addTrack ("A", TrackType::audio);
    auto* folder = project.addTrack ("F", TrackType::folder);
    auto* c1 = project.addTrack ("C1", TrackType::midi);
    auto* c2 = project.addTrack ("C2", TrackType::midi);
    auto* d = project.addTrack ("D", TrackType::audio);
    ASSERT_TRUE (project.addTrackToFolder (c1->getId(), folder->getId()));
    ASSERT_TRUE (project.addTrackToFolder (c2->getId(), folder->getId()));
    c1->addClip (std::make_unique<Clip> ("riff", ClipType::midi, TimeRange { .startBeat = 0.0, .endBeat = 4.0 }));
    const auto before = tracksXml (project);

    struct Case
    {
        const char* what;
        std::vector<Track*> removed;
        juce::StringArray left;
    };
    const std::vector<Case> cases {
        { "a child", { c1 }, { "A", "F", "C2", "D" } },
        { "a folder with its children left in place", { folder }, { "A", "C1", "C2", "D" } },
        { "a folder and a child, either order", { c2, folder, a }, { "C1", "D" } },
        { "everything", { d, c1, a, c2, folder }, {} },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        std::vector<juce::Uuid> ids;
        for (auto* t : c.removed)
            ids.push_back (t->getId());

        ASSERT_TRUE (executor.perform (std::make_unique<RemoveTracksAction> (project, ids)));
        EXPECT_EQ (names (project), c.left);
        EXPECT_EQ (um.getUndoDescription(), juce::String (c.removed.size() > 1 ? "Delete tracks" : "Delete track"));

        ASSERT_TRUE (executor.undo());
        EXPECT_EQ (tracksXml (project), before);
        for (auto* t : c.removed)
            EXPECT_EQ (project.getTrack (t->getId()), t) << "the same object comes back";

        ASSERT_TRUE (executor.redo());
        EXPECT_EQ (names (project), c.left);
        ASSERT_TRUE (executor.undo());
        EXPECT_EQ (tracksXml (project), before);
    }

    EXPECT_FALSE (RemoveTracksAction (project, { juce::Uuid() }).perform()) << "nothing to remove";
    RemoveTracksAction partly (project, { juce::Uuid(), d->getId() });
    ASSERT_TRUE (partly.perform()) << "unknown ids are skipped";
    EXPECT_EQ (partly.getRemovedTrackIds(), std::vector<juce::Uuid> { d->getId() });
    ASSERT_TRUE (partly.undo());
    EXPECT_EQ (tracksXml (project), before);
}
} // namespace kavrodaw::model
