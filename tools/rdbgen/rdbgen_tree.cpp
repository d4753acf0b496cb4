// The synthetic reference-data tree.  Every file is built in memory and
// written once.  The content is drawn from one seeded generator in a fixed
// order, so a tree depends only on its sizes and seed.
//
// The generator keeps to what the readers accept, so that a benchmark times a
// load that succeeds and a fuzz seed starts from valid input:
//   - attribute numbers run from 0 to sizes.attributes - 1 under MAX =
//     sizes.attributes, and at least 131 lines stay in the first file;
//   - an entity's list starts with attribute 0, holds distinct numbers and
//     stays within the 8192-byte row; a list of 254 numbers ends without a
//     final line break (a line end after the 254th number fails the list);
//   - a MIN or MAX qualifier, which takes every integer that follows it, only
//     closes the last item of a correlation;
//   - values of rule conditions suit their attribute: strings for character
//     and code-listed attributes (code texts that exist), numbers otherwise,
//     never a string for an attribute shown as a date.
#include "tools/rdbgen/rdbgen_tree.h"

#include <cstdarg>
#include <cstdio>
#include <filesystem>
#include <vector>

namespace {

// splitmix64: small, fast, and the same everywhere.
class Random {
 public:
  explicit Random(uint64_t seed) : state_(seed) {}
  uint64_t next() {
    uint64_t z = (state_ += 0x9E3779B97F4A7C15ULL);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
  }
  // 0 .. n - 1 (n > 0).
  int below(int n) { return static_cast<int>(next() % static_cast<uint64_t>(n)); }
  // 1 in n.
  bool one_in(int n) { return below(n) == 0; }

 private:
  uint64_t state_;
};

// A file under construction.
class Text {
 public:
  // Appends one formatted piece of at most 511 characters. The format check counts the hidden
  // object argument as 1, hence 2 and 3.
  void add(const char* format, ...) __attribute__((format(printf, 2, 3))) {
    char piece[512];
    va_list args;
    va_start(args, format);
    int n = std::vsnprintf(piece, sizeof piece, format, args);
    va_end(args);
    // vsnprintf returns the length it would have needed, so for a piece that was cut only the
    // characters really in the buffer are taken.
    if (n > 0) text_.append(piece, static_cast<size_t>(n) < sizeof piece ? n : sizeof piece - 1);
  }
  std::string& text() { return text_; }

 private:
  std::string text_;
};

enum Kind { CHAR, SMALLINT, INTEGER, DATE, DOUBLE, CODED };

// The planned shape of one attribute. The attribute files, the entity lists, the rule conditions
// and the dump all consult it, which is what keeps their values in agreement.
struct Attribute {
  Kind kind;
  int length;     // bytes of the column
  int code_list;  // for CODED
};

// Drawn with below(16), and the words below with below(8) or number % 8; a change in the length of
// either table needs those bounds changed too.
const char* const KIND_WORDS[] = {"GROUP_NC",    "GROUP",    "NR_GROUP_NC", "NR_GROUP", "CONN_NC", "CONN",
                                  "ASSOC_NC_ND", "ASSOC_NC", "ASSOC_ND",    "ASSOC2",   "ASSOC",   "SUB",
                                  "MATING",      "SEGMENT",  "DB_LABEL",    "TIMESTAMP"};
const char* const WORDS[] = {"pump", "vessel", "line", "valve", "nozzle", "tank", "drum", "column"};
// Entity n carries class word n % 5 as its first, so entities 1, 6, 11 and so on share one word.
// write_dump and the table limit in RDBGEN_check_sizes use the same step of 5 as a literal.
constexpr int TASK_WORDS = 5;

// Holds the plan that the writers share. plan_attributes comes first because each later step looks
// up kinds or lengths; write_entities fills lists_, which write_unique_attributes and write_dump
// read. The writers outside the dump draw from the same random_, so one more draw anywhere changes
// the content of what is written after it.
class Generator {
 public:
  Generator(const std::string& folder, const RDBGEN_sizes& sizes, RDBGEN_totals& totals)
      : folder_(folder), sizes_(sizes), totals_(totals), random_(sizes.seed) {}

