// The load state machine of one loader: the three failure boxes, the final
// failure, the library layouts, and the trace switched on by the switch file.
#include "projmk/db/qdl_loader.h"

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include "platform/sys/sys.h"
#include "projmk/db/qdl_binding.h"
#include "projmk/db/test/db_test_env.h"

namespace {

const QDLDLD_description& client = QDLDLD_client_description();
const QDLDLD_description& forms = QDLDLD_forms_description();

std::string folder(const std::string& name) { return DBTEST_temp_folder() + "/" + name; }

std::vector<std::string> developer_key(const std::string& path) {
  return {"[HKEY_LOCAL_MACHINE\\SOFTWARE\\Harvane\\QDLDEVDIR]", "\"PathName\"=\"" + path + "\""};
}

bool resident(const std::string& library) {
  void* handle = dlopen(library.c_str(), RTLD_NOW | RTLD_NOLOAD);
  if (handle) dlclose(handle);
  return handle != nullptr;
}

struct load_case {
  const char* name;
  const QDLDLD_description& desc;
  std::vector<std::string> registry;
  int32_t status;
  std::string box;  // "" when no box is expected
};

TEST(QdlLoader, OutcomesBoxesAndFinality) {
  std::string ok = DBTEST_product_folder(folder("ok"), "lib", "libhvqdl6.so", FAKE_CLIENT);
  DBTEST_product_folder(ok, "lib", "libhvqdlfm6.so", FAKE_FORMS);
  std::string dev = DBTEST_product_folder(folder("dev"), "qdlapp/lib/nt", "libhvqdl6.so", FAKE_CLIENT);
  DBTEST_product_folder(dev, "qdlutl/lib/nt", "libhvqdlfm6.so", FAKE_FORMS);
  std::string lacking = DBTEST_product_folder(folder("lacking"), "lib", "libhvqdl6.so", FAKE_CLIENT_MISSING);
  std::string empty = folder("empty");
  std::filesystem::create_directories(empty);

  const load_case cases[] = {
      {"client found and bound", client, DBTEST_product_key("5.3", "5.3.1.25", ok), 0, ""},
      {"forms found and bound", forms, DBTEST_product_key("5.3", "5.3.1.25", ok), 0, ""},
      {"client in the developer layout", client, developer_key(dev), 0, ""},
      {"forms in the developer layout", forms, developer_key(dev), 0, ""},
      {"developer folder lacks the layout", client, developer_key(ok), QDL_E_DYNAMIC_LOADING_FAILED,
       "Unable to load QDL DLL\n " + ok + "/qdlapp/lib/nt/libhvqdl6.so"},
      {"no version fits", client, DBTEST_product_key("4.9", "4.9.9.0", ok), QDL_E_DYNAMIC_LOADING_FAILED,
       "Registry Information for QDL 05.03.01.25 is missing."},
      {"no product key",
       forms,
       {},
       QDL_E_DYNAMIC_LOADING_FAILED,
       "Registry Information for QDL 05.03.01.25 is missing."},
      {"client library missing", client, DBTEST_product_key("5.3", "5.3.1.25", empty),
       QDL_E_DYNAMIC_LOADING_FAILED, "Unable to load QDL DLL\n " + empty + "/lib/libhvqdl6.so"},
      {"forms library missing", forms, DBTEST_product_key("5.3", "5.3.1.25", empty),
       QDL_E_DYNAMIC_LOADING_FAILED, "Unable to load QDL Forms DLL\n " + empty + "/lib/libhvqdlfm6.so"},
      {"first missing name in table order", client, DBTEST_product_key("5.3", "5.3.1.25", lacking),
       QDL_E_DYNAMIC_LOADING_FAILED, "Unable to find function QDLXint_fetch in QDL DLL."},
  };
  DBTEST_take_boxes();
  for (const load_case& c : cases) {
    SCOPED_TRACE(c.name);
    DBTEST_write_registry(c.registry);
    QDLDLD_library lib(c.desc);
    EXPECT_EQ(QDLDLD_load(lib), c.status);
    std::vector<DBTEST_box> boxes = DBTEST_take_boxes();
    if (c.box.empty()) {
      EXPECT_TRUE(boxes.empty());
      EXPECT_TRUE(lib.loaded);
      for (int i = 1; i <= c.desc.count; ++i) EXPECT_EQ(lib.address[i], dlsym(lib.handle, c.desc.names[i]));
    } else {
      ASSERT_EQ(boxes.size(), 1u);
      EXPECT_EQ(boxes[0].caption, "QDL Error");
      EXPECT_EQ(boxes[0].text, c.box);
      EXPECT_EQ(boxes[0].icon, SYSBOX_ERROR);
      EXPECT_TRUE(lib.failed);
      EXPECT_FALSE(lib.loaded);
    }
    // The outcome is final: a later call gives the same answer, shows no box
    // and does not look at the registry again.
    DBTEST_write_registry(DBTEST_product_key("5.3", "5.3.1.25", ok));
    EXPECT_EQ(QDLDLD_load(lib), c.status);
    EXPECT_TRUE(DBTEST_take_boxes().empty());
  }
  // The library that lacked a name was let go again.
  EXPECT_FALSE(resident(FAKE_CLIENT_MISSING));
}

TEST(QdlLoader, TraceFollowsTheSwitchFile) {
  std::string ok = DBTEST_product_folder(folder("traced"), "lib", "libhvqdl6.so", FAKE_CLIENT);
  DBTEST_write_registry(DBTEST_product_key("5.3", "5.3.1.25", ok));
  const std::string switch_file = DBTEST_temp_folder() + "/qdldld";
  const std::string trace_file = DBTEST_temp_folder() + "/qdldld.out";
  auto write = [](const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::trunc) << text;
  };

