// Relationships: the reader of relshps/relationships.
//
// One relationship per line (";" lines are comments):
//   NUMBER KIND END_A CORREL_A END_B CORREL_B END_B_ATT QUAL_ATT [VALUE | IGNORED] [Y|N]
// END_B_ATT is an attribute number or an attribute name; QUAL_ATT 0 means no
// qualifier and is followed by one integer that is read and ignored.
#include "projmk/refdata/relations.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/hvmsg2/hvmsg2.h"
#include "projmk/refdata/entdat.h"
#include "projmk/refdata/rdbatt.h"
#include "projmk/refdata/rdbchk.h"
#include "projmk/refdata/rdbstore.h"
#include "projmk/startup/shell.h"

namespace {

// The text number that RELATIONS_set_rdbent_timestamp_rels hands to HVMSG_get_text when the end-A
// entity of a TIMESTAMP relationship has no slot.
constexpr int32_t MESSAGE_TIMESTAMP_WITHOUT_ENTITY = 173706946;

// One row of the kind table. A word matches when its first `compared` characters equal those of
// `word`, so whatever follows them is not looked at.
struct kind_word {
  const char* word;
  // Can be shorter than the word itself: NR_GROUP is compared on 7 characters and TIMESTAMP on 8,
  // so "TIMESTAM" is accepted too.
  size_t compared;
  int kind;
};

// Tested in this order, each on its first characters; the first match wins.
constexpr kind_word kind_words[] = {
    {"GROUP_NC", 8, REL_GROUP_NC},       {"GROUP", 5, REL_GROUP},         {"NR_GROUP_NC", 10, REL_NR_GROUP_NC},
    {"NR_GROUP", 7, REL_NR_GROUP},       {"CONN_NC", 7, REL_CONN_NC},     {"CONN", 4, REL_CONN},
    {"ASSOC_NC_ND", 11, REL_ASSOC_NC_ND}, {"ASSOC_NC", 8, REL_ASSOC_NC},  {"ASSOC_ND", 8, REL_ASSOC_ND},
    {"ASSOC2", 6, REL_ASSOC2},           {"ASSOC", 5, REL_ASSOC},         {"SUB", 3, REL_SUB},
    {"MATING", 6, REL_MATING},           {"SEGMENT", 7, REL_SEGMENT},     {"DB_LABEL", 8, REL_DB_LABEL},
    {"TIMESTAMP", 8, REL_TIMESTAMP},
};

// What the accessors below answer from. The records and their qualifiers lie in the arena of
// RDBSTORE_tables, so these pointers hold only until that arena is released, and dropping them
// frees nothing.
struct relation_tables {
  relationship_record* records = nullptr;  // in file order
  int count = 0;                           // records read completely
  int stored = 0;                          // records in the array (a failed last one included)
  int highest = 0;
  // By relationship number; null where no record carried that number.
  relationship_record* index[RELATIONS_NUMBERS] = {};
};

relation_tables& tables() {
  static relation_tables t;
  return t;
}

// The records while the file is read.  Links are positions in `records`
// (-1 for none) until the records have their final place.
struct reading_state {
  // Grows by push_back, which may move the records. That is why the links are positions and why
  // the readers write r.records[self] anew each time instead of keeping a pointer.
  std::vector<relationship_record> records;
  // Parallel to `records`: the position of the next record on the chain of this record's end A,
  // and on that of its end B.
  std::vector<int> next_a, next_b;
  int index[RELATIONS_NUMBERS];
  // Position of the record that heads each entity's chain.
  int first[ENTDAT_SLOTS];
  // Position of the latest record whose two ends were both read and one of which is this entity;
  // it is where the next link is attached.
  int last_seen[ENTDAT_SLOTS];
  int count = 0;
  int highest = 0;
  // 0 is the position of the first record, so "none" has to be -1 and the arrays cannot simply
  // start zeroed.
  reading_state() {
    std::fill(std::begin(index), std::end(index), -1);
    std::fill(std::begin(first), std::end(first), -1);
    std::fill(std::begin(last_seen), std::end(last_seen), -1);
  }
};

// Threads record `self` onto the chain of entity `entity`.
void chain(reading_state& r, int entity, int self) {
  // The link is stored on the side of the previous record that names the entity. With record 0
  // joining 5 and 7 and record 1 joining 7 and 9, chaining entity 7 for record 1 finds record 0,
  // whose end B is 7, and sets next_b[0] = 1.
  int previous = r.last_seen[entity];
  if (previous >= 0) {
    if (r.records[previous].end_a == entity)
      r.next_a[previous] = self;
    else if (r.records[previous].end_b == entity)
      r.next_b[previous] = self;
  } else if (ENTDAT_get_entity_by_no(entity)) {
    // Only a defined entity gets a chain head. Links between the records of an undefined one are
    // still made, but no slot leads to them.
    r.first[entity] = self;
  }
}

int read_entity(const char* what, int32_t& entity) {
  if (!LEX_read_integer(&entity)) return RDBCHK_expected(RDBCHK_RELATIONSHIPS, what);
  // The number goes on to index `first` and `last_seen`, which have ENTDAT_SLOTS elements.
  if (entity >= ENTDAT_SLOTS) {
    std::string message = "the entity number " + std::to_string(entity) + " is outside 0 to 999";
    return RDBCHK_fault(RDBCHK_RELATIONSHIPS, message.c_str());
  }
  return 1;
}

// Fields 8 and 9: the qualifier attribute and its value.
int read_qualifier(relationship_record& record) {
  int32_t attribute = 0;
  if (!LEX_read_integer(&attribute))
    return RDBCHK_expected(RDBCHK_RELATIONSHIPS, "the qualifier attribute (an integer, 0 for none)");
  if (attribute == 0) {
    // The record keeps its null qualifier; the integer is consumed so that the optional Y or N
    // comes next.
    int32_t ignored = 0;
    if (!LEX_read_integer(&ignored))
      return RDBCHK_expected(RDBCHK_RELATIONSHIPS, "the integer that follows a qualifier attribute 0");
    return 1;
  }
  rdbatt_entry* entry = RDBATT_get_data_by_no(attribute);
  if (attribute < 0 || !entry || !entry->column) {
    std::string message = "the qualifier attribute " + std::to_string(attribute) + " is not a general attribute";
    return RDBCHK_fault(RDBCHK_RELATIONSHIPS, message.c_str());
  }
  RDBSTORE_arena& arena = RDBSTORE_tables();
  const QDLsqlvar& column = *entry->column;
  // The qualifier is a private copy of the attribute's column description with a value buffer of
  // its own, so storing the value leaves the shared description of the attribute unchanged.
  QDLsqlvar* qualifier = arena.make<QDLsqlvar>();
  *qualifier = column;
  qualifier->ind = nullptr;
  char* value = static_cast<char*>(arena.allocate(static_cast<size_t>(column.length)));
  qualifier->data = value;
  char text[LEX_TEXT_SIZE];
  int32_t integer = 0;
  double real = 0;
  switch (column.type) {
    case QDL_TYPE_CHAR:
      if (!LEX_read_string(text)) return RDBCHK_expected(RDBCHK_RELATIONSHIPS, "the qualifier value (a string)");
      // Blank-padded to the column length, cut when too long, and without a closing NUL: for
      // length 5, "AB" is stored as "AB" and three blanks, "ABCDEFG" as "ABCDE".
      std::memset(value, ' ', static_cast<size_t>(column.length));
      std::memcpy(value, text, std::min<size_t>(column.length, std::strlen(text)));
      break;
    case QDL_TYPE_INTEGER:
    case QDL_TYPE_SMALLINT:
      if (!LEX_read_integer(&integer)) return RDBCHK_expected(RDBCHK_RELATIONSHIPS, "the qualifier value (an integer)");
      if (column.type == QDL_TYPE_SMALLINT) {
        // Checked while still 32 bits wide; 40000, for example, would change its value in the cast
        // below.
        if (!RDBCHK_check_int16(RDBCHK_RELATIONSHIPS, "the qualifier value", integer)) return 0;
        int16_t small = static_cast<int16_t>(integer);
        std::memcpy(value, &small, sizeof small);
      } else {
        if (!RDBCHK_check_int32(RDBCHK_RELATIONSHIPS, "the qualifier value")) return 0;
        std::memcpy(value, &integer, sizeof integer);
      }
      break;
    case QDL_TYPE_REAL:
    case QDL_TYPE_DOUBLE:
      if (!LEX_read_real(&real)) return RDBCHK_expected(RDBCHK_RELATIONSHIPS, "the qualifier value (a real)");
      // A real beyond its type would be stored as an infinity.
      if (!RDBATT_store_number(&column, real, value))
        return RDBCHK_fault(RDBCHK_RELATIONSHIPS, "the qualifier value is outside the range of its type");
      break;
    default:
      return RDBCHK_fault(RDBCHK_RELATIONSHIPS, "the qualifier attribute has a type without values");
  }
  // Attached only once the value is complete. When a check above fails, the record's qualifier
  // stays null and the pieces already cut remain in the arena until it is released.
  record.qualifier = qualifier;
  return 1;
}

// Fields 2 to 10 of a record whose number has been read.
int read_fields(reading_state& r, int self) {
  char word[LEX_TEXT_SIZE];
  if (!LEX_read_name(word)) return RDBCHK_expected(RDBCHK_RELATIONSHIPS, "the kind word (a name such as GROUP or CONN)");
  int kind = 0;
  if (std::strlen(word) > RELATIONS_KIND_WORD_MAX)
    return RDBCHK_fault(RDBCHK_RELATIONSHIPS, "a kind word has at most 15 characters");
  if (!RELATIONS_get_kind(word, &kind)) {
    std::string message = std::string("the kind word ") + word + " is not a relationship kind";
    return RDBCHK_fault(RDBCHK_RELATIONSHIPS, message.c_str());
  }
  // Each field is stored as soon as it is read, so a record that fails later keeps the fields
  // before the fault.
  r.records[self].kind = kind;
  int32_t end_a = 0, end_b = 0, correlation_a = 0, correlation_b = 0;
  if (!read_entity("the end-A entity (an integer)", end_a)) return 0;
  r.records[self].end_a = static_cast<int16_t>(end_a);
  chain(r, end_a, self);
  if (!LEX_read_integer(&correlation_a))
    return RDBCHK_expected(RDBCHK_RELATIONSHIPS, "the end-A correlation number (an integer)");
  r.records[self].correlation_a = correlation_a;
  if (!read_entity("the end-B entity (an integer)", end_b)) return 0;
  r.records[self].end_b = static_cast<int16_t>(end_b);
  chain(r, end_b, self);
  // Moved on only after both ends are chained. For a record with entity 5 at both ends, an earlier
  // update would make the second chain call find the record itself and link it to itself, an
  // endless chain.
  r.last_seen[end_a] = self;
  r.last_seen[end_b] = self;
  if (!LEX_read_integer(&correlation_b))
    return RDBCHK_expected(RDBCHK_RELATIONSHIPS, "the end-B correlation number (an integer)");
  r.records[self].correlation_b = correlation_b;

  int32_t attribute = 0;
  // A number is tried first, then a bare name, then a string.
  if (LEX_read_integer(&attribute)) {
    if (attribute > 32767) return RDBCHK_fault(RDBCHK_RELATIONSHIPS, "the end-B attribute is above 32767");
  } else if (LEX_read_name(word) || LEX_read_string(word)) {
    // A name that is not a general attribute ends the program in the lookup.
    rdbatt_entry* entry = RDBATT_get_data_by_name(word);
    attribute = entry ? RDBATT_number(entry) : 0;
    // Keeps an attribute given by name apart from a plain 0, which is stored as 0.
    if (attribute == 0) attribute = -1;
  } else {
    return RDBCHK_expected(RDBCHK_RELATIONSHIPS, "the end-B attribute (a number or an attribute name)");
  }
  r.records[self].end_b_attribute = static_cast<int16_t>(attribute);
  if (!read_qualifier(r.records[self])) return 0;
  r.records[self].y_flag = LEX_match_word("Y") ? 1 : 0;
  // Consumes an explicit N, which means the same as no flag, so that it is not left in front of
  // the next record.
  if (!r.records[self].y_flag) LEX_match_word("N");
  return 1;
}

int read_relationship(reading_state& r) {
  int32_t number = 0;
  if (!LEX_read_integer(&number)) return RDBCHK_expected(RDBCHK_RELATIONSHIPS, "the relationship number (an integer)");
  if (number >= RELATIONS_NUMBERS) {
    std::string message = "the relationship number " + std::to_string(number) + " is 2000 or more";
    return RDBCHK_fault(RDBCHK_RELATIONSHIPS, message.c_str());
  }
  int self = static_cast<int>(r.records.size());
  // The three vectors grow together, so `self` is valid in each. The new record is all zeros: one
  // that fails before its kind word has kind 0 (REL_SUB) and is passed over by the TIMESTAMP pass.
  r.records.push_back({});
  r.next_a.push_back(-1);
  r.next_b.push_back(-1);
  r.records[self].number = number;
  // The index points at the record as soon as its number is read (a repeated
  // number at the later record), and keeps it when the record then fails: the
  // TIMESTAMP pass after the file sees what the index holds.
  r.index[number] = self;
  // Raised before the fields are read, so the TIMESTAMP pass also reaches the number of a failed
  // record.
  r.highest = std::max(r.highest, static_cast<int>(number));
  if (!read_fields(r, self)) return RDBCHK_RECORD_FAILED;
  r.count++;
  return RDBCHK_RECORD_READ;
}

// Gives the records their final place and turns every link into an address.
void place_records(const reading_state& r) {
  relation_tables& t = tables();
  // Starts from empty tables, so nothing of an earlier read shows through, even when this one
  // brought no records.
  t = relation_tables();
  t.count = r.count;
  t.highest = r.highest;
  t.stored = static_cast<int>(r.records.size());
  if (r.records.empty()) return;
  // One arena piece for the whole array. It never grows or moves, so addresses into it can serve
  // as links.
  t.records = RDBSTORE_tables().make<relationship_record>(r.records.size());
  auto at = [&](int position) { return position >= 0 ? &t.records[position] : nullptr; };
  for (size_t i = 0; i < r.records.size(); ++i) {
    t.records[i] = r.records[i];
    t.records[i].next_of_a = at(r.next_a[i]);
    t.records[i].next_of_b = at(r.next_b[i]);
  }
  for (int number = 0; number < RELATIONS_NUMBERS; ++number) t.index[number] = at(r.index[number]);
  for (int entity = 0; entity < ENTDAT_SLOTS; ++entity) {
    entity_slot* slot = ENTDAT_get_entity_by_no(entity);
    // Slots of entities without relationships are left as they are.
    if (slot && r.first[entity] >= 0) slot->first_relationship = at(r.first[entity]);
  }
}

}  // namespace

