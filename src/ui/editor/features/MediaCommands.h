#pragma once

#include "ui/editor/features/EditorHost.h"

namespace kavrodaw::ui
{
/** The media commands: imports, exports, renders and audio-to-MIDI, one job at a time. */
class MediaCommands final : public EditorFeature
{
public:
    explicit MediaCommands (EditorHost& host);

private:
    [[maybe_unused]] EditorHost& host_;
};
} // namespace kavrodaw::ui