  // No switch file, then an empty one: no trace for the loader's whole life.
  std::filesystem::remove(switch_file);
  QDLDLD_library silent(client);
  EXPECT_EQ(QDLDLD_load(silent), 0);
  write(switch_file, "");
  QDLDLD_library still_silent(client);
  EXPECT_EQ(QDLDLD_load(still_silent), 0);
  EXPECT_FALSE(std::filesystem::exists(trace_file));

  // A trace file that is a link elsewhere is never written through.
  write(switch_file, "on\n");
  const std::string elsewhere = DBTEST_temp_folder() + "/elsewhere";
  write(elsewhere, "keep me");
  std::filesystem::create_symlink(elsewhere, trace_file);
  QDLDLD_library refused(client);
  EXPECT_EQ(QDLDLD_load(refused), 0);
  EXPECT_FALSE(refused.verbose);
  EXPECT_EQ(DBTEST_read_file(elsewhere), "keep me");
  std::filesystem::remove(trace_file);

  // A switch file with a line: the first loader empties an old trace, the
  // second appends to it.
  write(trace_file, "old run\n");
  chmod(trace_file.c_str(), 0644);
  QDLDLD_library traced(client);
  EXPECT_EQ(QDLDLD_load(traced), 0);
  EXPECT_EQ(QDLDLD_load(traced), 0);
  DBTEST_write_registry({});
  QDLDLD_library second(forms);
  EXPECT_EQ(QDLDLD_load(second), QDL_E_DYNAMIC_LOADING_FAILED);
  DBTEST_take_boxes();
  std::fflush(nullptr);