int RELATIONS_get_kind(const char* word, int* kind) {
  for (const kind_word& k : kind_words) {
    // The longer words stand before their own beginnings in the table: were ASSOC tested first,
    // "ASSOC_NC" would be taken for it. A word that is too short, such as "GROU", fails at its
    // closing NUL.
    if (std::strncmp(word, k.word, k.compared) == 0) {
      *kind = k.kind;
      return 1;
    }
  }
  *kind = -1;
  return 0;
}

int RELATIONS_read_data() {
  RDBCHK_source source;
  if (!source.open_item("RELATIONSHIPS", RDBCHK_ITEM_FILE)) return 0;
  // On the heap because the state holds whole arrays by relationship and entity number, large for
  // a stack frame.
  auto reading = std::make_unique<reading_state>();
  int read = RDBCHK_record_loop([&]() { return read_relationship(*reading); });
  // Done whatever the loop returned, so the records read before a fault are placed as well. It has
  // to come before the TIMESTAMP pass, which works on the placed index.
  place_records(*reading);
  source.close();
  RELATIONS_set_rdbent_timestamp_rels();
  return read;
}

void RELATIONS_set_rdbent_timestamp_rels() {
  relation_tables& t = tables();
  // Goes by number, not file order: of a repeated number only the later record is seen, and of
  // several TIMESTAMP relationships with the same end A the highest number stays in the slot.
  for (int number = 0; number <= t.highest && number < RELATIONS_NUMBERS; ++number) {
    relationship_record* record = t.index[number];
    if (!record || record->kind != REL_TIMESTAMP) continue;
    entity_slot* slot = ENTDAT_get_entity_by_no(record->end_a);
    if (slot) {
      slot->timestamp_relationship = record;
      continue;
    }
    std::string fault = "the TIMESTAMP relationship " + std::to_string(record->number) + " has the end-A entity " +
                        std::to_string(record->end_a) + ", which is not defined";
    RDBCHK_fault(RDBCHK_PROGRAM_END, fault.c_str());
    char text[512] = "";
    HVMSG_get_text(text, sizeof text, MESSAGE_TIMESTAMP_WITHOUT_ENTITY, "%d%d", static_cast<int>(record->end_a),
                   static_cast<int>(record->number));
    ERRMSG_process_message(2153, "RELATIONS_set_rdbent_timestamp_rels", text);
  }
}

