// Mechanical translation of the statement texts into the dialect a backend
// executes. The rules, for every statement alike:
//  - the INTO list of a single-row select goes (outputs follow the select list);
//  - each distinct placeholder name :bN becomes one numbered parameter, in the
//    order in which the names first appear, so a name standing at several
//    places takes one value;
//  - the range condition of a statement, if any, is ANDed into its WHERE;
//  - a statement's select list keeps only its narrow items, if it has any
//    (not in the statements as written: see Statement::narrow);
//  - dialect words are mapped (see Translate.cpp for each backend).
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "db/rt/Runtime.h"

namespace pelvaro::rt {

// kOracle: the statement texts as written, for a driver that runs them as
// they are (see TranslateForOdbc).
enum class Dialect { kSqlite, kPostgres, kOracle };

struct Translation {
  std::string text;  // the executed text
  int params = 0;    // number of distinct placeholder names, bound 1..params
};

Translation Translate(const Statement& st, Dialect dialect);

// The form an ODBC driver executes: every placeholder a '?' in order, and
// binds[i] the parameter (1-based, numbered as Translate numbers them) whose
// value the i-th '?' takes, so a name at several places binds at each.
//  - kOracle: the statement text as written, without its INTO list (the
//    range condition is left out: the statement as written is the one the
//    site's database runs);
//  - kPostgres: the PostgreSQL dialect, its $n turned into '?'.
struct OdbcTranslation {
  std::string text;
  std::vector<int> binds;
  int params = 0;
};
OdbcTranslation TranslateForOdbc(const Statement& st, Dialect dialect);

// What a backend finds its prepared form of a statement by: the text, the
// range condition and the narrow items (all a translation depends on),
// never where they lie, since a text built in a reused buffer lies where
// another one lay before. A NUL ends the text, which holds none, so no text
// and range can make another pair's key. Written into *key, whose storage is
// reused from call to call.
void StatementKey(const Statement& st, std::string* key);

// Columns that hold a date or a time; the translation knows them by name.
bool IsDateColumn(std::string_view name);

}  // namespace pelvaro::rt
