// Attribute lists: the item grammar shared by several reference-data files,
// and the operations that copy, merge and query the lists.
#include "projmk/refdata/attlist.h"

#include <cstring>
#include <string>
#include <vector>

#include "projmk/refdata/rdbatt.h"
#include "projmk/refdata/rdbchk.h"
#include "projmk/refdata/rdbstore.h"

namespace {

// Storage for nearly everything built in this file comes from this one arena, so list records
// share the life of the reference-data tables. Nothing here frees a record, and pieces of an item
// that fails halfway simply stay behind in the arena.
RDBSTORE_arena& arena() { return RDBSTORE_tables(); }

// Moves a local vector's elements into the arena so that they outlive the function. The copy is
// shallow: pointers in the vector are copied, not what they point to.
template <typename T>
T* copy_array(const std::vector<T>& values) {
  T* copy = arena().make<T>(values.size());
  std::copy(values.begin(), values.end(), copy);
  return copy;
}

ATTLIST_qualifier* new_qualifier(int kind) {
  ATTLIST_qualifier* qualifier = arena().make<ATTLIST_qualifier>();
  qualifier->kind = static_cast<int16_t>(kind);
  return qualifier;
}

// "(" n ")" into *count; left as it is without them.  0 for a number that
// does not fit the count.
int read_parenthesised_count(int16_t& count) {
  int32_t n = 0;
  // Without an opening parenthesis the count keeps what the caller put there. The closing
  // parenthesis is consumed when present but not demanded.
  if (LEX_match_word("(") && LEX_read_integer(&n)) {
    if (!RDBCHK_check_int16(RDBCHK_ATTRIBUTE_ITEM, "the number in parentheses", n)) return 0;
    count = static_cast<int16_t>(n);
    LEX_match_word(")");
  }
  return 1;
}

// MIN and MAX: an optional (n), then integers separated by optional commas.
int read_number_nodes(ATTLIST_qualifier& qualifier) {
  // A qualifier without parentheses means a count of one: "MIN 5" gives count 1 and the node 5,
  // "MIN (2) 5, 7" gives count 2 and the nodes 5 and 7.
  qualifier.count = 1;
  if (!read_parenthesised_count(qualifier.count)) return 0;
  // The tail points at the link to fill next, first the qualifier's own detail and then each
  // node's next. This keeps the nodes in input order without a special case for the first one.
  ATTLIST_node** tail = &qualifier.detail;
  int numbers = 0;
  int32_t number = 0;
  for (;;) {
    if (!LEX_read_integer(&number)) {
      // Commas are skipped only once a number has been read, so a comma straight after MIN or MAX
      // ends the qualifier with no nodes.
      if (numbers > 0 && LEX_match_word(",")) continue;
      break;
    }
    // Counted before the test, so the 100th number is accepted and the 101st is a fault.
    if (++numbers > ATTLIST_NUMBERS_MAX)
      return RDBCHK_fault(RDBCHK_ATTRIBUTE_ITEM, "a MIN or MAX qualifier has at most 100 numbers");
    if (!RDBCHK_check_int16(RDBCHK_ATTRIBUTE_ITEM, "the MIN or MAX number", number)) return 0;
    ATTLIST_node* node = arena().make<ATTLIST_node>();
    // For MIN and MAX the attribute field holds the number itself; only in CASE nodes is it
    // matched against the registry first.
    node->attribute = static_cast<int16_t>(number);
    *tail = node;
    tail = &node->next;
  }
  return 1;
}

// CASE: conditions ATT = VALUE[|VALUE...] separated by commas.  A condition
// that cannot be completed ends the qualifier; the conditions before it stay.
int read_case_conditions(ATTLIST_qualifier& qualifier) {
  // "CASE 12 = 3|4, 15 = 1" gives two nodes: attribute 12 with two values, then attribute 15 with
  // one, provided both attributes are registered and the values suit their types.
  ATTLIST_node** tail = &qualifier.detail;
  int conditions = 0;
  do {
    int32_t attribute = 0;
    // The tests run left to right and stop at the first failure. The attribute must be in the
    // registry because its column type and length decide how the values are read and stored.
    if (!LEX_read_integer(&attribute) || !LEX_match_word("=") || !RDBATT_get_data_by_no(attribute)) break;
    if (++conditions > ATTLIST_CONDITIONS_MAX)
      return RDBCHK_fault(RDBCHK_ATTRIBUTE_ITEM, "a CASE qualifier has at most 100 conditions");
    std::vector<void*> values;
    bool complete = true;
    do {
      void* value = nullptr;
      if (!ATTLIST_read_value(attribute, &value)) {
        complete = false;
        break;
      }
      // The test follows the read, so exactly 100 values pass and a 101st readable value is a
      // fault.
      if (values.size() == ATTLIST_VALUES_MAX)
        return RDBCHK_fault(RDBCHK_ATTRIBUTE_ITEM, "a CASE condition has at most 100 values");
      values.push_back(value);
    } while (LEX_match_word("|"));
    // Leaves before the node is linked, so a condition with one unreadable value is dropped whole,
    // including the values already read for it.
    if (!complete) break;
    ATTLIST_node* node = arena().make<ATTLIST_node>();
    node->attribute = static_cast<int16_t>(attribute);
    node->value_count = static_cast<int32_t>(values.size());
    // The value buffers already live in the arena; only the array of pointers to them has to be
    // saved from the local vector.
    node->values = copy_array(values);
    *tail = node;
    tail = &node->next;
  } while (LEX_match_word(","));
  return 1;
}

// At most one qualifier.  0 only for a fault of the working areas.
int read_qualifier(ATTLIST_item& item) {
  // When the next token cannot be a keyword the item simply has no qualifier, which is not a
  // fault.
  if (!RDBCHK_may_be_keyword()) return 1;
  if (LEX_match_word("FIRST")) {
    item.qualifier = new_qualifier(ATTLIST_FIRST);
  } else if (LEX_match_word("LAST")) {
    item.qualifier = new_qualifier(ATTLIST_LAST);
  } else if (LEX_match_word("POS")) {
    item.qualifier = new_qualifier(ATTLIST_POS);
    return read_parenthesised_count(item.qualifier->count);
  } else if (LEX_match_word("MIN")) {
    item.qualifier = new_qualifier(ATTLIST_MIN);
    return read_number_nodes(*item.qualifier);
  } else if (LEX_match_word("MAX")) {
    item.qualifier = new_qualifier(ATTLIST_MAX);
    return read_number_nodes(*item.qualifier);
  } else if (LEX_match_word("CASE")) {
    item.qualifier = new_qualifier(ATTLIST_CASE);
    return read_case_conditions(*item.qualifier);
  } else if (LEX_match_word("COMPNODE")) {
    // Files give no component nodes to look the name up in: no detail.
    item.qualifier = new_qualifier(ATTLIST_COMPNODE);
    // The equals sign and the name are consumed although they are not kept, so that read_options
    // starts at the text behind them.
    LEX_match_word("=");
    char name[LEX_TEXT_SIZE];
    LEX_read_name(name);
  } else if (LEX_match_word("NOT")) {
    item.qualifier = new_qualifier(ATTLIST_NOT);
  }
  return 1;
}

// The path after its "(": elements up to the closing ")".
int read_path(ATTLIST_item& item) {
  // Works in two passes. Elements are first collected on the stack, where a close element knows
  // its open element only by index; once the count is known they are copied to an arena array and
  // the indexes become pointers.
  struct element {
    ATTLIST_path_element value;
    int open;  // position of a close element's open element
  };
  // The bound is checked before each element, so one more than it is read
  // before the fault; groups open at most one per element.  Held on the
  // stack: paths are read for many items.
  element elements[ATTLIST_PATH_MAX + 1];
  // A stack of the indexes of groups not yet closed, with depth as its height.
  int open_groups[ATTLIST_PATH_MAX + 1];
  size_t count = 0;
  int depth = 0;  // the groups open
  char name[LEX_TEXT_SIZE];
  for (;;) {
    if (count > ATTLIST_PATH_MAX)
      return RDBCHK_fault(RDBCHK_ATTRIBUTE_ITEM, "a path has at most 200 elements");
    int32_t number = 0;
    const bool may_be_keyword = RDBCHK_may_be_keyword();
    if (may_be_keyword && LEX_match_word("(")) {
      // Open and close elements of a group carry the same depth, and the nodes between them one
      // more. In "(1 (2 3) 4)" the elements are node 1, open, nodes 2 and 3, close, node 4; open
      // and close have depth 0, nodes 2 and 3 depth 1, and the close at index 4 refers to index 1.
      open_groups[depth] = static_cast<int>(count);
      elements[count++] = {{ATTLIST_PATH_OPEN, 0, nullptr, depth, nullptr, nullptr}, -1};
      ++depth;
    } else if (may_be_keyword && LEX_match_word(",")) {
      continue;
    } else if (LEX_read_integer(&number)) {
      // Names after the number belong to this node: a plain one becomes node_name, one after "not"
      // becomes excluded_name. If either is repeated, the last one stands.
      element node = {{ATTLIST_PATH_NODE, number, nullptr, depth, nullptr, nullptr}, -1};
      for (;;) {
        if (RDBCHK_may_be_keyword() && LEX_match_word("not")) {
          if (!LEX_read_name(name)) break;
          node.value.excluded_name = arena().copy_text(name);
        } else if (LEX_read_name(name)) {
          node.value.node_name = arena().copy_text(name);
        } else {
          break;
        }
      }
      // A closing parenthesis is taken here only while a group is open. At depth 0 it belongs to
      // the path itself and is left for the check after the loop, which therefore also faults a
      // path with an unclosed group.
      elements[count++] = node;
    } else if (depth > 0 && LEX_match_word(")")) {
      --depth;
      elements[count++] = {{ATTLIST_PATH_CLOSE, 0, nullptr, depth, nullptr, nullptr}, open_groups[depth]};
    } else {
      break;
    }
  }
  if (!LEX_match_word(")")) return RDBCHK_expected(RDBCHK_ATTRIBUTE_ITEM, "\")\" closing the path");
  // One element more than counted, for the end element that copy_path searches for. path_length
  // leaves it out.
  ATTLIST_path_element* path = arena().make<ATTLIST_path_element>(count + 1);
  for (size_t i = 0; i < count; ++i) {
    path[i] = elements[i].value;
    if (elements[i].open >= 0) path[i].open = &path[elements[i].open];
  }
  path[count].kind = ATTLIST_PATH_END;
  item.path = path;
  item.path_length = static_cast<int32_t>(count);
  return 1;
}

// NAME = 'text' or FMT = 'text' after its keyword.
int read_keyword_text(const char* keyword, char*& target) {
  // A keyword without an equals sign is accepted and leaves the target unchanged.
  if (!LEX_match_word("=")) return 1;
  char text[LEX_TEXT_SIZE];
  if (!LEX_read_string(text)) {
    const std::string what = std::string("the text after ") + keyword + " = (a string)";
    return RDBCHK_expected(RDBCHK_ATTRIBUTE_ITEM, what.c_str());
  }
  if (std::strlen(text) >= ATTLIST_TEXT_LIMIT) {
    std::string message = std::string("a ") + keyword + " text has at most 49 characters";
    return RDBCHK_fault(RDBCHK_ATTRIBUTE_ITEM, message.c_str());
  }
  target = arena().copy_text(text);
  return 1;
}

// Gives the copy its own nodes and value buffers. The symbol pointer comes over with the structure
// assignment and stays shared with the source.
ATTLIST_qualifier* copy_qualifier(const ATTLIST_qualifier* source) {
  if (!source) return nullptr;
  ATTLIST_qualifier* copy = new_qualifier(source->kind);
  copy->count = source->count;
  ATTLIST_node** tail = &copy->detail;
  for (const ATTLIST_node* node = source->detail; node; node = node->next) {
    ATTLIST_node* copied = arena().make<ATTLIST_node>();
    *copied = *node;
    // The assignment also brought the source's link; it is cleared so that the copied chain never
    // runs on into the source's nodes.
    copied->next = nullptr;
    if (node->value_count > 0) {
      copied->values = arena().make<void*>(static_cast<size_t>(node->value_count));
      rdbatt_entry* entry = RDBATT_get_data_by_no(node->attribute);
      // Buffers carry no length of their own, so it is taken from the registry, as
      // ATTLIST_read_value does when it allocates them. If the attribute has no column there, the
      // length is 0 and no bytes are copied.
      size_t length = entry && entry->column ? static_cast<size_t>(entry->column->length) : 0;
      for (int i = 0; i < node->value_count; ++i) {
        copied->values[i] = arena().allocate(length);
        if (node->values[i]) std::memcpy(copied->values[i], node->values[i], length);
      }
    }
    *tail = copied;
    tail = &copied->next;
  }
  return copy;
}

// The source must finish with an end element, since its length is found by searching for one.
ATTLIST_path_element* copy_path(const ATTLIST_path_element* source) {
  if (!source) return nullptr;
  size_t length = 0;
  while (source[length].kind != ATTLIST_PATH_END) length++;
  ATTLIST_path_element* copy = arena().make<ATTLIST_path_element>(length + 1);
  for (size_t i = 0; i <= length; ++i) {
    copy[i] = source[i];
    // Moves the pointer to the same position in the new array: a close element that refers to
    // source + 1 refers to copy + 1 afterwards. Otherwise the copy would depend on the source
    // array.
    if (source[i].open) copy[i].open = copy + (source[i].open - source);
    if (source[i].node_name) copy[i].node_name = arena().copy_text(source[i].node_name);
    if (source[i].excluded_name) copy[i].excluded_name = arena().copy_text(source[i].excluded_name);
  }
  return copy;
}

char* copy_text(const char* text) { return text ? arena().copy_text(text) : nullptr; }

// A deep copy of an item; the category is not carried over.
ATTLIST_item* copy_item(const ATTLIST_item* source) {
  ATTLIST_item* copy = arena().make<ATTLIST_item>();
  copy->attribute = source->attribute;
  copy->qualifier = copy_qualifier(source->qualifier);
  copy->path = copy_path(source->path);
  copy->path_length = source->path_length;
  copy->text_flag = source->text_flag;
  copy->description_flag = source->description_flag;
  copy->user_number = source->user_number;
  copy->name = copy_text(source->name);
  copy->format = copy_text(source->format);
  // Looked up afresh by number instead of taken from the source item.
  copy->entry = RDBATT_get_data_by_no(source->attribute);
  return copy;
}

// The list gets its own array of pointers, but the items themselves are shared with the caller's
// array.
ATTLIST_list* new_list(ATTLIST_item* const* items, size_t count, int16_t capacity) {
  ATTLIST_list* list = arena().make<ATTLIST_list>();
  list->capacity = capacity;
  list->count = static_cast<int16_t>(count);
  list->items = arena().make<ATTLIST_item*>(count);
  std::copy(items, items + count, list->items);
  return list;
}

// What follows the qualifier, in this order: a path, CAT, TEXT, DESC, USER,
// NAME, FMT.  None of it when the next token is a number or the end of the
// line (the next item, mostly).  0 for a faulty part.
int read_options(ATTLIST_item& item) {
  // Each option is tried once, in the fixed order. In "12 TEXT CAT 3" the TEXT is taken, but CAT
  // has already been passed over and stays unread.
  if (!RDBCHK_may_be_keyword()) return 1;
  if (LEX_match_word("(") && !read_path(item)) return 0;
  int32_t value = 0;
  if (LEX_match_word("CAT")) {
    LEX_match_word("=");
    if (LEX_read_integer(&value)) {
      if (!RDBCHK_check_int16(RDBCHK_ATTRIBUTE_ITEM, "the category", value)) return 0;
      item.category = static_cast<int16_t>(value);
    }
  }
  if (LEX_match_word("TEXT")) item.text_flag = 1;
  if (LEX_match_word("DESC")) item.description_flag = 1;
  if (LEX_match_word("USER") && LEX_read_integer(&value)) item.user_number = value;
  if (LEX_match_word("NAME") && !read_keyword_text("NAME", item.name)) return 0;
  if (LEX_match_word("FMT") && !read_keyword_text("FMT", item.format)) return 0;
  return 1;
}

}  // namespace

