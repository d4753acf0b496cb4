// Message catalogue.
//
// A message file holds one message per line:
//
//     # comment
//     173769102<TAB>Looking up project %s ...
//
// The number is decimal (32-bit), one TAB separates it from the text, and the
// text is UTF-8 with C escapes (\n \t \r \\ \" \' \a \b \f \v \? \ooo \xhh;
// a NUL is refused because it would cut the text).  A file with any bad line
// or a number twice, or without any message, is refused as a whole and the
// reason goes to standard error: a half-read catalogue would only show up
// later as missing texts.
//
// Texts are printf formats, but they come from a file, so they are never
// handed to printf as they stand.  Each conversion of a text is checked
// against the caller's argument-type list (same count, same argument class);
// only when every one fits is the text formatted, one conversion at a time
// with the argument read by the caller's type.  Anything else (a missing or
// extra conversion, %n, '*' widths, positional arguments, absurd widths) puts
// the text into the buffer as it stands.
#include "platform/hvmsg2/hvmsg2.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <sstream>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/sys/sys.h"

namespace {

using MessageFile = std::map<int32_t, std::string>;

std::mutex catalogue_mutex;
std::vector<MessageFile> open_files;  // in opening order; the first holder of a number wins

// ---------------------------------------------------------------------------
// Reading files
// ---------------------------------------------------------------------------

// Length of the UTF-8 sequence starting at s[i], or 0 when it is not valid.
size_t utf8_length(const std::string& s, size_t i) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    size_t n = c < 0x80 ? 1 : (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : (c & 0xF8) == 0xF0 ? 4 : 0;
    if (n == 0 || i + n > s.size()) return 0;
    for (size_t k = 1; k < n; ++k)
        if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return 0;
    if (n == 2 && c < 0xC2) return 0;  // overlong
    return n;
}

bool is_utf8(const std::string& s) {
    for (size_t i = 0; i < s.size();) {
        size_t n = utf8_length(s, i);
        if (n == 0) return false;
        i += n;
    }
    return true;
}

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Resolves the C escapes of a text; "" in `why` on success.
std::string unescape(const std::string& text, std::string& why) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\') {
            out += text[i];
            continue;
        }
        if (++i == text.size()) {
            why = "backslash at the end of the text";
            return "";
        }
        char c = text[i];
        switch (c) {
            case 'n': out += '\n'; continue;
            case 't': out += '\t'; continue;
            case 'r': out += '\r'; continue;
            case 'a': out += '\a'; continue;
            case 'b': out += '\b'; continue;
            case 'f': out += '\f'; continue;
            case 'v': out += '\v'; continue;
            case '\\': case '"': case '\'': case '?': out += c; continue;
            default: break;
        }
        int value = 0;
        if (c >= '0' && c <= '7') {
            for (int k = 0; k < 3 && i < text.size() && text[i] >= '0' && text[i] <= '7'; ++k, ++i)
                value = value * 8 + (text[i] - '0');
            --i;
        } else if (c == 'x' && i + 1 < text.size() && hex_value(text[i + 1]) >= 0) {
            for (int k = 0; k < 2 && i + 1 < text.size() && hex_value(text[i + 1]) >= 0; ++k)
                value = value * 16 + hex_value(text[++i]);
        } else {
            why = std::string("unknown escape \\") + c;
            return "";
        }
        if (value == 0 || value > 255) {
            why = "escape gives a NUL or a value above 255";
            return "";
        }
        out += static_cast<char>(value);
    }
    return out;
}

// Parses one non-comment line; "" on success.
std::string parse_line(const std::string& line, int32_t& number, std::string& text) {
    size_t tab = line.find('\t');
    if (tab == std::string::npos) return "no TAB between number and text";
    std::string digits = line.substr(0, tab);
    size_t first = digits[0] == '-' ? 1 : 0;
    if (digits.size() == first || digits.size() - first > 10 ||
        digits.find_first_not_of("0123456789", first) != std::string::npos)
        return "the message number is not a decimal number";
    long long value = std::stoll(digits);
    if (value < INT32_MIN || value > INT32_MAX) return "the message number does not fit 32 bits";
    number = static_cast<int32_t>(value);
    std::string why;
    text = unescape(line.substr(tab + 1), why);
    if (!why.empty()) return why;
    if (line.find('\0') != std::string::npos) return "the line holds a NUL byte";
    if (!is_utf8(text)) return "the text is not UTF-8";
    return "";
}