  int run(std::string& reason) {
    for (const char* sub : {"archret", "attlst",  "cell",   "code",  "data", "domain", "entity",  "formlist",
                            "forms",   "impdesc", "import", "iparm", "map",  "mdl",    "mdlapps", "mdlnt",
                            "ntforms", "relshps", "report", "table", "view", "window"}) {
      std::error_code error;
      std::filesystem::create_directories(folder_ + "/" + sub, error);
      if (error) return reason = "cannot create " + folder_ + "/" + sub + ": " + error.message(), 0;
    }
    plan_attributes();
    // The chain stops at the first writer that fails, with its reason set; files already written
    // stay in the folder.
    return write_attributes(reason) && write_entities(reason) && write_relationships(reason) &&
           write_correlations(reason) && write_unique_attributes(reason) && write_copy_only(reason) &&
           write_code_lists(reason) && (sizes_.dump_tables == 0 || write_dump(reason));
  }

 private:
  bool save(const std::string& relative, Text& content, std::string& reason) {
    const std::string path = folder_ + "/" + relative;
    FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) return reason = "cannot create " + path, false;
    const std::string& text = content.text();
    bool written = std::fwrite(text.data(), 1, text.size(), file) == text.size();
    // fclose is called whether or not the write succeeded, and its result counts as well, since
    // buffered bytes may reach the disk only then. A file enters the totals only after both
    // succeeded.
    if (std::fclose(file) != 0 || !written) return reason = "cannot write " + path, false;
    totals_.files++;
    totals_.bytes += text.size();
    return true;
  }

  const char* task(int k) {
    // One buffer per word, so that a single add call can hold pointers to two different words. k
    // runs from 0 to 4 and gives TSK1 to TSK5; a repeated call rewrites the same text.
    static char words[TASK_WORDS][8];
    std::snprintf(words[k], sizeof words[k], "TSK%d", k + 1);
    return words[k];
  }

  void plan_attributes() {
    attributes_.resize(sizes_.attributes);
    // Fixed, not drawn: attribute 0 opens each entity's list, counts 4 bytes in pick_list and
    // holds the row's unique number in the dump.
    attributes_[0] = {INTEGER, 4, 0};
    for (int i = 1; i < sizes_.attributes; ++i) {
      // Of 100 rolls 40 give CHAR, 10 SMALLINT, 12 INTEGER, 5 DATE, 15 DOUBLE and 18 CODED.
      // Without code lists the last share becomes DOUBLE too, which also keeps below() from being
      // called with 0.
      int roll = random_.below(100);
      if (roll < 40) {
        attributes_[i] = {CHAR, 1 + random_.below(40), 0};
      } else if (roll < 50) {
        attributes_[i] = {SMALLINT, 2, 0};
      } else if (roll < 62) {
        attributes_[i] = {INTEGER, 4, 0};
      } else if (roll < 67) {
        attributes_[i] = {DATE, 4, 0};
      } else if (roll < 82 || sizes_.code_lists == 0) {
        attributes_[i] = {DOUBLE, 8, 0};
      } else {
        attributes_[i] = {CODED, 2, 1 + random_.below(sizes_.code_lists)};
      }
    }
  }

