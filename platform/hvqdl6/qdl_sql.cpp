// Statement translation: tokens, statement kinds, marker targets, backend text.
#include "platform/hvqdl6/qdl_sql.h"

#include "platform/hvqdl6/hvqdl6.h"

#include <algorithm>
#include <cstring>
#include <initializer_list>

namespace qdl {
namespace {

// Bytes from 0x80 up count as letters, so a name in UTF-8 stays one token. The parameter is
// unsigned because a plain char may be negative for such bytes and would then fail the last
// comparison.
bool word_start(unsigned char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c >= 0x80; }
bool word_char(unsigned char c) { return word_start(c) || (c >= '0' && c <= '9') || c == '$' || c == '#'; }
bool digit(unsigned char c) { return c >= '0' && c <= '9'; }

// Folds ASCII letters alone and does not consult the locale, so bytes of multibyte characters pass
// through unchanged.
std::string lower(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

// The comparison is exact, so w must already be folded to lower case, as the tokenizer does for
// unquoted words.
bool one_of(const std::string& w, std::initializer_list<const char*> set) {
  for (const char* s : set)
    if (w == s) return true;
  return false;
}

// Words that end a table name: they are never taken for an alias.
bool clause_word(const std::string& w) {
  // dml() uses the same list to see where a from list ends, so a word added here changes both
  // alias reading and the search for table names. Callers test the token kind first, which leaves
  // a quoted name such as "order" usable as a table name or alias.
  return one_of(w, {"where", "group", "order", "having", "union", "except", "intersect", "limit", "offset",
                    "on", "using", "join", "inner", "left", "right", "full", "outer", "cross", "natural",
                    "set", "values", "select", "from", "as", "and", "or", "not", "in", "is", "null", "like",
                    "between", "exists", "when", "then", "else", "end", "by", "asc", "desc", "returning"});
}

// Words that cannot be a column name in a comparison.
bool operator_word(const std::string& w) {
  // Keeps column_before() and column_after() from taking a keyword beside an operator for a
  // column: in "? = case when ..." the word case is rejected and the marker gets no column from
  // that side.
  return one_of(w, {"and", "or", "not", "null", "is", "in", "like", "between", "exists", "select", "where",
                    "set", "values", "case", "when", "then", "else", "end"});
}

int tokenize(const std::string& s, std::vector<QDLSQL_token>& out, std::string& detail) {
  std::size_t i = 0, n = s.size();
  while (i < n) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v') {
      ++i;
      continue;
    }
    // Two hyphens start a comment even between operands, so "1--2" yields just the number 1. The
    // line break itself is left for the blank test on the next pass.
    if (c == '-' && i + 1 < n && s[i + 1] == '-') {
      // PostgreSQL and SQLite end such a comment at either line break.
      while (i < n && s[i] != '\n' && s[i] != '\r') ++i;
      continue;
    }
    if (c == '/' && i + 1 < n && s[i + 1] == '*') {
      std::size_t e = s.find("*/", i + 2);
      if (e == std::string::npos) {
        detail = "a comment is not closed";
        return QDL_E_SYNTAX;
      }
      i = e + 2;
      continue;
    }
    // The kind starts as punct and the last branch relies on that; the other branches overwrite
    // it. The length stays 0 until the end of the loop.
    QDLSQL_token t{QDLSQL_token::punct, i, 0, {}};
    if (word_start(c)) {
      std::size_t j = i;
      while (j < n && word_char(static_cast<unsigned char>(s[j]))) ++j;
      t.kind = QDLSQL_token::word;
      // Unquoted words are folded once here. Keyword tests and name comparisons further down
      // compare text directly and depend on it.
      t.text = lower(s.substr(i, j - i));
      i = j;
    } else if (digit(c) || (c == '.' && i + 1 < n && digit(static_cast<unsigned char>(s[i + 1])))) {
      std::size_t j = i;
      while (j < n && digit(static_cast<unsigned char>(s[j]))) ++j;
      // A point may end the number, so "1." is one token. A sign is not part of a number: "-12"
      // becomes the punct "-" and the number 12, which literal_item() puts together again.
      if (j < n && s[j] == '.') {
        ++j;
        while (j < n && digit(static_cast<unsigned char>(s[j]))) ++j;
      }
      if (j < n && (s[j] == 'e' || s[j] == 'E')) {
        std::size_t k = j + 1;
        if (k < n && (s[k] == '+' || s[k] == '-')) ++k;
        // The exponent is taken only when a digit follows it, with or without a sign. "2e+3" is
        // one number, while "2em" becomes the number 2 and the word em, because j is moved only
        // inside this test.
        if (k < n && digit(static_cast<unsigned char>(s[k]))) {
          j = k;
          while (j < n && digit(static_cast<unsigned char>(s[j]))) ++j;
        }
      }
      t.kind = QDLSQL_token::number;
      t.text = s.substr(i, j - i);
      i = j;
    } else if (c == '\'' || c == '"') {
      std::size_t j = i + 1;
      std::string value;
      bool closed = false;
      while (j < n) {
        if (s[j] == static_cast<char>(c)) {
          // A doubled quote stands for one quote character inside the value: 'it''s' is stored as
          // it's. string_sql() and name_sql() double it again on output, so the stored text must
          // stay in this plain form.
          if (j + 1 < n && s[j + 1] == static_cast<char>(c)) {
            value += static_cast<char>(c);
            j += 2;
            continue;
          }
          closed = true;
          ++j;
          break;
        }
        value += s[j++];
      }
      if (!closed) {
        detail = c == '\'' ? "a string literal is not closed" : "a quoted name is not closed";
        return QDL_E_SYNTAX;
      }
      // An empty string literal is a valid value and passes; an empty name is refused.
      if (c == '"' && value.empty()) {
        detail = "a quoted name is empty";
        return QDL_E_SYNTAX;
      }
      t.kind = c == '\'' ? QDLSQL_token::string : QDLSQL_token::quoted_name;
      t.text = value;
      i = j;
    } else if (c == '?') {
      t.kind = QDLSQL_token::marker;
      t.text = "?";
      ++i;
    } else {
      // These pairs must stay one token, or "<=" would be rendered as "< =" with a blank inside.
      // At the last character compare() sees a shorter remainder and does not match, so a final
      // "<" has length 1. A byte that fits no other branch also becomes a punct token of length 1.
      static const char* const pairs[] = {"<=", ">=", "<>", "!=", "||", "::"};
      std::size_t len = 1;
      for (const char* p : pairs)
        if (s.compare(i, 2, p) == 0) len = 2;
      t.text = s.substr(i, len);
      i += len;
    }
    // This is the length in the source, quotes included, and may differ from text.size(): 'it''s'
    // has length 7 and a text of 4 characters. here() and blank_between() need the source length.
    t.len = i - t.pos;
    out.push_back(std::move(t));
  }
  return 0;
}

// Reads the tokens of one statement, one grammar rule at a time.
struct Parser {
  // The parser writes into the caller's statement and error text and owns neither. The tokens must
  // be complete before statement() runs, because indexes into them are stored as table positions
  // and list ranges.
  QDLSQL_statement& st;
  std::string& error;
  std::size_t i = 0;

