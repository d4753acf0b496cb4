// The DIN reference-data sets as they are installed (component "rdb"):
// complete folder trees, a load without a single fault, tables that the
// seeding commands can create for every task, schema dumps that fit the
// reference data they come with, one model in both languages, the checker's
// verdict, and committed files that are what their generator writes.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "projmk/refdata/attlist.h"
#include "projmk/refdata/codelist.h"
#include "projmk/refdata/correlatt.h"
#include "projmk/refdata/entdat.h"
#include "projmk/refdata/rdbatt.h"
#include "projmk/refdata/rdbchk.h"
#include "projmk/refdata/relations.h"
#include "projmk/refdata/uniqueatt.h"
#include "projmk/util/lex.h"
#include "tools/rdbgen/rdbgen_testing.h"

namespace fs = std::filesystem;

namespace {

// The two standard sets under the DIN base PREFIX/rdb/.
const char* const SETS[] = {"x2d_e", "x2d_g"};
// Each of these has a tree of its own beside tlx2d in a set and a dump folder under the base
// task's archret. The base task tlx2d is not in the array, so a test that must cover it as well
// names it itself.
const char* const TASKS[] = {"PID", "PFD"};

// The sub-folders the seeding form requires, and those it would create.
const char* const BASE_FOLDERS[] = {"archret", "attlst",   "cell",    "code",    "data",    "domain",
                                    "entity",  "formlist", "forms",   "impdesc", "import",  "iparm",
                                    "map",     "mdl",      "mdlapps", "mdlnt",   "ntforms", "relshps",
                                    "report",  "table",    "view",    "window",  "seed",    "environ"};
// These are looked for under SET/TASK/rdb/, while BASE_FOLDERS are looked for under
// SET/tlx2d/rdb/. The two arrays overlap in part, but a folder added to one is not thereby
// required in the other.
const char* const TASK_FOLDERS[] = {"border",  "cell",  "data",  "forms", "mdl",
                                    "mdlapps", "mdlnt", "menus", "seed",  "assembly"};

// ---------------------------------------------------------------------------
// The installed product folder, made once for the whole suite.
// ---------------------------------------------------------------------------
std::string& prefix() {
  // A function-local static is built at the first call, so it can be used from the static suite
  // functions without any order of initialisation. It is empty until SetUpTestSuite has made the
  // temporary folder.
  static std::string p;
  return p;
}

// The installation is run once, and the tests share its product folder. A test that changed a file
// under product would change what the tests after it see; new output belongs beside it, as the
// generator test does with its "generated" folder.
class RdbSamples : public ::testing::Test {
 protected:
  // mkdtemp writes the final name over the X characters, so the pattern must be a writable array
  // and not a pointer to a literal. If the folder cannot be made, the assertion leaves the
  // function with install_status() still at -1, which SetUp then reports.
  static void SetUpTestSuite() {
    char pattern[] = "/tmp/rdb-samples-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    prefix() = pattern;
    std::string output;
    // The command is given as separate arguments, and only the component "rdb" is installed, so
    // the tests see what that component alone delivers. What the command printed is shown only
    // when its status is not 0.
    install_status() = RDBGEN_run_capturing(
        {RDB_CMAKE, "--install", RDB_BUILD_DIR, "--component", "rdb", "--prefix", prefix() + "/product"},
        output);
    if (install_status() != 0) std::fprintf(stderr, "%s", output.c_str());
  }
  static void TearDownTestSuite() { fs::remove_all(prefix()); }
  // A fatal failure in SetUp keeps the test body from running, so a failed installation is named
  // as such and does not show up as a long row of missing files.
  void SetUp() override { ASSERT_EQ(install_status(), 0) << "cmake --install of the component rdb failed"; }