  void attribute_line(Text& out, int number) {
    const Attribute& a = attributes_[number];
    out.add("%-5d att_%05d ", number, number);
    switch (a.kind) {
      case CHAR:
        // A quote inside quoted text is doubled: attribute 3 may get the default 'valve''s'.
        out.add("A%-3d '%s%s' ", a.length, WORDS[number % 8], random_.one_in(9) ? "''s" : "");
        break;
      case SMALLINT:
        out.add("I2   %d ", random_.below(200) - 100);
        break;
      case INTEGER:
        if (random_.one_in(5))
          out.add("I4   '0' ");  // the integer null
        else
          out.add("I4   %d ", number == 0 ? 0 : random_.below(100000) - 1000);
        break;
      case DATE:
        out.add("I4   0 ");
        break;
      case DOUBLE:
        out.add("D    %d.%02d ", random_.below(20000) - 10000, random_.below(100));
        break;
      case CODED:
        if (random_.one_in(4))
          out.add("C%d,%d %d ", a.code_list, random_.below(9), 1 + random_.below(sizes_.codes));
        else
          out.add("C%d %d ", a.code_list, 1 + random_.below(sizes_.codes));
        break;
    }
    // Code-list link: 0, "/n", or (code list - 1000).
    if (a.kind == CODED && random_.one_in(6))
      out.add("/%d ", 1 + random_.below(50));
    else if (a.kind == CODED && random_.one_in(6))
      out.add("%d ", a.code_list - 1000);
    else
      out.add("0 ");
    out.add("%d", random_.below(10));
    if (random_.one_in(7)) out.add("/%d", random_.below(100));
    out.add(" 'Generated attribute %05d' ", number);
    static const char* const DOUBLE_FORMATS[] = {"F10.2", "E12.4", "G10.4", "F8.0"};
    static const char* const CODED_FORMATS[] = {"A20", "C24", "U20"};
    // A second switch over the kind, because the format closes the line, after the link, the extra
    // numbers and the description.
    switch (a.kind) {
      // For a length of 12 the first form comes out as 'A12, ''-''' and the second as 'A12', 'U12'
      // or 'C12'.
      case CHAR:
        if (random_.one_in(8))
          out.add("'A%d, ''-'''\n", a.length);  // a width and a literal
        else
          out.add("'%c%d'\n", "AUC"[random_.below(3)], a.length);
        break;
      case SMALLINT:
        out.add("'I6'\n");
        break;
      case INTEGER:
        out.add("'I11'\n");
        break;
      // A date is stored like an INTEGER, with 4 bytes and the same column type in the dump; this
      // format is what sets it apart.
      case DATE:
        out.add("'#%d'\n", 1 + random_.below(9));
        break;
      case DOUBLE:
        out.add("'%s'\n", DOUBLE_FORMATS[random_.below(4)]);
        break;
      case CODED:
        out.add("'%s'\n", CODED_FORMATS[random_.below(3)]);
        break;
    }
  }

  bool write_attributes(std::string& reason) {
    // The last twentieth goes to the companion file, while 131 lines stay in the first.
    int companion = sizes_.attributes / 20;
    // With 136 attributes the twentieth is 6 and would leave 130, so all stay in the first file;
    // with 137 it leaves exactly 131 and the companion file is written.
    if (sizes_.attributes - companion < 131) companion = 0;
    const int first = sizes_.attributes - companion;
    Text main;
    main.add("MAX= %d\n; number name type default link extra 'description' 'format'\n", sizes_.attributes);
    for (int i = 0; i < first; ++i) {
      if (i % 500 == 499) main.add("; attributes %d and on\n", i + 1);
      attribute_line(main, i);
    }
    Text second;
    second.add("; the site's own attributes\n");
    for (int i = first; i < sizes_.attributes; ++i) attribute_line(second, i);
    return save("data/attributes", main, reason) &&
           (companion == 0 || save("data/.attributes", second, reason));
  }

  // An entity's list: attribute 0, then distinct numbers within the row limit.
  std::vector<int> pick_list() {
    // Random picks come first, then an ascending sweep fills what is still wanted. The result has
    // at least the number 0 and may be shorter than wanted when the row is full: 253 columns of 40
    // bytes after attribute 0 would need 10124 bytes.
    std::vector<int> list{0};
    int row = 4;
    if (stamp_.empty()) stamp_.assign(sizes_.attributes, 0);
    // A number is in the current list when its stamp equals the round, so raising the round
    // forgets the previous list without clearing the vector.
    ++round_;
    stamp_[0] = round_;
    const int wanted = sizes_.entity_attributes;
    auto take = [&](int n) {
      // A number that is already listed or too long for the rest of the row is passed over; a
      // shorter column may still fit later.
      if (stamp_[n] == round_ || row + attributes_[n].length > 8192) return;
      stamp_[n] = round_;
      row += attributes_[n].length;
      list.push_back(n);
    };
    // When nearly all attributes are wanted, most draws hit numbers already taken, so the tries
    // are capped at 20 for each wanted number.
    for (int tries = 0; static_cast<int>(list.size()) < wanted && tries < 20 * wanted; ++tries)
      take(1 + random_.below(sizes_.attributes - 1));
    // Goes through the numbers once from 1 up, so the list falls short only if no remaining column
    // fits.
    for (int n = 1; static_cast<int>(list.size()) < wanted && n < sizes_.attributes; ++n) take(n);
    return list;
  }