  const std::vector<QDLSQL_token>& t() const { return st.tokens; }
  bool at_end() const { return i >= st.tokens.size(); }
  // An index past the end gives false, so callers may look ahead without a bounds check of their
  // own. The kind is tested as well, so a quoted "where" or a string 'where' does not act as a
  // keyword.
  bool is_word(std::size_t k, const char* w) const {
    return k < t().size() && t()[k].kind == QDLSQL_token::word && t()[k].text == w;
  }
  bool is_punct(std::size_t k, const char* p) const {
    return k < t().size() && t()[k].kind == QDLSQL_token::punct && t()[k].text == p;
  }
  bool is_name(std::size_t k) const {
    return k < t().size() && (t()[k].kind == QDLSQL_token::word || t()[k].kind == QDLSQL_token::quoted_name);
  }
  // Moves the cursor only on a match. Calling it and ignoring the result therefore skips an
  // optional word, as is done with "work" after commit.
  bool word(const char* w) {
    if (!is_word(i, w)) return false;
    ++i;
    return true;
  }
  bool punct(const char* p) {
    if (!is_punct(i, p)) return false;
    ++i;
    return true;
  }
  // Cuts the piece out of the source text instead of using the token text, so a message shows the
  // user's own spelling, with capitals and quotes.
  std::string here() const {
    if (at_end()) return "the end of the statement";
    return "\"" + st.text.substr(t()[i].pos, t()[i].len) + "\"";
  }
  // Hands the status back so that a caller can set the message and return in one statement.
  int fail(int status, const std::string& detail) {
    error = "Cannot run the statement " + QDLSQL_quote(st.text) + ": " + detail + ".";
    return status;
  }
  int expected(const std::string& what) { return fail(QDL_E_SYNTAX, what + " expected at " + here()); }
  int done() { return at_end() ? 0 : expected("nothing more"); }

  // Accepts an unquoted word only. It has been folded by then, so SALES and sales name the same
  // schema, and the check below sees lower case.
  int schema_name(std::string& out) {
    if (at_end() || t()[i].kind != QDLSQL_token::word) return expected("a schema name");
    out = t()[i].text;
    if (!QDLSQL_valid_schema_name(out))
      return fail(QDL_E_SYNTAX, "\"" + out +
                                    "\" is not a valid schema name (letters, digits and underscores, "
                                    "not starting with a digit, at most 18 characters)");
    ++i;
    return 0;
  }

  // [schema .] name [[as] alias]
  int table(bool with_alias) {
    QDLSQL_table tb;
    if (!is_name(i)) return expected("a table name");
    // Looks one token ahead to tell a schema from a table name. schema_name() leaves the cursor on
    // the dot, which the step after it skips.
    if (is_punct(i + 1, ".")) {
      int rc = schema_name(tb.schema);
      if (rc) return rc;
      ++i;
      if (!is_name(i)) return expected("a table name");
    }
    tb.quoted = t()[i].kind == QDLSQL_token::quoted_name;
    tb.name = t()[i].text;
    // Records the index of the name itself, behind any schema. QDLSQL_render() puts the default
    // schema in front of this token, and the insert and update scans start right after it.
    tb.token = i++;
    if (with_alias) {
      // After "as" any name is an alias, even a clause word. Without it a clause word is left for
      // the caller, so in "from t where" the word where is not swallowed.
      if (word("as")) {
        if (!is_name(i)) return expected("an alias");
        tb.alias = t()[i++].text;
      } else if (is_name(i) && !(t()[i].kind == QDLSQL_token::word && clause_word(t()[i].text))) {
        tb.alias = t()[i++].text;
      }
    }
    st.tables.push_back(std::move(tb));
    return 0;
  }

  int column_type(QDL_column& col) {
    if (at_end() || t()[i].kind != QDLSQL_token::word)
      return fail(QDL_E_UNKNOWN_TYPE, "column " + col.name + " has no type");
    const std::string w = t()[i++].text;
    if (w == "char" || w == "character") {
      // A char without a length has length 1.
      long n = 1;
      if (punct("(")) {
        if (at_end() || t()[i].kind != QDLSQL_token::number) return expected("a length");
        const std::string& num = t()[i].text;
        // Anything but one to five plain digits becomes 0, which the range check below turns into
        // an error. The limit on digits is tested first so that std::stol cannot overflow and
        // throw.
        n = num.size() > 5 || num.find_first_not_of("0123456789") != std::string::npos ? 0 : std::stol(num);
        ++i;
        if (!punct(")")) return expected("\")\"");
      }
      if (n < 1 || n > QDL_CHAR_MAX)
        return fail(QDL_E_UNKNOWN_TYPE, "the length of column " + col.name + " must lie between 1 and " +
                                            std::to_string(QDL_CHAR_MAX));
      col.type = QDL_TYPE_CHAR;
      col.length = static_cast<short>(n);
    } else if (w == "int" || w == "integer") {
      col.type = QDL_TYPE_INTEGER;
      col.length = 4;
    } else if (w == "smallint") {
      col.type = QDL_TYPE_SMALLINT;
      col.length = 2;
    } else if (w == "real") {
      col.type = QDL_TYPE_REAL;
      col.length = 4;
    } else if (w == "double") {
      word("precision");
      col.type = QDL_TYPE_DOUBLE;
      col.length = 8;
    } else {
      return fail(QDL_E_UNKNOWN_TYPE, "\"" + w + "\", the type of column " + col.name + ", is not a known type");
    }
    // "not" must be followed by "null"; a lone "null" is read and changes nothing, so the column
    // keeps the default that QDL_column starts with.
    if (word("not")) {
      if (!word("null")) return expected("\"null\"");
      col.nullable = 0;
    } else {
      word("null");
    }
    return 0;
  }