  std::string trace = DBTEST_read_file(trace_file);
  struct stat st;
  ASSERT_EQ(stat(trace_file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(trace.find("old run"), std::string::npos);
  for (const std::string& line : std::vector<std::string>{
           "QDLdld_get_qdldir()\n",
           "\tvers_maj:5 vers_min:3 vers_rel:1 mode:5\n",
           "QDLget_platform(DAYTONA ret_value:<-2>)\n",
           "prod_found: Version 5.3.1 dir:" + ok + "\n",
           "QDLdld_is_dload_done: Loading <" + ok + "/lib/libhvqdl6.so>\n",
           "QDLdld_is_dload_done: functions:120\n",
           "QDLdld_is_dload_done: func_info[120].name = <QDLXcom_wcstombs>\n",
           "QDLdld_is_dload_done: returning SUCCESS\n",
           "QDLdld_is_dload_done: already dloaded.\n",
           "QDLdldFRM_get_qdldir:exiting CANT FIND REG PRODUCT\n",
           "QDLdldFRM_error_msg_box(error_code:1 string:05.03.01.25\n",
           "QDLdldFRM_error_msg_box: complete.\n",
           "IsQDLDynamicLoadDone: QDLdldFRM_get_qdldir failed\n",
       }) {
    EXPECT_NE(trace.find(line), std::string::npos) << line;
  }
  EXPECT_LT(trace.find("returning SUCCESS"), trace.find("IsQDLDynamicLoadDone"));
}

// Anyone can put files into the temporary folder: a FIFO as the switch file
// hung the first database call, and a hard link at the trace file's name had
// the trace overwrite the file it names.  Neither is used now, nor a switch
// file that is a link.
TEST(QdlLoader, TraceTakesOnlyPlainFilesOfItsOwn) {
  std::string ok = DBTEST_product_folder(folder("guarded"), "lib", "libhvqdl6.so", FAKE_CLIENT);
  DBTEST_write_registry(DBTEST_product_key("5.3", "5.3.1.25", ok));
  const std::string switch_file = DBTEST_temp_folder() + "/qdldld";
  const std::string trace_file = DBTEST_temp_folder() + "/qdldld.out";
  const std::string other = DBTEST_temp_folder() + "/other";
  auto write = [](const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::trunc) << text;
  };
  auto clear = [&] {
    for (const std::string& p : {switch_file, trace_file, other}) std::filesystem::remove(p);
  };
  struct Case {
    const char* what;
    std::function<void()> plant;
  };
  const Case table[] = {
      {"a FIFO as the switch file", [&] { ASSERT_EQ(mkfifo(switch_file.c_str(), 0600), 0); }},
      {"a switch file that links to one with a line",
       [&] {
         write(other, "on\n");
         std::filesystem::create_symlink(other, switch_file);
       }},
      {"a hard link at the trace file's name",
       [&] {
         write(switch_file, "on\n");
         write(other, "keep me");
         std::filesystem::create_hard_link(other, trace_file);
       }},
  };
  for (const Case& c : table) {
    SCOPED_TRACE(c.what);
    clear();
    c.plant();
    alarm(20);  // a load that blocks on the FIFO ends the test instead of hanging it
    QDLDLD_library lib(client);
    EXPECT_EQ(QDLDLD_load(lib), 0);
    alarm(0);
    EXPECT_FALSE(lib.verbose);
    EXPECT_EQ(lib.trace, nullptr);
    if (std::filesystem::exists(other)) {
      const std::string kept = DBTEST_read_file(other);
      EXPECT_TRUE(kept == "keep me" || kept == "on\n") << kept;
    }
  }
  clear();
}

TEST(QdlFramedText, BorderAndWrapping) {
  const std::string border(79, '*');
  EXPECT_EQ(std::string(QDLDLD_framed_failure_text()),
            border + "\n*   Dynamic Loading of QDL objects/DLL has failed." + std::string(71 - 46, ' ') +
                "   *\n" + border + "\n");
  // A longer message breaks between words; tabs print as blanks; every line
  // is as wide as the border.
  std::string long_text;
  for (int i = 0; i < 20; ++i) long_text += "word" + std::to_string(i) + (i % 5 == 4 ? "\t" : " ");
  std::string framed = QDLDLD_frame_text(long_text);
  std::vector<std::string> lines;
  for (size_t at = 0, end; (end = framed.find('\n', at)) != std::string::npos; at = end + 1)
    lines.push_back(framed.substr(at, end - at));
  ASSERT_GE(lines.size(), 4u);
  std::string joined;
  for (size_t i = 0; i < lines.size(); ++i) {
    EXPECT_EQ(lines[i].size(), 79u) << lines[i];
    if (i == 0 || i + 1 == lines.size()) {
      EXPECT_EQ(lines[i], border);
      continue;
    }
    EXPECT_EQ(lines[i].substr(0, 4), "*   ");
    EXPECT_EQ(lines[i].substr(75), "   *");
    std::string body = lines[i].substr(4, 71);
    body.erase(body.find_last_not_of(' ') + 1);
    EXPECT_NE(body.back(), ' ');
    joined += (joined.empty() ? "" : " ") + body;
  }
  std::string expected = long_text;
  for (char& c : expected)
    if (c == '\t') c = ' ';
  expected.erase(expected.find_last_not_of(' ') + 1);
  EXPECT_EQ(joined, expected);
}

}  // namespace
