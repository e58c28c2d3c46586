#pragma once

#include <string>
#include <string_view>

#include "diagnostics/recent_events.hpp"
#include "platform/shell.hpp"
#include "settings/settings.hpp"

namespace sorvantel {

// Every byte except A-Z, a-z, 0-9, "-", ".", "_" and "~" becomes "%XX"
// (upper-case hexadecimal), so a space is %20 and never "+".
std::string percent_encode(std::string_view text);

// A mailto link to the support address whose subject and body describe the
// program, the system, the main settings, the user's `problem` text and the
// recent events. Nothing is sent.
std::string bug_report_url(std::string_view problem, const Settings& settings, platform::Shell& shell,
                           const RecentEvents& events = recent_events());

}  // namespace sorvantel
