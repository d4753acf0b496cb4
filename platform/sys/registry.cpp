// Registry file reader.
//
// The file is the text form that registry editors export:
//
//     Windows Registry Editor Version 5.00        (or REGEDIT4; optional)
//     ; comment
//     [HKEY_LOCAL_MACHINE\SOFTWARE\Harvane\TLX2D\CurrentVersion]
//     "PathName"="/opt/tlx/"
//     "Count"=dword:0000001a
//     @="the key's default value"
//
// Inside a quoted name or string "\\" stands for one backslash and "\"" for a
// quote; no other escape exists in this format, so any other backslash pair
// makes the line bad.  A bad line is skipped and remembered (SYSREG_problems)
// and everything else of the file stays usable: one typing error must not hide
// the whole product configuration.  Value types other than string and dword
// (hex:, hex(2):, ...) are skipped the same way, with their continuation lines.
//
// Keys are held by their path with the "HKEY_LOCAL_MACHINE\" prefix removed;
// a key named in a section also makes each of its parents exist, as it does
// when such a file is imported.  Lookup folds ASCII case, enumeration keeps the
// order and spelling of first appearance.  A section or value named twice
// keeps its first position and takes its last value.
#include "platform/sys/sys.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <sstream>

namespace {

struct RegValue {
    std::string name;
    SYSREG_type type = SYSREG_NONE;
    std::string text;
    uint32_t number = 0;
};

struct RegKey {
    std::string path;                  // as first written, prefix removed
    std::vector<std::string> subkeys;  // direct children, first spelling
    std::vector<RegValue> values;
};

struct Registry {
    bool loaded = false;
    std::deque<RegKey> keys;  // a deque: references stay valid as keys are added
    std::map<std::string, size_t> index;  // folded path -> keys[]
    std::vector<std::string> problems;
};

std::mutex registry_mutex;
Registry registry;

std::string fold(const std::string& text) {
    std::string out(text);
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

bool starts_with_folded(const std::string& text, const std::string& folded_prefix) {
    return text.size() >= folded_prefix.size() && fold(text.substr(0, folded_prefix.size())) == folded_prefix;
}

// The key path as it is stored: hive prefix and surrounding backslashes gone.
std::string normal_key_path(const std::string& key) {
    std::string path = key;
    static const std::string hive = "hkey_local_machine";
    if (starts_with_folded(path, hive) && (path.size() == hive.size() || path[hive.size()] == '\\'))
        path.erase(0, hive.size());
    size_t first = path.find_first_not_of('\\');
    if (first == std::string::npos) return "";
    size_t last = path.find_last_not_of('\\');
    return path.substr(first, last - first + 1);
}

RegKey& key_for(Registry& reg, const std::string& path) {
    std::string folded = fold(path);
    auto found = reg.index.find(folded);
    if (found != reg.index.end()) return reg.keys[found->second];
    size_t slash = path.rfind('\\');
    if (slash != std::string::npos) {
        RegKey& parent = key_for(reg, path.substr(0, slash));
        parent.subkeys.push_back(path.substr(slash + 1));
    }
    reg.keys.push_back(RegKey{path, {}, {}});
    reg.index[folded] = reg.keys.size() - 1;
    return reg.keys.back();
}

const RegKey* find_key(const Registry& reg, const std::string& key) {
    auto found = reg.index.find(fold(normal_key_path(key)));
    return found == reg.index.end() ? nullptr : &reg.keys[found->second];
}

const RegValue* find_value(const Registry& reg, const std::string& key, const std::string& name) {
    const RegKey* k = find_key(reg, key);
    if (!k) return nullptr;
    std::string folded = fold(name);
    for (const RegValue& v : k->values)
        if (fold(v.name) == folded) return &v;
    return nullptr;
}

// Reads a quoted text starting at line[pos] == '"'.  On success pos is just past
// the closing quote.
std::optional<std::string> read_quoted(const std::string& line, size_t& pos, std::string& why) {
    std::string out;
    for (size_t i = pos + 1; i < line.size(); ++i) {
        char c = line[i];
        if (c == '"') {
            pos = i + 1;
            return out;
        }
        if (c == '\\') {
            if (i + 1 < line.size() && (line[i + 1] == '\\' || line[i + 1] == '"')) {
                out += line[++i];
                continue;
            }
            why = "backslash not doubled inside a quoted text";
            return std::nullopt;
        }
        out += c;
    }
    why = "quoted text not closed";
    return std::nullopt;
}

std::string trim(const std::string& text) {
    size_t first = text.find_first_not_of(" \t");
    if (first == std::string::npos) return "";
    size_t last = text.find_last_not_of(" \t");
    return text.substr(first, last - first + 1);
}

// Parses one value line into `value`; returns "" or the reason it is bad.
// `continued` is set when the line is a skipped binary value that goes on
// over the next lines.
std::string parse_value_line(const std::string& line, RegValue& value, bool& continued) {
    size_t pos = 0;
    std::string why;
    if (line[0] == '@') {
        value.name.clear();
        pos = 1;
    } else {
        auto name = read_quoted(line, pos, why);
        if (!name) return why;
        value.name = *name;
    }
    while (pos < line.size() && (line[pos] == ' ' || line[pos] == '\t')) ++pos;
    if (pos >= line.size() || line[pos] != '=') return "'=' missing after the value name";
    std::string data = trim(line.substr(pos + 1));
    if (data.empty()) return "value missing after '='";
    if (data[0] == '"') {
        size_t end = 0;
        auto text = read_quoted(data, end, why);
        if (!text) return why;
        if (!trim(data.substr(end)).empty()) return "text after the closing quote";
        value.type = SYSREG_STRING;
        value.text = *text;
        return "";
    }
    if (starts_with_folded(data, "dword:")) {
        std::string digits = data.substr(6);
        if (digits.empty() || digits.size() > 8 ||
            !std::all_of(digits.begin(), digits.end(), [](unsigned char c) { return std::isxdigit(c) != 0; }))
            return "dword value needs 1 to 8 hexadecimal digits";
        value.type = SYSREG_DWORD;
        value.number = static_cast<uint32_t>(std::stoul(digits, nullptr, 16));
        return "";
    }
    if (data == "-") return "value deletion is not supported in a read-only registry file";
    continued = starts_with_folded(data, "hex") && data.back() == '\\';
    return "unsupported value type (only strings and dword: values are read)";
}

void add_value(RegKey& key, RegValue value) {
    std::string folded = fold(value.name);
    for (RegValue& v : key.values) {
        if (fold(v.name) == folded) {
            v.type = value.type;
            v.text = std::move(value.text);
            v.number = value.number;
            return;
        }
    }
    key.values.push_back(std::move(value));
}

void parse(Registry& reg, std::istream& in, const std::string& file) {
    std::string line;
    RegKey* current = nullptr;
    bool continuing = false;  // inside the continuation lines of a skipped hex value
    int number = 0;
    auto bad = [&](const std::string& why) {
        reg.problems.push_back(file + ":" + std::to_string(number) + ": " + why);
    };
    while (std::getline(in, line)) {
        ++number;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (number == 1 && line.compare(0, 3, "\xEF\xBB\xBF") == 0) line.erase(0, 3);
        if (number == 1 && line.size() >= 2 && ((line[0] == '\xFF' && line[1] == '\xFE') ||
                                                (line[0] == '\xFE' && line[1] == '\xFF'))) {
            bad("UTF-16 registry files are not read; save the file as UTF-8");
            return;
        }
        std::string text = trim(line);
        if (continuing) {
            continuing = !text.empty() && text.back() == '\\';
            continue;
        }
        if (text.empty() || text[0] == ';') continue;
        if (number == 1 && (text == "REGEDIT4" || text.rfind("Windows Registry Editor", 0) == 0)) continue;
        if (text[0] == '[') {
            current = nullptr;
            if (text.back() != ']') {
                bad("key line does not end in ']'");
                continue;
            }
            std::string name = text.substr(1, text.size() - 2);
            if (!name.empty() && name[0] == '-') {
                bad("key deletion is not supported in a read-only registry file");
                continue;
            }
            std::string path = normal_key_path(name);
            if (path.empty()) {
                bad("empty key name");
                continue;
            }
            current = &key_for(reg, path);
            continue;
        }
        if (text[0] != '"' && text[0] != '@') {
            bad("neither a [key] line nor a value line");
            continue;
        }
        if (!current) {
            bad("value line outside a valid [key] section");
            continue;
        }
        RegValue value;
        std::string why = parse_value_line(text, value, continuing);
        if (!why.empty()) {
            bad(why);
            continue;
        }
        add_value(*current, std::move(value));
    }
}

// Callers hold registry_mutex.
const Registry& loaded_registry() {
    if (registry.loaded) return registry;
    registry = Registry{};
    registry.loaded = true;
    std::string file;
    if (!SYSENV_get("TLX_REGISTRY", file) || file.empty()) {
        registry.problems.push_back("TLX_REGISTRY is not set; the registry is empty");
        return registry;
    }
    std::ifstream in(SYSPATH_native(file), std::ios::binary);
    if (!in) {
        registry.problems.push_back(file + ": cannot be read: " + std::strerror(errno));
        return registry;
    }
    parse(registry, in, file);
    return registry;
}

}  // namespace

bool SYSREG_key_exists(const std::string& key) {
    std::lock_guard<std::mutex> lock(registry_mutex);
    return find_key(loaded_registry(), key) != nullptr;
}

bool SYSREG_get_string(const std::string& key, const std::string& name, std::string& value) {
    std::lock_guard<std::mutex> lock(registry_mutex);
    const RegValue* v = find_value(loaded_registry(), key, name);
    if (!v || v->type != SYSREG_STRING) return false;
    value = v->text;
    return true;
}

bool SYSREG_get_dword(const std::string& key, const std::string& name, uint32_t& value) {
    std::lock_guard<std::mutex> lock(registry_mutex);
    const RegValue* v = find_value(loaded_registry(), key, name);
    if (!v || v->type != SYSREG_DWORD) return false;
    value = v->number;
    return true;
}

SYSREG_type SYSREG_value_type(const std::string& key, const std::string& name) {
    std::lock_guard<std::mutex> lock(registry_mutex);
    const RegValue* v = find_value(loaded_registry(), key, name);
    return v ? v->type : SYSREG_NONE;
}

std::vector<std::string> SYSREG_subkeys(const std::string& key) {
    std::lock_guard<std::mutex> lock(registry_mutex);
    const RegKey* k = find_key(loaded_registry(), key);
    return k ? k->subkeys : std::vector<std::string>{};
}

std::vector<std::string> SYSREG_value_names(const std::string& key) {
    std::lock_guard<std::mutex> lock(registry_mutex);
    std::vector<std::string> names;
    if (const RegKey* k = find_key(loaded_registry(), key))
        for (const RegValue& v : k->values) names.push_back(v.name);
    return names;
}

std::vector<std::string> SYSREG_problems() {
    std::lock_guard<std::mutex> lock(registry_mutex);
    return loaded_registry().problems;
}

void SYSREG_reload() {
    std::lock_guard<std::mutex> lock(registry_mutex);
    registry = Registry{};
}
