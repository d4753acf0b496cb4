// The desktop entries written for hostile prefixes read back, by the rules a
// desktop reads them with, as the launcher in that prefix and its folder.
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

// Runs the CMake script that writes a desktop entry once for each of a set of awkward prefixes,
// then decodes the result and compares it with the plain paths. Decoding goes in the reverse order
// of writing: string escapes first, then argument quoting, then the %% code. The Exec and Path
// lines must lead back to the prefix, and every other line must equal its template line.
extern char** environ;

namespace {

// The string escapes of a value: \s \n \t \r \\; any other backslash stays.
std::string undo_string_escapes(const std::string& value) {
  std::string out;
  for (std::size_t i = 0; i < value.size(); ++i) {
    // A backslash at the very end has nothing to escape and is kept.
    if (value[i] != '\\' || i + 1 == value.size()) {
      out += value[i];
      continue;
    }
    // Consuming the pair at once keeps an escaped backslash from starting another escape: two
    // backslashes and an s give a backslash and an s, not a space.
    const char next = value[++i];
    if (next == 's')
      out += ' ';
    else if (next == 'n')
      out += '\n';
    else if (next == 't')
      out += '\t';
    else if (next == 'r')
      out += '\r';
    else if (next == '\\')
      out += '\\';
    else
      out += std::string("\\") + next;
  }
  return out;
}

// An Exec value (string escapes undone) split into its arguments: quoting
// undone, then the field code %% expanded.  Unquoted reserved characters and
// any other field code make the line unreadable.
std::optional<std::vector<std::string>> exec_arguments(const std::string& line) {
  const std::string reserved = " \t\n\"'\\><~|&;$*?#()`";
  std::vector<std::string> quoted;
  std::string word;
  bool in_word = false;
  for (std::size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    if (c == ' ') {
      // Runs of spaces add no empty arguments, while an empty pair of quotes does, because it sets
      // in_word.
      if (in_word) quoted.push_back(word);
      word.clear();
      in_word = false;
    } else if (c == '"') {
      if (in_word) return std::nullopt;  // quoting covers a whole argument
      for (++i;; ++i) {
        if (i >= line.size()) return std::nullopt;
        if (line[i] == '"') break;
        if (line[i] == '\\') {
          // Inside quotes a backslash may stand only before a double quote, backtick, dollar sign
          // or backslash. Stepping over it adds the next character literally, so an escaped quote
          // does not end the argument.
          if (i + 1 >= line.size() || std::string("\"`$\\").find(line[i + 1]) == std::string::npos)
            return std::nullopt;
          ++i;
        } else if (line[i] == '`' || line[i] == '$') {
          return std::nullopt;
        }
        word += line[i];
      }
      in_word = true;
      // A closing quote must be followed by a space or the end of the line.
      if (i + 1 < line.size() && line[i + 1] != ' ') return std::nullopt;
    } else {
      if (reserved.find(c) != std::string::npos) return std::nullopt;
      word += c;
      in_word = true;
    }
  }
  if (in_word) quoted.push_back(word);
  std::vector<std::string> arguments;
  for (const std::string& q : quoted) {
    std::string expanded;
    // %%%% gives %%, while %f or a lone % at the end makes the whole line unreadable.
    for (std::size_t i = 0; i < q.size(); ++i) {
      if (q[i] != '%') {
        expanded += q[i];
      } else if (i + 1 < q.size() && q[i + 1] == '%') {
        expanded += '%';
        ++i;
      } else {
        return std::nullopt;
      }
    }
    arguments.push_back(expanded);
  }
  return arguments;
}

std::vector<std::string> lines_of(const std::filesystem::path& file) {
  std::ifstream in(file);
  std::vector<std::string> lines;
  // A raw line break that slipped into a value would show up as an extra line; a file that cannot
  // be opened gives no lines.
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Writes the entry for `prefix` with the install step's script.
bool write_entry(const std::string& prefix, const std::filesystem::path& target) {
  // No shell is involved, so quotes, dollar signs and line breaks in the prefix reach CMake
  // unchanged. The -D definitions must come before -P for the script to see them.
  std::vector<std::string> words = {DESKTOP_CMAKE,
                                    "-DPREFIX=" + prefix,
                                    "-DBIN_DIR=binnt",
                                    std::string("-DTEMPLATE=") + DESKTOP_TEMPLATE,
                                    "-DTARGET=" + target.string(),
                                    "-P",
                                    DESKTOP_SCRIPT};
  std::vector<char*> argv;
  // The pointers refer into words, which must not change or go away before the spawn.
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return false;
  int status = 0;
  // Death by a signal counts as failure, as does a non-zero exit status.
  return waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

TEST(DesktopEntry, HostilePrefixesReadBackAsTheLauncher) {
  const std::filesystem::path work = std::filesystem::path(DESKTOP_WORK);
  std::filesystem::remove_all(work);
  std::filesystem::create_directories(work);
  const std::vector<std::string> template_lines = lines_of(DESKTOP_TEMPLATE);
  const std::string prefixes[] = {
      "/opt/tlx",
      "/opt/my tlx",
      "/opt/q\"uote",
      "/opt/d$ollar $HOME",
      "/opt/b`ack`tick",
      "/opt/back\\slash\\\\two",
      "/opt/per%cent %f %%",
      "/opt/e=qual",
      "/opt/all \"$`\\%=;'&|<>~*?#() \\\"",
      "/opt/line\nbreak\ttab\rreturn",
  };
  int n = 0;
  for (const std::string& prefix : prefixes) {
    SCOPED_TRACE(prefix);
    const std::filesystem::path target = work / ("entry" + std::to_string(n++) + ".desktop");
    ASSERT_TRUE(write_entry(prefix, target));
    const std::vector<std::string> lines = lines_of(target);
    // Fatal, because the loop below uses the same index for the template lines.
    ASSERT_EQ(lines.size(), template_lines.size());
    for (std::size_t i = 0; i < lines.size(); ++i) {
      const std::string& line = lines[i];
      if (line.rfind("Exec=", 0) == 0) {
        // A dollar sign in the prefix stands in the file as two backslashes and a dollar sign; the
        // first step leaves one backslash, the second the bare dollar sign.
        auto arguments = exec_arguments(undo_string_escapes(line.substr(5)));
        ASSERT_TRUE(arguments) << line;
        std::vector<std::string> expected = {prefix + "/binnt/tlx", "projmk"};
        // For /opt/e=qual the expected arguments are /bin/sh, /opt/e=qual/binnt/tlx and projmk.
        if (prefix.find('=') != std::string::npos) expected.insert(expected.begin(), "/bin/sh");
        EXPECT_EQ(*arguments, expected) << line;
        EXPECT_EQ((*arguments)[0].find('='), std::string::npos) << "the program named may not hold '='";
      } else if (line.rfind("Path=", 0) == 0) {
        // Path is a plain string value, so only the string escapes are undone, with no quoting or
        // % codes.
        EXPECT_EQ(undo_string_escapes(line.substr(5)), prefix + "/binnt") << line;
      } else {
        EXPECT_EQ(line, template_lines[i]);
      }
    }
  }
}

}  // namespace
