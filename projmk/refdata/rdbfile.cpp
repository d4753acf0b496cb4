/*
 * Turns a catalogue number and an item keyword into a file path and, on request, loads that file.
 * Two constant tables are copied into one shared state, which also holds a root prefix for both
 * catalogues. A lookup walks the copied rows up to the closing empty row and joins root,
 * sub-folder and file name. The build and the matching root setter must both have run first, in
 * either order; until then a lookup returns 0.
 */
#include "projmk/refdata/rdbfile.h"

#include <cstring>
#include <vector>

#include "projmk/util/lex.h"

namespace {

// Database catalogue, in table order.
constexpr rdb_item database_rows[] = {
    {"ACCESS_CONTROL", "acc_control", "data"},
    {"ATT_DATA", "attributes", "data"},
    {"ATT_LIST", "*", "attlst"},
    {"ARCHIVE_FILES", "*", "archret"},
    {"CELL_LIBRARY", "*", "cell"},
    {"CODE_SET_DATA", "list", "code"},
    {"COLOR_TABLE", "colortable.tbl", "data"},
    {"CONSTANT_DATA", "constants", "data"},
    {"CONSTRAINTS", "constraints", "relshps"},
    {"COPY_DESTS", "copy_dests", "relshps"},
    {"COPY_EXCEPTIONS", "copy_except", "relshps"},
    {"COPY_INTSECTS", "copy_intsects", "relshps"},
    {"COPY_ONLY", "copy_only", "relshps"},
    {"COPY_PATHS", "copy_paths", "relshps"},
    {"COPY_PATTERNS", "copy_patterns", "relshps"},
    {"COPY_RELS", "copy_rels", "relshps"},
    {"COPY_SOURCES", "copy_sources", "relshps"},
    {"COPY_VALUES", "copy_values", "relshps"},
    {"CORREL_ATTS", "correl_atts", "relshps"},
    {"DB_IMPORT", "db_import", "relshps"},
    {"DOMAIN_DEF", "*", "domain"},
    {"ENTITY_DATA", "entities", "data"},
    {"ENT_ATT_HELP", "ent_att_help", "data"},
    {"ENT_ATTR_DATA", "entity", "entity"},
    {"ENVIRONMENT", "*", "environ"},
    {"FMT_DATA", "formats", "data"},
    {"FORMATTED_ATTR", "formatted_atts", "relshps"},
    {"FONT_DATA", "fonts", "data"},
    {"FONT_LIBRARY", "font_library", "data"},
    {"FORMLIST", "*", "formlist"},
    {"GEN_SEEDFILES", "*", "seed"},
    {"HIER_RELS", "hier_rels", "relshps"},
    {"HISTORY", "history", "relshps"},
    {"IMPORT", "*", "import"},
    {"IMPORT_DEF", "*_imp_defns", "data"},
    {"IMPORT_DESC", "*", "impdesc"},
    {"INDDEP_RELS", "inddep_rels", "relshps"},
    {"INTSECT_RELS", "intsect_rels", "relshps"},
    {"IPARMS", "*", "iparm"},
    {"KEYWORDS", "keywords", "data"},
    {"MAP", "*", "map"},
    {"MAP_DEFN", "copy_tables", "relshps"},
    {"NON_DEF_ATTS", "non_def_atts", "relshps"},
    {"COPY_FILES", "copy_files", "relshps"},
    {"PARAMS", "parameters", "data"},
    {"KDVPARAMS", "kdvparams", "data"},
    {"PRINT_DOC", "print_doc", "data"},
    {"REL_FLAGS", "rel_flags", "relshps"},
    {"REPORT", "*", "report"},
    {"REPORT_DEF", "*_rpt_defns", "data"},
    {"RELATIONSHIPS", "relationships", "relshps"},
    {"SCRIPT_ARGS", "script_args", "data"},
    {"SPECIAL_ARCHIVE", "special_archiv", "relshps"},
    {"SPECIAL_FMTS", "special_fmts", "relshps"},
    {"TABLES", "*", "table"},
    {"TABLE_RELS", "table_rels", "relshps"},
    {"UNIQUE_ATTS", "unique_atts", "relshps"},
    {"UNIQUE_RELS", "unique_rels", "relshps"},
    {"VIEW", "*", "view"},
    {"WINDOW", "*", "window"},
    {"WINMENU", "winmenu", "data"},
    {"", "", ""},
};

// Graphics catalogue, in table order.
constexpr rdb_item graphics_rows[] = {
    {"ASSEMBLY", "*.asm", "assembly"},
    {"BAD_CONNECTION", "bad_connection", "data"},
    {"BORDER_FILES", "border*.dgn", "border"},
    {"BREAK_ITEMS", "break_items", "data"},
    {"CELL_LIBS", "lib*.cel", "cell"},
    {"CONNECT_LINE", "connect_lines", "data"},
    {"DWB", "dgn_wide_brks", "data"},
    {"COLOR_DATA", "colors", "data"},
    {"FILLER_DATA", "filler_chars", "data"},
    {"GAP_DATA", "gaps", "data"},
    {"GROUP_DATA", "groups", "data"},
    {"GROUP_LABELS", "group_labels", "data"},
    {"HEAT_TRACING", "heat_tracing", "data"},
    {"IMPLIED_COMPS", "implied_comps", "data"},
    {"LABEL_TEXT", "label_text", "data"},
    {"LEVEL_SEGRE", "lev_segregate", "data"},
    {"MENU_DATA", "menu_numbers", "data"},
    {"MENU_LIBRARY", "tutlib.cel", "cell"},
    {"NAMED_ITEMS", "named_items", "data"},
    {"NODE_DATA", "node_data", "data"},
    {"OTHER_GRAPHICS", "other_graphics", "data"},
    {"PARAMS", "parameters", "data"},
    {"KDVPARAMS", "kdvparams", "data"},
    {"PREDEF_ATTS", "predef_atts", "data"},
    {"PROP_ATTS", "propagate_atts", "data"},
    {"PROP_EXCEPTIONS", "prop_except", "data"},
    {"PROPAGATE_RELS", "propagate_rels", "data"},
    {"RDB_ITEM", "rdb_items", "data"},
    {"SEED_FILES", "*", "seed"},
    {"SYMBOLOGY_DATA", "symbology", "data"},
    {"SYMBOL_LINES", "symbol_lines", "data"},
    {"SYMBOL_TYPES", "symbol_types", "data"},
    {"TUTORIAL_LIB", "tutlib.cel", "cell"},
    {"", "", ""},
};

// Both arrays are indexed by the catalogue number itself, so RDBFILE_DATABASE and RDBFILE_GRAPHICS
// must stay 0 and 1. Rebuilding the rows leaves the roots as they were.
struct catalogue_state {
  std::vector<rdb_item> rows[2];
  std::string roots[2];
};

// Being local to the function, the state is constructed on the first call, so a caller that runs
// during static initialisation still finds it ready.
catalogue_state& state() {
  static catalogue_state s;
  return s;
}

// A root whose last '.' begins ".dir" puts ".dir" behind every sub-folder.
bool is_dot_dir_root(const std::string& root) {
  // Four characters from the last dot are compared and whatever follows them is ignored:
  // "D:\rdb.dir\" and "D:\rdb.dirt\" both match, "D:\r.dx\" does not. A later dot in the root
  // hides an earlier ".dir".
  size_t dot = root.rfind('.');
  return dot != std::string::npos && root.compare(dot, 4, ".dir") == 0;
}

}  // namespace

