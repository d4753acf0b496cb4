// General attributes: the reader of data/attributes and data/.attributes and
// the registry lookups.
//
// File layout (one attribute per line, ";" lines are comments):
//   MAX= 9999                                   (first file only)
//   NUMBER NAME TYPE[,SUB] [DEFAULT] LINK EXTRA[/EXTRA2] 'description' 'format'
// TYPE is An (char n), Cn (smallint coded by list n), D (double), I2, I4.
#include "projmk/refdata/rdbatt.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "platform/hvmsg2/hvmsg2.h"
#include "projmk/refdata/rdbchk.h"
#include "projmk/refdata/rdbfile.h"
#include "projmk/refdata/rdbstore.h"
#include "projmk/startup/shell.h"
#include "projmk/util/calloc.h"

namespace {

constexpr int NAME_MAX = QDL_NAME_MAX;
constexpr int DESCRIPTION_MAX = 30;
constexpr int32_t MESSAGE_TOO_FEW_ATTRIBUTES = 173847518;
constexpr int32_t MESSAGE_NO_SUCH_NAME = 173703274;

// A display format parsed once per load: every line with the same format
// text shares its items (nobody writes to them).
struct parsed_format {
  FMT_item* items;
  int count;
};

// The display formats of one load by their text.  Open addressing over a
// power-of-two table: a lookup per attribute line costs a hash of a short text
// and, as a rule, one comparison.
class format_table {
 public:
  const parsed_format* find(std::string_view text) const {
    if (slots_.empty()) return nullptr;
    for (size_t i = hash_of(text) & mask();; i = (i + 1) & mask()) {
      const slot& s = slots_[i];
      if (!s.used) return nullptr;
      if (s.text == text) return &s.format;
    }
  }
  // `text` is not in the table yet.
  const parsed_format* insert(std::string_view text, const parsed_format& format) {
    if (2 * (count_ + 1) > slots_.size()) grow();
    slot& s = free_slot(text);
    s = {true, std::string(text), format};
    ++count_;
    return &s.format;
  }

