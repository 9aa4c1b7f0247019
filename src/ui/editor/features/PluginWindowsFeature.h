#pragma once

#include "ui/editor/features/EditorHost.h"

namespace kavrodaw::ui
{
/** The plug-in management windows and the preset pool. */
class PluginWindowsFeature final : public EditorFeature
{
public:
    explicit PluginWindowsFeature (EditorHost& host);

private:
    [[maybe_unused]] EditorHost& host_;
};
} // namespace kavrodaw::ui
