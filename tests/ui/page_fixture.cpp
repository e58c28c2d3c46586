// Writes the settings page filled with the key label and the state given, as
// the program fills it, for the browser tests of the page.
// Usage: page_fixture KEY_LABEL STATE_JSON_FILE OUTPUT_HTML
#include <fstream>
#include <iostream>
#include <sstream>

#include "ui/page_document.hpp"
#include "ui/page_fill.hpp"

int main(int argc, char** argv) {
    if (argc != 4) {
        std::cerr << "usage: page_fixture KEY_LABEL STATE_JSON_FILE OUTPUT_HTML\n";
        return 2;
    }
    std::ifstream in(argv[2], std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    const auto value = nlohmann::json::parse(text.str());
    const sorvantel::PageState state{.models = value.at("models"),
                                     .open_at_login = value.at("open_at_login").get<bool>(),
                                     .settings = value.at("settings")};
    std::ofstream out(argv[3], std::ios::binary | std::ios::trunc);
    out << sorvantel::fill_page(sorvantel::settings_page_document(), argv[1], state);
    return out ? 0 : 1;
}
