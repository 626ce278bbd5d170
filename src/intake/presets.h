#pragma once
// The built-in marketplace presets: one fixed list of sixteen, the same on
// every machine and at every call, which the front end shows and takes its
// request values from.
// Thread safety: re-entrant.

#include <string>
#include <vector>

#include "model/intake.h"

namespace prv::intake {

// The sixteen presets in their fixed order, shopify first and walmart last;
// every field not set by a marketplace keeps the default preset's value.
std::vector<model::Preset> builtin_presets();

// The answer of `get_presets`: the list as a compact JSON array of Preset
// objects (thirteen keys each, quality written as an integer).
std::string presets_json();

}  // namespace prv::intake
