/*
 * Loads numbered code lists from their files on first request, keeps up to 400 of them, and
 * answers lookups between codes and texts. CODELIST_get looks in the cache first; on a miss
 * load_list fills the next free entry and counts it only once the file proves usable. Lookups by
 * list number go through CODELIST_get and then scan the entry, while those given an entry never
 * load. The lists share one static cache and arena, so pointers into them hold until
 * CODELIST_reset. The attribute mapping at the end is a separate static table.
 */
#include "projmk/refdata/codelist.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "projmk/refdata/rdbatt.h"
#include "projmk/refdata/rdbchk.h"
#include "projmk/refdata/rdbfile.h"
#include "projmk/refdata/rdbstore.h"

namespace {

// List numbers: those of the type words Cn (0 to 32767).
constexpr int LIST_NUMBERS = 32768;

struct codelist_cache {
  // Code lists outlive every load attempt: they have their own storage.
  RDBSTORE_arena arena;
  // One block, made by the first CODELIST_get and not moved afterwards, so entry pointers already
  // handed out survive later loads.
  codelist_entry* entries = nullptr;  // CODELIST_CACHE_SIZE entries
  // Entries below this count are usable lists; the one at this index is the slot the next load
  // fills.
  int loaded = 0;
  // Per list number: its place in `entries` + 1, or 0 when it is not loaded.
  std::vector<int16_t> place_of_list = std::vector<int16_t>(LIST_NUMBERS, 0);
};

codelist_cache& cache() {
  static codelist_cache c;
  return c;
}

// The cached entry of a list number, or null.
codelist_entry* cached_entry(int list_number) {
  codelist_cache& c = cache();
  if (list_number < 0 || list_number >= LIST_NUMBERS) return nullptr;
  // Before the first load every place is 0, so entries is not touched while it is still null. The
  // first list loaded has place 1 and sits at entries[0].
  int place = c.place_of_list[static_cast<size_t>(list_number)];
  return place ? &c.entries[place - 1] : nullptr;
}

bool is_blank(const char* text) {
  for (; *text; ++text)
    if (*text != ' ') return false;
  return true;
}

// Comment lines, then "MAX=" and the highest code.
int read_header(int32_t& highest) {
  while (LEX_match_word(";")) LEX_next_line();
  if (!LEX_match_text("MAX=")) return RDBCHK_expected(RDBCHK_CODE_LIST, "the header MAX=");
  if (!LEX_read_integer(&highest)) return RDBCHK_expected(RDBCHK_CODE_LIST, "the highest code after MAX=");
  // The highest code and the code of each link are kept in int16_t, whose range ends here.
  if (highest > 32767) return RDBCHK_fault(RDBCHK_CODE_LIST, "MAX is above 32767");
  LEX_next_line();
  return 1;
}

// Reads the code lines into `entry`.  1 when the list is usable (also when it
// stops early because too many texts were too long), 0 when it is faulty.
int read_codes(codelist_entry& entry, int32_t highest) {
  RDBSTORE_arena& arena = cache().arena;
  bool stop = false;
  bool signed_numbers = false;  // on from the first text on
  // Per code: where the next code that links to it goes (the end of its
  // linking list), so each link is appended in file order without a walk.
  std::vector<codelist_link**> link_ends(static_cast<size_t>(highest > 0 ? highest : 0), nullptr);
  int read = RDBCHK_record_loop([&]() -> int {
    if (stop) return RDBCHK_RECORD_SKIPPED;
    int32_t code = 0;
    if (!LEX_read_integer(&code)) return RDBCHK_expected(RDBCHK_CODE_LIST, "the code (an integer)");
    if (code < 1 || code > highest) {
      std::string message = "the code " + std::to_string(code) + " is outside 1 to MAX (" + std::to_string(highest) + ")";
      return RDBCHK_fault(RDBCHK_CODE_LIST, message.c_str());
    }
    codelist_code& slot = entry.codes[code - 1];
    // The text alone marks a code as defined: the slot may already hold links from an earlier
    // line, and a code whose text was too long may be given again.
    if (slot.text) {
      std::string message = "the code " + std::to_string(code) + " is defined twice";
      return RDBCHK_fault(RDBCHK_CODE_LIST, message.c_str());
    }
    char text[LEX_TEXT_SIZE];
    if (!LEX_read_string(text)) return RDBCHK_expected(RDBCHK_CODE_LIST, "the code text (a string)");
    size_t length = std::strlen(text);
    if (length > CODELIST_TEXT_MAX) {
      RDBCHK_fault(RDBCHK_CODE_TEXT, "the code text is longer than 50 characters; the line is skipped");
      // Too many of them: keep the codes read so far and stop reading the list.
      if (RDBCHK_class_limit_reached(RDBCHK_CODE_TEXT)) stop = true;
      return RDBCHK_RECORD_SKIPPED;
    }
    slot.text = arena.copy_text(text, length);
    // Counts the terminator too: 'Pump' gives 5.
    if (static_cast<int>(length) + 1 > entry.longest_text) entry.longest_text = static_cast<int16_t>(length + 1);
    if (!signed_numbers) {
      LEX_set_option(LEX_SIGNED_NUMBERS, 1);
      signed_numbers = true;
    }
    double low = 0, high = 0;
    // A bound beyond a double would be kept as an infinity.
    auto beyond = [](const char* which) {
      return RDBCHK_fault(RDBCHK_CODE_LIST, (std::string("the ") + which + " value of the range is beyond a double").c_str());
    };
    // The range is optional, but a low value commits the line to a high one; the range stays null
    // until both are known to be finite.
    if (LEX_read_real(&low)) {
      if (!std::isfinite(low)) return beyond("low");
      if (!LEX_read_real(&high)) return RDBCHK_expected(RDBCHK_CODE_LIST, "the high value of the range (a real)");
      if (!std::isfinite(high)) return beyond("high");
      slot.range = arena.make<double>(2);
      slot.range[0] = low;
      slot.range[1] = high;
    }
    if (RDBCHK_may_be_keyword() && LEX_match_word("L")) {
      slot.has_links = 1;
      for (;;) {
        int32_t linked = 0;
        if (RDBCHK_may_be_keyword() && LEX_match_word(",")) continue;
        if (!LEX_read_integer(&linked)) break;
        if (linked < 1 || linked > highest) {
          std::string message = "the linked code " + std::to_string(linked) + " is outside 1 to MAX";
          return RDBCHK_fault(RDBCHK_CODE_LIST, message.c_str());
        }
        // The link is stored in the reverse direction: 2 'B' L 1, 3 puts a node with code 2 on the
        // linking lists of codes 1 and 3, not on that of 2.
        codelist_link* node = arena.make<codelist_link>();
        node->code = static_cast<int16_t>(code);
        // A reference, so that moving end past the new node updates the table; the first link to a
        // code starts at its linking head.
        codelist_link**& end = link_ends[static_cast<size_t>(linked - 1)];
        if (!end) end = &entry.codes[linked - 1].linking;
        *end = node;
        end = &node->next;
      }
    }
    return RDBCHK_RECORD_READ;
  });
  return read;
}

int load_list(int list_number, codelist_entry** result) {
  codelist_cache& c = cache();
  std::string base;
  if (!RDBFILE_get_item_path(RDBFILE_DATABASE, "CODE_SET_DATA", base)) return 0;
  char suffix[16];
  std::snprintf(suffix, sizeof suffix, ".%04d", list_number);
  RDBCHK_source source;
  // A file that cannot be opened leaves no mark in the cache, so the next request tries again.
  if (!source.open_file(base + suffix, RDBCHK_ITEM_FILE)) return 0;
  if (c.loaded >= CODELIST_CACHE_SIZE) return RDBCHK_fault(RDBCHK_CODE_LIST, "more than 400 code lists are in use");
  codelist_entry& entry = c.entries[c.loaded];
  // Wipes what a failed load may have left here: the slot is counted only further down, after
  // read_codes accepts the file.
  entry = {};
  entry.list_number = static_cast<int16_t>(list_number);
  entry.user_list = list_number > 1000 ? 1 : 0;
  int32_t highest = 0;
  if (!read_header(highest)) return 0;
  entry.codes = c.arena.make<codelist_code>(highest > 0 ? highest : 1);
  if (!read_codes(entry, highest)) return 0;
  entry.highest_code = static_cast<int16_t>(highest);
  // Counting first makes loaded equal to the entry's index + 1, the form place_of_list keeps.
  c.loaded++;
  if (list_number >= 0 && list_number < LIST_NUMBERS)
    c.place_of_list[static_cast<size_t>(list_number)] = static_cast<int16_t>(c.loaded);
  *result = &entry;
  return 1;
}

}  // namespace

