#pragma once

#include "ui/editor/features/EditorHost.h"

namespace kavrodaw::ui
{
/** The video import tab of the left column and the placing of its audio on the timeline. */
class VideoImportFeature final : public EditorFeature
{
public:
    explicit VideoImportFeature (EditorHost& host);

private:
    [[maybe_unused]] EditorHost& host_;
};
} // namespace kavrodaw::ui