 private:
  struct slot {
    bool used = false;
    std::string text;
    parsed_format format = {};
  };
  static size_t hash_of(std::string_view text) {
    uint64_t hash = 14695981039346656037ull;  // FNV-1a
    for (char c : text) hash = (hash ^ static_cast<unsigned char>(c)) * 1099511628211ull;
    return static_cast<size_t>(hash ^ hash >> 29);
  }
  size_t mask() const { return slots_.size() - 1; }
  slot& free_slot(std::string_view text) {
    size_t i = hash_of(text) & mask();
    while (slots_[i].used) i = (i + 1) & mask();
    return slots_[i];
  }
  void grow() {
    std::vector<slot> old(slots_.empty() ? 64 : 2 * slots_.size());
    old.swap(slots_);
    for (slot& s : old)
      if (s.used) free_slot(s.text) = std::move(s);
  }
  std::vector<slot> slots_;
  size_t count_ = 0;
};

// A registry line's sort key: the 18 name bytes as three numbers compared in
// turn (big-endian, so that number order is byte order, as the lookup
// compares), the last one holding the line's position in its low half.
struct sort_key {
  uint64_t head;    // name bytes 0-7
  uint64_t middle;  // name bytes 8-15
  uint64_t tail;    // name bytes 16-17, then the position counted down
  bool operator<(const sort_key& other) const {
    if (head != other.head) return head < other.head;
    if (middle != other.middle) return middle < other.middle;
    return tail < other.tail;
  }
};

uint64_t big_endian_word(const char* bytes) {
  uint64_t word = 0;
  std::memcpy(&word, bytes, sizeof word);
  return __builtin_bswap64(word);
}

sort_key key_of(const char* name, size_t position) {
  static_assert(NAME_MAX == 18, "the key holds 18 name bytes");
  const uint64_t last_two =
      static_cast<uint64_t>(static_cast<unsigned char>(name[16])) << 8 | static_cast<unsigned char>(name[17]);
  // Counted down, so that of equal names the later line comes first.
  const uint64_t position_down = UINT32_MAX - static_cast<uint32_t>(position);
  return {big_endian_word(name), big_endian_word(name + 8), last_two << 32 | position_down};
}

size_t position_of(const sort_key& key) { return UINT32_MAX - static_cast<uint32_t>(key.tail); }

struct attribute_tables {
  int max = 0;
  genatt_record* numbers = nullptr;  // max + 1 records
  std::vector<rdbatt_entry> registry;
  // Per number: its registry entry, or null (filled when the registry is sorted).
  std::vector<rdbatt_entry*> entry_of_number;
  format_table formats;
  // Whether the lines registered so far are in name order, and the key of
  // the last one: checked as each line is read, while its name is at hand.
  bool in_name_order = true;
  sort_key last_key = {};
  RDBATT_routines routines = {};
};

// Constant-initialized, so that the lookups (hundreds of thousands in a load)
// reach the tables without a guard for their first use.
constinit attribute_tables the_tables;

attribute_tables& tables() { return the_tables; }

int compare_names(const char* a, const char* b) { return std::strncmp(a, b, NAME_MAX); }

bool fits_int16(long value) { return value >= -32768 && value <= 32767; }

// The type word of a line into type and length (and the code list of Cn).
bool parse_type_word(const char* word, int& type, int& length, int& code_list) {
  code_list = 0;
  auto digits = [](const char* text, long& value) {
    if (!std::isdigit(static_cast<unsigned char>(text[0]))) return false;
    value = 0;
    for (const char* p = text; std::isdigit(static_cast<unsigned char>(*p)) && value <= 32767; ++p)
      value = value * 10 + (*p - '0');
    return true;
  };
  long n = 0;
  switch (word[0]) {
    case 'A':
      if (!digits(word + 1, n) || n > 32767) return false;
      type = QDL_TYPE_CHAR;
      length = static_cast<int>(n);
      return true;
    case 'C':
      // Cn: the digits name the code list.  A bare C names none, and a
      // code-listed attribute without a list is no type at all.
      if (!digits(word + 1, n) || n > 32767) return false;
      type = QDL_TYPE_SMALLINT;
      length = 2;
      code_list = static_cast<int>(n);
      return true;
    case 'D':
      type = QDL_TYPE_DOUBLE;
      length = 8;
      return true;
    case 'I':
      if (std::strcmp(word, "I2") == 0) {
        type = QDL_TYPE_SMALLINT;
        length = 2;
        return true;
      }
      if (std::strcmp(word, "I4") == 0) {
        type = QDL_TYPE_INTEGER;
        length = 4;
        return true;
      }
      return false;
    default:
      return false;
  }
}

// Field 4: the default value into `value` (length bytes, zero-filled).
// 1 when read or absent, 0 when its kind does not suit the type.
int read_default(int type, int length, char* value) {
  char text[LEX_TEXT_SIZE];
  int32_t integer = 0;
  double real = 0;
  if (LEX_read_string(text)) {
    if (type == QDL_TYPE_CHAR) {
      std::memset(value, ' ', length);
      std::memcpy(value, text, std::min<size_t>(length, std::strlen(text)));
      return 1;
    }
    if (type == QDL_TYPE_INTEGER && text[0] == '0') {
      int32_t null_value = -99;
      std::memcpy(value, &null_value, sizeof null_value);
      return 1;
    }
    return RDBCHK_fault(RDBCHK_ATTRIBUTES, "a string default value suits only a character attribute");
  }
  if (LEX_read_integer(&integer)) {
    if (type == QDL_TYPE_SMALLINT) {
      if (!RDBCHK_check_int16(RDBCHK_ATTRIBUTES, "the default value", integer)) return 0;
      int16_t small = static_cast<int16_t>(integer);
      std::memcpy(value, &small, sizeof small);
      return 1;
    }
    if (type == QDL_TYPE_INTEGER) {
      if (!RDBCHK_check_int32(RDBCHK_ATTRIBUTES, "the default value")) return 0;
      std::memcpy(value, &integer, sizeof integer);
      return 1;
    }
    return RDBCHK_fault(RDBCHK_ATTRIBUTES,
                        "an integer default value suits only an integer attribute (write a real with a point)");
  }
  if (LEX_read_real(&real)) {
    // A real the type cannot hold would be stored as an infinity.
    if (!std::isfinite(type == QDL_TYPE_REAL ? static_cast<float>(real) : real))
      return RDBCHK_fault(RDBCHK_ATTRIBUTES, "the default value is outside the range of its type");
    if (type == QDL_TYPE_REAL) {
      float single = static_cast<float>(real);
      std::memcpy(value, &single, sizeof single);
      return 1;
    }
    if (type == QDL_TYPE_DOUBLE) {
      std::memcpy(value, &real, sizeof real);
      return 1;
    }
    return RDBCHK_fault(RDBCHK_ATTRIBUTES, "a real default value suits only a double attribute");
  }
  return 1;
}

// The display format into format items; 0 when it holds none.
int parse_display_format(const char* format, rdbatt_entry& entry) {
  attribute_tables& t = tables();
  const std::string_view key(format);
  const parsed_format* known = t.formats.find(key);
  if (!known) {
    RDBSTORE_arena& arena = RDBSTORE_tables();
    std::vector<FMT_item> items;
    int position = 0;
    char item[LEX_TEXT_SIZE];
    while (FMT_split_items(format, &position, item, sizeof item)) {
      FMT_item parsed = {};
      char* text = nullptr;
      short kind = FMT_KIND_NONE;
      FMT_parse_item(item, CALLOC_HEAP, &text, &kind);
      parsed.kind = kind;
      parsed.text = arena.copy_text(text ? text : "");
      if (text) CALLOC_free(text);
      items.push_back(parsed);
    }
    parsed_format kept = {nullptr, static_cast<int>(items.size())};
    if (!items.empty()) {
      kept.items = arena.make<FMT_item>(items.size());
      std::copy(items.begin(), items.end(), kept.items);
    }
    known = t.formats.insert(key, kept);
  }
  if (known->count == 0) return 0;
  entry.formats = known->items;
  entry.format_count = known->count;
  return 1;
}

// One attribute line.
int read_attribute_line() {
  attribute_tables& t = tables();
  RDBSTORE_arena& arena = RDBSTORE_tables();
  char text[LEX_TEXT_SIZE];
  int32_t number = 0;
  if (!LEX_read_integer(&number)) return RDBCHK_expected(RDBCHK_ATTRIBUTES, "the attribute number (an integer)");
  if (number < 0 || number > t.max) {
    std::string message = "the attribute number " + std::to_string(number) + " is outside 0 to MAX (" +
                          std::to_string(t.max) + ")";
    return RDBCHK_fault(RDBCHK_ATTRIBUTES, message.c_str());
  }
  char name[LEX_TEXT_SIZE];
  if (!LEX_read_name(name)) return RDBCHK_expected(RDBCHK_ATTRIBUTES, "the attribute name (a name)");
  char word[LEX_TEXT_SIZE];
  if (!LEX_read_name(word)) {
    RDBCHK_expected(RDBCHK_ATTRIBUTE_SKIPPED, "the type word (An, Cn, D, I2 or I4); the line is skipped");
    return RDBCHK_RECORD_SKIPPED;
  }
  int type = 0, length = 0, code_list = 0;
  if (!parse_type_word(word, type, length, code_list)) {
    std::string message = std::string("the type word ") + word + " is not An, Cn, D, I2 or I4";
    return RDBCHK_fault(RDBCHK_ATTRIBUTES, message.c_str());
  }
  // Signed numbers from the default value on, for the rest of the file.  They
  // are switched on before the look-ahead for ",SUB", which scans the token
  // after the type word: that token may be a negative default.
  LEX_set_option(LEX_SIGNED_NUMBERS, 1);
  int32_t code_sub = 0;
  if (word[0] == 'C' && LEX_match_word(",") && LEX_read_integer(&code_sub) &&
      !RDBCHK_check_int16(RDBCHK_ATTRIBUTES, "the code sub-number", code_sub))
    return RDBCHK_RECORD_FAILED;
  // The column entry with its default value right behind it: the row
  // templates read the two together.
  QDLsqlvar* column = static_cast<QDLsqlvar*>(arena.allocate(sizeof(QDLsqlvar) + static_cast<size_t>(length)));
  char* value = reinterpret_cast<char*>(column + 1);
  if (!read_default(type, length, value)) return RDBCHK_RECORD_FAILED;

  int32_t link = 0;
  if (RDBCHK_may_be_keyword() && LEX_match_word("/")) {
    int32_t n = 0;
    if (!LEX_read_integer(&n)) return RDBCHK_expected(RDBCHK_ATTRIBUTES, "the code-list link number after \"/\"");
    // Negated in 64 bits: -2147483648 has no 32-bit negation.
    if (!RDBCHK_check_int16(RDBCHK_ATTRIBUTES, "the code-list link", -static_cast<int64_t>(n)))
      return RDBCHK_RECORD_FAILED;
    link = -n;
  } else {
    if (!LEX_read_integer(&link)) return RDBCHK_expected(RDBCHK_ATTRIBUTES, "the code-list link (an integer or /n)");
    if (link != 0 && link != code_list - 1000) {
      std::string message = "the code-list link " + std::to_string(link) + " must be 0 or " +
                            std::to_string(code_list - 1000) + " (the code list less 1000)";
      return RDBCHK_fault(RDBCHK_ATTRIBUTES, message.c_str());
    }
  }
  int32_t first_extra = 0, second_extra = 0;
  if (!LEX_read_integer(&first_extra)) return RDBCHK_expected(RDBCHK_ATTRIBUTES, "the first extra number (an integer)");
  if (!RDBCHK_check_int16(RDBCHK_ATTRIBUTES, "the first extra number", first_extra)) return RDBCHK_RECORD_FAILED;
  if (LEX_match_word("/")) {
    if (!LEX_read_integer(&second_extra))
      return RDBCHK_expected(RDBCHK_ATTRIBUTES, "the second extra number after \"/\"");
    if (!RDBCHK_check_int16(RDBCHK_ATTRIBUTES, "the second extra number", second_extra)) return RDBCHK_RECORD_FAILED;
  }
  if (!LEX_read_string(text)) return RDBCHK_expected(RDBCHK_ATTRIBUTES, "the description (a string)");
  const size_t description_length = std::strlen(text);
  if (description_length > DESCRIPTION_MAX)
    return RDBCHK_fault(RDBCHK_ATTRIBUTES, "the description is longer than 30 characters");
  char format[LEX_TEXT_SIZE];
  if (!LEX_read_string(format)) return RDBCHK_expected(RDBCHK_ATTRIBUTES, "the display format (a string)");
  rdbatt_entry entry = {};
  if (!parse_display_format(format, entry))
    return RDBCHK_fault(RDBCHK_ATTRIBUTES, "the display format holds no format item");

  RDBCHK_copy_name(column->name, name, NAME_MAX);
  column->type = static_cast<short>(type);
  column->length = static_cast<short>(length);
  column->data = value;

  // Every field is set (a number defined again overwrites its earlier line),
  // the description zero-padded.
  genatt_record& record = t.numbers[number];
  record.number = static_cast<int16_t>(number);
  record.column = column;
  record.registry_entry = nullptr;
  record.first_extra = static_cast<int16_t>(first_extra);
  record.second_extra = static_cast<int16_t>(second_extra);
  record.code_list_link = static_cast<int16_t>(link);
  record.code_list = static_cast<int16_t>(code_list);
  record.code_sub_number = static_cast<int16_t>(code_sub);
  std::memcpy(record.description, text, description_length);
  std::memset(record.description + description_length, 0, sizeof record.description - description_length);

  entry.column = column;
  entry.genatt = &record;
  const sort_key key = key_of(column->name, t.registry.size());
  if (!t.registry.empty() && !(t.last_key < key)) t.in_name_order = false;
  t.last_key = key;
  t.registry.push_back(entry);
  return RDBCHK_RECORD_READ;
}

// Pass 1 only: "MAX=" and the highest number, then the number table.
int read_header() {
  attribute_tables& t = tables();
  int32_t max = 0;
  if (!LEX_match_text("MAX=")) return RDBCHK_expected(RDBCHK_ATTRIBUTES, "the header MAX= on the first line");
  if (!LEX_read_integer(&max)) return RDBCHK_expected(RDBCHK_ATTRIBUTES, "the highest attribute number after MAX=");
  if (!fits_int16(max)) return RDBCHK_fault(RDBCHK_ATTRIBUTES, "MAX is above 32767");
  LEX_next_line();
  t.max = max;
  t.numbers = RDBSTORE_tables().make<genatt_record>(static_cast<size_t>(max) + 1);
  t.registry.reserve(static_cast<size_t>(max));
  return 1;
}

// After each file: fewer registered lines than the minimum make the data unusable.
void check_enough_attributes() {
  int registered = static_cast<int>(tables().registry.size());
  if (registered >= RDBATT_MIN_ATTRIBUTES) return;
  std::string fault = "only " + std::to_string(registered) + " attributes are registered; at least 131 are needed";
  RDBCHK_fault(RDBCHK_PROGRAM_END, fault.c_str());
  char text[512] = "";
  HVMSG_get_text(text, sizeof text, MESSAGE_TOO_FEW_ATTRIBUTES, nullptr);
  ERRMSG_process_message(2154, "", text);
}

void sort_registry() {
  attribute_tables& t = tables();
  // The names are taken out once as numbers, so the sort compares keys side
  // by side instead of reaching into every column entry for each
  // comparison.  The names are NUL-padded, so comparing all 18 bytes orders
  // them as the lookup does.  Equal names: the later line first, so that a
  // name defined again (in the companion file, say) is found as its later
  // line, as its number is.
  // A file written in name order (a generated one is) keeps its lines where
  // they are.
  if (!t.in_name_order) {
    std::vector<sort_key> keys(t.registry.size());
    for (size_t i = 0; i < keys.size(); ++i) keys[i] = key_of(t.registry[i].column->name, i);
    std::sort(keys.begin(), keys.end());
    std::vector<rdbatt_entry> sorted;
    sorted.reserve(keys.size());
    for (const sort_key& key : keys) sorted.push_back(t.registry[position_of(key)]);
    t.registry.swap(sorted);
  }
  // A number defined twice keeps its later line; only that line's entry is its registry entry.
  t.entry_of_number.assign(static_cast<size_t>(t.max) + 1, nullptr);
  for (rdbatt_entry& entry : t.registry) {
    if (entry.genatt->column != entry.column) continue;
    entry.genatt->registry_entry = &entry;
    t.entry_of_number[static_cast<size_t>(entry.genatt->number)] = &entry;
  }
}

// The companion file: ".attributes" beside the first file.
std::string companion_path(const std::string& path) {
  size_t slash = path.find_last_of("\\/");
  size_t at = slash == std::string::npos ? 0 : slash + 1;
  return path.substr(0, at) + "." + path.substr(at);
}

int GENATT_read_data() {
  std::string path;
  {
    RDBCHK_source source;
    if (!source.open_item("ATT_DATA", RDBCHK_ITEM_FILE)) return 0;
    path = source.path();
    if (!read_header()) return 0;
    int parsed = RDBCHK_record_loop(read_attribute_line);
    check_enough_attributes();
    if (!parsed) return 0;
  }
  {
    // The companion file is optional: a file that does not open ends the reading.
    std::string second = companion_path(path);
    int descriptor = -1;
    if (REFFILE_open(second.c_str(), &descriptor)) {
      char* buffer = nullptr;
      int read = REFFILE_read_all(descriptor, &buffer);
      int closed = REFFILE_close(descriptor);
      if (!read || !closed) {
        if (buffer) CALLOC_free(buffer);
        std::string message = "cannot read the file " + second;
        RDBCHK_record_fault(RDBCHK_ITEM_FILE, 0, message.c_str(), 0, second.c_str());
        return 0;
      }
      RDBCHK_source source;
      source.adopt(second, buffer);
      int parsed = RDBCHK_record_loop(read_attribute_line);
      source.close();
      check_enough_attributes();
      if (!parsed) return 0;
    }
  }
  sort_registry();
  return 1;
}

rdbatt_entry* GENATT_entry_by_no(int number) {
  const std::vector<rdbatt_entry*>& index = tables().entry_of_number;
  return number >= 0 && static_cast<size_t>(number) < index.size() ? index[static_cast<size_t>(number)] : nullptr;
}

int GENATT_number_of(const genatt_record* record) { return record ? record->number : 0; }

}  // namespace

