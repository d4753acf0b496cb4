// The tables a reference-data load builds, every stored value written out as
// text: the registry in its order and by number, entities with their details
// and row templates, relationships, correlations, unique attributes,
// copy-only rules and every code list.  The dump of each tree is compared
// with the digest the load gave before its hot paths were made faster, and
// a generated tree whose attribute lines are written in another order must
// build the same tables.
//
// RDB_TABLES_DUMP_DIR=folder writes every dump there (to see what changed).
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "projmk/refdata/attlist.h"
#include "projmk/refdata/codelist.h"
#include "projmk/refdata/correlatt.h"
#include "projmk/refdata/entdat.h"
#include "projmk/refdata/rdbatt.h"
#include "projmk/refdata/relations.h"
#include "projmk/refdata/uniqueatt.h"
#include "projmk/rules/copyonly.h"
#include "tools/rdbgen/rdbgen_testing.h"
#include "tools/rdbgen/rdbgen_tree.h"

namespace fs = std::filesystem;

namespace {

// Each byte gives two digits, high half first, so 0x3a becomes "3a". Bytes are taken in memory
// order: a 16-bit 1 is "0100" on a little-endian machine, and the recorded digests hold only for
// machines with the same byte order.
std::string hex(const void* data, size_t length) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  const unsigned char* bytes = static_cast<const unsigned char*>(data);
  for (size_t i = 0; i < length; ++i) {
    out += digits[bytes[i] >> 4];
    out += digits[bytes[i] & 15];
  }
  return out;
}

// The quotes keep three cases apart in the dump: a null pointer is null, an empty text is '' and a
// text that reads null is 'null'.
std::string text_or_null(const char* text) { return text ? "'" + std::string(text) + "'" : "null"; }

// A double by its bits, so that no printing rounds a difference away.
std::string bits(double value) { return hex(&value, sizeof value); }

// Ends without a line break, so the caller can add more to the same line. The name is limited to
// its array, since a name may fill it without a closing null byte. The value is written as raw
// bytes over the column's full length, which also shows what stands after a short text.
void dump_column(std::ostream& out, const QDLsqlvar* column) {
  if (!column) {
    out << " column null";
    return;
  }
  out << " column " << std::string(column->name, strnlen(column->name, sizeof column->name)) << " type "
      << column->type << " length " << column->length << " nullable " << column->nullable;
  if (column->data) out << " value " << hex(column->data, static_cast<size_t>(column->length));
}

// Writes the registry twice over: first in its own order, then by attribute number. The first part
// fixes the order of the entries, the second the way from a number to its record and entry, so an
// error in one of the two shows even when the other is right.
void dump_attributes(std::ostream& out) {
  out << "attributes max " << RDBATT_max_number() << " registered " << RDBATT_registered_count() << "\n";
  const rdbatt_entry* registry = RDBATT_registry();
  for (int i = 0; i < RDBATT_registered_count(); ++i) {
    const rdbatt_entry& entry = registry[i];
    const genatt_record* record = entry.genatt;
    // The two flags show whether the record and this entry point at each other. When a number is
    // defined more than once, several entries can share a record, and the flags tell which of them
    // the record refers to.
    out << "entry " << i << " number " << record->number << " current " << (record->column == entry.column)
        << " own " << (record->registry_entry == &entry);
    dump_column(out, entry.column);
    out << " formats";
    for (int f = 0; f < entry.format_count; ++f)
      out << " " << entry.formats[f].kind << ":" << text_or_null(entry.formats[f].text);
    out << "\n";
  }
  // The loop starts one below 0 and ends one above the highest number, so the lookups are also
  // asked just outside their range. If such a number gave a record or an entry, it would appear as
  // a line and change the digest.
  for (int number = -1; number <= RDBATT_max_number() + 1; ++number) {
    const genatt_record* record = GENATT_get_genatt_by_no(number);
    const rdbatt_entry* entry = RDBATT_get_data_by_no(number);
    if (!record && !entry) continue;
    out << "number " << number;
    // Pointers are written as positions in their table, never as addresses, which would differ
    // from run to run and make the digest useless.
    if (entry) out << " entry " << (entry - registry);
    if (record) {
      out << " record " << record->number << " extras " << record->first_extra << "/" << record->second_extra
          << " link " << record->code_list_link << " list " << record->code_list << " sub "
          << record->code_sub_number << " description " << text_or_null(record->description);
      dump_column(out, record->column);
    }
    out << "\n";
  }
}

