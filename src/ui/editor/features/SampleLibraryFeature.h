#pragma once

#include "ui/editor/features/EditorHost.h"

namespace kavrodaw::ui
{
/** The sample library's views: the docked browser, its actions, folders and tagging model. */
class SampleLibraryFeature final : public EditorFeature
{
public:
    explicit SampleLibraryFeature (EditorHost& host);

private:
    [[maybe_unused]] EditorHost& host_;
};
} // namespace kavrodaw::ui