void RDBATT_register_genatt_routines(const RDBATT_routines& routines) { tables().routines = routines; }

const RDBATT_routines& GENATT_routines() {
  static const RDBATT_routines routines = {GENATT_read_data, GENATT_entry_by_no, GENATT_number_of,
                                           RDBATT_value_to_text, RDBATT_text_to_value};
  return routines;
}

int RDBATT_read_data() {
  const RDBATT_routines& r = tables().routines;
  return r.read_data ? r.read_data() : 0;
}

rdbatt_entry* RDBATT_get_data_by_no(int number) {
  const RDBATT_routines& r = tables().routines;
  return r.entry_by_no ? r.entry_by_no(number) : nullptr;
}

rdbatt_entry* RDBATT_find_by_name(const char* name) {
  attribute_tables& t = tables();
  if (t.registry.empty() || !name) return nullptr;
  auto it = std::lower_bound(t.registry.begin(), t.registry.end(), name, [](const rdbatt_entry& entry, const char* key) {
    return compare_names(entry.column->name, key) < 0;
  });
  // Among lines of the same name (later lines first) the first whose number
  // still holds it: a line whose number was defined again is that number's
  // old line, not an attribute.
  for (; it != t.registry.end() && compare_names(it->column->name, name) == 0; ++it)
    if (it->genatt->column == it->column) return &*it;
  return nullptr;
}