int ATTLIST_read_value(int attribute, void** value) {
  *value = nullptr;
  rdbatt_entry* entry = RDBATT_get_data_by_no(attribute);
  if (!entry || !entry->column) return 0;
  const QDLsqlvar* column = entry->column;
  void* buffer = arena().allocate(static_cast<size_t>(column->length));
  // Signed numbers are allowed only while the value is read. There must be no return between here
  // and the reset below, or the setting would leak into later reading.
  LEX_set_option(LEX_SIGNED_NUMBERS, 1);
  char text[LEX_TEXT_SIZE];
  int32_t integer = 0;
  double real = 0;
  int read = 0;
  bool integer_type = column->type == QDL_TYPE_INTEGER || column->type == QDL_TYPE_SMALLINT;
  bool real_type = column->type == QDL_TYPE_REAL || column->type == QDL_TYPE_DOUBLE;
  // A quoted string is tried first whatever the column type; a bare number is accepted only if it
  // suits that type.
  if (LEX_read_string(text))
    read = RDBATT_convert_text(entry, text, buffer);
  else if (integer_type && LEX_read_integer(&integer))
    read = RDBATT_store_number(column, integer, buffer);
  else if (real_type && LEX_read_real(&real))
    read = RDBATT_store_number(column, real, buffer);
  LEX_reset_settings();
  if (read) *value = buffer;
  return read;
}

