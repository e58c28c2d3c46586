/*
 * Turns the model catalogue into the JSON array the settings page lists, one object per entry in
 * catalogue order.
 */
#include "ui/page_models.hpp"

#include <string>

#include "models/catalogue.hpp"

namespace sorvantel {

nlohmann::json page_models_json() {
    nlohmann::json models = nlohmann::json::array();
    for (const ModelInfo& model : MODELS) {
        // Each text field is copied into std::string so the JSON owns it; downloaded is true only
        // when find_installed returns a value.
        models.push_back({
            {"id", std::string(model.id)},
            {"label", std::string(model.label)},
            {"detail", std::string(model.detail)},
            {"size_mb", model.size_mb},
            {"downloaded", find_installed(model).has_value()},
        });
    }
    return models;
}

}  // namespace sorvantel
