// The product definition path (PRO_DD_TLXNUC) split into the node, folder and
// file name that the mount library is given.
//
// The path may name a folder of this computer ("/opt/tlx/", "C:\tlx\"), a
// share of another one ("\\server\share\tlx\") or a node-qualified folder
// ("node:/opt/tlx/").  Its separators are first made uniform in place, so that
// a path written half with '/' and half with '\' parses as one style; the
// rewritten text is what start-up later compares with the mounted folder.
#include <unistd.h>

#include <cstring>
#include <string>

#include "platform/sys/sys.h"
#include "projmk/startup/startup.h"

namespace {

// Copies `text` into a zero-filled buffer of `size` bytes, cut to fit.
void put(char* buffer, int size, const std::string& text) {
  std::memset(buffer, 0, size);
  std::strncpy(buffer, text.c_str(), size - 1);
}

void unify_separators(char* path) {
  char style = 0;
  for (char* at = path; *at; ++at) {
    if (*at != '\\' && *at != '/') continue;
    if (!style)
      style = *at;
    else if (*at != style)
      *at = style;
  }
}

// The working directory: PWD, else the process's current directory.
std::string working_directory() {
  const char* pwd = STARTUP_get_settings().working_dir;
  if (pwd) return std::string(pwd).substr(0, STARTUP_DIR_SIZE);
  char current[STARTUP_DIR_SIZE + 1] = {};
  if (!::getcwd(current, sizeof current)) return {};
  return current;
}

}  // namespace

void STARTUP_parse_product_path(char* path, char* node, char* directory, char* file) {
  unify_separators(path);
  const std::string text = path;

  if (text.compare(0, 2, "\\\\") == 0) {
    const bool qualified = text.find(':') != std::string::npos;
    const std::string::size_type server_end = std::min(text.find('\\', 2), text.size());
    const std::string server = text.substr(2, server_end - 2);
    if (server.empty()) {
      put(node, STARTUP_NODE_SIZE, "ERROR");
      put(directory, STARTUP_DIR_SIZE, "ERROR");
      put(file, STARTUP_FILE_SIZE, "ERROR");
      return;
    }
    // A node written into the path keeps its share; otherwise the share is
    // reached from this computer under its full network name.
    const std::string::size_type region = qualified ? std::min(server_end + 1, text.size()) : 3;
    const std::string::size_type dir_start = qualified ? region : 0;
    put(node, STARTUP_NODE_SIZE, qualified ? server : SYSHOST_name());
    const std::string::size_type last = text.rfind('\\');
    if (last == std::string::npos || last < region) {
      put(directory, STARTUP_DIR_SIZE, text.substr(dir_start));
      put(file, STARTUP_FILE_SIZE, "");
    } else {
      put(directory, STARTUP_DIR_SIZE, text.substr(dir_start, last + 1 - dir_start));
      put(file, STARTUP_FILE_SIZE, text.substr(last + 1));
    }
    return;
  }

  if (const std::string::size_type last = text.rfind('\\'); last != std::string::npos) {
    put(node, STARTUP_NODE_SIZE, "");
    put(directory, STARTUP_DIR_SIZE, text.substr(0, last + 1));
    put(file, STARTUP_FILE_SIZE, text.substr(last + 1));
    return;
  }

  const std::string::size_type colon = text.find(':');
  put(node, STARTUP_NODE_SIZE, colon == std::string::npos ? "" : text.substr(0, colon));
  const std::string rest = colon == std::string::npos ? text : text.substr(colon + 1);
  if (const std::string::size_type slash = rest.rfind('/'); slash != std::string::npos) {
    put(directory, STARTUP_DIR_SIZE, rest.substr(0, slash + 1));
    put(file, STARTUP_FILE_SIZE, rest.substr(slash + 1));
  } else {
    put(directory, STARTUP_DIR_SIZE, working_directory() + "/");
    put(file, STARTUP_FILE_SIZE, rest);
  }
}
