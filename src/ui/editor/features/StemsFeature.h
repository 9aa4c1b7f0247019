#pragma once

#include "ui/editor/features/EditorHost.h"

namespace kavrodaw::ui
{
/** Stem separation: the docked panel over the assistant's engine, its model loading and the stem tracks it adds. */
class StemsFeature final : public EditorFeature
{
public:
    explicit StemsFeature (EditorHost& host);

private:
    [[maybe_unused]] EditorHost& host_;
};
} // namespace kavrodaw::ui