  // The name is stored before the type is read because column_type() puts it into its messages.
  // Whether the name was quoted is not kept, since column_sql() quotes column names in any case.
  int column_def() {
    QDL_column col;
    if (!is_name(i)) return expected("a column name");
    col.name = t()[i++].text;
    int rc = column_type(col);
    if (rc) return rc;
    st.columns.push_back(std::move(col));
    return 0;
  }

  // ( name, name ... ), recorded as a token range without the parentheses.
  int name_list() {
    if (!punct("(")) return expected("\"(\"");
    st.list_begin = i;
    do {
      if (!is_name(i)) return expected("a column name");
      ++i;
      // Tries "desc" only when "asc" was not there, so at most one direction is taken for a
      // column. The direction stays inside the recorded range and reaches the backend with the
      // names.
      if (!word("asc")) word("desc");
    } while (punct(","));
    st.list_end = i;
    if (!punct(")")) return expected("\")\"");
    return 0;
  }

  static constexpr std::size_t npos = static_cast<std::size_t>(-1);
  // The literal that tokens [b, e) consist of: 'text', 12, -12; else npos.
  std::size_t literal_item(std::size_t b, std::size_t e) const {
    // For -12 the result is the index of the number 12, not of the sign. Code that needs the value
    // has to look at the token before it for the minus.
    if (e == b + 1 && (t()[b].kind == QDLSQL_token::string || t()[b].kind == QDLSQL_token::number)) return b;
    if (e == b + 2 && is_punct(b, "-") && t()[b + 1].kind == QDLSQL_token::number) return b + 1;
    return npos;
  }
  void set_list_literals();