int RDBATT_format_of_name(const char* name, short* kind, const char** text) {
  const rdbatt_entry* entry = RDBATT_find_by_name(name);
  if (!entry || entry->format_count == 0) return 0;
  *kind = entry->formats[0].kind;
  *text = entry->formats[0].text;
  return 1;
}

rdbatt_entry* RDBATT_get_data_by_name(const char* name) {
  if (tables().registry.empty() || !name) return nullptr;
  if (rdbatt_entry* entry = RDBATT_find_by_name(name)) return entry;
  std::string fault = std::string("the attribute name ") + name + " is not a general attribute";
  RDBCHK_fault(RDBCHK_PROGRAM_END, fault.c_str());
  char text[512] = "";
  HVMSG_get_text(text, sizeof text, MESSAGE_NO_SUCH_NAME, "%s", name);
  ERRMSG_process_message(2153, "RDBATT_get_data_by_name", text);
}

void RDBATT_get_name_by_no(int number, char name[20]) {
  rdbatt_entry* entry = RDBATT_get_data_by_no(number);
  if (!entry) {
    std::memset(name, ' ', 19);
    name[19] = '\0';
    return;
  }
  std::memset(name, 0, 20);
  RDBCHK_copy_name(name, entry->column->name, NAME_MAX);
}