void dump_entities(std::ostream& out) {
  out << "entities " << ENTDAT_entity_count() << "\n";
  const relationship_record* records = RELATIONS_records();
  // Gives a relationship as its index in the record table, or null. This keeps the links
  // comparable between runs and shows exactly which record is linked, even if two records have the
  // same number.
  auto place = [&](const relationship_record* record) {
    return record ? std::to_string(record - records) : std::string("null");
  };
  for (int number = 0; number < ENTDAT_SLOTS; ++number) {
    const entity_slot* slot = ENTDAT_get_entity_by_no(number);
    if (!slot) continue;
    out << "entity " << number << " slot " << slot->number << " name " << slot->name << " first relationship "
        << place(slot->first_relationship) << " timestamp " << place(slot->timestamp_relationship) << "\n";
    if (const entity_detail* d = slot->detail) {
      out << " detail " << text_or_null(d->description) << " first " << d->first_number << " classes";
      for (int c = 0; c < d->class_count; ++c) out << " " << text_or_null(d->class_words[c]);
      out << " extras " << text_or_null(d->first_extra_text) << " " << text_or_null(d->second_extra_text)
          << "\n";
      for (int e = 0; e < d->entry_count; ++e) {
        out << " entry " << d->entry_numbers[e] << " name " << text_or_null(d->entry_names[e]) << " list";
        // An entry may have no list, and its length is then not used. The line still ends with the
        // word list, so an absent list and an empty one look the same here.
        if (d->lists[e])
          for (int k = 0; k < d->list_lengths[e]; ++k) out << " " << d->lists[e][k];
        out << "\n";
      }
      // The navigation records form a linked list and are written in link order, so a change of
      // that order changes the dump even if the records are the same. The letter is converted to a
      // character to be printed as one.
      for (const entity_navigation* n = d->navigation; n; n = n->next)
        out << " navigation " << static_cast<char>(n->letter) << " " << text_or_null(n->first_text) << " "
            << text_or_null(n->second_text) << "\n";
    }
    const QDLsqlda* descriptor = slot->row_descriptor;
    out << " row length " << slot->row_length;
    if (descriptor) {
      out << " columns " << descriptor->used << "\n";
      for (int c = 0; c < descriptor->used; ++c) {
        const QDLsqlvar& column = descriptor->entries[c];
        // The column's place is its distance from the start of the slot's row buffer. This checks
        // that the template points into the buffer at the right offset, without writing an
        // address.
        out << "  column " << c << " offset "
            << (column.data ? std::to_string(static_cast<const char*>(column.data) - slot->row_buffer)
                            : "null");
        out << " " << std::string(column.name, strnlen(column.name, sizeof column.name)) << " type "
            << column.type << " length " << column.length << "\n";
      }
    } else {
      out << " no descriptor\n";
    }
    // The default row is written as one block of row_length bytes, including any bytes between the
    // columns. Those bytes must therefore have a fixed value, or the digest would change from run
    // to run.
    if (slot->default_row)
      out << " default " << hex(slot->default_row, static_cast<size_t>(slot->row_length)) << "\n";
  }
}

// Writes the records in table order with their links to the next record of either end, then the
// lookup by number. Numbers without a relationship are left out of the second part, so an
// unexpected gap shows as a missing line.
void dump_relationships(std::ostream& out) {
  const relationship_record* records = RELATIONS_records();
  out << "relationships " << RELATIONS_count() << " highest " << RELATIONS_highest_number() << "\n";
  auto place = [&](const relationship_record* record) {
    return record ? std::to_string(record - records) : std::string("null");
  };
  for (int i = 0; i < RELATIONS_count(); ++i) {
    const relationship_record& r = records[i];
    out << "relationship " << i << " number " << r.number << " kind " << r.kind << " ends " << r.end_a << "/"
        << r.end_b << " correlations " << r.correlation_a << "/" << r.correlation_b << " end-b attribute "
        << r.end_b_attribute << " y " << r.y_flag << " next " << place(r.next_of_a) << "/"
        << place(r.next_of_b);
    dump_column(out, r.qualifier);
    out << "\n";
  }
  for (int number = 0; number <= RELATIONS_highest_number(); ++number)
    if (const relationship_record* r = RELATIONS_get_by_no(number))
      out << "by number " << number << " " << place(r) << "\n";
}

// The entry is given by its index in the registry, so an item that refers to the wrong one of two
// entries with the same number is noticed. The qualifier and the path follow on indented lines
// only when the item has them.
void dump_item(std::ostream& out, const ATTLIST_item& item) {
  out << "  item attribute " << item.attribute << " category " << item.category << " text " << item.text_flag
      << " description " << item.description_flag << " user " << item.user_number << " name "
      << text_or_null(item.name) << " format " << text_or_null(item.format) << " entry "
      << (item.entry ? std::to_string(item.entry - RDBATT_registry()) : "null") << "\n";
  if (const ATTLIST_qualifier* q = item.qualifier) {
    out << "   qualifier " << q->kind << " count " << q->count << "\n";
    for (const ATTLIST_node* n = q->detail; n; n = n->next) {
      out << "    node " << n->attribute << " symbol part " << n->symbol_part << " values " << n->value_count;
      const rdbatt_entry* entry = RDBATT_get_data_by_no(n->attribute);
      // A qualifier's values are stored without a length of their own; it comes from the column of
      // the attribute they are compared with. If that attribute is not registered, the length is 0
      // and only the number of values is written.
      const size_t length = entry && entry->column ? static_cast<size_t>(entry->column->length) : 0;
      for (int v = 0; v < n->value_count && length; ++v) out << " " << hex(n->values[v], length);
      out << "\n";
    }
  }
  // The comparison is <= on purpose: the element at index path_length belongs to the dump, so a
  // path of length 3 gives four lines. The open link is written as an index into the same array.
  for (int p = 0; item.path && p <= item.path_length; ++p) {
    const ATTLIST_path_element& e = item.path[p];
    out << "   path " << e.kind << " node " << e.node_number << " name " << text_or_null(e.node_name)
        << " depth " << e.depth << " open " << (e.open ? std::to_string(e.open - item.path) : "null")
        << " excluded " << text_or_null(e.excluded_name) << "\n";
  }
}