  bool write_entities(std::string& reason) {
    Text entities;
    entities.add(
        "; number name 'description' [first number] 'class words' [entries] [texts] [T/M entries]\n");
    // Indexed by entity number; slot 0 stays empty.
    lists_.assign(sizes_.entities + 1, {});
    for (int n = 1; n <= sizes_.entities; ++n) {
      entities.add("%d ent_%03d 'Generated entity %03d'", n, n, n);
      if (random_.one_in(3)) entities.add(" %d", random_.below(10));
      entities.add(" '%s' 'table'", task(n % TASK_WORDS));
      if (random_.one_in(6)) entities.add(" '%s'", task((n + 1) % TASK_WORDS));
      bool entries = random_.one_in(2);
      if (entries) {
        entities.add(" 1 (%d, %d) NAME = 'Key of %03d'", 1 + random_.below(sizes_.attributes - 1),
                     1 + random_.below(sizes_.attributes - 1), n);
        if (random_.one_in(2)) entities.add(", 2 (%d) 3", random_.below(100));
        if (random_.one_in(3)) entities.add(" 'ent_%03d.frm' 'Form of entity %03d'", n, n);
      }
      if (random_.one_in(4)) entities.add(" T 'ent_%03d' 'tables'", n);
      if (random_.one_in(8)) entities.add(" M 'ent_%03d_m' 'models'", n);
      entities.add("\n");

      lists_[n] = pick_list();
      Text list;
      list.add("; attribute list of entity %d\n", n);
      const std::vector<int>& numbers = lists_[n];
      const bool full = numbers.size() == 254;  // nothing may follow the last number
      for (size_t i = 0; i < numbers.size(); ++i) {
        list.add("%d", numbers[i]);
        const bool last = i + 1 == numbers.size();
        if (last && full) break;
        // Ten numbers go on a line, and the last one ends its line even when the line is short: 23
        // numbers give lines of 10, 10 and 3.
        if (!last && i % 10 != 9)
          list.add(" ");
        else if (random_.one_in(4))
          list.add(" ; att_%05d\n", numbers[i]);
        else
          list.add("\n");
      }
      if (!save("entity/entity." + std::to_string(n), list, reason)) return false;
    }
    return save("data/entities", entities, reason);
  }

  // A value of an attribute for a rule condition or a qualifier.  Only the
  // rule readers switch signed numbers on; a qualifier's number has no sign.
  void value(Text& out, int number, bool signed_numbers) {
    const Attribute& a = attributes_[number];
    // Shifts a draw of 0 to 999 to the range -500 to 499 for the rule readers.
    const int offset = signed_numbers ? 500 : 0;
    switch (a.kind) {
      case CHAR:
        out.add("'%s'", WORDS[random_.below(8)]);
        break;
      case CODED:
        // Must match the text write_code_lists gives code 1. That code exists in each list, since
        // there is at least one code, and it gets no suffix, which only multiples of 11 have.
        out.add("'Code 1 of list %d'", a.code_list);
        break;
      case DOUBLE:
        out.add("%d.5", random_.below(1000) - offset);
        break;
      default:
        out.add("%d", random_.below(1000) - offset);
        break;
    }
  }

  int any_attribute() { return random_.below(sizes_.attributes); }

