#pragma once

// The texts of the I/O errors the engine's tests provoke. On Windows a folder
// cannot even be opened as a file (access denied), and the messages are the
// system's own, which depend on its language (Wine words them its own way):
// there the tests check the code and the form around the system's message.

#include <string>

#ifdef _WIN32
#include "os.hpp"
#endif

namespace kestrune {

#ifdef _WIN32
inline std::string os_error_text(int code) { return os_error_message(code) + " (os error " + std::to_string(code) + ")"; }
inline const std::string NO_SUCH_FILE_TEXT = os_error_text(2);   // ERROR_FILE_NOT_FOUND
inline const std::string OPEN_A_FOLDER_TEXT = os_error_text(5);  // ERROR_ACCESS_DENIED
#else
inline const std::string NO_SUCH_FILE_TEXT = "No such file or directory (os error 2)";
inline const std::string OPEN_A_FOLDER_TEXT = "Is a directory (os error 21)";
#endif

}  // namespace kestrune