QDLsqlvar* RDBATT_column(const rdbatt_entry* entry) { return entry ? entry->column : nullptr; }
genatt_record* RDBATT_genatt(const rdbatt_entry* entry) { return entry ? entry->genatt : nullptr; }

int RDBATT_number(const rdbatt_entry* entry) {
  const RDBATT_routines& r = tables().routines;
  return entry && r.number_of ? r.number_of(entry->genatt) : 0;
}

int RDBATT_code_list(const rdbatt_entry* entry) { return entry && entry->genatt ? entry->genatt->code_list : 0; }

int RDBATT_first_format_kind(const rdbatt_entry* entry) {
  return entry && entry->format_count > 0 ? entry->formats[0].kind : 0;
}

const char* RDBATT_first_format_text(const rdbatt_entry* entry) {
  return entry && entry->format_count > 0 ? entry->formats[0].text : "";
}

int RDBATT_convert_text(const rdbatt_entry* entry, const char* text, void* value) {
  const RDBATT_routines& r = tables().routines;
  if (!entry || !entry->column || !r.text_to_value) return 0;
  char buffer[RDBATT_TEXT_SIZE];
  std::snprintf(buffer, sizeof buffer, "%s", text);
  char code_text[RDBATT_CODE_TEXT_SIZE];
  return r.text_to_value(entry, RDBATT_first_format_text(entry), RDBATT_first_format_kind(entry), buffer, value,
                         code_text);
}