  bool write_relationships(std::string& reason) {
    Text out;
    out.add("; number kind end-A corr-A end-B corr-B end-B-attribute qualifier [value] [Y|N]\n");
    for (int n = 1; n <= sizes_.relationships; ++n) {
      const char* kind = KIND_WORDS[random_.below(16)];
      int a = 1 + random_.below(sizes_.entities), b = 1 + random_.below(sizes_.entities);
      // Correlations are numbered from 1, so a 0 here refers to no line of relshps/correl_atts.
      int ca = random_.below(sizes_.correlations + 1), cb = random_.below(sizes_.correlations + 1);
      out.add("%d %s %d %d %d %d ", n, kind, a, ca, b, cb);
      int end_b = any_attribute();
      // Of eight styles two write the bare attribute name, one the quoted name and five the
      // number. The names have to keep the att_%05d pattern of attribute_line.
      int style = random_.below(8);
      if (style < 2)
        out.add("att_%05d ", end_b);
      else if (style == 2)
        out.add("'att_%05d' ", end_b);
      else
        out.add("%d ", end_b);
      if (random_.one_in(6)) {
        // Starts at 1 because a 0 in this place is what the other branch writes for no qualifier.
        int q = 1 + random_.below(sizes_.attributes - 1);
        out.add("%d ", q);
        // A code-listed qualifier holds its code.
        if (attributes_[q].kind == CODED)
          out.add("%d", 1 + random_.below(sizes_.codes));
        else
          value(out, q, false);
      } else {
        out.add("0 %d", random_.below(10));
      }
      // A quarter of the lines end in Y, a quarter in N, and half leave the flag out.
      int flag = random_.below(4);
      out.add(flag == 0 ? " Y\n" : flag == 1 ? " N\n" : "\n");
    }
    return save("relshps/relationships", out, reason);
  }

  void correlation_item(Text& out, bool last) {
    out.add("%d", random_.one_in(5) ? 0 : any_attribute());
    switch (random_.below(8)) {
      case 0:
        out.add(" FIRST");
        break;
      case 1:
        out.add(" LAST");
        break;
      case 2:
        out.add(" POS (%d)", 1 + random_.below(9));
        break;
      case 3:
        // The next item begins with an attribute number, which MIN would take as one more of its
        // own integers; for an item that is not the last this case therefore writes nothing.
        if (last) out.add(" MIN (%d) %d, %d", 1 + random_.below(3), random_.below(50), random_.below(50));
        break;
      default:
        break;
    }
    if (random_.one_in(6))
      out.add(" (%d %s, (%d not %s))", random_.below(999), WORDS[random_.below(8)], random_.below(999),
              WORDS[random_.below(8)]);
    if (random_.one_in(5)) out.add(" CAT = %d", random_.below(9));
    if (random_.one_in(4)) out.add(" TEXT");
    if (random_.one_in(5)) out.add(" DESC");
    if (random_.one_in(8)) out.add(" USER %d", random_.below(9));
    if (random_.one_in(3)) out.add(" NAME = '%s'", WORDS[random_.below(8)]);
    if (random_.one_in(6)) out.add(" FMT = 'A%d'", 1 + random_.below(30));
  }

  bool write_correlations(std::string& reason) {
    Text out;
    out.add("; number count items (a line ending in a backslash goes on on the next line)\n");
    for (int n = 1; n <= sizes_.correlations; ++n) {
      int count = 1 + random_.below(4);
      out.add("%d %d", n, count);
      // The break comes after the second item, so from three items on at least one is left for the
      // continued line.
      const bool split = count >= 3 && random_.one_in(3);
      for (int i = 0; i < count; ++i) {
        out.add(" ");
        correlation_item(out, i + 1 == count);
        if (split && i == 1) out.add(" \\\n   ");
      }
      out.add("\n");
    }
    return save("relshps/correl_atts", out, reason);
  }

  // An integer attribute of a list other than 0 that is not shown as a
  // date, or 0 when none was found.
  int plain_number_in(const std::vector<int>& list) {
    // Eight random tries, not a search: 0 may come back although the list has such an attribute,
    // and the caller then leaves the condition out. The list is never empty, as pick_list starts
    // it with 0.
    for (int tries = 0; tries < 8; ++tries) {
      int n = list[random_.below(static_cast<int>(list.size()))];
      Kind k = attributes_[n].kind;
      if (n != 0 && (k == SMALLINT || k == INTEGER)) return n;
    }
    return 0;
  }

