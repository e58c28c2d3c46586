#pragma once

#include <string>

namespace sorvantel::platform::webview2 {

// Where WebView2 keeps what its browser processes need: a folder of the
// local (not roaming) application data, apart from the program's data
// folder, or one in the temporary folder when that cannot be had.
std::wstring user_data_folder();

}  // namespace sorvantel::platform::webview2
