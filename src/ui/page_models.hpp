#pragma once

#include <nlohmann/json.hpp>

namespace sorvantel {

// One object per catalogue model, in catalogue order: "detail", "downloaded"
// (an installed folder is found), "id", "label", "size_mb".
nlohmann::json page_models_json();

}  // namespace sorvantel
