#pragma once

#include <string_view>

namespace sorvantel {

namespace platform {
class ForegroundApp;
}

// What kind of application receives the text.
enum class AppClass {
    CodeOrTerminal,  // code editor, development environment or terminal
    Chat,            // messaging application
    Other,           // anything else, and whenever it cannot be found out
};

// The class of an application from the path of its executable (Windows or
// POSIX separators). The file name's stem is lower-cased and searched for the
// known code and chat names; Linux programs that carry none of those names
// (konsole, xterm, idea, ...) are recognised by their exact stem.
AppClass classify_executable(std::string_view path);

// The class of the application that has the keyboard focus right now.
AppClass foreground_app_class(platform::ForegroundApp& foreground);

}  // namespace sorvantel