// Zero can mean that no number stood here or that something was faulty. ATTLIST_read_list tells
// the two apart by comparing the fault count before and after.
int ATTLIST_read_item(ATTLIST_item** result) {
  *result = nullptr;
  int32_t number = 0;
  if (!LEX_read_integer(&number)) return 0;
  if (number < 0 || number > 32767)
    return RDBCHK_fault(RDBCHK_ATTRIBUTE_ITEM, "an attribute number is outside 0 to 32767");
  ATTLIST_item* item = arena().make<ATTLIST_item>();
  item->attribute = static_cast<int16_t>(number);
  // An attribute missing from the registry is not rejected; its entry is whatever the lookup
  // returns, so users of the item must allow for null.
  item->entry = RDBATT_get_data_by_no(number);
  if (!read_qualifier(*item) || !read_options(*item)) return 0;
  *result = item;
  return 1;
}

int ATTLIST_read_list(int n, ATTLIST_list** list) {
  *list = nullptr;
  if (n <= 0) return 0;
  if (n > ATTLIST_ITEMS_MAX)
    return RDBCHK_fault(RDBCHK_ATTRIBUTE_ITEM, "an attribute list has at most 200 items");
  // On the stack: a list is read for every correlation.
  ATTLIST_item* items[ATTLIST_ITEMS_MAX];
  int count = 0;
  while (count < n) {
    // Remembered so that a backslash continues the list only after an item that was merely absent,
    // not after a faulty one.
    int faults = RDBCHK_fault_count();
    ATTLIST_item* item = nullptr;
    if (ATTLIST_read_item(&item)) {
      items[count++] = item;
      continue;
    }
    // A backslash continues the list on the next line; anything else (the
    // end of the line, a ";") ends it short.
    if (RDBCHK_fault_count() != faults || !LEX_match_word("\\")) break;
    LEX_next_line();
  }
  *list = new_list(items, static_cast<size_t>(count), 0);
  // With n = 3 and two items read, the caller gets a list of two together with the result 0.
  return count == n ? 1 : 0;
}

