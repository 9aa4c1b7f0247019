#pragma once

#include "ui/editor/features/EditorHost.h"

namespace kavrodaw::ui
{
/** The diagnostics: event stores, debug console and window, undo history, the MCP adapter. */
class DiagnosticsFeature final : public EditorFeature
{
public:
    explicit DiagnosticsFeature (EditorHost& host);

private:
    [[maybe_unused]] EditorHost& host_;
};
} // namespace kavrodaw::ui
