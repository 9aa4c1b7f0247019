#pragma once

#include "ui/editor/features/EditorHost.h"

namespace kavrodaw::ui
{
/** The voice assistant's pill, its chat bridge and the spoken answers. */
class VoiceFeature final : public EditorFeature
{
public:
    explicit VoiceFeature (EditorHost& host) : host_ (host) {}

private:
    [[maybe_unused]] EditorHost& host_;
};
} // namespace kavrodaw::ui