void RDBFILE_build_catalogue() {
  // std::end lies behind the empty closing row, so that row is copied too; the lookup loop has no
  // other stop. The assignment invalidates row pointers handed out before it.
  state().rows[RDBFILE_DATABASE].assign(std::begin(database_rows), std::end(database_rows));
  state().rows[RDBFILE_GRAPHICS].assign(std::begin(graphics_rows), std::end(graphics_rows));
}

const rdb_item* RDBFILE_catalogue(int catalogue) {
  // The range check protects the index into the two-element arrays, here and in
  // RDBFILE_get_item_path, which relies on the null result before it picks a root.
  if (catalogue != RDBFILE_DATABASE && catalogue != RDBFILE_GRAPHICS) return nullptr;
  const auto& rows = state().rows[catalogue];
  return rows.empty() ? nullptr : rows.data();
}

void RDBFILE_set_database_root(const std::string& root) { state().roots[RDBFILE_DATABASE] = root; }
const std::string& RDBFILE_database_root() { return state().roots[RDBFILE_DATABASE]; }
void RDBFILE_set_graphics_root(const std::string& root) { state().roots[RDBFILE_GRAPHICS] = root; }

int RDBFILE_get_item_path(int catalogue, const char* keyword, std::string& path) {
  const rdb_item* row = RDBFILE_catalogue(catalogue);
  if (!row || !keyword) return 0;
  const std::string& root = state().roots[catalogue];
  if (root.empty()) return 0;
  // If a keyword occurred twice, its first row would win. An empty keyword is not found, because
  // the loop ends at the closing row before comparing it.
  for (; row->keyword[0]; ++row) {
    if (std::strcmp(row->keyword, keyword) != 0) continue;
    // Nothing is written to the caller's string before a match. With root "D:\rdb.dir\" and
    // ATT_DATA it grows to "D:\rdb.dir\data", then takes ".dir", a backslash and "attributes". No
    // separator is put between root and folder, so the root must bring its own.
    path = root;
    if (row->dir[0]) {
      path += row->dir;
      if (is_dot_dir_root(root)) path += ".dir";
      path += '\\';
    }
    path += row->file;
    return 1;
  }
  return 0;
}

int RDBFILE_read_item(int catalogue, const char* keyword, std::string& path, char** buffer) {
  *buffer = nullptr;
  // A failed lookup does not touch the string, so without this an earlier item's path would
  // survive an unknown keyword.
  path.clear();
  if (!RDBFILE_get_item_path(catalogue, keyword, path)) return 0;
  // The path stays filled when the load fails, which lets the caller tell an unreadable file from
  // an unknown item.
  return REFFILE_load(path.c_str(), buffer) ? 1 : 0;
}