void dump_correlations(std::ostream& out) {
  out << "correlations highest " << CORRELATT_highest_number() << "\n";
  for (int number = 0; number <= CORRELATT_highest_number(); ++number) {
    const correlation_entry* entry = CORRELATT_get_by_no(number);
    if (!entry) continue;
    out << "correlation " << number << " number " << entry->number;
    // A correlation with no list is written as such, while a number without a correlation gives no
    // line at all, so the dump tells the two apart.
    if (!entry->list) {
      out << " no list\n";
      continue;
    }
    out << " items " << entry->list->count << "\n";
    for (int i = 0; i < entry->list->count; ++i) dump_item(out, *entry->list->items[i]);
  }
}

// Goes through the entities by number and writes three linked lists for each: unique attributes,
// duplicate partners and copy-only rules. They come in link order, so the order in which rules
// were added is part of what is checked.
void dump_rules(std::ostream& out) {
  for (int entity = 0; entity < ENTRULE_SLOTS; ++entity) {
    const entity_rules* rules = ENTRULE_get(entity, false);
    if (!rules) continue;
    for (const uniqueatt_record* u = rules->unique_attributes; u; u = u->next) {
      out << "unique " << entity << " entity " << u->entity << " application " << text_or_null(u->application)
          << " attributes";
      for (int a = 0; a < u->attribute_count; ++a) out << " " << u->attributes[a];
      out << " partner " << u->partner_entity << " " << text_or_null(u->partner_application) << " format "
          << u->format_attribute;
      const rdbatt_entry* entry = RDBATT_get_data_by_no(u->format_attribute);
      // The value is raw bytes whose length comes from the format attribute's column. Without a
      // registered attribute there is no length to go by, and the value is left out.
      if (u->format_value && entry && entry->column)
        out << " value " << hex(u->format_value, static_cast<size_t>(entry->column->length));
      out << " note " << text_or_null(u->note) << "\n";
      if (const uniqueatt_relationships* r = u->relationships)
        for (int k = 0; k < r->count; ++k)
          out << " relationship " << r->numbers[k] << " " << text_or_null(r->applications[k]) << " "
              << text_or_null(r->types[k]) << "\n";
    }
    // A partner is written through the record it points to: the entity and application shown are
    // those of the declaring rule, and the loop's own entity is the one that was named as partner.
    for (const uniqueatt_partner* p = rules->duplicate_partners; p; p = p->next)
      out << "partner " << entity << " of " << p->record->entity << " "
          << text_or_null(p->record->application) << "\n";
    for (const copy_only_rule* c = rules->copy_only; c; c = c->next)
      out << "copy only " << entity << " " << text_or_null(c->first_text) << " "
          << text_or_null(c->second_text) << " attribute " << c->attribute << " "
          << text_or_null(c->third_text) << " value " << text_or_null(c->value_text) << "\n";
  }
}

// Every code list the attributes name, in number order.
void dump_code_lists(std::ostream& out) {
  std::vector<int> failed;
  std::vector<std::string> faults;
  // The reading of the lists and the two sizes stand in one output expression. This relies on
  // C++17, which evaluates << from left to right: failed and faults are filled before their sizes
  // are taken.
  out << "code lists read " << RDBGEN_read_code_lists(failed, faults) << " failed " << failed.size()
      << " faults " << faults.size() << "\n";
  for (const std::string& fault : faults) out << fault << "\n";
  // Goes through every list number that a 16-bit signed value can hold from 0 upwards. Only lists
  // that are already loaded are written, so the call above must come first; the loop itself does
  // not read any file.
  for (int list = 0; list < 32768; ++list) {
    if (!CODELIST_is_loaded(list)) continue;
    codelist_entry* entry = nullptr;
    CODELIST_get(list, &entry);
    out << "code list " << entry->list_number << " highest " << entry->highest_code << " longest "
        << entry->longest_text << " user " << entry->user_list << "\n";
    // Codes count from 1 and are stored from index 0, so code 1 is codes[0] and the highest code
    // is the last element.
    for (int code = 1; code <= entry->highest_code; ++code) {
      const codelist_code& c = entry->codes[code - 1];
      // A code with none of these four parts is a gap in the list and gives no line. An empty text
      // is not null, so a code defined with '' is still written.
      if (!c.text && !c.linking && !c.range && !c.has_links) continue;
      out << " code " << code << " " << text_or_null(c.text) << " links " << c.has_links;
      // The limits are written by their bits, so -0 and 0 differ here, as do two values that would
      // print alike after rounding.
      if (c.range) out << " range " << bits(c.range[0]) << " " << bits(c.range[1]);
      out << " linking";
      for (const codelist_link* l = c.linking; l; l = l->next) out << " " << l->code;
      out << "\n";
    }
  }
}

// The load of the tree at `root` and every table it builds.
std::string load_and_dump(const std::string& root) {
  // The dump starts with the line "load 1 faults 0" when the tree is read without a fault, and the
  // tests look for just that at position 0. Faults follow as text and are part of the digest. The
  // code lists come last, because they are read only at that point and add faults of their own.
  std::vector<std::string> faults;
  std::ostringstream out;
  out << "load " << RDBGEN_load_tree(root, faults) << " faults " << faults.size() << "\n";
  for (const std::string& fault : faults) out << fault << "\n";
  dump_attributes(out);
  dump_entities(out);
  dump_relationships(out);
  dump_correlations(out);
  dump_rules(out);
  dump_code_lists(out);
  return out.str();
}

