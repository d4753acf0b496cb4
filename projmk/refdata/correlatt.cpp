// Correlated attributes: the reader of relshps/correl_atts.
#include "projmk/refdata/correlatt.h"

#include <algorithm>
#include <string>
#include <vector>

#include "projmk/refdata/attlist.h"
#include "projmk/refdata/rdbchk.h"
#include "projmk/refdata/rdbstore.h"

namespace {

// Reads numbered attribute lists into a table indexed by correlation number and answers lookups
// from it. CORRELATT_read_data gathers the records in a working array of 5000 addresses, then
// copies the part up to the highest number into storage made by RDBSTORE_tables. The lookups go
// through the one static correlation_tables, so they find nothing until a read has filled it.
struct correlation_tables {
  correlation_entry** table = nullptr;  // highest + 1 addresses
  int highest = 0;
};

correlation_tables& tables() {
  static correlation_tables t;
  return t;
}

int read_correlation(std::vector<correlation_entry*>& working, int& highest) {
  int32_t number = 0;
  if (!LEX_read_integer(&number)) return RDBCHK_expected(RDBCHK_CORRELATIONS, "the correlation number (an integer)");
  if (number >= CORRELATT_NUMBERS) {
    std::string message = "the correlation number " + std::to_string(number) + " is 5000 or more";
    return RDBCHK_fault(RDBCHK_CORRELATIONS, message.c_str());
  }
  // A repeated number keeps the later record.
  correlation_entry* entry = RDBSTORE_tables().make<correlation_entry>();
  entry->number = number;
  working[number] = entry;
  int32_t count = 0;
  if (!LEX_read_integer(&count)) return RDBCHK_expected(RDBCHK_CORRELATIONS, "the item count (an integer)");
  if (count <= 0) return RDBCHK_fault(RDBCHK_CORRELATIONS, "the item count must be above 0");
  // The count taken before the list read shows whether ATTLIST_read_list has already reported a
  // fault; if it has, no second one is added for the same record.
  int faults = RDBCHK_fault_count();
  if (!ATTLIST_read_list(count, &entry->list)) {
    if (RDBCHK_fault_count() != faults) return RDBCHK_RECORD_FAILED;
    // The message names the item after the last one read: with 2 of 5 items in the list it says
    // "item 3 of 5".
    int read = entry->list ? entry->list->count : 0;
    std::string what = "item " + std::to_string(read + 1) + " of " + std::to_string(count) +
                       " (an attribute number; a backslash continues on the next line)";
    return RDBCHK_expected(RDBCHK_CORRELATIONS, what.c_str());
  }
  // Raised only after the whole record is read, so a failed record does not lengthen the table.
  highest = std::max(highest, static_cast<int>(number));
  return RDBCHK_RECORD_READ;
}

}  // namespace

int CORRELATT_read_data() {
  correlation_tables& t = tables();
  // Cleared before the item is opened, so a failed open leaves no earlier table to look in.
  t = correlation_tables();
  RDBCHK_source source;
  if (!source.open_item("CORREL_ATTS", RDBCHK_ITEM_FILE)) return 0;
  std::vector<correlation_entry*> working(CORRELATT_NUMBERS, nullptr);
  int highest = 0;
  int read = RDBCHK_record_loop([&]() { return read_correlation(working, highest); });
  // A table is built only when a number above 0 was defined.
  if (highest > 0) {
    t.table = RDBSTORE_tables().make<correlation_entry*>(static_cast<size_t>(highest) + 1);
    // Numbers 3 and 7 alone give 8 addresses, null where undefined, so a number is its own index.
    std::copy(working.begin(), working.begin() + highest + 1, t.table);
    t.highest = highest;
  }
  return read;
}

correlation_entry* CORRELATT_get_by_no(int number) {
  const correlation_tables& t = tables();
  if (!t.table || number < 0 || number > t.highest) return nullptr;
  return t.table[number];
}

int CORRELATT_get_field(const correlation_entry* entry, int selector, void* value) {
  if (!entry || !value) return 0;
  if (selector == CORRELATT_NUMBER) {
    *static_cast<int32_t*>(value) = entry->number;
    return 1;
  }
  if (selector == CORRELATT_LIST) {
    *static_cast<ATTLIST_list**>(value) = entry->list;
    return 1;
  }
  return 0;
}

int CORRELATT_has_attribute_zero(int number) {
  const correlation_entry* entry = CORRELATT_get_by_no(number);
  return entry ? ATTLIST_has_attribute(entry->list, 0) : 0;
}

int CORRELATT_highest_number() { return tables().highest; }
// Drops the addresses only; the entries and the table stay in the RDBSTORE_tables storage.
void CORRELATT_reset() { tables() = correlation_tables(); }