  int statement();
  int dml();
  void insert_targets(std::vector<int>& position_of_token, std::vector<std::string>& column_of_token);
  QDLSQL_target comparison_target(std::size_t k);
  bool column_before(std::size_t end, QDLSQL_target& tg);
  bool column_after(std::size_t begin, QDLSQL_target& tg);
  int table_of_qualifier(const std::string& q) const;
};

// Picks the grammar rule by the first word and sets the statement kind along the way. The fixed
// forms end in done(), so leftover tokens are an error; dml() reads to the last token by itself.
int Parser::statement() {
  if (at_end()) return fail(QDL_E_SYNTAX, "the statement is empty");
  if (t()[0].kind != QDLSQL_token::word) return fail(QDL_E_SYNTAX, "it does not start with a statement word");
  const std::string first = t()[0].text;
  i = 1;
  if (first == "default") {
    st.kind = QDLSQL_kind::default_schema;
    if (!word("schema")) return expected("\"schema\"");
    int rc = schema_name(st.name);
    return rc ? rc : done();
  }
  if (first == "create") {
    if (word("schema")) {
      st.kind = QDLSQL_kind::create_schema;
      int rc = schema_name(st.name);
      return rc ? rc : done();
    }
    if (word("table")) {
      st.kind = QDLSQL_kind::create_table;
      int rc = table(false);
      if (rc) return rc;
      if (!punct("(")) return expected("\"(\"");
      do {
        if ((rc = column_def())) return rc;
      } while (punct(","));
      if (!punct(")")) return expected("\",\" or \")\"");
      return done();
    }
    // What flag means depends on the kind: unique for an index, on for autocommit, exclusive for a
    // table lock. Once "unique" is read, only an index can follow.
    st.flag = word("unique");
    if (!word("index")) return expected("\"schema\", \"table\" or \"index\"");
    st.kind = QDLSQL_kind::create_index;
    if (!is_name(i)) return expected("an index name");
    st.quoted_name = t()[i].kind == QDLSQL_token::quoted_name;
    st.name = t()[i++].text;
    if (!word("on")) return expected("\"on\"");
    int rc = table(false);
    if (!rc) rc = name_list();
    return rc ? rc : done();
  }
  if (first == "set") {
    st.kind = QDLSQL_kind::autocommit;
    if (!word("transaction") || !word("autocommit")) return expected("\"transaction autocommit\"");
    if (word("on"))
      st.flag = true;
    else if (!word("off"))
      return expected("\"on\" or \"off\"");
    return done();
  }
  if (first == "commit" || first == "rollback") {
    st.kind = first == "commit" ? QDLSQL_kind::commit : QDLSQL_kind::rollback;
    word("work");
    return done();
  }
  if (first == "lock") {
    st.kind = QDLSQL_kind::lock_tables;
    if (!word("tables") && !word("table")) return expected("\"tables\"");
    int rc;
    do {
      if ((rc = table(false))) return rc;
    } while (punct(","));
    if (!word("in")) return expected("\"in\"");
    if (word("exclusive"))
      st.flag = true;
    else if (!word("share"))
      return expected("\"exclusive\" or \"share\"");
    if (!word("mode")) return expected("\"mode\"");
    return done();
  }
  if (first == "grant") {
    st.kind = QDLSQL_kind::grant;
    st.list_begin = i;
    // Takes words and commas up to "on" without knowing the privileges; which of them exist is for
    // the backend to say. A parenthesis stops the loop with an error, so privileges on single
    // columns are not accepted.
    while (!at_end() && !is_word(i, "on")) {
      if (t()[i].kind != QDLSQL_token::word && !is_punct(i, ",")) return expected("a privilege");
      ++i;
    }
    st.list_end = i;
    if (st.list_begin == st.list_end) return expected("a privilege");
    if (!word("on")) return expected("\"on\"");
    word("table");
    int rc = table(false);
    if (rc) return rc;
    if (!word("to")) return expected("\"to\"");
    // Only the start of the grantees is kept. done() makes certain that they reach the last token,
    // and QDLSQL_render() uses the token count as their end.
    st.to_begin = i;
    do {
      if (!is_name(i)) return expected("a grantee");
      ++i;
    } while (punct(","));
    return done();
  }
  if (first == "drop") {
    if (word("table")) {
      st.kind = QDLSQL_kind::drop_table;
      int rc = table(false);
      return rc ? rc : done();
    }
    if (!word("index")) return expected("\"table\" or \"index\"");
    st.kind = QDLSQL_kind::drop_index;
    if (!is_name(i)) return expected("an index name");
    st.quoted_name = t()[i].kind == QDLSQL_token::quoted_name;
    st.name = t()[i++].text;
    return done();
  }
  if (first == "alter") {
    st.kind = QDLSQL_kind::alter_add;
    if (!word("table")) return expected("\"table\"");
    int rc = table(false);
    if (rc) return rc;
    if (!word("add")) return expected("\"add\"");
    word("column");
    if ((rc = column_def())) return rc;
    return done();
  }
  if (first == "select" || first == "insert" || first == "update" || first == "delete") {
    // The kind must be set before dml() runs, because dml() decides by it where the first table
    // name stands.
    st.kind = first == "select"   ? QDLSQL_kind::select
              : first == "insert" ? QDLSQL_kind::insert
              : first == "update" ? QDLSQL_kind::update
                                  : QDLSQL_kind::del;
    return dml();
  }
  return fail(QDL_E_SYNTAX, "\"" + first + "\" does not start a statement this client knows");
}

// Aliases of all tables are tried before names, and a name counts only for a table without an
// alias. With "from emp e" the qualifier e gives 0 while emp gives -1, the value for no match. If
// two tables fit, the first wins.
int Parser::table_of_qualifier(const std::string& q) const {
  for (std::size_t k = 0; k < st.tables.size(); ++k)
    if (st.tables[k].alias == q) return static_cast<int>(k);
  for (std::size_t k = 0; k < st.tables.size(); ++k)
    if (st.tables[k].alias.empty() && st.tables[k].name == q) return static_cast<int>(k);
  return -1;
}

// A column reference [qualifier .] name that ends at token `end`.
bool Parser::column_before(std::size_t end, QDLSQL_target& tg) {
  if (end >= t().size() || !is_name(end)) return false;
  if (t()[end].kind == QDLSQL_token::word && operator_word(t()[end].text)) return false;
  tg.column = t()[end].text;
  tg.table = -1;
  // A name without a qualifier keeps table -1, and so does one whose qualifier fits no table. The
  // column is still reported in both cases.
  if (end >= 2 && is_punct(end - 1, ".") && is_name(end - 2)) tg.table = table_of_qualifier(t()[end - 2].text);
  return true;
}

// The mirror image of column_before() for a column to the right of the operator. It needs the
// extra look ahead because a name seen from its left may turn out to be a qualifier or a function.
bool Parser::column_after(std::size_t begin, QDLSQL_target& tg) {
  if (!is_name(begin)) return false;
  if (t()[begin].kind == QDLSQL_token::word && operator_word(t()[begin].text)) return false;
  if (is_punct(begin + 1, ".") && is_name(begin + 2)) {
    tg.table = table_of_qualifier(t()[begin].text);
    tg.column = t()[begin + 2].text;
    return true;
  }
  if (is_punct(begin + 1, "(")) return false;  // a function call
  tg.table = -1;
  tg.column = t()[begin].text;
  return true;
}

bool comparison_op(const QDLSQL_token& tk) {
  if (tk.kind == QDLSQL_token::word) return tk.text == "like";
  return tk.kind == QDLSQL_token::punct && (tk.text == "=" || tk.text == "<>" || tk.text == "!=" ||
                                             tk.text == "<" || tk.text == ">" || tk.text == "<=" || tk.text == ">=");
}

// The column a marker at token k is compared with: col op ?, ? op col,
// col [not] between ? and ?, col [not] in (?, ...).
QDLSQL_target Parser::comparison_target(std::size_t k) {
  // The forms are tried in turn and the first that yields a column wins. A failed try leaves tg
  // untouched, so the next one starts clean.
  QDLSQL_target tg;
  if (k >= 2 && comparison_op(t()[k - 1])) {
    std::size_t end = k - 2;
    // In "name not like ?" the marker is token 3 and end starts at 1, the word not; stepping back
    // once reaches the column at 0.
    if (t()[k - 1].text == "like" && is_word(end, "not") && end >= 1) --end;
    if (column_before(end, tg)) return tg;
  }
  if (k + 2 < t().size() && comparison_op(t()[k + 1]) && column_after(k + 2, tg)) return tg;
  std::size_t b = k;
  // For the upper bound, b is moved to the lower one, so both share the test below. In "c between
  // ? and ?" the second marker is token 4, b becomes 2, and the column is found at 0. This works
  // when the lower bound is a single token.
  if (k >= 3 && is_word(k - 1, "and") && is_word(k - 3, "between")) b = k - 2;
  if (b >= 2 && is_word(b - 1, "between")) {
    std::size_t end = b - 2;
    if (is_word(end, "not") && end >= 1) --end;
    if (column_before(end, tg)) return tg;
  }
  // Inside an in-list: walk back over values and commas to the "(".
  std::size_t j = k;
  // In "c in (1, ?, ?)" the last marker is token 7; the walk stops at j = 3, right behind the
  // parenthesis, then finds in at 1 and the column at 0. Anything other than a marker, number,
  // string or comma ends the search without a column.
  while (j > 0 && !is_punct(j - 1, "(")) {
    const QDLSQL_token& tk = t()[j - 1];
    bool value = tk.kind == QDLSQL_token::marker || tk.kind == QDLSQL_token::number ||
                 tk.kind == QDLSQL_token::string || is_punct(j - 1, ",");
    if (!value) return {};
    --j;
  }
  if (j >= 3 && is_word(j - 2, "in")) {
    std::size_t end = j - 3;
    if (is_word(end, "not") && end >= 1) --end;
    if (column_before(end, tg)) return tg;
  }
  return {};
}

// For an insert: the column (or column position) of every marker that stands
// alone as a value of a values tuple.
void Parser::insert_targets(std::vector<int>& position_of_token, std::vector<std::string>& column_of_token) {
  if (st.tables.empty()) return;
  // Starts behind the table name, where either a column list or "values" can follow. For another
  // shape, such as insert from a select, nothing is recorded and dml() tries comparison_target()
  // on the markers instead.
  std::size_t k = st.tables[0].token + 1;
  std::vector<std::string> names;
  if (is_punct(k, "(")) {
    ++k;
    while (is_name(k)) {
      names.push_back(t()[k].text);
      ++k;
      if (!is_punct(k, ",")) break;
      ++k;
    }
    if (!is_punct(k, ")")) return;
    ++k;
  }
  if (!is_word(k, "values")) return;
  ++k;
  while (is_punct(k, "(")) {
    ++k;
    // Both counters start again for each tuple, so the first value of a second tuple is position 0
    // once more. depth counts parentheses inside the tuple: in "(f(1, 2), ?)" the inner comma does
    // not end an item and the marker is at position 1.
    int position = 0, depth = 0;
    std::size_t item_begin = k;
    for (; k < t().size(); ++k) {
      if (is_punct(k, "(")) ++depth;
      else if (is_punct(k, ")") && depth > 0) --depth;
      else if (depth == 0 && (is_punct(k, ",") || is_punct(k, ")"))) {
        QDLSQL_target tg;
        // With a column list the target carries the name, without one the position. Table -1 marks
        // a value beyond the end of the list, which is then not recorded as a literal.
        tg.table = 0;
        if (names.empty())
          tg.position = position;
        else if (position < static_cast<int>(names.size()))
          tg.column = names[static_cast<std::size_t>(position)];
        else
          tg.table = -1;
        const std::size_t value = literal_item(item_begin, k);
        // The marker must be the whole item. In "? + 1" the item has three tokens, so no column is
        // noted for the marker here.
        if (k == item_begin + 1 && t()[item_begin].kind == QDLSQL_token::marker) {
          if (names.empty())
            position_of_token[item_begin] = position;
          else if (position < static_cast<int>(names.size()))
            column_of_token[item_begin] = names[static_cast<std::size_t>(position)];
        } else if (value != npos && tg.table == 0) {
          st.literals.emplace_back(value, tg);
        }
        // Counts every item, also expressions that record nothing, so that later values keep
        // matching their columns.
        ++position;
        item_begin = k + 1;
        if (is_punct(k, ")")) break;
      }
    }
    ++k;
    if (!is_punct(k, ",")) break;
    ++k;
  }
}

// update T set c = literal, ... where ...: the literals and their columns.
void Parser::set_list_literals() {
  // tables[0] exists here because dml() has already refused an update without a table name.
  std::size_t k = st.tables[0].token + 1;
  while (k < t().size() && !is_word(k, "set")) ++k;
  ++k;
  while (k + 2 < t().size() && is_name(k) && is_punct(k + 1, "=")) {
    const std::string column = t()[k].text;
    std::size_t e = k + 2;
    int depth = 0;
    // Finds the end of the value: a comma or "where" outside parentheses, or the end of the
    // statement. In "update t set a = 5, b = ? where c = 1" the first value is token 5 and ends at
    // 6, giving the literal 5 for a. The second is a marker and is skipped, as comparison_target()
    // finds b through the "=".
    for (; e < t().size(); ++e) {
      if (is_punct(e, "(")) ++depth;
      else if (is_punct(e, ")")) --depth;
      else if (depth == 0 && (is_punct(e, ",") || is_word(e, "where"))) break;
    }
    const std::size_t value = literal_item(k + 2, e);
    if (value != npos) st.literals.emplace_back(value, QDLSQL_target{0, column, -1});
    if (!is_punct(e, ",")) break;
    k = e + 1;
  }
}

int Parser::dml() {
  // Table names follow from, join and the commas of a from list; insert into,
  // update and delete name theirs at a fixed place.
  std::vector<int> from_depth;
  // from_depth is a stack of the parenthesis depths at which a from list is open; its top is
  // compared with depth. That is how a comma between tables is told from one between function
  // arguments or selected items.
  int depth = 0;
  bool want_table = st.kind == QDLSQL_kind::update;
  if (st.kind == QDLSQL_kind::insert && !word("into")) return expected("\"into\"");
  if (st.kind == QDLSQL_kind::insert) want_table = true;
  while (!at_end()) {
    if (want_table) {
      want_table = false;
      if (is_name(i) && !(t()[i].kind == QDLSQL_token::word && clause_word(t()[i].text))) {
        // The first table of an insert is read without an alias. Tables found after it, in the
        // select that feeds the insert, may have one. table() moves the cursor itself, hence the
        // continue past the step at the bottom.
        int rc = table(st.kind != QDLSQL_kind::insert || !st.tables.empty());
        if (rc) return rc;
        continue;
      }
      // A select may have a parenthesis where a table could stand; the scan then goes on into the
      // subquery and finds its from there. The other kinds need a plain table name first.
      if (st.tables.empty() && st.kind != QDLSQL_kind::select) return expected("a table name");
    }
    const QDLSQL_token& tk = t()[i];
    bool in_from = !from_depth.empty() && from_depth.back() == depth;
    if (tk.kind == QDLSQL_token::punct) {
      if (tk.text == "(") {
        ++depth;
      } else if (tk.text == ")") {
        // In "(select a from t)" the closing parenthesis ends the inner from list. The entry must
        // go before depth is lowered, because in_from was worked out for the old depth.
        if (in_from) from_depth.pop_back();
        if (--depth < 0) return fail(QDL_E_SYNTAX, "a \")\" has no \"(\"");
      } else if (tk.text == "," && in_from) {
        want_table = true;
      } else if (tk.text == ";") {
        // QDLSQL_parse() has already dropped one closing semicolon, so one met here has more text
        // behind it or is a repeated one. A semicolon inside a string is part of a string token
        // and does not get here.
        return fail(QDL_E_SYNTAX, "only one statement can run at a time");
      }
    } else if (tk.kind == QDLSQL_token::word) {
      if (tk.text == "from") {
        // A depth is pushed once even if "from" appears again while its list is open, so one pop
        // is enough to close it.
        if (!in_from) from_depth.push_back(depth);
        want_table = true;
      } else if (tk.text == "join") {
        want_table = true;
      } else if (in_from && clause_word(tk.text) && !one_of(tk.text, {"inner", "left", "right", "full", "outer",
                                                                     "cross", "natural", "as"})) {
        from_depth.pop_back();
      }
    }
    ++i;
  }
  if (depth != 0) return fail(QDL_E_SYNTAX, "a \"(\" is not closed");
  // A want_table still set means that the text ended right after from, join, a comma, update or
  // into. A select without any table, such as "select 1", is allowed.
  if (want_table || (st.tables.empty() && st.kind != QDLSQL_kind::select)) return expected("a table name");

  // One slot for each token, where -1 and an empty string mean that nothing is known. The insert
  // scan fills them, and the loop below uses comparison_target() for the markers left over.
  std::vector<int> position_of_token(t().size(), -1);
  std::vector<std::string> column_of_token(t().size());
  if (st.kind == QDLSQL_kind::insert) insert_targets(position_of_token, column_of_token);
  if (st.kind == QDLSQL_kind::update) set_list_literals();
  for (std::size_t k = 0; k < t().size(); ++k) {
    if (t()[k].kind != QDLSQL_token::marker) continue;
    QDLSQL_target tg;
    if (position_of_token[k] >= 0) {
      tg.table = 0;
      tg.position = position_of_token[k];
    } else if (!column_of_token[k].empty()) {
      tg.table = 0;
      tg.column = column_of_token[k];
    } else {
      tg = comparison_target(k);
    }
    // Added in the order of the text, and also when no column was found, so the n-th entry belongs
    // to the n-th marker. That is the order in which QDLSQL_render() numbers them.
    st.markers.push_back(std::move(tg));
  }

  if (st.kind == QDLSQL_kind::select) {
    std::size_t k = 1;
    if (is_word(k, "distinct") || is_word(k, "all")) ++k;
    // Items are half-open token ranges split at commas outside parentheses. "select a, f(b, c)
    // from t" gives [1, 2) and [3, 9). Without a from, the last item is added after the loop.
    std::size_t begin = k;
    int d = 0;
    for (; k < t().size(); ++k) {
      if (is_punct(k, "(")) ++d;
      else if (is_punct(k, ")")) --d;
      else if (d == 0 && (is_punct(k, ",") || is_word(k, "from"))) {
        st.items.emplace_back(begin, k);
        begin = k + 1;
        if (is_word(k, "from")) break;
      }
    }
    if (k == t().size() && begin < k) st.items.emplace_back(begin, k);
  }
  return 0;
}

// Expects the plain name as the tokenizer stores it. An unquoted name is returned as it is, which
// is right only because it has been folded and consists of word characters.
std::string name_sql(const std::string& name, bool quoted) {
  if (!quoted) return name;
  std::string out = "\"";
  for (char c : name) {
    if (c == '"') out += '"';
    out += c;
  }
  return out + "\"";
}

bool is_punct_token(const QDLSQL_token& t, const char* p) {
  return t.kind == QDLSQL_token::punct && t.text == p;
}

// Parentheses, commas and the dot of a qualified name run together with
// nothing on the backends: beside them a blank is written where the text had
// one.  Every other pair of tokens is kept apart.
bool blank_between(const QDLSQL_token& prev, const QDLSQL_token& next) {
  // True when the source had a blank or a comment between the two tokens, so a comment becomes a
  // single blank.
  const bool apart = next.pos > prev.pos + prev.len;
  for (const char* p : {"(", ")", ",", "."})
    if (is_punct_token(next, p)) return apart;
  // "count(*)" stays as it is and "a=b" becomes "a = b". Two minus signs in a row always get a
  // blank between them, so they cannot turn into a comment.
  return is_punct_token(prev, "(") || is_punct_token(prev, ".") ? apart : true;
}

std::string string_sql(const std::string& value) {
  std::string out = "'";
  for (char c : value) {
    if (c == '\'') out += '\'';
    out += c;
  }
  return out + "'";
}

// Adds the quotes without doubling any inside, so it relies on names that satisfy
// QDLSQL_valid_schema_name(), which admits no quote character.
std::string qualifier(const std::string& schema) { return "\"" + schema + "\"."; }

std::string type_sql(QDL_dialect d, const QDL_column& c) {
  switch (c.type) {
    case QDL_TYPE_CHAR: return "char(" + std::to_string(c.length) + ")";
    case QDL_TYPE_INTEGER: return "integer";
    case QDL_TYPE_SMALLINT: return "smallint";
    case QDL_TYPE_REAL: return "real";
    // Also reached by a type code that is not listed above, which is then written as a double.
    default: return d == QDL_dialect::postgresql ? "double precision" : "double";
  }
}

// A column definition.  On SQLite char(n) compares without trailing blanks,
// as char does on PostgreSQL; what a column holds, the client checks against
// its type and length before a value reaches the backend.
std::string column_sql(QDL_dialect d, const QDL_column& c) {
  // Column names are written quoted: the tokenizer has folded unquoted ones
  // already, and a quoted lower-case name is the same name on both backends.
  std::string out = name_sql(c.name, true) + " " + type_sql(d, c);
  if (d == QDL_dialect::sqlite && c.type == QDL_TYPE_CHAR) out += " collate rtrim";
  if (!c.nullable) out += " not null";
  return out;
}

}  // namespace

