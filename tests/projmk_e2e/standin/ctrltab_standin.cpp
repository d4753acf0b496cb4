// Stand-in control tables: the identification of each project is kept in a
// text file TLX_CTRLTAB_STANDIN/tl_NUMBER (one field a line), so that the
// form's flow can be driven end to end before the real tables exist.  The
// schema itself is the real one: a project whose schema cannot be made the
// default schema has state 0.
#include <cstring>
#include <fstream>
#include <string>

#include "platform/sys/sys.h"
#include "projmk/db/sqlexec.h"
#include "projmk/project/ctrltab.h"
#include "projmk/project/projform.h"
#include "projmk/startup/shell.h"

namespace {

void fields(PROJECT_record* r, char* (&out)[6]) {
  out[0] = r->project_no, out[1] = r->project_name, out[2] = r->job_no;
  out[3] = r->company_name, out[4] = r->plant_name, out[5] = r->description;
}
constexpr int sizes[6] = {19, 41, 41, 41, 41, 121};
constexpr int gadgets[6] = {20, 13, 17, 22, 19, 26};

std::string file_of(const char* number) { return SYSENV_value("TLX_CTRLTAB_STANDIN") + "/tl_" + number; }

int write(PROJECT_record* r) {
  std::ofstream out(file_of(r->project_no));
  char* f[6];
  fields(r, f);
  for (char* text : f) out << text << '\n';
  return out.good() ? 1 : 0;
}

}  // namespace

int CTRLTAB_state(const char* project_no) {
  const char* error_text = nullptr;
  if (!SQLEXEC_set_default_schema((std::string("tl_") + project_no).c_str(), &error_text)) return 0;
  return std::ifstream(file_of(project_no)).good() ? 1 : -1;
}

int CTRLTAB_build(Form form, int, PROJECT_record* record) {
  const char* error_text = nullptr;
  if (!SQLEXEC_set_default_schema((std::string("tl_") + record->project_no).c_str(), &error_text)) {
    ERRFORM_show(error_text);
    return 0;
  }
  if (std::ifstream(file_of(record->project_no)).good()) return 1;
  NOTICE_show(form, 25, "stand-in control tables built");
  return write(record);
}

int CTRLTAB_load_project(Form form, PROJECT_record* record, const char** error_text) {
  std::ifstream in(file_of(record->project_no));
  if (!in) {
    *error_text = "stand-in control tables: no identification stored";
    return 0;
  }
  char* f[6];
  fields(record, f);
  for (int i = 0; i < 6; ++i) {
    std::string line;
    std::getline(in, line);
    std::strncpy(f[i], line.c_str(), sizes[i] - 1);
    FIfld_set_text(form, gadgets[i], 0, 0, f[i], 0);
  }
  return 1;
}

int CTRLTAB_update_project(Form form, PROJECT_record* record) {
  if (!PROJFORM_validate(form, record)) return 0;
  return write(record);
}