  static int& install_status() {
    // The start value -1 stands for "not installed yet" and fails the check in SetUp just as a
    // failed command does.
    static int s = -1;
    return s;
  }
  static std::string set_folder(const char* set) { return prefix() + "/product/rdb/" + set; }
  // The slash at the end belongs to the contract: callers add "data/.attributes" or "archret/"
  // directly. For x2d_e the result is PREFIX/product/rdb/x2d_e/tlx2d/rdb/, whereas set_folder ends
  // without a slash.
  static std::string base_root(const char* set) { return set_folder(set) + "/tlx2d/rdb/"; }
};

// Loading a set through the real load, every fault kept.
std::vector<std::string>& faults() {
  static std::vector<std::string> f;
  return f;
}
// The list is emptied first, so the faults printed by a failing check belong to the latest load
// and not to the set loaded before it. The tables themselves are reached through the ENTDAT,
// RDBATT, RELATIONS and similar functions, so a test must finish with one set, or copy what it
// needs, before it loads the next.
int load(const std::string& root) {
  faults().clear();
  return RDBGEN_load_tree(root, faults());
}

// The column names of an entity's row template, in order.
std::vector<std::string> template_columns(const entity_slot* slot) {
  std::vector<std::string> names;
  // The descriptor is tested in the loop condition, so an entity without a row template gives an
  // empty list. The slot itself must not be null; callers check that beforehand.
  for (int i = 0; slot->row_descriptor && i < slot->row_descriptor->used; ++i)
    names.push_back(slot->row_descriptor->entries[i].name);
  return names;
}

// The name is cut at the first null byte or at the end of the 20-byte buffer, whichever comes
// first, so a name that filled the buffer would not be read past its end.
std::string attribute_name(int number) {
  char name[20];
  RDBATT_get_name_by_no(number, name);
  return std::string(name, strnlen(name, sizeof name));
}

// The registry is asked first, and the name is fetched only for a number it knows. An attribute
// number that is not defined therefore counts as a missing column. The comparison is by name,
// because the row template is searched through its column names.
bool has_column(const entity_slot* slot, int attribute) {
  const std::vector<std::string> names = template_columns(slot);
  return RDBATT_get_data_by_no(attribute) &&
         std::find(names.begin(), names.end(), attribute_name(attribute)) != names.end();
}

// The order of the list is kept, and callers rely on it: the check of renumbered columns looks at
// the first attribute only. A null list gives an empty vector.
std::vector<int> list_attributes(const ATTLIST_list* list) {
  std::vector<int> numbers;
  for (int i = 0; list && i < list->count; ++i) numbers.push_back(list->items[i]->attribute);
  return numbers;
}

// The task names the commands form lists: every class word but "table", in
// entity order, each once.
std::vector<std::string> task_list() {
  // The result depends on which entity is the first to carry a word. The expected order PID, PFD,
  // tlx2d in the load test is therefore a statement about entity numbers and about the order of
  // class words within an entity.
  std::vector<std::string> tasks;
  for (int n = 0; n < ENTDAT_SLOTS; ++n) {
    const entity_slot* slot = ENTDAT_get_entity_by_no(n);
    // The inner condition does two jobs: an unused entity number has a null slot and is passed
    // over, and the class words of a used one end at the first null.
    for (int i = 0; slot && ENTDAT_get_class_word(slot, i); ++i) {
      std::string word = ENTDAT_get_class_word(slot, i);
      if (word != "table" && std::find(tasks.begin(), tasks.end(), word) == tasks.end())
        tasks.push_back(word);
    }
  }
  return tasks;
}

// The attribute lists an entity's indexes are made from: the own end of each
// of its relationships, its unique attributes for the task and the
// duplicate-partner lists naming the task.
std::vector<std::vector<int>> index_lists(int entity, const char* task) {
  std::vector<std::vector<int>> lists;
  // An end without a correlation adds no list. Where it has one, its attributes are taken in list
  // order, since they name the columns of an index.
  for (relationship_record* r : RELATIONS_list_of_entity(entity)) {
    const correlation_entry* own = RELATIONS_correlation_of_end(r, entity);
    if (own) lists.push_back(list_attributes(own->list));
  }
  // Both walks below use a cursor that starts at null and is moved on by each call until the call
  // returns zero. Resetting the cursor inside the loop would start the walk again.
  uniqueatt_record* unique = nullptr;
  while (UNIQUEATT_next_of_entity(&unique, entity, task))
    lists.emplace_back(unique->attributes, unique->attributes + unique->attribute_count);
  // For a partner the attributes come from the record it points to, which belongs to the entity
  // that declared the rule. They must still be columns of the entity asked about, and the seeding
  // test checks exactly that.
  uniqueatt_partner* partner = nullptr;
  while (UNIQUEATT_next_partner(&partner, entity, task))
    lists.emplace_back(partner->record->attributes,
                       partner->record->attributes + partner->record->attribute_count);
  return lists;
}

// ---------------------------------------------------------------------------
// Schema dumps, read line by line as the dump loader reads them.
// ---------------------------------------------------------------------------
struct DumpColumn {
  // A column line in the dump holds an index, the name, the type and the length. The index is read
  // but not kept; the position in the vector takes its place.
  std::string name;
  int type = 0;
  int length = 0;
};
// Each row has one value per column, in column order, so row[i] belongs to columns[i]. read_dump
// adds a row only when its last value has been read, which lets the tests index rows by a column's
// position.
struct DumpTable {
  int entity = 0;
  std::string name;
  std::vector<DumpColumn> columns;
  std::vector<std::vector<std::string>> rows;  // values as text (numbers in decimal)
};

// Ties an open file to the lexer. The LEX_ calls take no reader argument: they read the line that
// next() last made the source, so two readers must not be advanced in turns. The order of use is
// open(), next(), then have() before any token is read.
class LineReader {
 public:
  explicit LineReader(const std::string& path) : file_(std::fopen(path.c_str(), "rb")) {}
  // The pop is paired with started_: a reader whose file did not open, or that was never advanced,
  // has given the lexer no source and must not take one away.
  ~LineReader() {
    if (file_) std::fclose(file_);
    if (started_) LEX_pop_source();
  }
  bool open() const { return file_ != nullptr; }
  bool next() {
    // Set before the read, so a file that ends at once still counts as started and the destructor
    // still pops. The line number also goes up on the attempt that finds the end of the file.
    started_ = true;
    ++number_;
    have_ = LEX_read_line_source(line_, sizeof line_, file_) == 1;
    LEX_set_option(LEX_SIGNED_NUMBERS, 1);
    return have_;
  }
  bool have() const { return have_; }
  std::string where() const {
    std::string text = line_;
    // The text is cut at the line break or at a byte 0xff. find_first_of gives npos when neither
    // occurs, and erase throws for a position beyond the end, so the position is limited to the
    // size, where erase removes nothing.
    text.erase(std::min(text.find_first_of("\r\n\xff"), text.size()));
    return "line " + std::to_string(number_) + " (" + text + ")";
  }

