// For tests of scripted runs: runs a program under a forms script in a child
// process (the forms library reads its script once per process) and checks
// its transcript.  Header only; used by the tests of the forms library, of
// the form files and of the create-schema dialog.
#pragma once

#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

extern char** environ;

struct SCRIPTRUN_result {
  int status = -1;  // exit status, 128 + signal, or -1 when it could not start
  std::string out;  // standard output: the transcript
};

// A folder (made when missing) for the test's scripts, transcripts and
// pictures, in the build tree.
inline std::filesystem::path SCRIPTRUN_folder(const std::string& build_folder, const std::string& test) {
  std::filesystem::path folder = std::filesystem::path(build_folder) / test;
  std::filesystem::create_directories(folder);
  return folder;
}

// Writes the script to FOLDER/NAME.script and runs program with args, the
// script in TLX_FORMS_SCRIPT and env ("NAME=VALUE") added to the test's own
// environment; standard output goes to FOLDER/NAME.out.
inline SCRIPTRUN_result SCRIPTRUN_run(const std::filesystem::path& folder, const std::string& name,
                                      const std::string& script, const std::string& program,
                                      const std::vector<std::string>& args, const std::vector<std::string>& env = {}) {
  std::filesystem::path script_file = folder / (name + ".script"), out_file = folder / (name + ".out");
  std::ofstream(script_file) << script;

  std::vector<std::string> env_text = env;
  env_text.push_back("TLX_FORMS_SCRIPT=" + script_file.string());
  for (char** e = environ; *e; ++e) {
    std::string entry = *e;
    bool replaced = false;
    for (const std::string& own : env_text) replaced |= entry.substr(0, entry.find('=') + 1) == own.substr(0, own.find('=') + 1);
    if (!replaced) env_text.push_back(entry);
  }
  std::vector<char*> envp;
  for (auto& e : env_text) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::vector<std::string> arg_text = {program};
  arg_text.insert(arg_text.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& a : arg_text) argv.push_back(a.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, out_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  SCRIPTRUN_result result;
  pid_t pid = 0;
  if (posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data()) == 0) {
    int wstatus = 0;
    waitpid(pid, &wstatus, 0);
    result.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
  }
  posix_spawn_file_actions_destroy(&actions);
  std::stringstream text;
  text << std::ifstream(out_file).rdbuf();
  result.out = text.str();
  return result;
}

// Each expected line must appear as a whole line of the transcript, in order.
inline void SCRIPTRUN_expect_lines(const std::string& out, const std::vector<std::string>& lines) {
  std::vector<std::string> seen;
  std::istringstream in(out);
  for (std::string line; std::getline(in, line);) seen.push_back(line);
  size_t at = 0;
  for (const std::string& want : lines) {
    while (at < seen.size() && seen[at] != want) ++at;
    ASSERT_LT(at, seen.size()) << "missing, or out of order: \"" << want << "\"\ntranscript:\n" << out;
    ++at;
  }
}

// True when the file starts with the PNG signature.
inline bool SCRIPTRUN_is_png(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  char magic[8] = {};
  in.read(magic, sizeof magic);
  return in && std::string(magic, 8) == std::string("\x89PNG\r\n\x1a\n", 8);
}