bool QDLSQL_valid_schema_name(const std::string& s) {
  // The test for an empty string has to come first, because the last test reads s[0].
  if (s.empty() || s.size() > QDL_NAME_MAX || digit(static_cast<unsigned char>(s[0]))) return false;
  for (char c : s)
    if (!((c >= 'a' && c <= 'z') || digit(static_cast<unsigned char>(c)) || c == '_')) return false;
  // main and temp are built-in database names in SQLite, public and information_schema are
  // standard schemas in PostgreSQL. The prefixes refused below are reserved by the two systems.
  if (s == "main" || s == "temp" || s == "public" || s == "information_schema") return false;
  return s.compare(0, 3, "pg_") != 0 && s.compare(0, 7, "sqlite_") != 0;
}

// Meant for messages: it cuts long text after 240 bytes, puts everything on one line and does not
// escape quotes inside. SQL text is built with name_sql() and string_sql() instead.
std::string QDLSQL_quote(const std::string& text) {
  std::string s = text.size() > 240 ? text.substr(0, 240) + "..." : text;
  for (char& c : s)
    if (c == '\n' || c == '\r' || c == '\t') c = ' ';
  return "\"" + s + "\"";
}

int QDLSQL_parse(const std::string& text, QDLSQL_statement& out, std::string& error) {
  // Clears what an earlier parse left in out. The text is copied into it because token positions
  // refer to that copy. After a failure out may be partly filled, so the status has to be checked
  // before it is used.
  out = QDLSQL_statement{};
  out.text = text;
  std::string detail;
  if (int rc = tokenize(text, out.tokens, detail)) {
    error = "Cannot run the statement " + QDLSQL_quote(text) + ": " + detail + ".";
    return rc;
  }
  // Has to happen before the parser starts, as done() and dml() would both refuse the semicolon.
  // Just one is removed.
  if (!out.tokens.empty() && out.tokens.back().kind == QDLSQL_token::punct && out.tokens.back().text == ";")
    out.tokens.pop_back();
  Parser p{out, error};
  return p.statement();
}

