#pragma once

#include "ui/editor/features/EditorHost.h"

namespace kavrodaw::ui
{
/** The game panel: its reference download, reference and game tracks, and its stem-model list. */
class GameFeature final : public EditorFeature
{
public:
    explicit GameFeature (EditorHost& host);

private:
    [[maybe_unused]] EditorHost& host_;
};
} // namespace kavrodaw::ui