// The whole of a message file.  Only a regular file is one: a FIFO in its
// place would hold the program until somebody writes into it, and a device
// such as /dev/zero never ends.  So the file is opened without waiting and
// looked at before anything is read.
bool read_whole(const std::string& native, std::string& content) {
    struct Descriptor {
        int fd;
        ~Descriptor() {
            if (fd >= 0) ::close(fd);
        }
    } file{::open(native.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC)};
    const int fd = file.fd;
    if (fd < 0) {
        std::fprintf(stderr, "hvmsg2: %s: %s\n", native.c_str(), std::strerror(errno));
        return false;
    }
    struct stat info;
    bool ok = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
    if (!ok) std::fprintf(stderr, "hvmsg2: %s: not a regular file\n", native.c_str());
    char chunk[65536];
    while (ok) {
        const ssize_t got = ::read(fd, chunk, sizeof chunk);
        if (got == 0) break;
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
            std::fprintf(stderr, "hvmsg2: %s: cannot be read: %s\n", native.c_str(), std::strerror(errno));
            ok = false;
        } else {
            content.append(chunk, static_cast<size_t>(got));
        }
    }
    return ok;
}

bool read_file(const char* path, MessageFile& file) {
    std::string native = SYSPATH_native(path);
    std::string content;
    if (!read_whole(native, content)) return false;
    std::istringstream in(content);
    std::string line;
    for (int number = 1; std::getline(in, line); ++number) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (number == 1 && line.compare(0, 3, "\xEF\xBB\xBF") == 0) line.erase(0, 3);
        size_t start = line.find_first_not_of(" \t");
        if (start == std::string::npos || line[start] == '#') continue;
        int32_t key = 0;
        std::string text;
        std::string why = parse_line(line, key, text);
        if (why.empty() && !file.emplace(key, text).second) why = "message " + std::to_string(key) + " given twice";
        if (!why.empty()) {
            std::fprintf(stderr, "hvmsg2: %s:%d: %s\n", native.c_str(), number, why.c_str());
            return false;
        }
    }
    // An empty file (or only comments) is a broken installation,
    // not a catalogue: every text fetched from it would come out blank.
    if (file.empty()) {
      std::fprintf(stderr, "hvmsg2: %s: holds no message\n", native.c_str());
      return false;
    }
    return true;
}

// ---------------------------------------------------------------------------
// Conversions
// ---------------------------------------------------------------------------

// What va_arg must read for a conversion.
enum ArgClass { ARG_INT, ARG_LONG, ARG_LONG_LONG, ARG_DOUBLE, ARG_STRING };

struct Conversion {
    size_t begin = 0, end = 0;  // the conversion's place in its text
    std::string spec;           // the whole conversion, e.g. "%-8.3s"
    ArgClass arg = ARG_INT;
};

// Reads the conversion that starts at text[pos] == '%' (and is not "%%").
// Refuses what cannot be formatted safely from a typed argument list.
std::optional<Conversion> read_conversion(const std::string& text, size_t pos) {
    Conversion c;
    c.begin = pos;
    size_t i = pos + 1;
    std::string flags;
    while (i < text.size() && text[i] != '\0' && std::strchr("-+ #0", text[i])) flags += text[i++];
    // Widths and precisions stay small: a text cannot blow a message up.
    auto digits = [&] {
        size_t from = i;
        while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i;
        return i - from <= 3;
    };
    if (!digits()) return std::nullopt;
    bool precision = i < text.size() && text[i] == '.';
    if (precision) {
        ++i;
        if (!digits()) return std::nullopt;
    }
    std::string length;
    while (i < text.size() && text[i] != '\0' && std::strchr("hlL", text[i]) && length.size() < 2)
        length += text[i++];
    if (i >= text.size() || text[i] == '\0') return std::nullopt;
    char conv = text[i++];
    // Combinations that C leaves undefined are refused like unknown ones.
    bool alternate = flags.find('#') != std::string::npos, zero = flags.find('0') != std::string::npos;
    if (alternate && std::strchr("dicsu", conv)) return std::nullopt;
    if (conv == 'c' && (zero || precision || !length.empty())) return std::nullopt;
    if (conv == 's' && zero) return std::nullopt;
    if (std::strchr("diouxXc", conv)) {
        if (length.empty() || length == "h" || length == "hh")
            c.arg = ARG_INT;
        else if (length == "l")
            c.arg = ARG_LONG;
        else if (length == "ll")
            c.arg = ARG_LONG_LONG;
        else
            return std::nullopt;
    } else if (std::strchr("fFeEgGaA", conv)) {
        if (!length.empty() && length != "l") return std::nullopt;
        c.arg = ARG_DOUBLE;
    } else if (conv == 's') {
        if (!length.empty()) return std::nullopt;
        c.arg = ARG_STRING;
    } else {
        return std::nullopt;  // %n, %p, %*d, %1$s, wide strings, ...
    }
    c.end = i;
    c.spec = text.substr(pos, i - pos);
    return c;
}

// The conversions of a text in order; none when one of them is refused.
std::optional<std::vector<Conversion>> conversions_of(const std::string& text) {
    std::vector<Conversion> list;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') continue;
        if (i + 1 < text.size() && text[i + 1] == '%') {
            ++i;
            continue;
        }
        auto c = read_conversion(text, i);
        if (!c) return std::nullopt;
        list.push_back(*c);
        i = c->end - 1;
    }
    return list;
}