std::vector<std::string> QDLSQL_schemas(const QDLSQL_statement& st, const std::string& default_schema) {
  std::vector<std::string> out;
  auto add = [&](const std::string& s) {
    // Each schema is listed once, in the order of first use. An empty default is left out here;
    // QDLSQL_render() is what reports it as an error.
    if (!s.empty() && std::find(out.begin(), out.end(), s) == out.end()) out.push_back(s);
  };
  for (const QDLSQL_table& tb : st.tables) add(tb.schema.empty() ? default_schema : tb.schema);
  // A drop index names no table, so the schema that its rendered text uses is added by hand.
  if (st.kind == QDLSQL_kind::drop_index) add(default_schema);
  return out;
}

int QDLSQL_render(const QDLSQL_statement& st, QDL_dialect d, const std::string& default_schema, std::string& out,
                  std::string& error) {
  out.clear();
  // All tables are checked before any text is built, so the helpers below can put in the default
  // schema without asking whether it is empty.
  for (const QDLSQL_table& tb : st.tables) {
    if (tb.schema.empty() && default_schema.empty()) {
      error = "Cannot run the statement " + QDLSQL_quote(st.text) + ": no default schema is set for table " +
              tb.name + ".";
      return QDL_E_NO_SCHEMA;
    }
  }
  if (st.kind == QDLSQL_kind::drop_index && default_schema.empty()) {
    error = "Cannot run the statement " + QDLSQL_quote(st.text) + ": no default schema is set.";
    return QDL_E_NO_SCHEMA;
  }
  auto schema_of = [&](const QDLSQL_table& tb) { return tb.schema.empty() ? default_schema : tb.schema; };
  auto table_sql = [&](const QDLSQL_table& tb) { return qualifier(schema_of(tb)) + name_sql(tb.name, tb.quoted); };
  // Tokens [b, e) as the backend reads them.  Only the tokens checked here
  // reach the backend, each written anew: no comment or other text between
  // them, and a blank wherever two tokens could run together into one that
  // the backend reads otherwise (a word before a literal, which PostgreSQL
  // takes for the prefix of an escape string, or two operator characters).
  auto tokens_sql = [&](std::size_t b, std::size_t e) {
    std::string s;
    int marker = 0;
    // Counts the markers before b, so a marker has the same number whether the whole statement or
    // just a part of it is rendered.
    for (std::size_t k = 0; k < b; ++k)
      if (st.tokens[k].kind == QDLSQL_token::marker) ++marker;
    for (std::size_t k = b; k < e; ++k) {
      const QDLSQL_token& tk = st.tokens[k];
      if (k > b && blank_between(st.tokens[k - 1], tk)) s += ' ';
      const QDLSQL_table* tb = nullptr;
      for (const QDLSQL_table& x : st.tables)
        if (x.token == k) tb = &x;
      // With the default schema app, "from emp" becomes from "app".emp. A table with its own
      // schema needs nothing here, since the schema and the dot are tokens of the statement and
      // are written in their turn.
      if (tb && tb->schema.empty()) s += qualifier(default_schema);
      switch (tk.kind) {
        case QDLSQL_token::marker:
          s += d == QDL_dialect::postgresql ? "$" + std::to_string(++marker) : "?";
          break;
        case QDLSQL_token::string:
          s += string_sql(tk.text);
          break;
        case QDLSQL_token::quoted_name:
          s += name_sql(tk.text, true);
          break;
        default:
          s += tk.text;  // words lower case, numbers and operators as written
      }
    }
    return s;
  };
  const std::size_t n = st.tokens.size();
  switch (st.kind) {
    case QDLSQL_kind::select:
    case QDLSQL_kind::insert:
    case QDLSQL_kind::update:
    case QDLSQL_kind::del:
      out = tokens_sql(0, n);
      break;
    case QDLSQL_kind::create_table: {
      out = "create table " + table_sql(st.tables[0]) + " (";
      for (std::size_t k = 0; k < st.columns.size(); ++k) out += (k ? ", " : "") + column_sql(d, st.columns[k]);
      out += ")";
      break;
    }
    case QDLSQL_kind::alter_add:
      out = "alter table " + table_sql(st.tables[0]) + " add column " + column_sql(d, st.columns[0]);
      break;
    case QDLSQL_kind::create_index: {
      std::string head = st.flag ? "create unique index " : "create index ";
      const std::string index = name_sql(st.name, st.quoted_name);
      const QDLSQL_table& tb = st.tables[0];
      // SQLite wants the schema on the index name and the table name bare. PostgreSQL wants it on
      // the table and creates the index in that table's schema.
      if (d == QDL_dialect::sqlite)
        out = head + qualifier(schema_of(tb)) + index + " on " + name_sql(tb.name, tb.quoted);
      else
        out = head + index + " on " + table_sql(tb);
      out += " (" + tokens_sql(st.list_begin, st.list_end) + ")";
      break;
    }
    case QDLSQL_kind::drop_index:
      out = "drop index " + qualifier(default_schema) + name_sql(st.name, st.quoted_name);
      break;
    case QDLSQL_kind::drop_table:
      out = "drop table " + table_sql(st.tables[0]);
      break;
    case QDLSQL_kind::lock_tables:
      out = "lock table ";
      for (std::size_t k = 0; k < st.tables.size(); ++k) out += (k ? ", " : "") + table_sql(st.tables[k]);
      out += st.flag ? " in exclusive mode" : " in share mode";
      break;
    case QDLSQL_kind::grant:
      out = "grant " + tokens_sql(st.list_begin, st.list_end) + " on " + table_sql(st.tables[0]) + " to " +
            tokens_sql(st.to_begin, n);
      break;
    default:
      // For these kinds out stays empty and the result is still 0, so an empty text is not a sign
      // of failure.
      break;  // the client itself runs the other kinds
  }
  return 0;
}