relationship_record* RELATIONS_get_by_no(int number) {
  // Number 0 gets null here even when the file has a record 0, which the index does hold.
  if (number < 1 || number >= RELATIONS_NUMBERS) return nullptr;
  return tables().index[number];
}

// The selector decides how many bytes are written, so `value` must point to the type listed beside
// it in the header: an int16_t for the ends, an int32_t for the kind. On a result of 0 nothing is
// written.
int RELATIONS_get_field(const relationship_record* record, int selector, void* value) {
  if (!record || !value) return 0;
  switch (selector) {
    case RELATIONS_NUMBER:
      *static_cast<int32_t*>(value) = record->number;
      return 1;
    case RELATIONS_KIND:
      *static_cast<int32_t*>(value) = record->kind;
      return 1;
    case RELATIONS_END_A:
      *static_cast<int16_t*>(value) = record->end_a;
      return 1;
    case RELATIONS_END_B:
      *static_cast<int16_t*>(value) = record->end_b;
      return 1;
    case RELATIONS_CORRELATION_A:
      *static_cast<int32_t*>(value) = record->correlation_a;
      return 1;
    case RELATIONS_CORRELATION_B:
      *static_cast<int32_t*>(value) = record->correlation_b;
      return 1;
    case RELATIONS_END_B_ATTRIBUTE:
      *static_cast<int16_t*>(value) = record->end_b_attribute;
      return 1;
    // Hands out the record's own qualifier, not a copy; null when the record has none.
    case RELATIONS_QUALIFIER:
      *static_cast<QDLsqlvar**>(value) = record->qualifier;
      return 1;
    default:
      return 0;
  }
}

relationship_record* RELATIONS_records() { return tables().records; }
// Counts completely read records only, so it can be one less than the array holds after a failed
// read.
int RELATIONS_count() { return tables().count; }
int RELATIONS_highest_number() { return tables().highest; }
// Forgets the pointers only. The memory goes back with RDBSTORE_release_tables, and the
// relationship pointers in the entity slots are not touched.
void RELATIONS_reset() { tables() = relation_tables(); }