int CODELIST_get(int list_number, codelist_entry** entry) {
  codelist_cache& c = cache();
  if (!c.entries) c.entries = c.arena.make<codelist_entry>(CODELIST_CACHE_SIZE);
  if (codelist_entry* cached = cached_entry(list_number)) {
    *entry = cached;
    return 1;
  }
  return load_list(list_number, entry);
}

const char* CODELIST_text_of(const codelist_entry* entry, int code) {
  if (!entry || code < 1 || code > entry->highest_code) return nullptr;
  return entry->codes[code - 1].text;
}

// An exact match on a later code wins over a prefix match on an earlier one: with 1 'Pump house'
// and 2 'Pump', the text Pump gives 2. An empty text is a prefix of each text, so it gives the
// first defined code unless some code's own text is empty.
int CODELIST_code_of(const codelist_entry* entry, const char* text) {
  if (!entry || !text) return 0;
  for (int code = 1; code <= entry->highest_code; ++code) {
    const char* candidate = entry->codes[code - 1].text;
    if (candidate && std::strcmp(candidate, text) == 0) return code;
  }
  size_t length = std::strlen(text);
  for (int code = 1; code <= entry->highest_code; ++code) {
    const char* candidate = entry->codes[code - 1].text;
    if (candidate && std::strncmp(candidate, text, length) == 0) return code;
  }
  return 0;
}

