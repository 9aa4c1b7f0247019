#pragma once

#include "ui/editor/features/EditorHost.h"

namespace kavrodaw::ui
{
/** The help windows and the voice that reads them aloud. */
class HelpFeature final : public EditorFeature
{
public:
    explicit HelpFeature (EditorHost& host);

private:
    [[maybe_unused]] EditorHost& host_;
};
} // namespace kavrodaw::ui
