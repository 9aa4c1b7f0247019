#pragma once

#include "ui/editor/features/EditorHost.h"

#include <memory>

namespace kavrodaw::ui::help
{
class Speaker;
}

namespace kavrodaw::ui
{
/** The help windows and the voice that reads them aloud. */
class HelpFeature final : public EditorFeature
{
public:
    /** The assistant's voice as the help windows' speaker (made after the voice feature set the assistant up). */
    explicit HelpFeature (EditorHost& host);
    ~HelpFeature() override;

    /** The speaker goes before the voice assistant is switched off: help windows still open lose their speak buttons. */
    void shutdown() override;

    /** The voice assistant as the help windows' speaker, while the assistant is there. */
    help::Speaker* getHelpSpeaker() noexcept { return helpSpeaker_.get(); }
    /** Help > "Help & Documentation": the help window, reading aloud through the speaker. */
    void openHelpWindow();

private:
    EditorHost& host_;
    // The assistant as the help windows' speaker; open help windows drop it when it goes.
    std::unique_ptr<help::Speaker> helpSpeaker_;

    JUCE_DECLARE_NON_COPYABLE (HelpFeature)
};
} // namespace kavrodaw::ui