int RDBATT_store_number(const QDLsqlvar* column, double number, void* value) {
  // A number the type cannot hold is refused, never cut or held at a bound:
  // the stored value is always the number written.
  switch (column->type) {
    case QDL_TYPE_SMALLINT: {
      if (!(number >= INT16_MIN && number <= INT16_MAX)) return 0;
      int16_t small = static_cast<int16_t>(number);
      std::memcpy(value, &small, sizeof small);
      return 1;
    }
    case QDL_TYPE_INTEGER: {
      if (!(number >= INT32_MIN && number <= INT32_MAX)) return 0;
      int32_t integer = static_cast<int32_t>(number);
      std::memcpy(value, &integer, sizeof integer);
      return 1;
    }
    case QDL_TYPE_REAL: {
      float single = static_cast<float>(number);
      if (!std::isfinite(single)) return 0;
      std::memcpy(value, &single, sizeof single);
      return 1;
    }
    case QDL_TYPE_DOUBLE:
      if (!std::isfinite(number)) return 0;
      std::memcpy(value, &number, sizeof number);
      return 1;
    default:
      return 0;
  }
}

genatt_record* GENATT_get_genatt_by_no(int number) {
  attribute_tables& t = tables();
  if (!t.numbers || number < 0 || number > t.max) return nullptr;
  return &t.numbers[number];
}