// The attribute, path and length arrays are new arena copies on each call, so repeated queries use
// up more arena space. ATTLIST_ITEMS instead hands out the list's own array, where changes affect
// the list.
int ATTLIST_get_list_field(const ATTLIST_list* list, int selector, void* value) {
  if (!list || !value) return 0;
  std::vector<int16_t> numbers;
  std::vector<ATTLIST_path_element*> paths;
  std::vector<int32_t> lengths;
  for (int i = 0; i < list->count; ++i) {
    numbers.push_back(list->items[i]->attribute);
    paths.push_back(list->items[i]->path);
    lengths.push_back(list->items[i]->path_length);
  }
  switch (selector) {
    case ATTLIST_ITEM_COUNT:
      *static_cast<int16_t*>(value) = list->count;
      return 1;
    case ATTLIST_ATTRIBUTE:
      *static_cast<int16_t**>(value) = copy_array(numbers);
      return 1;
    case ATTLIST_PATH:
      *static_cast<ATTLIST_path_element***>(value) = copy_array(paths);
      return 1;
    case ATTLIST_PATH_LENGTHS:
      *static_cast<int32_t**>(value) = copy_array(lengths);
      return 1;
    case ATTLIST_ITEMS:
      *static_cast<ATTLIST_item***>(value) = list->items;
      return 1;
    case ATTLIST_FIRST_ITEM:
      *static_cast<ATTLIST_item**>(value) = list->count > 0 ? list->items[0] : nullptr;
      return 1;
    default:
      return 0;
  }
}