// Reads a type written as text, such as "CHAR (12)" or "double precision", with case and blanks
// ignored. On false, type and length are left unchanged.
bool QDLSQL_type_from_decl(const std::string& decl, short& type, short& length) {
  std::string s;
  for (char c : lower(decl))
    if (c != ' ') s += c;
  if (s == "int" || s == "integer") {
    type = QDL_TYPE_INTEGER;
    length = 4;
  } else if (s == "smallint") {
    type = QDL_TYPE_SMALLINT;
    length = 2;
  } else if (s == "real") {
    type = QDL_TYPE_REAL;
    length = 4;
  } else if (s == "double" || s == "doubleprecision") {
    type = QDL_TYPE_DOUBLE;
    length = 8;
  } else if (s == "char" || s == "character") {
    type = QDL_TYPE_CHAR;
    length = 1;
  } else {
    std::size_t open = s.find('(');
    if (open == std::string::npos || s.back() != ')') return false;
    // For "char(12)" open is 4, so head is char and num is the 2 characters from position 5. The
    // limit of four digits keeps std::stol within range.
    std::string head = s.substr(0, open), num = s.substr(open + 1, s.size() - open - 2);
    if ((head != "char" && head != "character") || num.empty() || num.size() > 4 ||
        num.find_first_not_of("0123456789") != std::string::npos)
      return false;
    long n = std::stol(num);
    if (n < 1 || n > QDL_CHAR_MAX) return false;
    type = QDL_TYPE_CHAR;
    length = static_cast<short>(n);
  }
  return true;
}

