#include "stock_plugins/ProgramChooser.h"

namespace kavrodaw::stock::ui
{
namespace
{
ProgramChooser::Factory& registeredFactory()
{
    static ProgramChooser::Factory factory;
    return factory;
}
} // namespace

void ProgramChooser::setFactory (Factory factory)
{
    registeredFactory() = std::move (factory);
}

std::unique_ptr<ProgramChooser> ProgramChooser::create()
{
    if (auto& factory = registeredFactory())
        return factory();

    return nullptr;
}
} // namespace kavrodaw::stock::ui
