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

std::string text_or_null(const char* text) { return text ? "'" + std::string(text) + "'" : "null"; }

// A double by its bits, so that no printing rounds a difference away.
std::string bits(double value) { return hex(&value, sizeof value); }

void dump_column(std::ostream& out, const QDLsqlvar* column) {
  if (!column) {
    out << " column null";
    return;
  }
  out << " column " << std::string(column->name, strnlen(column->name, sizeof column->name)) << " type "
      << column->type << " length " << column->length << " nullable " << column->nullable;
  if (column->data) out << " value " << hex(column->data, static_cast<size_t>(column->length));
}

void dump_attributes(std::ostream& out) {
  out << "attributes max " << RDBATT_max_number() << " registered " << RDBATT_registered_count() << "\n";
  const rdbatt_entry* registry = RDBATT_registry();
  for (int i = 0; i < RDBATT_registered_count(); ++i) {
    const rdbatt_entry& entry = registry[i];
    const genatt_record* record = entry.genatt;
    out << "entry " << i << " number " << record->number << " current " << (record->column == entry.column)
        << " own " << (record->registry_entry == &entry);
    dump_column(out, entry.column);
    out << " formats";
    for (int f = 0; f < entry.format_count; ++f)
      out << " " << entry.formats[f].kind << ":" << text_or_null(entry.formats[f].text);
    out << "\n";
  }
  for (int number = -1; number <= RDBATT_max_number() + 1; ++number) {
    const genatt_record* record = GENATT_get_genatt_by_no(number);
    const rdbatt_entry* entry = RDBATT_get_data_by_no(number);
    if (!record && !entry) continue;
    out << "number " << number;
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
        if (d->lists[e])
          for (int k = 0; k < d->list_lengths[e]; ++k) out << " " << d->lists[e][k];
        out << "\n";
      }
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
        out << "  column " << c << " offset "
            << (column.data ? std::to_string(static_cast<const char*>(column.data) - slot->row_buffer)
                            : "null");
        out << " " << std::string(column.name, strnlen(column.name, sizeof column.name)) << " type "
            << column.type << " length " << column.length << "\n";
      }
    } else {
      out << " no descriptor\n";
    }
    if (slot->default_row)
      out << " default " << hex(slot->default_row, static_cast<size_t>(slot->row_length)) << "\n";
  }
}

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
      const size_t length = entry && entry->column ? static_cast<size_t>(entry->column->length) : 0;
      for (int v = 0; v < n->value_count && length; ++v) out << " " << hex(n->values[v], length);
      out << "\n";
    }
  }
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
    if (!entry->list) {
      out << " no list\n";
      continue;
    }
    out << " items " << entry->list->count << "\n";
    for (int i = 0; i < entry->list->count; ++i) dump_item(out, *entry->list->items[i]);
  }
}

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
      if (u->format_value && entry && entry->column)
        out << " value " << hex(u->format_value, static_cast<size_t>(entry->column->length));
      out << " note " << text_or_null(u->note) << "\n";
      if (const uniqueatt_relationships* r = u->relationships)
        for (int k = 0; k < r->count; ++k)
          out << " relationship " << r->numbers[k] << " " << text_or_null(r->applications[k]) << " "
              << text_or_null(r->types[k]) << "\n";
    }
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
  out << "code lists read " << RDBGEN_read_code_lists(failed, faults) << " failed " << failed.size()
      << " faults " << faults.size() << "\n";
  for (int list = 0; list < 32768; ++list) {
    if (!CODELIST_is_loaded(list)) continue;
    codelist_entry* entry = nullptr;
    CODELIST_get(list, &entry);
    out << "code list " << entry->list_number << " highest " << entry->highest_code << " longest "
        << entry->longest_text << " user " << entry->user_list << "\n";
    for (int code = 1; code <= entry->highest_code; ++code) {
      const codelist_code& c = entry->codes[code - 1];
      if (!c.text && !c.linking && !c.range && !c.has_links) continue;
      out << " code " << code << " " << text_or_null(c.text) << " links " << c.has_links;
      if (c.range) out << " range " << bits(c.range[0]) << " " << bits(c.range[1]);
      out << " linking";
      for (const codelist_link* l = c.linking; l; l = l->next) out << " " << l->code;
      out << "\n";
    }
  }
}

// The load of the tree at `root` and every table it builds.
std::string load_and_dump(const std::string& root) {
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

uint64_t digest(const std::string& text) {
  uint64_t hash = 14695981039346656037ull;
  for (char c : text) hash = (hash ^ static_cast<unsigned char>(c)) * 1099511628211ull;
  return hash;
}

void keep_dump(const std::string& name, const std::string& dump) {
  const char* folder = std::getenv("RDB_TABLES_DUMP_DIR");
  if (!folder) return;
  std::ofstream(std::string(folder) + "/" + name + ".txt") << dump;
}

class RdbTables : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/rdb-tables-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    work_ = pattern;
  }
  void TearDown() override { fs::remove_all(work_); }

  std::string generate(const std::string& name, const RDBGEN_sizes& sizes) {
    const std::string folder = work_ + "/" + name;
    RDBGEN_totals totals;
    std::string reason;
    EXPECT_EQ(RDBGEN_write_tree(folder, sizes, totals, reason), 1) << reason;
    return folder + "/";
  }
  std::string work_;
};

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
      root = generate(name, small_sizes(std::strtoull(name.c_str() + 10, nullptr, 10)));
    } else if (name == "repeats") {
      // Numbers and names defined again: under the same name, under another
      // one, and the same line twice.
      root = generate(name, small_sizes(5));
      std::ofstream(root + "data/.attributes", std::ios::app) << "10 att_00010 A12 ' ' 0 0 'again' 'A12'\n"
                                                              << "2999 att_00020 I4 0 0 0 'same name' 'I11'\n"
                                                              << "11 att_00011 A14 'x' 0 0 'twice' 'A14'\n"
                                                              << "11 att_00011 A16 'y' 0 0 'thrice' 'A16'\n";
    } else {
      root = std::string(RDB_SAMPLE_DIR) + "/" + name + "/tlx2d/rdb/";
    }
    const std::string dump = load_and_dump(root);
    keep_dump(name, dump);
    ASSERT_EQ(dump.rfind("load 1 faults 0\n", 0), 0u) << dump.substr(0, 2000);
    EXPECT_NE(dump.find("\ncode list "), std::string::npos);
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
  std::reverse(lines.begin() + 1, lines.end());
  std::ofstream outfile(path, std::ios::trunc);
  for (const std::string& line : lines) outfile << line << "\n";
  outfile.close();
  const std::string backwards = load_and_dump(root);
  ASSERT_EQ(backwards.rfind("load 1 faults 0\n", 0), 0u) << backwards.substr(0, 2000);
  EXPECT_TRUE(forwards == backwards);
  keep_dump("forwards", forwards);
  keep_dump("backwards", backwards);
}

}  // namespace