bool QDLSQL_item_function(const QDLSQL_statement& st, std::size_t item, std::string& function) {
  if (item >= st.items.size()) return false;
  const auto [b, e] = st.items[item];
  const auto& t = st.tokens;
  // The shortest call is a name and two parentheses, three tokens. The closing parenthesis must be
  // the last token, so an item with an alias, such as "count(*) as n", gives false.
  if (e < b + 3 || t[b].kind != QDLSQL_token::word || !is_punct_token(t[b + 1], "(") ||
      !is_punct_token(t[e - 1], ")"))
    return false;
  int depth = 0;
  for (std::size_t k = b + 1; k < e; ++k) {
    if (is_punct_token(t[k], "(")) ++depth;
    if (is_punct_token(t[k], ")") && --depth == 0 && k != e - 1) return false;  // f(a) + g(b)
  }
  function = t[b].text;
  return true;
}

bool QDLSQL_item_type(const QDLSQL_statement& st, std::size_t item, const QDLSQL_lookup& lookup, QDL_column& out) {
  if (item >= st.items.size()) return false;
  const std::size_t b = st.items[item].first;
  std::size_t e = st.items[item].second;
  const auto& t = st.tokens;
  // Cuts off "as name" so that the rest can be typed. An alias without "as" stays in the range,
  // and such an item ends up without a type.
  if (e >= b + 2 && t[e - 2].kind == QDLSQL_token::word && t[e - 2].text == "as") e -= 2;
  if (e <= b) return false;
  auto is_p = [&](std::size_t k, const char* p) { return k < e && t[k].kind == QDLSQL_token::punct && t[k].text == p; };
  auto column_at = [&](std::size_t k, std::size_t end, QDL_column& c) {
    // [qualifier .] column filling exactly [k, end)
    int table = -1;
    std::size_t name = k;
    // A qualified name has exactly three tokens, a plain one exactly one; any other length is an
    // expression and fails. table stays -1 without a matching qualifier, and lookup has to cope
    // with that value.
    if (end == k + 3 && is_p(k + 1, ".")) {
      for (std::size_t x = 0; x < st.tables.size(); ++x)
        if (st.tables[x].alias == t[k].text || (st.tables[x].alias.empty() && st.tables[x].name == t[k].text))
          table = static_cast<int>(x);
      name = k + 2;
    } else if (end != k + 1) {
      return false;
    }
    if (t[name].kind != QDLSQL_token::word && t[name].kind != QDLSQL_token::quoted_name) return false;
    return lookup(table, t[name].text, c);
  };
  // Null is assumed possible until a branch knows better. Literals and count clear it; avg, max,
  // min and sum keep it, as they give null when there are no values. This is written even if the
  // function then returns false.
  out.nullable = 1;
  if (e == b + 1 && t[b].kind == QDLSQL_token::number) {
    // A number with a point or an exponent counts as a double, so 12 is an integer of length 4
    // while 12.0 and 1e3 are doubles of length 8.
    bool whole = t[b].text.find_first_of(".eE") == std::string::npos;
    out.type = whole ? QDL_TYPE_INTEGER : QDL_TYPE_DOUBLE;
    out.length = whole ? 4 : 8;
    out.nullable = 0;
    return true;
  }
  if (e == b + 1 && t[b].kind == QDLSQL_token::string) {
    out.type = QDL_TYPE_CHAR;
    // An empty literal is given length 1, the smallest a char column can have, and a long one is
    // capped at QDL_CHAR_MAX.
    out.length = static_cast<short>(std::clamp<std::size_t>(t[b].text.size(), 1, QDL_CHAR_MAX));
    out.nullable = 0;
    return true;
  }
  if (t[b].kind == QDLSQL_token::word && is_p(b + 1, "(") && is_p(e - 1, ")")) {
    const std::string& f = t[b].text;
    if (f == "count") {
      out.type = QDL_TYPE_INTEGER;
      out.length = 4;
      out.nullable = 0;
      return true;
    }
    if (f == "avg") {
      out.type = QDL_TYPE_DOUBLE;
      out.length = 8;
      return true;
    }
    if (f == "max" || f == "min" || f == "sum") {
      QDL_column c;
      // The argument must be a single column, whose type and length are passed on. For "max(a +
      // 1)" the type is not known and the result is false.
      if (!column_at(b + 2, e - 1, c)) return false;
      out.type = c.type;
      out.length = c.length;
      return true;
    }
    // Six tokens are the least a cast can have: cast, "(", one operand, as, a type word and ")".
    if (f == "cast" && e >= b + 6) {
      // cast ( ... as TYPE ) or cast ( ... as char ( n ) )
      std::string decl;
      // Searches from the end, so the "as" of a cast nested in the operand is not mistaken for
      // this one. In "cast(a as char(10))" it stops at token 3 and joins tokens 4 to 7 into
      // "char(10)". Reaching b + 2 means that no "as" with an operand before it was found.
      std::size_t as = e - 1;
      while (as > b + 2 && !(t[as].kind == QDLSQL_token::word && t[as].text == "as")) --as;
      for (std::size_t k = as + 1; k < e - 1; ++k) decl += t[k].text;
      return as > b + 2 && QDLSQL_type_from_decl(decl, out.type, out.length);
    }
    return false;
  }
  // A separate column is filled first, so a failed lookup does not leave half a result in out. On
  // success the copy replaces the nullable value set above with the column's own.
  QDL_column c;
  if (column_at(b, e, c)) {
    out = c;
    return true;
  }
  return false;
}

}  // namespace qdl