  bool write_unique_attributes(std::string& reason) {
    Text out;
    out.add("; entity 'task' attributes (relationships) partner ['partner task'] [n = value] ['note']\n");
    for (int n = 1; n <= sizes_.entities; ++n) {
      if (!random_.one_in(3)) continue;
      const std::vector<int>& list = lists_[n];
      for (int line = random_.one_in(4) ? 2 : 1; line > 0; --line) {
        // The word is the entity's own first class word, as in data/entities, and the numbers come
        // from the entity's own list, so the line refers only to attributes that it has.
        out.add("%d '%s' %d", n, task(n % TASK_WORDS), list[random_.below(static_cast<int>(list.size()))]);
        if (random_.one_in(2)) out.add(", %d", list[random_.below(static_cast<int>(list.size()))]);
        switch (random_.below(3)) {
          case 0:
            out.add(" ()");
            break;
          case 1:
            out.add(" (0)");
            break;
          default:
            out.add(" (%d APPL = '%s', %d TYPE 'CONN')", 1 + random_.below(1999),
                    task(random_.below(TASK_WORDS)), 1 + random_.below(1999));
            break;
        }
        int partner = random_.one_in(3) ? 1 + random_.below(sizes_.entities) : 0;
        out.add(" %d", partner);
        // The partner's word is derived from its number in the same way; partner 0 means none and
        // gets no word.
        if (partner) out.add(" '%s'", task(partner % TASK_WORDS));
        int format = random_.one_in(5) ? plain_number_in(list) : 0;
        if (format) out.add(" %d = %d", format, random_.below(100));
        if (random_.one_in(2)) out.add(" 'unique within entity %03d'", n);
        out.add("\n");
      }
    }
    return save("relshps/unique_atts", out, reason);
  }

  bool write_copy_only(std::string& reason) {
    Text out;
    out.add("; entity 'first' 'second' [attribute = value] 'third'\n");
    for (int n = 1; n <= sizes_.entities; ++n) {
      if (!random_.one_in(4)) continue;
      out.add("%d '%s' '%s' ", n, task(n % TASK_WORDS), task((n + 2) % TASK_WORDS));
      if (random_.one_in(3)) {
        int a = 1 + random_.below(sizes_.attributes - 1);
        Kind k = attributes_[a].kind;
        // A date is never written as a string condition; its integer will do.
        out.add("%d = ", a);
        // value() would also give a date numbers below zero; here it gets 0 to 99999.
        if (k == DATE)
          out.add("%d", random_.below(100000));
        else
          value(out, a, true);
        out.add(" ");
      }
      out.add("'rule of entity %03d'\n", n);
    }
    return save("relshps/copy_only", out, reason);
  }

  bool write_code_lists(std::string& reason) {
    // Writes the lists 1 to code_lists, the same range plan_attributes draws from, so each list
    // that an attribute names has a file.
    for (int list = 1; list <= sizes_.code_lists; ++list) {
      Text out;
      out.add("; generated code list %d\nMAX= %d\n", list, sizes_.codes);
      for (int code = 1; code <= sizes_.codes; ++code) {
        // Extras depend on the code: multiples of 11 get a suffix with a doubled quote, of 5 two
        // decimal numbers, of 7 two linked codes. Code 35 of list 2 could read 35 'Code 35 of list
        // 2' -12.0 640.5 L 4, 9, where the linked codes stay within 1 to codes.
        out.add("%d 'Code %d of list %d%s'", code, code, list, code % 11 == 0 ? " (operator''s)" : "");
        if (code % 5 == 0) out.add(" %d.0 %d.5", -random_.below(100), random_.below(1000));
        if (code % 7 == 0)
          out.add(" L %d, %d", 1 + random_.below(sizes_.codes), 1 + random_.below(sizes_.codes));
        out.add("\n");
        if (code % 100 == 0) out.add("; codes %d and on\n", code + 1);
      }
      char name[32];
      // The number is padded to four digits, so list 7 becomes code/list.0007.
      std::snprintf(name, sizeof name, "code/list.%04d", list);
      if (!save(name, out, reason)) return false;
    }
    return true;
  }