int GENATT_get_field(const genatt_record* record, int selector, void* value) {
  if (!record || !value) return 0;
  switch (selector) {
    case GENATT_COLUMN:
      *static_cast<QDLsqlvar**>(value) = record->column;
      return 1;
    case GENATT_FIRST_EXTRA:
      *static_cast<int16_t*>(value) = record->first_extra;
      return 1;
    case GENATT_SECOND_EXTRA:
      *static_cast<int16_t*>(value) = record->second_extra;
      return 1;
    case GENATT_CODE_LIST_LINK:
      *static_cast<int16_t*>(value) = record->code_list_link;
      return 1;
    case GENATT_CODE_LIST:
      *static_cast<int16_t*>(value) = record->code_list;
      return 1;
    case GENATT_CODE_SUB_NUMBER:
      *static_cast<int16_t*>(value) = record->code_sub_number;
      return 1;
    case GENATT_DESCRIPTION:
      *static_cast<const char**>(value) = record->description;
      return 1;
    default:
      return 0;
  }
}

int RDBATT_max_number() { return tables().max; }
int RDBATT_registered_count() { return static_cast<int>(tables().registry.size()); }
rdbatt_entry* RDBATT_registry() { return tables().registry.empty() ? nullptr : tables().registry.data(); }

void RDBATT_reset() {
  attribute_tables& t = tables();
  RDBATT_routines routines = t.routines;
  t = attribute_tables();
  t.routines = routines;
}
