#include "ai/registry/ActionRegistry.h"
#include "EditorTestSupport.h"
#include "model/TrackActions.h"
#include "ai/tools/ToolGroups.h"

namespace kavrodaw::test
{
TEST (MainEditorAiExecutor, AiCallsAndHandEditsShareOneUndoStack)
{
    EditorHarness h;
    h.loadDemo();
    auto& project = h.editor->getProject();
    ai::ActionRegistry registry ({ &h.editor->getAudioEngine() });
    ai::registerBuiltInTools (registry);
    const auto tracks = project.getNumTracks();

    ASSERT_TRUE (h.editor->getActionExecutor().perform (std::make_unique<model::AddTrackAction> (project, "Hand", model::TrackType::audio)));
    ASSERT_TRUE (h.editor->getActionExecutor().perform (registry.createFromJson ("set_tempo", project, nullptr, R"({"bpm":90})")));
    EXPECT_EQ (h.editor->getActionExecutor().getUndoDescription(), "Set tempo");
    EXPECT_DOUBLE_EQ (project.getTempo(), 90.0);

    // Undo walks back through both kinds of edit in order.
    EXPECT_TRUE (h.editor->getActionExecutor().undo());
    EXPECT_DOUBLE_EQ (project.getTempo(), 120.0);
    EXPECT_EQ (project.getNumTracks(), tracks + 1);
    EXPECT_TRUE (h.editor->getActionExecutor().undo());
    EXPECT_EQ (project.getNumTracks(), tracks);

    EXPECT_TRUE (h.editor->getActionExecutor().redo());
    EXPECT_TRUE (h.editor->getActionExecutor().redo());
    EXPECT_DOUBLE_EQ (project.getTempo(), 90.0);
    EXPECT_EQ (project.getNumTracks(), tracks + 1);
}
} // namespace kavrodaw::test
