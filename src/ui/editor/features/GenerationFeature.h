#pragma once

#include "ui/editor/features/EditorHost.h"

namespace kavrodaw::ui
{
/** Music and sample generation: the Generate and sample panels, the ACE-Step dialog and the placing of their results. */
class GenerationFeature final : public EditorFeature
{
public:
    explicit GenerationFeature (EditorHost& host);

private:
    [[maybe_unused]] EditorHost& host_;
};
} // namespace kavrodaw::ui