// This is the 64-bit FNV-1a hash: each byte is combined by exclusive or, then the product wraps
// around modulo 2 to the 64th. The character is made unsigned first; otherwise a byte from 0x80
// upwards would be extended with its sign and change all the upper bits.
uint64_t digest(const std::string& text) {
  uint64_t hash = 14695981039346656037ull;
  for (char c : text) hash = (hash ^ static_cast<unsigned char>(c)) * 1099511628211ull;
  return hash;
}

// Does nothing unless the variable is set. The folder must exist already, because a stream does
// not create it, and a file that cannot be opened is passed over without a message.
void keep_dump(const std::string& name, const std::string& dump) {
  const char* folder = std::getenv("RDB_TABLES_DUMP_DIR");
  if (!folder) return;
  std::ofstream(std::string(folder) + "/" + name + ".txt") << dump;
}

// Every test gets a temporary folder of its own, so the edits made to one generated tree cannot
// reach another test. Within a test, trees are kept apart by the name given to generate.
class RdbTables : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/rdb-tables-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    work_ = pattern;
  }
  void TearDown() override { fs::remove_all(work_); }

  // Returns the folder with a slash at its end, so that file names such as "data/attributes" can
  // be added directly. A failure to write the tree is reported, but the path is returned all the
  // same and the caller goes on.
  std::string generate(const std::string& name, const RDBGEN_sizes& sizes) {
    const std::string folder = work_ + "/" + name;
    RDBGEN_totals totals;
    std::string reason;
    EXPECT_EQ(RDBGEN_write_tree(folder, sizes, totals, reason), 1) << reason;
    return folder + "/";
  }
  std::string work_;
};

// Only the seed differs between callers. The sizes also matter to the tests that add lines by
// hand: they take attribute numbers from 3001 and correlation numbers from 401, just above the
// 3000 and 400 set here. Raising either size would make those numbers collide with generated ones
// and change what the cases test.
RDBGEN_sizes small_sizes(uint64_t seed) {
  RDBGEN_sizes s;
  s.attributes = 3000;
  s.entities = 80;
  s.entity_attributes = 50;
  s.relationships = 300;
  s.correlations = 400;
  s.code_lists = 40;
  s.codes = 60;
  s.seed = seed;
  return s;
}

struct Expected {
  const char* name;
  uint64_t digest;
};

// The digests of the dumps as the load built them before it was made faster.
TEST_F(RdbTables, EveryStoredValueIsWhatTheLoadAlwaysBuilt) {
  // The name decides where the tree comes from: one starting with "generated_" is generated,
  // "repeats" is generated and extended, and any other is a sample folder under RDB_SAMPLE_DIR.
  const Expected expected[] = {
      {"x2d_e", 0x980b6488303a4f5dull},       {"x2d_g", 0x8cf4ee255e04621cull},
      {"generated_1", 0xe2f82660fa4d6aa0ull}, {"generated_7", 0xb3fec7f977cf326bull},
      {"repeats", 0xd9821b9095c0ea27ull},
  };
  for (const Expected& e : expected) {
    SCOPED_TRACE(e.name);
    std::string root;
    const std::string name = e.name;
    if (name.rfind("generated_", 0) == 0) {
      // Adding 10 skips the ten characters of "generated_", so "generated_7" yields the seed 7.
      // The digest belongs to that seed and has to be taken again if the generator writes
      // something else for it.
      root = generate(name, small_sizes(std::strtoull(name.c_str() + 10, nullptr, 10)));
    } else if (name == "repeats") {
      // Numbers and names defined again: under the same name, under another
      // one, and the same line twice.
      root = generate(name, small_sizes(5));
      // The four lines go to the companion file, which adds to the attributes of the first file.
      // Number 10 comes again under its own name, number 2999 comes under the name of attribute
      // 20, and number 11 comes twice more with different lengths and defaults.
      std::ofstream(root + "data/.attributes", std::ios::app) << "10 att_00010 A12 ' ' 0 0 'again' 'A12'\n"
                                                              << "2999 att_00020 I4 0 0 0 'same name' 'I11'\n"
                                                              << "11 att_00011 A14 'x' 0 0 'twice' 'A14'\n"
                                                              << "11 att_00011 A16 'y' 0 0 'thrice' 'A16'\n";
    } else {
      root = std::string(RDB_SAMPLE_DIR) + "/" + name + "/tlx2d/rdb/";
    }
    const std::string dump = load_and_dump(root);
    keep_dump(name, dump);
    // rfind with position 0 tests only the start of the dump. Checking this before the digest
    // gives a readable reason: on a failed load the first 2000 characters show the faults, where a
    // digest would only be different.
    ASSERT_EQ(dump.rfind("load 1 faults 0\n", 0), 0u) << dump.substr(0, 2000);
    // Makes sure that code lists were written at all, so the digest covers that part of the dump
    // as well.
    EXPECT_NE(dump.find("\ncode list "), std::string::npos);
    // On a mismatch the new digest is printed in the form the table uses. Before it is copied
    // there, the dumps from before and after the change should be compared, since the number alone
    // does not tell what has moved.
    EXPECT_EQ(digest(dump), e.digest) << std::hex << "0x" << digest(dump);
  }
}