int CODELIST_blank_code(const codelist_entry* entry) {
  if (!entry) return 0;
  for (int code = 1; code <= entry->highest_code; ++code) {
    const char* candidate = entry->codes[code - 1].text;
    if (candidate && is_blank(candidate)) return code;
  }
  return 0;
}

const char* CODELIST_get_text(int list_number, int code) {
  codelist_entry* entry = nullptr;
  return CODELIST_get(list_number, &entry) ? CODELIST_text_of(entry, code) : nullptr;
}

int CODELIST_find_code(int list_number, const char* text) {
  codelist_entry* entry = nullptr;
  return CODELIST_get(list_number, &entry) ? CODELIST_code_of(entry, text) : 0;
}

int CODELIST_get_text_for_attribute(int attribute, int code, const char** text) {
  *text = nullptr;
  rdbatt_entry* entry = RDBATT_get_data_by_no(attribute);
  int list = RDBATT_code_list(entry);
  if (!entry || list == 0) return 0;
  *text = CODELIST_get_text(list, code);
  return *text ? 1 : 0;
}

int CODELIST_is_loaded(int list_number) { return cached_entry(list_number) ? 1 : 0; }

int CODELIST_loaded_count() { return cache().loaded; }

// Pointers from earlier lookups end with the arena; entries goes back to null so that the next
// CODELIST_get makes a new block.
void CODELIST_reset() {
  codelist_cache& c = cache();
  c.loaded = 0;
  c.entries = nullptr;
  std::fill(c.place_of_list.begin(), c.place_of_list.end(), 0);
  c.arena.release();
}

namespace {
std::vector<ATTMAP_record*>& mapping_table() {
  static std::vector<ATTMAP_record*> table;
  return table;
}
}  // namespace

void ATTMAP_create_table() { mapping_table().assign(static_cast<size_t>(RDBATT_max_number()) + 2, nullptr); }

int ATTMAP_mapped_number(int attribute) {
  const auto& table = mapping_table();
  // A number outside the table, which includes every number before the table is made, maps to
  // itself just as an empty slot does.
  if (attribute < 0 || attribute >= static_cast<int>(table.size()) || !table[attribute]) return attribute;
  return table[attribute]->mapped_attribute;
}
