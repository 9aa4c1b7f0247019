#pragma once

#include "ui/editor/features/EditorHost.h"

namespace kavrodaw::ui
{
/** The remix panel (Veri Zudoz): made on first use, its view mode and "+ Add to Arrangement". */
class RemixFeature final : public EditorFeature
{
public:
    explicit RemixFeature (EditorHost& host);

private:
    [[maybe_unused]] EditorHost& host_;
};
} // namespace kavrodaw::ui