// The registry's order is the names' order, whatever the order of the lines:
// a tree whose attribute lines are written backwards builds the same tables.
TEST_F(RdbTables, AttributeLinesInAnyOrderBuildTheSameTables) {
  const std::string root = generate("forwards", small_sizes(3));
  const std::string forwards = load_and_dump(root);
  const std::string path = root + "data/attributes";
  std::ifstream in(path);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  in.close();
  ASSERT_GT(lines.size(), 1000u);
  ASSERT_EQ(lines[0].rfind("MAX=", 0), 0u);
  // The first line holds the MAX= value and stays where it is; only the attribute lines after it
  // are turned round. The assertions above make sure that this line is there and that there are
  // enough lines for the reversal to mean something.
  std::reverse(lines.begin() + 1, lines.end());
  std::ofstream outfile(path, std::ios::trunc);
  for (const std::string& line : lines) outfile << line << "\n";
  outfile.close();
  // The same folder is loaded again, so that nothing but the order of the lines differs between
  // the two dumps.
  const std::string backwards = load_and_dump(root);
  ASSERT_EQ(backwards.rfind("load 1 faults 0\n", 0), 0u) << backwards.substr(0, 2000);
  // The dumps are compared inside EXPECT_TRUE, so a failure does not print two very large texts.
  // To see where they differ, set the dump folder and compare the two files.
  EXPECT_TRUE(forwards == backwards);
  keep_dump("forwards", forwards);
  keep_dump("backwards", backwards);
}

}  // namespace

namespace {

// Rewrites a file with `edit` applied to its lines.
void edit_lines(const std::string& path, void (*edit)(std::vector<std::string>&)) {
  std::ifstream in(path, std::ios::binary);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  in.close();
  edit(lines);
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  for (const std::string& line : lines) out << line << "\n";
}

// The text is put directly behind the last byte of the file. It begins a new line only if the file
// ends with a line break, and several cases leave out their own final break to test the end of the
// file.
void append(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary | std::ios::app) << text;
}

// The load of the tree at `root` gives the dump whose digest is `expected`.
// The faults name the files: without the folder, which differs per run.
void expect_dump(const std::string& name, const std::string& root, uint64_t expected) {
  std::string dump = load_and_dump(root);
  // Fault messages contain the temporary path, so each occurrence is replaced before the digest is
  // taken. The loop ends because "ROOT/" does not contain the path it replaces. Unlike the test of
  // the standard trees, a dump with faults is accepted here: the faults are part of what is
  // expected.
  for (size_t at; (at = dump.find(root)) != std::string::npos;) dump.replace(at, root.size(), "ROOT/");
  keep_dump(name, dump);
  EXPECT_EQ(digest(dump), expected) << std::hex << "0x" << digest(dump);
}

// Attribute lines whose names sort near each other: equal in their first 18
// characters but longer, differing only in the 17th or 18th character, one a
// prefix of the other, in upper and lower case and with the characters that
// sort below the digits and letters.
const char* const HOSTILE_NAMES =
    "3001 att_0001 I4 0 0 0 'prefix' 'I11'\n"
    "3002 ATT_00010 I4 0 0 0 'upper case' 'I11'\n"
    "3003 zzzzzzzzzzzzzzzzzzLONGER I4 0 0 0 'cut to 18' 'I11'\n"
    "3004 zzzzzzzzzzzzzzzzzzOTHER A3 'x' 0 0 'cut to the same 18' 'A3'\n"
    "3005 zzzzzzzzzzzzzzzzza I2 0 0 0 '18th differs' 'I6'\n"
    "3006 zzzzzzzzzzzzzzzzaz I2 0 0 0 '17th differs' 'I6'\n"
    "3007 zzzzzzzzzzzzzzzz I2 0 0 0 '16 characters' 'I6'\n"
    "3008 att$ I2 0 0 0 'dollar' 'I6'\n"
    "3009 att% I2 0 0 0 'percent' 'I6'\n"
    "3010 att@ I2 0 0 0 'at' 'I6'\n"
    "3011 zzzzzzzzzzzzzzzzza I2 0 0 0 'same 18 again' 'I7'\n"
    "3012 att_ I2 0 0 0 'underscore' 'I6'\n"
    "3013 Att I2 0 0 0 'capital' 'I6'\n"
    "3014 zzzzzzzzzzzzzzzzzzLONGER I4 0 0 0 'the first again' 'I11'\n";

}  // namespace

