// Paths, environment, message boxes, beeps, wait cursor and host name: the
// small operating-system services that need no state of their own beyond the
// hooks the forms library installs.
#include "platform/sys/sys.h"

#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>

namespace {

SYSBOX_hook box_hook = nullptr;
SYSCURSOR_hook cursor_hook = nullptr;

// Length of a leading "c:\tmp" / "c:\temp" folder name (any case, either
// separator) that is followed by a separator or ends the path; 0 otherwise.
size_t temp_prefix_length(const std::string& path) {
    for (const char* folder : {"c:\\tmp", "c:\\temp"}) {
        std::string name(folder);
        if (path.size() < name.size()) continue;
        bool same = true;
        for (size_t i = 0; i < name.size() && same; ++i) {
            char c = static_cast<char>(std::tolower(static_cast<unsigned char>(path[i])));
            same = name[i] == '\\' ? (c == '\\' || c == '/') : c == name[i];
        }
        if (same && (path.size() == name.size() || path[name.size()] == '\\' || path[name.size()] == '/'))
            return name.size();
    }
    return 0;
}

}  // namespace

std::string SYSPATH_temp_folder() {
    std::string folder = SYSENV_value("TMPDIR");
    if (folder.empty()) folder = "/tmp";
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    return folder;
}

std::string SYSPATH_native(const std::string& path) {
    std::string out;
    std::string rest = path;
    if (size_t prefix = temp_prefix_length(path)) {
        out = SYSPATH_temp_folder();
        rest = path.substr(prefix);
        // The root as temporary folder must not give "//name".
        if (out == "/" && !rest.empty()) rest.erase(0, 1);
    }
    for (char c : rest) out += c == '\\' ? '/' : c;
    return out;
}

bool SYSENV_get(const std::string& name, std::string& value) {
    const char* text = std::getenv(name.c_str());
    if (!text) return false;
    value = text;
    return true;
}

std::string SYSENV_value(const std::string& name) {
    std::string value;
    SYSENV_get(name, value);
    return value;
}

bool SYSENV_set(const std::string& name, const std::string& value) {
    return setenv(name.c_str(), value.c_str(), 1) == 0;
}

void SYSENV_unset(const std::string& name) {
    unsetenv(name.c_str());
}

void SYSBOX_set_hook(SYSBOX_hook hook) {
    box_hook = hook;
}

SYSBOX_answer SYSBOX_show(const std::string& caption, const std::string& text, SYSBOX_icon icon,
                          SYSBOX_buttons buttons) {
    if (box_hook) return box_hook(caption, text, icon, buttons);
    std::string line = caption + ": " + text;
    if (line.empty() || line.back() != '\n') line += '\n';
    std::fputs(line.c_str(), stderr);
    std::fflush(stderr);
    return buttons == SYSBOX_YES_NO ? SYSBOX_ANSWER_YES : SYSBOX_ANSWER_OK;
}

void SYSBOX_beep(SYSBOX_icon) {
    if (isatty(STDERR_FILENO)) {
        std::fputc('\a', stderr);
        std::fflush(stderr);
    }
}

void SYSCURSOR_set_hook(SYSCURSOR_hook hook) {
    cursor_hook = hook;
}

void SYSCURSOR_set_busy(bool busy) {
    if (cursor_hook) cursor_hook(busy);
}

std::string SYSHOST_name() {
    char name[256] = {};
    if (gethostname(name, sizeof name - 1) != 0) return "";
    return name;
}