// The argument classes of a caller's type list.  The list is program text, so
// separators between conversions ("%d: %s") and a stray '%' at its end are
// passed over; a conversion that cannot be read makes the whole list unusable.
std::optional<std::vector<ArgClass>> argument_classes(const char* argtypes) {
    std::vector<ArgClass> classes;
    if (!argtypes) return classes;
    std::string list(argtypes);
    for (size_t i = 0; i < list.size(); ++i) {
        if (list[i] != '%' || i + 1 == list.size()) continue;
        if (list[i + 1] == '%') {
            ++i;
            continue;
        }
        auto c = read_conversion(list, i);
        if (!c) return std::nullopt;
        classes.push_back(c->arg);
        i = c->end - 1;
    }
    return classes;
}

struct Argument {
    ArgClass type;
    long long integer = 0;
    double real = 0;
    const char* text = nullptr;
};

std::string format_one(const Conversion& c, const Argument& a) {
    char piece[2048];
    int n = 0;
    switch (a.type) {
        case ARG_INT: n = std::snprintf(piece, sizeof piece, c.spec.c_str(), static_cast<int>(a.integer)); break;
        case ARG_LONG: n = std::snprintf(piece, sizeof piece, c.spec.c_str(), static_cast<long>(a.integer)); break;
        case ARG_LONG_LONG: n = std::snprintf(piece, sizeof piece, c.spec.c_str(), a.integer); break;
        case ARG_DOUBLE: n = std::snprintf(piece, sizeof piece, c.spec.c_str(), a.real); break;
        case ARG_STRING: n = std::snprintf(piece, sizeof piece, c.spec.c_str(), a.text ? a.text : "(null)"); break;
    }
    if (n < 0) return "";
    return std::string(piece, std::min(static_cast<size_t>(n), sizeof piece - 1));
}

// The text with its arguments put in, or the text itself when they do not fit.
std::string compose(const std::string& text, const std::vector<Argument>& args, bool args_known) {
    auto list = conversions_of(text);
    if (!args_known || !list || list->size() != args.size()) return text;
    for (size_t k = 0; k < args.size(); ++k)
        if ((*list)[k].arg != args[k].type) return text;
    std::string out;
    size_t at = 0;
    for (size_t k = 0; k <= list->size(); ++k) {
        size_t until = k < list->size() ? (*list)[k].begin : text.size();
        for (size_t i = at; i < until; ++i) {
            out += text[i];
            if (text[i] == '%') ++i;  // "%%" gives one '%'
        }
        if (k == list->size()) break;
        out += format_one((*list)[k], args[k]);
        at = (*list)[k].end;
    }
    return out;
}

// Copies text into buffer, cut so that no UTF-8 sequence is split.
void put(const std::string& text, char* buffer, size_t size) {
    if (!buffer || size == 0) return;
    size_t n = 0;
    while (n < text.size()) {
        size_t step = utf8_length(text, n);
        if (step == 0) step = 1;
        if (n + step > size - 1) break;
        n += step;
    }
    std::memcpy(buffer, text.data(), n);
    buffer[n] = '\0';
}

}  // namespace

int HVMSG_open_file(const char* path, int mode) {
    if (!path || mode != 1) return 0;
    MessageFile file;
    if (!read_file(path, file)) return 0;
    std::lock_guard<std::mutex> lock(catalogue_mutex);
    open_files.push_back(std::move(file));
    return 1;
}

int HVMSG_get_text(char* buffer, size_t size, int32_t number, const char* argtypes, ...) {
    std::string text;
    {
        std::lock_guard<std::mutex> lock(catalogue_mutex);
        const std::string* found = nullptr;
        for (const MessageFile& file : open_files) {
            auto it = file.find(number);
            if (it != file.end()) {
                found = &it->second;
                break;
            }
        }
        if (!found) return 0;
        text = *found;
    }
    auto classes = argument_classes(argtypes);
    std::vector<Argument> args;
    if (classes) {
        va_list ap;
        va_start(ap, argtypes);
        for (ArgClass type : *classes) {
            Argument a{type};
            switch (type) {
                case ARG_INT: a.integer = va_arg(ap, int); break;
                case ARG_LONG: a.integer = va_arg(ap, long); break;
                case ARG_LONG_LONG: a.integer = va_arg(ap, long long); break;
                case ARG_DOUBLE: a.real = va_arg(ap, double); break;
                case ARG_STRING: a.text = va_arg(ap, const char*); break;
            }
            args.push_back(a);
        }
        va_end(ap);
    }
    put(compose(text, args, classes.has_value()), buffer, size);
    return 1;
}

void HVMSG_prepare_path(const char* path, char* buffer, size_t size) {
    // Shown as the file system sees it, on one line.
    std::string shown = SYSPATH_native(path ? path : "");
    for (char& c : shown)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
    put(shown, buffer, size);
}

void HVMSG_close_all() {
    std::lock_guard<std::mutex> lock(catalogue_mutex);
    open_files.clear();
}