// Hand-made trees at the edges of the registry, the display formats, the
// code lists and the attribute lists build the tables they always built
// (digests of the load before it was made faster).
TEST_F(RdbTables, HostileTreesBuildWhatTheyAlwaysBuilt) {
  struct Variant {
    const char* name;
    uint64_t digest;
  };
  // The first two cases add the same lines to different files and expect the same digest, so it
  // must not matter which of the two attribute files a name comes from. The next two place a
  // single line out of name order, once at the very end and once at the very start.
  const Variant variants[] = {
      {"names_in_companion", 0x9fb8239fbf923dd2ull},
      {"names_in_first_file", 0x9fb8239fbf923dd2ull},
      {"one_line_out_of_order_last", 0x1adfe4e64173fd82ull},
      {"one_line_out_of_order_first", 0x3d291342f29b41dull},
      {"skipped_lines_in_order", 0x8804af0784252d6ull},
      {"many_formats", 0x79e4536ac6ea8d0ull},
      {"code_texts", 0xaa8b45601547962full},
      {"long_lists", 0x2f0ac143e7c3e59bull},
      {"too_many_items", 0xb1de11c611f59f0bull},
      {"too_long_path", 0xba414b8dc3cdfa55ull},
      {"too_long_group_path", 0xe3b467a24ba1c47bull},
      {"name_not_a_string", 0xdf2fe29ca48b80bbull},
      {"fmt_not_a_string", 0xfccf11f03536113ull},
      {"int16_edges", 0x96aeb12f6e2d0eb5ull},
      {"int16_negative_edge", 0x330df724fee90efaull},
      {"link_edge", 0x69203f6112ee7bd3ull},
  };
  for (const Variant& v : variants) {
    SCOPED_TRACE(v.name);
    const std::string name = v.name;
    // Each case starts from the same generated content, seed 11, so the digests differ only
    // through the edit made below. The name selects the edit, and a name that matches no branch
    // would test the plain tree.
    const std::string root = generate(name, small_sizes(11));
    const std::string attributes = root + "data/attributes";
    const std::string companion = root + "data/.attributes";
    // Room for numbers above the generated ones.
    edit_lines(attributes, [](std::vector<std::string>& lines) { lines[0] = "MAX= 4000"; });
    if (name == "names_in_companion") {
      append(companion, HOSTILE_NAMES);
    } else if (name == "names_in_first_file") {
      append(attributes, HOSTILE_NAMES);
    } else if (name == "one_line_out_of_order_last") {
      // In name order but for the last line of the companion file.
      append(companion, "3001 aaa I2 0 0 0 'first by name' 'I6'\n");
    } else if (name == "one_line_out_of_order_first") {
      // The new line goes in at index 1, behind the MAX= line, so the first attribute read is the
      // one whose name sorts last.
      edit_lines(attributes, [](std::vector<std::string>& lines) {
        lines.insert(lines.begin() + 1, "3001 zzz I2 0 0 0 'last by name' 'I6'");
      });
    } else if (name == "skipped_lines_in_order") {
      // Lines passed over (no type word) between lines in name order, and
      // a companion file whose lines all sort before the first file's.
      append(attributes, "3001 zzz1 I2 0 0 0 'kept' 'I6'\n3002 aaa\n3003 zzz2 I2 0 0 0 'kept' 'I6'\n");
      append(companion, "3004 aab I2 0 0 0 'first' 'I6'\n3005 aac\n3006 aad I2 0 0 0 'second' 'I6'\n");
    } else if (name == "many_formats") {
      // More distinct display formats than the first table holds, many of
      // them one character apart.
      std::string text;
      // For i = 0 the line is 3001 fmt_3001 A1 ' ' 0 0 'format 0' 'U1, ''-''', and for i = 1 it
      // has type A2 and format 'A2'. The number in the format grows with i, so no two of the 300
      // formats are equal. Doubled quotes stand for one quote inside a quoted text.
      for (int i = 0; i < 300; ++i) {
        const int number = 3001 + i;
        text += std::to_string(number) + " fmt_" + std::to_string(number) + " A" +
                std::to_string(1 + i % 40) + " ' ' 0 0 'format " + std::to_string(i) + "' '" +
                (i % 2 ? "A" : "U") + std::to_string(1 + i) + (i % 3 ? "" : ", ''-''") + "'\n";
      }
      append(companion, text);
    } else if (name == "code_texts") {
      // Texts of every length from 0 to 51 (one past the longest), at the
      // end of the file; signed numbers before and after the first text.
      edit_lines(root + "code/list.0002", [](std::vector<std::string>& lines) {
        lines.insert(lines.begin() + 2, "-3 'a negative code before the first text'");
      });
      std::string list = "; every length\nMAX= 80\n";
      // The code is the length plus one, because codes start at 1 while lengths start at 0. Every
      // fourth length adds a range and every fifth adds links: length 20 gives code 21 with twenty
      // letters u, then -1.5 -0.25 and L 1, 2.
      for (int length = 0; length <= 51; ++length)
        list += std::to_string(1 + length) + " '" +
                std::string(static_cast<size_t>(length), 'a' + length % 26) + "'" +
                (length % 4 == 0 ? " -1.5 -0.25" : "") + (length % 5 == 0 ? " L 1, 2" : "") + "\n";
      // Lone limits with signs, limits near the largest double and a negative zero follow. The
      // last is visible only because the dump writes ranges by their bits.
      list += "60 'x' -7 +8\n61 'y' -1e308 1e308\n62 '' -0 0\n";
      list += std::string("63 '") + std::string(50, 'z') + "'";  // no line break at the end
      std::ofstream(root + "code/list.0001", std::ios::binary | std::ios::trunc) << list;
    } else if (name == "long_lists") {
      // The most items a list takes; the longest path, in groups and plain.
      std::string text = "401 200";
      // The second number on a correlation line is the count of its items, so 200 is announced and
      // the attributes 1 to 200 follow. The case too_many_items does the same with 201.
      for (int i = 0; i < 200; ++i) text += " " + std::to_string(1 + i);
      text += "\n402 1 5 (";
      // The group form writes 66 pairs of number and name and then two plain elements. The plain
      // form on the next line has 199 numbers and one last element with an excluded name, 200 in
      // all. The two too_long cases go just beyond: 67 groups, and 201 plain elements.
      for (int i = 0; i < 66; ++i) text += "(" + std::to_string(i) + " n" + std::to_string(i) + ")";
      text += "5, 6)\n403 1 5 (";
      for (int i = 0; i < 199; ++i) text += std::to_string(i) + ", ";
      text += "1 not x)\n";
      append(root + "relshps/correl_atts", text);
    } else if (name == "too_many_items") {
      std::string text = "401 201";
      for (int i = 0; i < 201; ++i) text += " " + std::to_string(1 + i);
      append(root + "relshps/correl_atts", text + "\n");
    } else if (name == "too_long_path") {
      std::string text = "401 1 5 (";
      for (int i = 0; i < 200; ++i) text += std::to_string(i) + ", ";
      append(root + "relshps/correl_atts", text + "1)\n");
    } else if (name == "too_long_group_path") {
      std::string text = "401 1 5 (";
      for (int i = 0; i < 67; ++i) text += "(" + std::to_string(i) + " n" + std::to_string(i) + ")";
      append(root + "relshps/correl_atts", text + ")\n");
    } else if (name == "name_not_a_string") {
      append(root + "relshps/correl_atts", "401 2 7 NAME = 8 FMT = 'A1'\n");
    } else if (name == "fmt_not_a_string") {
      append(root + "relshps/correl_atts", "401 2 7 NAME = 'n' FMT = A1\n");
    } else if (name == "int16_edges") {
      // The first three lines stay on the limits of a signed 16-bit number in each field that
      // takes one, and the fourth goes one past the upper limit. The case after this does the same
      // below the lower limit with -32769.
      append(companion,
             "3001 e1 I2 -32768 0 32767/-32768 'edges' 'I6'\n"
             "3002 e2 I2 32767 0 -32768/32767 'edges' 'I6'\n"
             "3003 e3 C5,32767 1 /32768 0 'edges' 'A20'\n"
             "3004 e4 I2 32768 0 0 'past the edge' 'I6'\n");
    } else if (name == "int16_negative_edge") {
      append(companion, "3001 e4 I2 0 0 -32769 'past the edge' 'I6'\n");
    } else if (name == "link_edge") {
      append(companion, "3001 e4 C5 1 /-32768 0 'link' 'A20'\n");
    }
    expect_dump(name, root, v.digest);
  }
}

