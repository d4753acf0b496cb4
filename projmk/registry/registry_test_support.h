// Helpers of the registry tests: a scratch folder, whole-file access and a
// reading of the file layout written from the format description alone, so
// that the tests do not judge the library by its own decoder.
#pragma once

#include <dirent.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

namespace regtest {

using Bytes = std::vector<unsigned char>;

inline Bytes read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  if (!in) return {};
  Bytes bytes(std::size_t(in.tellg()));
  in.seekg(0);
  in.read(reinterpret_cast<char*>(bytes.data()), std::streamsize(bytes.size()));
  return bytes;
}

inline void write_file(const std::string& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

inline int32_t word(const Bytes& b, std::size_t at) {
  return int32_t(uint32_t(b.at(at)) | uint32_t(b.at(at + 1)) << 8 | uint32_t(b.at(at + 2)) << 16 |
                 uint32_t(b.at(at + 3)) << 24);
}

inline void set_word(Bytes& b, std::size_t at, int32_t value) {
  for (int i = 0; i < 4; ++i) b.at(at + i) = uint8_t(uint32_t(value) >> (8 * i));
}

// Names of the files in a folder that begin with `prefix`.
inline std::vector<std::string> files_in(const std::string& folder, const std::string& prefix = "") {
  std::vector<std::string> names;
  if (DIR* dir = opendir(folder.c_str())) {
    while (dirent* entry = readdir(dir)) {
      std::string name = entry->d_name;
      if (name != "." && name != ".." && name.compare(0, prefix.size(), prefix) == 0) names.push_back(name);
    }
    closedir(dir);
  }
  return names;
}

// A fresh folder per test, removed afterwards; TEMP points into it so that
// growths leave their temporary files there.
class Scratch {
 public:
  Scratch() {
    char pattern[] = "/tmp/registry-test-XXXXXX";
    folder_ = mkdtemp(pattern);
    temp_ = folder_ + "/temp";
    mkdir(temp_.c_str(), 0700);
    setenv("TEMP", temp_.c_str(), 1);
  }
  ~Scratch() {
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
  }
  Scratch(const Scratch&) = delete;
  Scratch& operator=(const Scratch&) = delete;
  std::string path(const std::string& name) const { return folder_ + "/" + name; }
  const std::string& folder() const { return folder_; }
  const std::string& temp() const { return temp_; }

 private:
  std::string folder_, temp_;
};

// One node as the format lays it out.
struct Node {
  int32_t count = 0;
  int32_t record[4] = {};
  int32_t child[5] = {};
  std::string key[4];  // the slot's bytes up to the first zero byte
};

inline Node node_at(const Bytes& b, int32_t at) {
  Node n;
  n.count = word(b, at);
  for (int i = 0; i < 4; ++i) n.record[i] = word(b, at + 4 + 4 * i);
  for (int i = 0; i < 5; ++i) n.child[i] = word(b, at + 20 + 4 * i);
  for (int i = 0; i < 4; ++i) {
    std::size_t start = at + 40 + 51 * i, end = start;
    while (end < start + 51 && b.at(end) != 0) ++end;
    n.key[i].assign(b.begin() + long(start), b.begin() + long(end));
  }
  return n;
}

// Every key reachable from the root (offset 36) with its record position.
inline std::map<std::string, int32_t> record_positions(const Bytes& b) {
  std::map<std::string, int32_t> keys;
  std::vector<int32_t> pending;
  if (word(b, 36) != -1) pending.push_back(word(b, 36));
  for (std::size_t guard = 0; !pending.empty() && guard < 100000; ++guard) {
    Node n = node_at(b, pending.back());
    pending.pop_back();
    for (int i = 0; i < n.count && i < 4; ++i) keys[n.key[i]] = n.record[i];
    if (n.child[0] != -1)
      for (int i = 0; i <= n.count && i < 5; ++i) pending.push_back(n.child[i]);
  }
  return keys;
}

// A registry key: the text filled up with blanks to 20 bytes.
inline std::string key20(const std::string& text) { return text + std::string(20 - text.size(), ' '); }

}  // namespace regtest
