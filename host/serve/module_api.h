// The modules as the page sees them: everything from their descriptors and
// parameter tables, as JSON, so that the page builds a form for any module
// without naming one.
#pragma once

#include <nlohmann/json.hpp>

#include "quenzary/module.h"

namespace quenzary::serve {

using nlohmann::json;

// [{"name","description","modes":[{"mode","description"}]}], in registry order.
json ModuleList();
// One module: its modes with their sheets' parameters and row groups, its
// settings, key figures, result sheets and analyses.
json ModuleJson(const ModuleDescriptor& m);
// One sheet's parameters and row groups; null for a mode that describes
// its sheet by its example alone.
json SheetJson(const SheetTable* table);

}  // namespace quenzary::serve
