/*
 * Sorts a folder text by its first characters into local or remote and turns it into a path that
 * exists here. PATH_resolve splits first, then converts a local path directly, or mounts a remote
 * one and converts the mount point. The result is handed out only after stat() finds it.
 */
#include "mkdesign/pathspec.h"

#include <sys/stat.h>

#include <cctype>

#include "platform/sys/sys.h"
#include "platform/tlxmount/tlxmount.h"

namespace {

bool is_separator(char c) { return c == '\\' || c == '/'; }

bool is_letter(char c) { return std::isalpha(static_cast<unsigned char>(c)) != 0; }

}  // namespace

int PATH_split_spec(const std::string& spec, std::string& node, std::string& path) {
  node.clear();
  path.clear();
  const size_t length = spec.size();
  // "C:" and "C:\x" pass here; "C:x" does not, and fails every later test too, so it gives 0.
  if (length >= 2 && is_letter(spec[0]) && spec[1] == ':' && (length == 2 || is_separator(spec[2]))) {
    path = spec;
    return 1;
  }
  if (length >= 2 && is_separator(spec[0]) && is_letter(spec[1])) {
    path = spec;
    return 1;
  }
  if (length >= 3 && is_separator(spec[0]) && is_separator(spec[1]) && !is_separator(spec[2])) {
    // For \\ab\D:\x the scan stops at 4, so the node is ab and rest is D:\x; \\ab\share has no
    // colon in rest and goes on below.
    size_t node_end = 2;
    while (node_end < length && !is_separator(spec[node_end])) ++node_end;
    const std::string rest = node_end < length ? spec.substr(node_end + 1) : std::string();
    if (rest.find(':') != std::string::npos) {
      node = spec.substr(2, node_end - 2);
      path = rest;
      return 1;
    }
    // A share without a drive lies on this computer; the mount library is
    // asked under the computer's own name so that it can map the share.
    node = SYSHOST_name();
    path = spec;
    if (node.empty()) {
      path.clear();
      return 0;
    }
    return 1;
  }
  const size_t colon = spec.find(':');
  if (colon != std::string::npos && colon >= 2 && is_letter(spec[0])) {
    node = spec.substr(0, colon);
    path = spec.substr(colon + 1);
    return 1;
  }
  return 0;
}

int PATH_resolve(const std::string& spec, std::string& local_path) {
  local_path.clear();
  std::string node;
  std::string path;
  if (!PATH_split_spec(spec, node, path)) return 0;
  std::string candidate;
  if (node.empty()) {
    candidate = SYSPATH_native(path);
  } else {
    char mounted[256] = {};
    if (TLXMOUNT_filesystem_mount(node.c_str(), path.c_str(), mounted, nullptr) != 1) return 0;
    candidate = SYSPATH_native(mounted);
  }
  // local_path was cleared at the start and is set only past this test, so a failure leaves it
  // empty.
  struct stat info;
  if (candidate.empty() || stat(candidate.c_str(), &info) != 0) return 0;
  local_path = candidate;
  return 1;
}