// Words where a reader looks for a keyword or punctuation that are numbers
// (signed, real, a lone sign), ends of lines right after the last field, and
// comments, blank lines and carriage returns where records start: the
// readers skip keyword tests on a pending number or end of line, so these
// must build what the readers built when they tried every keyword.  Each
// case is a tree of its own, since a fault may end the reading of its file.
TEST_F(RdbTables, NumbersAndLineEndsWhereKeywordsMayStandBuildWhatTheyAlwaysBuilt) {
  // APPEND leaves the generated lines in front of the text, so the case meets a reader in the
  // middle of its work. REPLACE makes the text the whole file, which the code-list cases need
  // because they bring their own MAX= line.
  enum Edit { APPEND, REPLACE };
  struct Variant {
    const char* name;
    const char* file;
    Edit edit;
    const char* text;
    uint64_t digest;
  };
  // Each entry names a file relative to the tree, how the text is put there, the text and the
  // digest. Where a text has no line break at its end, the record is meant to stop at the end of
  // the file, so adding one would change the case.
  const Variant variants[] = {
      {"item_keyword_places_with_signed_numbers", "relshps/correl_atts", APPEND, "401 3 7 -1 8 +2 TEXT 9\n",
       0xd2e8f661f3a853cdull},
      {"item_keyword_places_with_reals", "relshps/correl_atts", APPEND, "401 3 7 1.5 8 1e3 9 .5 TEXT\n",
       0xb9ee6c4c7faa8adeull},
      {"item_options_with_signed_values", "relshps/correl_atts", APPEND,
       "401 2 7 CAT = -7 USER -3 TEXT 8 CAT = +2 DESC\n", 0x29cdbbbafd19cd14ull},
      {"item_with_a_lone_sign", "relshps/correl_atts", APPEND, "401 2 7 TEXT 8 -\n", 0xa597cd865ec10aabull},
      {"qualifier_then_a_number", "relshps/correl_atts", APPEND, "401 3 7 FIRST -2 8 LAST 9 NOT\n",
       0x1ad51f911b345b9full},
      {"case_with_signed_values", "relshps/correl_atts", APPEND, "401 2 7 CASE 8 = -3 | -4, 9 = 5 10 TEXT\n",
       0x39ffa5064631b1cbull},
      {"case_ended_by_a_sign", "relshps/correl_atts", APPEND, "401 2 7 CASE 8 = 1 - 10 + 11\n",
       0x8cd16cd6748ce59eull},
      {"path_with_numbers_after_not", "relshps/correl_atts", APPEND, "401 2 7 (5 not -3 x, 6 -2) 8\n",
       0x94c7f875116d7fc6ull},
      {"path_with_empty_elements", "relshps/correl_atts", APPEND,
       "401 2 7 ( , 5 , ( 6 ) ) TEXT 8 (5 not x not y 6)\n", 0x238c0b131654634bull},
      {"min_max_pos_with_signs", "relshps/correl_atts", APPEND,
       "401 3 7 MIN (2) -1, -2, 3 8 MAX 1,,2 , 9 POS ( -1 ) TEXT\n", 0x1a2853e3294d6d7dull},
      {"compnode_and_not_with_numbers", "relshps/correl_atts", APPEND, "401 3 7 COMPNODE = 5 8 NOT 5 9 not\n",
       0x9ebc3c5c7bf27381ull},
      {"items_continued", "relshps/correl_atts", APPEND,
       "401 3 7 \\\n 8 \\\n 9\n402 2 7 CASE 8 = 1 | 2 \\\n 9 TEXT\n", 0x9547fe2e51d3e3b4ull},
      {"items_cut_short_by_a_comment", "relshps/correl_atts", APPEND, "401 2 7 ; 8\n", 0x52fc34435704e31full},
      {"items_cut_short_by_the_line_end", "relshps/correl_atts", APPEND, "401 2 7\n", 0xc89e47bf10839c53ull},
      {"items_cut_short_by_the_file_end", "relshps/correl_atts", APPEND, "401 2 7 8", 0x8f69062a7db732d2ull},
      {"code_lines_ending_after_the_text", "code/list.0001", REPLACE,
       "MAX= 40\n1 'a'\n2 'b' \n3 'c' L\n4 'd' L 1,,2,\n5 'e' 1 2\n8 'h' 1.5 2.5 L 3 ,4\n9 'i' L +2 3\n10 "
       "'j' ;\n12 'l' 'm'\n13 'n' L ;\n; comment\n  ; indented comment\n\n   \n14 'o' \r\n15 'p' L 2\r\n16 "
       "'q'",
       0x4adb35a68656e1f8ull},
      {"code_line_with_a_negative_link", "code/list.0001", REPLACE, "MAX= 40\n1 'a'\n7 'g' -1 +2 L -1\n",
       0xdf9d84513d049deaull},
      {"code_line_with_a_low_value_only", "code/list.0001", REPLACE, "MAX= 40\n1 'a'\n6 'f' 1\n7 'g'\n",
       0x98221b0276de42b3ull},
      {"code_line_with_signs_for_a_range", "code/list.0001", REPLACE, "MAX= 40\n1 'a' - 2\n2 'b' +\n",
       0x1f70edf5becad2a9ull},
      {"code_line_with_a_real_at_the_file_end", "code/list.0001", REPLACE, "MAX= 40\n1 'a' 1.5",
       0xb683a7337a5923e3ull},
      {"attribute_link_after_a_blank", "data/.attributes", APPEND,
       "3001 l1 C5 1 / 5 0 'link' 'A20'\n3002 l2 C5 1 /-5 0 'link' 'A20'\n", 0xf9a6732edaf55b4full},
      {"attribute_link_after_a_sign", "data/.attributes", APPEND, "3001 l3 C5 1 - 5 0 'link' 'A20'\n",
       0x9088a91ad7089735ull},
      {"attribute_link_mark_after_the_number", "data/.attributes", APPEND, "3001 l4 C5 1 5/ 0 'link' 'A20'\n",
       0xeeb9254118bb8153ull},
      {"attribute_line_ending_after_the_default", "data/.attributes", APPEND, "3001 l6 I2 1\n",
       0x9b94003e9413949aull},
      {"attribute_records_after_blank_and_cr_lines", "data/.attributes", APPEND,
       "\n   \n;3001 c1 I2 0 0 0 'comment' 'I6'\n 3002 c2 I2 0 0 0 'indented' 'I6'\r\n\r\n3003 c3 I2 0 0 0 "
       "'kept' 'I6'\n",
       0x6da3e0a93658add7ull},
      {"attribute_record_with_a_signed_number", "data/.attributes", APPEND,
       "-3001 c4 I2 0 0 0 'signed' 'I6'\n", 0x7682049f5ab93469ull},
      {"attribute_record_with_a_real_number", "data/.attributes", APPEND, "1.5 c6 I2 0 0 0 'real' 'I6'\n",
       0x6cbb55b4f3d14a77ull},
      {"entity_list_with_comments_blanks_and_cr", "entity/entity.1", APPEND,
       "\n; c\n   \n 5\n6 ; 7\n8 9\r\n\r\n10", 0xe8404b226a1556a4ull},
      {"entity_list_with_a_signed_number", "entity/entity.1", APPEND, "11\n-3\n12\n", 0xf2092430469e46a3ull},
      {"entity_list_with_a_real_number", "entity/entity.1", APPEND, "13\n1.5\n14\n", 0xf84acdaed79e238dull},
  };
  for (const Variant& v : variants) {
    SCOPED_TRACE(v.name);
    const std::string name = v.name;
    const std::string root = generate(name, small_sizes(11));
    // Raises the highest attribute number for all cases alike, as the attribute cases use numbers
    // from 3001. It is done before the case's own text is added, and it is part of what the
    // digests cover.
    edit_lines(root + "data/attributes", [](std::vector<std::string>& lines) { lines[0] = "MAX= 4000"; });
    const std::string path = root + v.file;
    if (v.edit == APPEND)
      append(path, v.text);
    else
      std::ofstream(path, std::ios::binary | std::ios::trunc) << v.text;
    expect_dump(name, root, v.digest);
  }
}