  // The dump of RDBGEN_DUMP_TASK: its tables are the first dump_tables
  // entities of that class word, the rows spread evenly over them and over
  // the sites; each value suits its column.  Written as it is made (a dump
  // of a million rows is far larger than the rest of the tree).
  bool write_dump(std::string& reason) {
    Random random(sizes_.seed ^ 0xD0D0D0D0ULL);  // the rest of the tree stays as it is without a dump
    const std::string dir = std::string("archret/") + RDBGEN_DUMP_TASK;
    std::error_code error;
    std::filesystem::create_directories(folder_ + "/" + dir, error);
    Text import;
    for (int s = 0; s < RDBGEN_DUMP_SITES; ++s) import.add("'Generated site %d' %d\n", s, s);
    if (!save(dir + "/import", import, reason)) return false;

    const std::string path = folder_ + "/" + dir + "/schema.dmp";
    FILE* out = std::fopen(path.c_str(), "wb");
    if (!out) return reason = "cannot create " + path, false;
    // The stream uses this buffer until fclose, so it has to live in the function's outer scope
    // and not in a narrower block.
    std::vector<char> buffer(1 << 20);
    std::setvbuf(out, buffer.data(), _IOFBF, buffer.size());
    // Counts on across the tables and is not reset for each, so a unique number does not come back
    // in a later table.
    int32_t occurrence[RDBGEN_DUMP_SITES] = {};
    Text files;
    int64_t bytes = 0;
    for (int t = 0; t < sizes_.dump_tables; ++t) {
      // Tables 0, 1 and 2 are entities 1, 6 and 11. RDBGEN_check_sizes has made sure that the last
      // of them exists, so the index into lists_ is valid.
      const int entity = 1 + 5 * t;
      const std::vector<int>& list = lists_[entity];
      bytes += std::fprintf(out, "TABLE %d ent_%03d %zu\n", entity, entity, list.size());
      for (size_t i = 0; i < list.size(); ++i) {
        const Attribute& a = attributes_[list[i]];
        bytes += std::fprintf(out, "%zu att_%05d %d %d\n", i + 1, list[i], column_type(a), a.length);
      }
      // The first tables take the remainder, one row each: 10 rows over 3 tables give 4, 3 and 3.
      const int rows =
          sizes_.dump_rows / sizes_.dump_tables + (t < sizes_.dump_rows % sizes_.dump_tables ? 1 : 0);
      // The first three character columns of the table, which the file list names; a table with
      // fewer gets no lines there.
      std::vector<int> file_columns;
      for (int n : list)
        if (attributes_[n].kind == CHAR && file_columns.size() < 3) file_columns.push_back(n);
      for (int r = 0; r < rows; ++r) {
        const int site = r % RDBGEN_DUMP_SITES;
        // Site s bit-reversed from bit 30 down over the two site bits.
        const int32_t unique = ((site & 1) << 30) | ((site & 2) << 28) | ++occurrence[site];
        bytes += std::fprintf(out, "%d\n", unique);
        // Starts at 1 because the unique number just written is the value of the first column,
        // attribute 0.
        for (size_t i = 1; i < list.size(); ++i) bytes += dump_value(out, attributes_[list[i]], random);
        // The first table's first rows are the file list's.
        if (t == 0 && r < 5 && file_columns.size() == 3)
          files.add("%d %d ent_%03d ROW_%d %d 'node' %d 'folder' %d 'f%d' 'design-%d.dgn'\n", entity, unique,
                    entity, r, file_columns[0], file_columns[1], file_columns[2], r, r);
      }
      bytes += std::fprintf(out, "***END TABLE***\n");
    }
    // The stream's error flag stays set once a write fails, so one test here covers all the
    // fprintf calls above; the byte sum is used only after it passes.
    bool written = !std::ferror(out);
    if (std::fclose(out) != 0 || !written) return reason = "cannot write " + path, false;
    totals_.files++;
    totals_.bytes += static_cast<uint64_t>(bytes);
    return save(dir + "/files.lst", files, reason);
  }

  // The type number in a table's column lines. It has to agree with what dump_value prints: a
  // coded column holds a small integer, its code, and a date an integer.
  static int column_type(const Attribute& a) {
    switch (a.kind) {
      case CHAR:
        return 1;
      case SMALLINT:
      case CODED:
        return 5;
      case DOUBLE:
        return 8;
      default:
        return 4;
    }
  }