int ATTLIST_get_item_field(const ATTLIST_list* list, int selector, int index, void* value) {
  if (!list || index < 0 || index >= list->count) return 0;
  const ATTLIST_item* item = list->items[index];
  // A null value turns the call into a test of whether the index exists.
  if (!value) return 1;
  switch (selector) {
    case ATTLIST_ATTRIBUTE:
      *static_cast<int16_t*>(value) = item->attribute;
      break;
    case ATTLIST_PATH:
      *static_cast<ATTLIST_path_element**>(value) = item->path;
      break;
    case ATTLIST_PATH_LENGTH:
      *static_cast<int32_t*>(value) = item->path_length;
      break;
    case ATTLIST_QUALIFIER:
      *static_cast<ATTLIST_qualifier**>(value) = item->qualifier;
      break;
    case ATTLIST_CATEGORY:
      *static_cast<int16_t*>(value) = item->category;
      break;
    case ATTLIST_TEXT_FLAG:
      *static_cast<int32_t*>(value) = item->text_flag;
      break;
    case ATTLIST_DESCRIPTION_FLAG:
      *static_cast<int32_t*>(value) = item->description_flag;
      break;
    case ATTLIST_NAME:
      *static_cast<char**>(value) = item->name;
      break;
    case ATTLIST_FORMAT:
      *static_cast<char**>(value) = item->format;
      break;
    case ATTLIST_USER_NUMBER:
      *static_cast<int32_t*>(value) = item->user_number;
      break;
    case ATTLIST_ENTRY:
      *static_cast<rdbatt_entry**>(value) = item->entry;
      break;
    default:
      break;
  }
  return 1;
}