 private:
  FILE* file_;
  char line_[1024] = "";
  bool started_ = false;
  bool have_ = false;
  int number_ = 0;
};

// Reads a value of a column type; "" and false for a token of another kind.
bool read_value(int type, std::string& value) {
  char text[LEX_TEXT_SIZE];
  int32_t integer = 0;
  double real = 0;
  // The column's type decides which token is accepted, so a string in an integer column is a fault
  // and is not converted. A type code without a case of its own is refused as well.
  switch (type) {
    case QDL_TYPE_CHAR:
      if (!LEX_read_string(text)) return false;
      value = text;
      return true;
    case QDL_TYPE_INTEGER:
    case QDL_TYPE_SMALLINT:
      if (!LEX_read_integer(&integer)) return false;
      value = std::to_string(integer);
      return true;
    case QDL_TYPE_DOUBLE:
      // The kind of the token is looked at before it is read, so a whole number such as 5 is
      // refused in a double column. The value then goes through std::to_string, which keeps six
      // decimals; that is enough here, since the tests convert only key and reference columns
      // back, and those as integers.
      if (LEX_next_kind() != LEX_REAL || !LEX_read_real(&real)) return false;
      value = std::to_string(real);
      return true;
    default:
      return false;
  }
}

// A block is a TABLE line with entity, name and column count, then one line per column, then the
// rows with one value per line, then the end mark. Each "return problem = ..., false" uses the
// comma operator: it stores the message and returns false. After a failure the blocks completed
// earlier are still in tables.
bool read_dump(const std::string& path, std::vector<DumpTable>& tables, std::string& problem) {
  LineReader in(path);
  if (!in.open()) return problem = "cannot open " + path, false;
  // From here on the line to be examined next is always the current one: every branch that uses up
  // a line calls next() before it goes on.
  in.next();
  while (in.have() && LEX_match_word("TABLE")) {
    DumpTable table;
    int32_t entity = 0, count = 0;
    char name[LEX_TEXT_SIZE];
    if (!LEX_read_integer(&entity) || !LEX_read_name(name) || !LEX_read_integer(&count))
      return problem = "faulty block header at " + in.where(), false;
    table.entity = entity;
    table.name = name;
    in.next();
    for (int i = 0; i < count; ++i) {
      int32_t index = 0, type = 0, length = 0;
      if (!LEX_read_integer(&index) || !LEX_read_name(name) || !LEX_read_integer(&type) ||
          !LEX_read_integer(&length))
        return problem = "faulty column line at " + in.where(), false;
      table.columns.push_back({name, type, length});
      in.next();
    }
    // The end mark is looked for only where a row may start. In a table of three columns the value
    // lines are taken in threes, and a mark after the second value is read as the third value and
    // fails there.
    for (;;) {
      if (!in.have()) return problem = "no ***END TABLE*** for table " + table.name, false;
      if (LEX_match_text("***END TABLE***")) {
        in.next();
        break;
      }
      std::vector<std::string> row;
      for (const DumpColumn& column : table.columns) {
        std::string value;
        if (!in.have() || !read_value(column.type, value))
          return problem =
                     "column " + column.name + " of table " + table.name + ": faulty value at " + in.where(),
                 false;
        if (column.type == QDL_TYPE_CHAR && static_cast<int>(value.size()) > column.length)
          return problem = "value longer than its column at " + in.where(), false;
        row.push_back(value);
        in.next();
      }
      table.rows.push_back(row);
    }
    tables.push_back(table);
  }
  // The outer loop stops at the end of the file or at a line that is not a TABLE line. Only the
  // first is a good end, so a line still at hand means the dump holds something between or after
  // its blocks.
  if (in.have()) return problem = "a line that starts no table block: " + in.where(), false;
  return true;
}

// The "import" file: one site text and its number in the dump per line.
bool read_import(const std::string& path, std::map<int, std::string>& sites, std::string& problem) {
  LineReader in(path);
  if (!in.open()) return problem = "cannot open " + path, false;
  for (in.next(); in.have(); in.next()) {
    char text[LEX_TEXT_SIZE];
    int32_t number = 0;
    if (!LEX_read_string(text) || !LEX_read_integer(&number))
      return problem = "faulty site at " + in.where(), false;
    // emplace leaves an existing entry alone and says so in its second result, which turns a
    // repeated number into a fault. The map is sorted by number, and the dump test takes the
    // highest site number from its last entry.
    if (!sites.emplace(number, text).second) return problem = "site number repeated at " + in.where(), false;
  }
  return true;
}

struct FileListEntry {
  int entity = 0;
  long long unique = 0;
  int attributes[3] = {};
};

bool read_file_list(const std::string& path, std::vector<FileListEntry>& entries, std::string& problem) {
  LineReader in(path);
  if (!in.open()) return problem = "cannot open " + path, false;
  for (in.next(); in.have(); in.next()) {
    FileListEntry e;
    int32_t entity = 0, unique = 0, attribute = 0;
    char text[LEX_TEXT_SIZE];
    // The two names are read into the same buffer and dropped: they must be there, but only the
    // entity, the unique number and the three attribute numbers are kept. The && chain reads the
    // tokens in the order of the line.
    bool ok =
        LEX_read_integer(&entity) && LEX_read_integer(&unique) && LEX_read_name(text) && LEX_read_name(text);
    for (int i = 0; ok && i < 3; ++i) {
      ok = LEX_read_integer(&attribute) && LEX_read_string(text);
      e.attributes[i] = attribute;
    }
    if (!ok || !LEX_read_string(text)) return problem = "faulty file-list line at " + in.where(), false;
    e.entity = entity;
    e.unique = unique;
    entries.push_back(e);
  }
  return true;
}

// The site number held in the top `bits` bits of a unique number, bit 30
// downwards, low bit first.
int site_of(long long unique, int bits) {
  // With two bits, bit 30 gives site bit 0 and bit 29 gives site bit 1. So 0x40000000 is site 1,
  // 0x20000000 is site 2 and 0x60000000 is site 3.
  int site = 0;
  for (int i = 0; i < bits; ++i)
    if (unique & (1LL << (30 - i))) site |= 1 << i;
  return site;
}

// ---------------------------------------------------------------------------
// The tests.
// ---------------------------------------------------------------------------

TEST_F(RdbSamples, InstalledTreesHaveEveryFolderTheSeedingFormRequires) {
  for (const char* set : SETS) {
    SCOPED_TRACE(set);
    for (const char* folder : BASE_FOLDERS)
      EXPECT_TRUE(fs::is_directory(base_root(set) + folder)) << "tlx2d/rdb/" << folder;
    for (const char* task : TASKS) {
      const std::string root = set_folder(set) + "/" + task + "/rdb/";
      for (const char* folder : TASK_FOLDERS)
        EXPECT_TRUE(fs::is_directory(root + folder)) << task << "/rdb/" << folder;
      // Empty files do not count, so a seed drawing that was installed without its content lowers
      // the number.
      int seeds = 0;
      for (const fs::directory_entry& e : fs::directory_iterator(root + "seed"))
        if (e.path().extension() == ".dgn" && e.file_size() > 0) ++seeds;
      EXPECT_GE(seeds, 2) << task;
      // A dump for every drawing task lies in the base task's archive folder.
      for (const char* file : {"import", "files.lst", "schema.dmp"})
        EXPECT_TRUE(fs::is_regular_file(base_root(set) + "archret/" + task + "/" + file))
            << task << " " << file;
    }
    // The companion attribute file is a dot file: the installation must not drop it.
    EXPECT_TRUE(fs::is_regular_file(base_root(set) + "data/.attributes"));
  }
}

// The load is asserted, since the checks after it mean nothing on half-built tables. The fault
// count is tested twice: once after the load, and again at the end, because reading the code lists
// can add faults that the load could not yet meet.
TEST_F(RdbSamples, EverySetLoadsWithoutAFaultAndEveryCodeListReads) {
  for (const char* set : SETS) {
    SCOPED_TRACE(set);
    ASSERT_EQ(load(base_root(set)), 1) << RDBGEN_joined(faults());
    EXPECT_EQ(RDBCHK_fault_count(), 0) << RDBGEN_joined(faults());
    EXPECT_GE(RDBATT_registered_count(), 150);
    EXPECT_EQ(task_list(), (std::vector<std::string>{"PID", "PFD", "tlx2d"}));
    // site_project carries the two attributes the site map reads.
    const entity_slot* sites = ENTDAT_get_entity_by_no(88);
    ASSERT_NE(sites, nullptr);
    EXPECT_EQ(attribute_name(4123), "description_txt");
    EXPECT_EQ(attribute_name(4451), "sequence_no");
    EXPECT_TRUE(has_column(sites, 4123) && has_column(sites, 4451));
    // Code lists are read when a value is first shown: read them all now,
    // and every code-listed default must be a code of its list.
    std::set<int> lists;
    for (int i = 0; i < RDBATT_registered_count(); ++i) {
      const rdbatt_entry& entry = RDBATT_registry()[i];
      const int list = RDBATT_code_list(&entry);
      if (!list) continue;
      lists.insert(list);
      codelist_entry* codes = nullptr;
      ASSERT_EQ(CODELIST_get(list, &codes), 1) << "code list " << list << "\n" << RDBGEN_joined(faults());
      int16_t code = 0;
      // The default is copied out of the column's raw bytes, so the data need not be aligned for a
      // 16-bit read. A default of 0 is taken as no code and is not looked up.
      std::memcpy(&code, entry.column->data, sizeof code);
      if (code != 0) {
        EXPECT_NE(CODELIST_get_text(list, code), nullptr) << entry.column->name << " default " << code;
      }
    }
    EXPECT_GE(lists.size(), 20u);
    EXPECT_EQ(RDBCHK_fault_count(), 0) << RDBGEN_joined(faults());
  }
}

// The expected columns are held as name and type code per entity number, and they are compared by
// position. A column added to one of these entities, or moved within it, fails here even if its
// name and type are right.
TEST_F(RdbSamples, EveryTaskHasTablesTheSeedingCommandsCanCreate) {
  // The control tables are created by projmk itself; their entities must
  // describe exactly those columns, or verifying the base task fails.
  const std::map<int, std::vector<std::pair<std::string, int>>> control_tables = {
      {101,
       {{"system_unique_no", 4},
        {"project_no", 1},
        {"project_name", 1},
        {"job_no", 1},
        {"company_name", 1},
        {"plant_name", 1}}},
      {97, {{"entity_no", 5}, {"nextoccno", 4}, {"tablename", 1}, {"entitynum", 4}, {"system_unique_no", 4}}},
      {88, {{"system_unique_no", 4}, {"description_txt", 1}, {"sequence_no", 4}}},
      {98,
       {{"system_unique_no", 4},
        {"task_name", 1},
        {"task_rdb_node", 1},
        {"task_rdb_path", 1},
        {"seed_share_proj_no", 1},
        {"seed_share_flag", 5}}},
      {99, {{"system_unique_no", 4}, {"task_name", 1}, {"task_schema", 1}, {"schema_type", 1}}},
  };
  for (const char* set : SETS) {
    SCOPED_TRACE(set);
    ASSERT_EQ(load(base_root(set)), 1) << RDBGEN_joined(faults());
    for (const auto& [number, columns] : control_tables) {
      const entity_slot* slot = ENTDAT_get_entity_by_no(number);
      ASSERT_NE(slot, nullptr) << number;
      EXPECT_TRUE(ENTDAT_has_class(slot, "tlx2d")) << number;
      // This must be an assertion that stops the test: the loop below indexes the descriptor by
      // the expected count and would run past its entries if the counts differed.
      ASSERT_EQ(slot->row_descriptor->used, static_cast<int>(columns.size())) << number;
      for (size_t i = 0; i < columns.size(); ++i) {
        EXPECT_EQ(slot->row_descriptor->entries[i].name, columns[i].first) << number;
        EXPECT_EQ(slot->row_descriptor->entries[i].type, columns[i].second) << columns[i].first;
      }
    }
    for (const char* task : {"tlx2d", "PID", "PFD"}) {
      const std::vector<entity_slot*> entities = ENTDAT_list_entities_of_class(task);
      EXPECT_GE(entities.size(), 5u) << task;
      for (const entity_slot* slot : entities) {
        SCOPED_TRACE(std::string(task) + " " + slot->name);
        ASSERT_NE(slot->row_descriptor, nullptr);
        ASSERT_GT(slot->row_descriptor->used, 0);
        for (const std::string& name : template_columns(slot))
          EXPECT_FALSE(name.empty()) << "an undefined attribute";
        if (slot->number != 97) {
          EXPECT_TRUE(has_column(slot, 0)) << "no system_unique_no";
        }
        // The lists are made for the task at hand, so an entity shared by several tasks is checked
        // once with each task's unique attributes.
        for (const std::vector<int>& list : index_lists(slot->number, task)) {
          EXPECT_LE(list.size(), 10u);
          for (int attribute : list)
            EXPECT_TRUE(has_column(slot, attribute)) << "index attribute " << attribute;
        }
      }
    }
  }
}

TEST_F(RdbSamples, SchemaDumpsFitTheReferenceDataTheyComeWith) {
  for (const char* set : SETS) {
    SCOPED_TRACE(set);
    ASSERT_EQ(load(base_root(set)), 1) << RDBGEN_joined(faults());
    std::map<int, std::set<long long>> uniques;  // per entity, over both dumps
    // The tables of both dumps are kept for a second pass. A reference in one dump may point to a
    // row of the other, so references can be judged only when uniques is filled from both.
    std::vector<std::pair<const char*, DumpTable>> all;
    for (const char* task : TASKS) {
      SCOPED_TRACE(task);
      const std::string folder = base_root(set) + "archret/" + task + "/";
      std::string problem;
      std::map<int, std::string> sites;
      ASSERT_TRUE(read_import(folder + "import", sites, problem)) << problem;
      ASSERT_EQ(sites.size(), 2u);
      // Finds the smallest width that can hold the highest site number. If that number is 2, one
      // bit is not enough because 1 << 1 is 2, and the loop stops at two bits, as 4 is greater
      // than 2. The assertion above makes sure that there is a last entry to look at.
      int bits = 1;
      while ((1 << bits) <= sites.rbegin()->first) ++bits;
      std::vector<DumpTable> tables;
      ASSERT_TRUE(read_dump(folder + "schema.dmp", tables, problem)) << problem;
      size_t rows = 0;
      std::set<int> sites_used;
      for (const DumpTable& table : tables) {
        SCOPED_TRACE(table.name);
        const entity_slot* slot = ENTDAT_get_entity_by_no(table.entity);
        ASSERT_NE(slot, nullptr);
        EXPECT_TRUE(ENTDAT_has_class(slot, task));
        EXPECT_EQ(table.name, slot->name);
        ASSERT_EQ(static_cast<int>(table.columns.size()), slot->row_descriptor->used);
        for (size_t i = 0; i < table.columns.size(); ++i) {
          const QDLsqlvar& entry = slot->row_descriptor->entries[i];
          EXPECT_EQ(table.columns[i].name, entry.name);
          EXPECT_EQ(table.columns[i].type, entry.type) << entry.name;
          EXPECT_EQ(table.columns[i].length, entry.length) << entry.name;
        }
        const auto key = std::find_if(table.columns.begin(), table.columns.end(),
                                      [](const DumpColumn& c) { return c.name == attribute_name(0); });
        ASSERT_NE(key, table.columns.end());
        for (const std::vector<std::string>& row : table.rows) {
          const long long unique = std::stoll(row[key - table.columns.begin()]);
          // insert reports whether the number is new. The set is kept per entity and across both
          // tasks, so the same number may occur in two entities but not in the PID and the PFD
          // rows of one entity.
          EXPECT_TRUE(uniques[table.entity].insert(unique).second)
              << "unique number " << unique << " repeated";
          EXPECT_EQ(sites.count(site_of(unique, bits)), 1u) << unique;
          // The mask covers what is left below the site bits. With two bits it is 0x1fffffff, so
          // 0x40000001 passes with 1 left over, while 0x40000000 names a site but no occurrence
          // and fails.
          EXPECT_GT(unique & ((1LL << (31 - bits)) - 1), 0) << unique;
          sites_used.insert(site_of(unique, bits));
        }
        rows += table.rows.size();
        all.emplace_back(task, table);
      }
      EXPECT_GE(rows, 100u);
      EXPECT_EQ(sites_used.size(), 2u);
      // Every listed design file is a row of the dump, and its three
      // attributes are columns of that row.
      std::vector<FileListEntry> files;
      ASSERT_TRUE(read_file_list(folder + "files.lst", files, problem)) << problem;
      EXPECT_FALSE(files.empty());
      for (const FileListEntry& f : files) {
        // Indexing uniques with an entity that no dump contains creates an empty set, so the count
        // is 0 and the expectation fails as it should.
        EXPECT_EQ(uniques[f.entity].count(f.unique), 1u) << f.entity << " " << f.unique;
        for (int attribute : f.attributes)
          EXPECT_TRUE(has_column(ENTDAT_get_entity_by_no(f.entity), attribute));
      }
    }
    // A column the dump loader renumbers (the own end of a relationship whose
    // far end names the unique number) holds 0 or a unique number of a row of
    // an entity at the far end of one such relationship.
    for (const auto& [task, table] : all) {
      std::map<int, std::set<int>> targets;  // column attribute -> far-end entities
      for (relationship_record* r : RELATIONS_list_of_entity(table.entity)) {
        const int far = RELATIONS_other_end(r, table.entity);
        const int far_correlation = far == r->end_a ? r->correlation_a : r->correlation_b;
        const correlation_entry* own = RELATIONS_correlation_of_end(r, table.entity);
        // Left out are relationships of an entity with itself, ends without a correlation, and
        // those whose far end does not name attribute 0. What remains are ends whose first
        // attribute holds another row's unique number.
        if (far == table.entity || !own || !CORRELATT_has_attribute_zero(far_correlation)) continue;
        const std::vector<int> attributes = list_attributes(own->list);
        // One column can serve several relationships, so the far entities are collected per
        // column. If two relationships use the same column for two entities, a value found in
        // either of them is accepted. A list that starts with attribute 0 is the row's own number
        // and is no reference.
        if (!attributes.empty() && attributes[0] != 0) targets[attributes[0]].insert(far);
      }
      for (const auto& [attribute, entities] : targets) {
        const auto column =
            std::find_if(table.columns.begin(), table.columns.end(),
                         [&](const DumpColumn& c) { return c.name == attribute_name(attribute); });
        ASSERT_NE(column, table.columns.end()) << table.name << " " << attribute;
        for (const std::vector<std::string>& row : table.rows) {
          const long long value = std::stoll(row[column - table.columns.begin()]);
          bool found = value == 0;
          for (int entity : entities) found = found || uniques[entity].count(value);
          EXPECT_TRUE(found) << task << " " << table.name << "." << column->name << " = " << value;
        }
      }
    }
  }
}

// A description of the model that leaves out every text a user reads.
std::string model_signature() {
  // Names, types, lengths, numbers and links go in, while descriptions and defaults stay out.
  // Attributes and relationships are written in table order, so two sets that define the same
  // relationships in a different order give different signatures.
  std::ostringstream out;
  for (int i = 0; i < RDBATT_registered_count(); ++i) {
    const rdbatt_entry& e = RDBATT_registry()[i];
    out << "att " << RDBATT_number(&e) << " " << e.column->name << " " << e.column->type << " "
        << e.column->length << " " << RDBATT_code_list(&e) << "\n";
  }
  for (int n = 0; n < ENTDAT_SLOTS; ++n) {
    const entity_slot* slot = ENTDAT_get_entity_by_no(n);
    if (!slot) continue;
    out << "ent " << n << " " << slot->name;
    for (int i = 0; ENTDAT_get_class_word(slot, i); ++i) out << " " << ENTDAT_get_class_word(slot, i);
    for (const std::string& c : template_columns(slot)) out << " " << c;
    out << "\n";
  }
  for (int i = 0; i < RELATIONS_count(); ++i) {
    const relationship_record& r = RELATIONS_records()[i];
    out << "rel " << r.number << " " << r.kind << " " << r.end_a << " " << r.correlation_a << " " << r.end_b
        << " " << r.correlation_b << " " << r.end_b_attribute << "\n";
  }
  for (int n = 0; n <= CORRELATT_highest_number(); ++n) {
    const correlation_entry* c = CORRELATT_get_by_no(n);
    if (!c) continue;
    out << "cor " << n;
    for (int a : list_attributes(c->list)) out << " " << a;
    out << "\n";
  }
  return out.str();
}

// The first line in which two texts differ, both versions; "" when equal.
std::string first_difference(const std::string& a, const std::string& b) {
  std::istringstream in_a(a), in_b(b);
  std::string line_a, line_b;
  // Both texts are read in step, and a text that ends early counts as a difference. Comparing
  // "a\nb" with "a" gives the line b against (end).
  for (;;) {
    bool more_a = static_cast<bool>(std::getline(in_a, line_a));
    bool more_b = static_cast<bool>(std::getline(in_b, line_b));
    if (!more_a && !more_b) return "";
    if (!more_a || !more_b || line_a != line_b)
      return "\n  " + (more_a ? line_a : "(end)") + "\n  " + (more_b ? line_b : "(end)");
  }
}

// Everything needed from a set is copied into arrays indexed by language before the next load, and
// the comparison starts when both are done.
TEST_F(RdbSamples, BothLanguagesHoldOneModelWithTheirOwnTexts) {
  std::string signature[2];
  std::map<int, std::string> descriptions[2];
  std::map<int, std::string> equipment_types[2];
  for (int s = 0; s < 2; ++s) {
    SCOPED_TRACE(SETS[s]);
    ASSERT_EQ(load(base_root(SETS[s])), 1) << RDBGEN_joined(faults());
    signature[s] = model_signature();
    for (int i = 0; i < RDBATT_registered_count(); ++i) {
      const rdbatt_entry& e = RDBATT_registry()[i];
      descriptions[s][RDBATT_number(&e)] = RDBATT_genatt(&e)->description;
    }
    for (int code = 1; code <= 20; ++code)
      if (const char* text = CODELIST_get_text(120, code)) equipment_types[s][code] = text;
  }
  EXPECT_EQ(first_difference(signature[0], signature[1]), "");
  ASSERT_EQ(descriptions[0].size(), descriptions[1].size());
  int differing = 0;
  for (const auto& [number, text] : descriptions[0]) differing += text != descriptions[1][number];
  // More than nine tenths of the descriptions must differ, which leaves room for words that are
  // alike in both languages. With 150 attributes the limit is 135, so at least 136 have to differ.
  EXPECT_GT(differing, static_cast<int>(descriptions[0].size()) * 9 / 10);
  ASSERT_FALSE(equipment_types[0].empty());
  ASSERT_EQ(equipment_types[0].size(), equipment_types[1].size());
  EXPECT_EQ(equipment_types[0][2], "Centrifugal pump");
  EXPECT_EQ(equipment_types[1][2], "Kreiselpumpe");
}

#ifdef RDB_RDBCHECK
TEST_F(RdbSamples, RdbcheckAcceptsEverySet) {
  for (const char* set : SETS) {
    std::string output;
    EXPECT_EQ(RDBGEN_run_capturing({RDB_RDBCHECK, base_root(set)}, output), 0) << set << "\n" << output;
  }
}
#endif

#ifdef RDB_PYTHON
TEST_F(RdbSamples, CommittedSetsAreWhatTheGeneratorWrites) {
  const std::string out = prefix() + "/generated";
  fs::create_directories(out);
  std::string output;
  ASSERT_EQ(RDBGEN_run_capturing({RDB_PYTHON, std::string(RDB_SAMPLE_DIR) + "/make_samples.py", out}, output),
            0)
      << output;
  for (const char* set : SETS) {
    const std::map<std::string, std::string> generated = RDBGEN_files_of(out + "/" + set);
    const std::map<std::string, std::string> committed =
        RDBGEN_files_of(std::string(RDB_SAMPLE_DIR) + "/" + set);
    std::vector<std::string> differing;
    // The first pass finds files that the generator writes but that are missing or different in
    // the sample folder. The second finds committed files that it does not write, which a single
    // pass over the generated names would miss.
    for (const auto& [name, bytes] : generated) {
      auto it = committed.find(name);
      if (it == committed.end() || it->second != bytes) differing.push_back(name);
    }
    for (const auto& [name, bytes] : committed)
      if (!generated.count(name)) differing.push_back(name + " (not written by the generator)");
    EXPECT_TRUE(differing.empty()) << set << ": run install/rdb/make_samples.py and commit:\n"
                                   << RDBGEN_joined(differing);
  }
}
#endif

}  // namespace