  // Writes one value on its own line and returns the bytes written. It draws from the generator
  // passed in, the dump's own, and not from random_.
  int dump_value(FILE* out, const Attribute& a, Random& random) {
    switch (a.kind) {
      case CHAR: {
        char text[48];
        int n = std::snprintf(text, sizeof text, "%s-%d", WORDS[random.below(8)], random.below(100000));
        // Cuts the text to the column: vessel-4821 in a column of 6 bytes becomes 'vessel'.
        if (n > a.length) n = a.length;
        return std::fprintf(out, "'%.*s'\n", n, text);
      }
      case SMALLINT:
        return std::fprintf(out, "%d\n", random.below(200) - 100);
      case CODED:
        return std::fprintf(out, "%d\n", 1 + random.below(sizes_.codes));
      case DOUBLE:
        return std::fprintf(out, "%d.%02d\n", random.below(20000) - 10000, random.below(100));
      default:
        return std::fprintf(out, "%d\n", random.below(1000000));
    }
  }

  std::string folder_;
  RDBGEN_sizes sizes_;
  // Refers to the caller's object, which is counted up file by file, so after a failure it shows
  // what had been completed.
  RDBGEN_totals& totals_;
  Random random_;
  std::vector<Attribute> attributes_;
  std::vector<std::vector<int>> lists_;
  // For each attribute the round in which pick_list last took it; sized on first use. Rounds start
  // at 1, so the initial 0 means not yet taken.
  std::vector<int> stamp_;
  int round_ = 0;
};

// Both limits are inclusive.
struct Bound {
  const char* name;
  int value;
  int low;
  int high;
};

}  // namespace

int RDBGEN_check_sizes(const RDBGEN_sizes& sizes, std::string& reason) {
  const Bound bounds[] = {
      {"attributes", sizes.attributes, 131, 32767},
      {"entities", sizes.entities, 1, 999},
      {"entity attributes", sizes.entity_attributes, 1, 254},
      {"relationships", sizes.relationships, 0, 1999},
      {"correlations", sizes.correlations, 0, 4999},
      {"code lists", sizes.code_lists, 0, 400},
      {"codes", sizes.codes, 1, 9999},
  };
  // Runs before the checks that compare sizes with each other, and the first value out of range is
  // the one reported.
  for (const Bound& b : bounds) {
    if (b.value < b.low || b.value > b.high) {
      reason = std::string(b.name) + " must lie between " + std::to_string(b.low) + " and " +
               std::to_string(b.high) + ", not " + std::to_string(b.value);
      return 0;
    }
  }
  // Tables without rows are allowed and give a dump with just their headers; rows without a table
  // are refused, as there would be nowhere to put them.
  if (sizes.dump_rows < 0 || sizes.dump_rows > 10000000 || sizes.dump_tables < 0 ||
      (sizes.dump_rows > 0 && sizes.dump_tables == 0)) {
    reason = "a dump has 0 to 10000000 rows over at least one table";
    return 0;
  }
  // Tables sit at every fifth entity from 1, so 3 tables need 5 * 3 - 4 = 11 entities, and 10
  // entities allow (10 + 4) / 5 = 2.
  if (sizes.dump_tables > (sizes.entities + 4) / 5) {
    reason = "a dump of " + std::to_string(sizes.dump_tables) + " tables needs at least " +
             std::to_string(5 * sizes.dump_tables - 4) + " entities";
    return 0;
  }
  // The numbers in a list are distinct, so a longer list could never be filled.
  if (sizes.entity_attributes > sizes.attributes) {
    reason = "an entity cannot list more attributes than there are";
    return 0;
  }
  return 1;
}

int RDBGEN_write_tree(const std::string& folder, const RDBGEN_sizes& sizes, RDBGEN_totals& totals,
                      std::string& reason) {
  // Cleared before any check, so a refused call reports zero files and bytes.
  totals = {};
  if (!RDBGEN_check_sizes(sizes, reason)) return 0;
  std::error_code error;
  // The folder may be missing or empty. As a failed run leaves its files behind, a second attempt
  // at the same folder is refused until it has been emptied.
  if (std::filesystem::exists(folder, error) && !std::filesystem::is_empty(folder, error)) {
    reason = folder + " is not empty";
    return 0;
  }
  Generator generator(folder, sizes, totals);
  return generator.run(reason);
}