int ATTLIST_has_attribute(const ATTLIST_list* list, int attribute) {
  if (!list) return 0;
  for (int i = 0; i < list->count; ++i)
    if (list->items[i]->attribute == attribute) return 1;
  return 0;
}

// Goes by the length, not the pointer, so an empty path "()" does not count as a path.
int ATTLIST_has_path(const ATTLIST_list* list) {
  if (!list) return 0;
  for (int i = 0; i < list->count; ++i)
    if (list->items[i]->path_length != 0) return 1;
  return 0;
}

// An empty list gives a new empty list, not null. As with any merge, the capacity becomes the item
// count and categories are not carried over.
ATTLIST_list* ATTLIST_copy(const ATTLIST_list* list) { return ATTLIST_merge(list, nullptr); }

// Attributes that occur in both lists are kept twice. Three items in a and two in b give count and
// capacity 5.
ATTLIST_list* ATTLIST_merge(const ATTLIST_list* a, const ATTLIST_list* b) {
  if (!a && !b) return nullptr;
  std::vector<ATTLIST_item*> items;
  for (const ATTLIST_list* list : {a, b})
    if (list)
      for (int i = 0; i < list->count; ++i) items.push_back(copy_item(list->items[i]));
  return new_list(items.data(), items.size(), static_cast<int16_t>(items.size()));
}

ATTLIST_list* ATTLIST_build(int count, const int16_t* attributes, ATTLIST_qualifier* const* qualifiers,
                            ATTLIST_path_element* const* paths, const int32_t* path_lengths,
                            const int32_t* text_flags, const int32_t* description_flags,
                            const char* const* names, const char* const* formats) {
  if (count <= 0) return nullptr;
  std::vector<ATTLIST_item*> items;
  for (int i = 0; i < count; ++i) {
    ATTLIST_item* item = arena().make<ATTLIST_item>();
    if (attributes) item->attribute = attributes[i];
    // Qualifiers and paths are taken over by pointer, so they must live as long as the list; names
    // and formats are copied below. A path must finish with an end element for ATTLIST_copy to
    // work on the result.
    if (qualifiers) item->qualifier = qualifiers[i];
    if (paths) item->path = paths[i];
    if (path_lengths) item->path_length = path_lengths[i];
    if (text_flags) item->text_flag = text_flags[i];
    if (description_flags) item->description_flag = description_flags[i];
    if (names) item->name = copy_text(names[i]);
    if (formats) item->format = copy_text(formats[i]);
    item->entry = RDBATT_get_data_by_no(item->attribute);
    items.push_back(item);
  }
  return new_list(items.data(), items.size(), static_cast<int16_t>(count));
}
