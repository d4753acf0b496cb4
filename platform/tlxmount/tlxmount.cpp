// Mount library.
//
// Nothing is mounted here in the kernel's sense: folders of other machines are
// reached through whatever the installation has mounted already (NFS, SMB,
// sshfs), and the registry file says where.  A node's table is the key
// "SOFTWARE\Harvane\TLXMOUNT\<node>"; each string value maps a folder prefix
// as the programs write it on that node to the local folder it is reached at:
//
//     [SOFTWARE\Harvane\TLXMOUNT\fileserver]
//     "\\projects\\"="/mnt/fileserver/projects/"
//
// Prefixes compare without regard to case and to the kind of separator, as
// folder names do on the nodes the programs were written for, and only at a
// folder boundary; the longest prefix wins.  What follows the prefix is kept
// as given.  An empty node, or this computer's name (also its first label when
// the host name is qualified), gives the path back unchanged.
#include "platform/tlxmount/tlxmount.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <string>

#include "platform/sys/sys.h"

namespace {

constexpr size_t kPathRoom = 256;
const char* const kTableKey = "SOFTWARE\\Harvane\\TLXMOUNT\\";

bool same_folded(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

bool is_separator(char c) {
    return c == '\\' || c == '/';
}

bool is_this_computer(const std::string& node) {
    std::string host = SYSHOST_name();
    if (host.empty()) return false;
    return same_folded(node, host) || same_folded(node, host.substr(0, host.find('.')));
}

// Length of `prefix` when it begins `path` at a folder boundary, else 0.
size_t prefix_match(const std::string& path, const std::string& prefix) {
    if (prefix.empty() || prefix.size() > path.size()) return 0;
    for (size_t i = 0; i < prefix.size(); ++i) {
        char a = path[i], b = prefix[i];
        bool same = is_separator(a) ? is_separator(b)
                                    : std::tolower(static_cast<unsigned char>(a)) ==
                                          std::tolower(static_cast<unsigned char>(b));
        if (!same) return 0;
    }
    bool boundary = is_separator(prefix.back()) || path.size() == prefix.size() || is_separator(path[prefix.size()]);
    return boundary ? prefix.size() : 0;
}

void set_text(char* out, const std::string& text) {
    if (!out) return;
    size_t n = std::min(text.size(), kPathRoom - 1);
    // A cut reason must not end in half a UTF-8 sequence.
    if (n < text.size())
        while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
    std::memcpy(out, text.data(), n);
    out[n] = '\0';
}

// The reason is one line whatever the node or path held.
int fail(char* error_text, std::string reason) {
    for (char& c : reason)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
    set_text(error_text, reason);
    return 0;
}

}  // namespace

int TLXMOUNT_filesystem_mount(const char* node, const char* path, char* local_path, char* error_text) {
    if (!local_path) return fail(error_text, "no buffer for the local path");
    if (!path) return fail(error_text, "no folder given");
    std::string folder = path;
    std::string name = node ? node : "";
    std::string local;
    if (name.empty() || is_this_computer(name)) {
        local = folder;
    } else {
        if (name.find_first_of("\\/[]") != std::string::npos)
            return fail(error_text, "node name \"" + name + "\" is not a machine name");
        std::string key = kTableKey + name;
        size_t best = 0;
        for (const std::string& prefix : SYSREG_value_names(key)) {
            std::string target;
            size_t length = prefix_match(folder, prefix);
            if (length > best && SYSREG_get_string(key, prefix, target)) {
                best = length;
                std::string rest = folder.substr(length);
                if (!target.empty() && !rest.empty() && !is_separator(target.back()) && !is_separator(rest[0]))
                    target += '/';
                local = target + rest;
            }
        }
        if (best == 0) {
            std::string registry = SYSENV_value("TLX_REGISTRY");
            return fail(error_text, "node " + name + " is not this computer and no mount of " + key +
                                        (registry.empty() ? " (TLX_REGISTRY is not set)"
                                                          : " in " + registry) +
                                        " covers " + (folder.empty() ? "an empty path" : folder));
        }
    }
    if (local.size() >= kPathRoom)
        return fail(error_text, "local path longer than 255 characters: " + local.substr(0, 180) + "...");
    set_text(local_path, local);
    return 1;
}

void TLXMOUNT_unmount_all() {
    // Mapping through the registry file leaves nothing mounted by this process,
    // so there is nothing to undo; the installation's own mounts stay.
}
