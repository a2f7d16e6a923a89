#include "db/rt/Translate.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdint>
#include <map>
#include <string>

namespace pelvaro::rt {
namespace {

struct Token {
  enum Kind { kSpace, kIdent, kParam, kString, kNumber, kPunct } kind;
  std::string text;
};

// The position of token i, for erasing and inserting runs of tokens.
std::vector<Token>::iterator Offset(std::vector<Token>& toks, std::size_t i) {
  return toks.begin() + static_cast<std::ptrdiff_t>(i);
}

bool IsIdentChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

std::vector<Token> Tokenize(std::string_view s) {
  std::vector<Token> out;
  std::size_t i = 0;
  while (i < s.size()) {
    char c = s[i];
    std::size_t j = i + 1;
    Token::Kind kind;
    if (std::isspace(static_cast<unsigned char>(c))) {
      while (j < s.size() && std::isspace(static_cast<unsigned char>(s[j]))) ++j;
      kind = Token::kSpace;
    } else if (c == ':' && j < s.size() && s[j] == 'b') {
      ++j;
      while (j < s.size() && std::isdigit(static_cast<unsigned char>(s[j]))) ++j;
      kind = Token::kParam;
    } else if (c == '\'') {
      while (j < s.size() && s[j] != '\'') ++j;
      if (j < s.size()) ++j;
      kind = Token::kString;
    } else if (std::isdigit(static_cast<unsigned char>(c))) {
      while (j < s.size() && IsIdentChar(s[j])) ++j;
      kind = Token::kNumber;
    } else if (IsIdentChar(c)) {
      while (j < s.size() && IsIdentChar(s[j])) ++j;
      kind = Token::kIdent;
    } else {
      kind = Token::kPunct;
    }
    out.push_back({kind, std::string(s.substr(i, j - i))});
    i = j;
  }
  return out;
}

bool Is(const Token& t, std::string_view word) {
  if (t.kind != Token::kIdent || t.text.size() != word.size()) return false;
  for (std::size_t i = 0; i < word.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(t.text[i])) !=
        std::tolower(static_cast<unsigned char>(word[i])))
      return false;
  return true;
}

bool IsPunct(const Token& t, char c) { return t.kind == Token::kPunct && t.text[0] == c; }

// A token stream without the blanks, with the way back to the positions.
class Walker {
 public:
  explicit Walker(const std::vector<Token>& toks) : toks_(toks) {}
  // Index of the n-th non-blank token at or after i, or size().
  std::size_t Skip(std::size_t i, int n = 0) const {
    while (i < toks_.size() && toks_[i].kind == Token::kSpace) ++i;
    while (n-- > 0 && i < toks_.size()) {
      ++i;
      while (i < toks_.size() && toks_[i].kind == Token::kSpace) ++i;
    }
    return i;
  }
  const Token* At(std::size_t i) const { return i < toks_.size() ? &toks_[i] : nullptr; }

 private:
  const std::vector<Token>& toks_;
};

// The format texts of TO_CHAR and TO_DATE that the statements use.
bool KnownFormat(std::string_view fmt) {
  return fmt == "'yyyymmdd'" || fmt == "'HH24MISS'" || fmt == "'yyyymmddHH24MISS'";
}

bool SameWord(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

// The day and time texts that the SQLite schema indexes as expressions of
// built-in SQL (the message index on the workplace, the day text, the time
// text and the sequence): a statement that sorts by these TO_CHAR forms
// names them as the index does, so that the index gives the order, and a
// range on the day of such a column also bounds its day text, so that the
// index gives the rows.
struct IndexedText {
  const char* column;
  const char* format;    // TO_CHAR's
  const char* strftime;  // the index's
};
constexpr IndexedText kIndexedTexts[] = {
    {"KeyDat", "'yyyymmdd'", "'%Y%m%d'"},
    {"KeyUhr", "'HH24MISS'", "'%H%M%S'"},
};
const IndexedText* IndexedTextOf(std::string_view column, std::string_view format) {
  for (const IndexedText& t : kIndexedTexts)
    if (SameWord(column, t.column) && format == t.format) return &t;
  return nullptr;
}

// The message index holds the day text and the time text as one stamp, day
// first (eight and six digits; a row without a time text has the day text
// alone, which sorts before every time of that day). A cursor bounded by a
// day and a time reads only the rows of its window, and its order by the day
// text and then the time text is the order of the stamp.
constexpr std::string_view kStampDay = "KeyDat";
constexpr std::string_view kStampTime = "KeyUhr";
constexpr std::string_view kStamp =
    "strftime('%Y%m%d',KeyDat)||ifnull(strftime('%H%M%S',KeyUhr),'')";

// On PostgreSQL the message index holds the day and the time of day as values
// that sort as the day text and the time text do (for the years 1 to 9999),
// by immutable built-in expressions: a row without a time after every time of
// its day, where a NULL text sorts too.
constexpr std::string_view kPgStampDay = "KeyDat::date";
constexpr std::string_view kPgStampTime =
    "coalesce(date_trunc('second',KeyUhr)::time,'24:00:00'::time)";

class Translator {
 public:
  Translator(Dialect d) : dialect_(d) {}

  Translation Run(const Statement& st) {
    std::vector<Token> toks = Tokenize(st.text);
    StripInto(&toks);
    if (st.narrow) Narrow(&toks, st.narrow);
    NumberParams(toks);
    // Only a statement bounded by day and time reads the message index in
    // its order; without the bounds it sorts by the texts as written.
    stampOrder_ = st.range && FindWord(std::string(st.range), "stamplo") != std::string::npos;
    std::string where;
    if (st.range) where = Emit(Tokenize(st.range), true);
    std::string body = Emit(toks, false);
    if (!where.empty()) {
      // The WHERE of the statement takes the range condition before its own.
      std::size_t pos = FindWord(body, "where");
      if (pos != std::string::npos) {
        std::size_t end = FindWord(body, "order", pos);
        if (end == std::string::npos) end = body.size();
        while (end > pos && body[end - 1] == ' ') --end;
        body.insert(end, ")");
        body.insert(pos + 6, "(" + where + ") and (");
      }
    }
    return {body, static_cast<int>(params_.size())};
  }

 private:
  static std::size_t FindWord(const std::string& s, std::string_view w, std::size_t from = 0) {
    for (std::size_t i = from; i + w.size() <= s.size(); ++i) {
      bool match = true;
      for (std::size_t k = 0; k < w.size() && match; ++k)
        match = std::tolower(static_cast<unsigned char>(s[i + k])) == w[k];
      if (match && (i == 0 || !IsIdentChar(s[i - 1])) &&
          (i + w.size() == s.size() || !IsIdentChar(s[i + w.size()])))
        return i;
    }
    return std::string::npos;
  }

  // "select ... into :b0:b1,:b2  from" loses "into ... " up to "from".
  static void StripInto(std::vector<Token>* toks) {
    Walker w(*toks);
    for (std::size_t i = 0; i < toks->size(); ++i) {
      if (!Is((*toks)[i], "into")) continue;
      const Token* next = w.At(w.Skip(i + 1));
      if (!next || next->kind != Token::kParam) continue;
      std::size_t j = i + 1;
      while (j < toks->size() && !Is((*toks)[j], "from")) ++j;
      // From the blank before "into" up to the blank before "from".
      if (j > i + 1 && (*toks)[j - 1].kind == Token::kSpace) --j;
      std::size_t b = (i > 0 && (*toks)[i - 1].kind == Token::kSpace) ? i - 1 : i;
      toks->erase(Offset(*toks, b), Offset(*toks, j));
      return;
    }
  }

  // The select list keeps only the items marked in `narrow` (bit i: the i-th
  // item), in their order, separated as the written list separates them.
  static void Narrow(std::vector<Token>* toks, std::uint64_t narrow) {
    std::size_t first = 0;
    while (first < toks->size() && !Is((*toks)[first], "select")) ++first;
    if (first == toks->size()) return;
    ++first;
    std::vector<std::vector<Token>> items(1);
    std::size_t end = first;
    int depth = 0;
    for (; end < toks->size(); ++end) {
      const Token& t = (*toks)[end];
      if (depth == 0 && Is(t, "from")) break;
      if (IsPunct(t, '(')) ++depth;
      if (IsPunct(t, ')')) --depth;
      if (depth == 0 && IsPunct(t, ',')) {
        items.emplace_back();
        continue;
      }
      items.back().push_back(t);
    }
    if (end == toks->size()) return;
    std::vector<Token> list;
    for (std::size_t i = 0; i < items.size(); ++i) {
      if (i >= 64 || !(narrow >> i & 1)) continue;
      std::vector<Token>& item = items[i];
      while (!item.empty() && item.front().kind == Token::kSpace) item.erase(item.begin());
      while (!item.empty() && item.back().kind == Token::kSpace) item.pop_back();
      list.push_back({Token::kSpace, " "});
      if (list.size() > 1) list.push_back({Token::kPunct, ","});
      list.insert(list.end(), item.begin(), item.end());
    }
    list.push_back({Token::kSpace, " "});
    toks->erase(Offset(*toks, first), Offset(*toks, end));
    toks->insert(Offset(*toks, first), list.begin(), list.end());
  }

  void NumberParams(const std::vector<Token>& toks) {
    for (const Token& t : toks)
      if (t.kind == Token::kParam && !params_.count(t.text)) {
        int n = static_cast<int>(params_.size()) + 1;
        params_[t.text] = n;
      }
  }

  std::string Param(const Token& t) {
    auto it = params_.find(t.text);
    int n;
    if (it == params_.end()) {
      n = static_cast<int>(params_.size()) + 1;
      params_[t.text] = n;
    } else {
      n = it->second;
    }
    return (dialect_ == Dialect::kSqlite ? "?" : "$") + std::to_string(n);
  }

  // The instant of the text t (yyyymmdd, or yyyymmddHHMMSS with `withTime`):
  // an empty text is no date; a text that names no instant fails the
  // statement with invalid_datetime_format, as TO_DATE fails on the site's
  // database (the server's own to_date would read some of them leniently).
  // The nested CASE keeps the server from computing the day of a text that
  // failed the pattern, also when it folds constants.
  static std::string PgToDate(const std::string& t, bool withTime) {
    const std::string d = withTime ? "substr(" + t + ",1,8)" : t;
    const std::string type = withTime ? "timestamp" : "date";
    const std::string fail = "('no date '||" + t + ")::" + type;
    const std::string value = withTime ? "to_date(" + d + ",'yyyymmdd')+substr(" + t + ",9,6)::time"
                                       : "to_date(" + d + ",'yyyymmdd')";
    return "(case when " + t + "='' then NULL::" + type + " when " + t +
           " ~ '^[0-9]{4}(0[1-9]|1[0-2])(0[1-9]|[12][0-9]|3[01])" +
           (withTime ? "([01][0-9]|2[0-3])[0-5][0-9][0-5][0-9]" : "") + "$' and substr(" + t +
           ",1,4)<>'0000' then (case when to_char(make_date(substr(" + t +
           ",1,4)::integer,substr(" + t + ",5,2)::integer,1)+(substr(" + t +
           ",7,2)::integer-1),'YYYYMMDD')=" + d + " then " + value + " else " + fail +
           " end) else " + fail + " end)";
  }

  // The value of a day text as the first stored value of that day. A text that
  // is not eight digits gives no bound at all, so the rows stay the same.
  std::string DayIso(const std::string& p) {
    return "substr(" + p + ",1,4)||'-'||substr(" + p + ",5,2)||'-'||substr(" + p + ",7,2)";
  }
  // The bound of the day text p, moved by `days` calendar days when given.
  std::string DayBound(const std::string& p, bool high, const std::string& days = "") {
    if (dialect_ == Dialect::kPostgres) {
      // Built from the month's first day, so that no day text makes the bound
      // fail: a day past the month's end gives the next month's first day.
      const std::string t = p + "::text";
      const std::string month =
          "make_date(substr(" + t + ",1,4)::integer,substr(" + t + ",5,2)::integer,1)";
      const std::string day = "substr(" + t + ",7,2)::integer";
      std::string v = "least(" + month + "+" + (high ? day : day + "-1") + ",(" + month +
                      "+interval '1 month')::date)";
      if (!days.empty()) v = "(" + v + "+" + days + "::integer)";
      return "(case when " + t + " ~ '^[0-9]{4}(0[1-9]|1[0-2])[0-9]{2}$' and substr(" + t +
             ",1,4)<>'0000' then " + v + " else '" + (high ? "" : "-") + "infinity'::date end)";
    }
    std::string v = days.empty() ? DayIso(p) : "date(" + DayIso(p) + "," + days + "||' days')";
    if (high) v += "||'~'";
    return "(case when length(" + p + ")=8 and " + p + " not glob '*[^0-9]*' then " + v +
           " else '" + (high ? "~" : "") + "' end)";
  }

  // The time text u of the day text t as a time of that day, when t names a
  // day of the calendar and u a time of day; NULL otherwise.
  std::string PgExactTime(const std::string& day, const std::string& time) {
    const std::string t = day + "::text", u = time + "::text";
    return "(case when " + t + " ~ '^[0-9]{4}(0[1-9]|1[0-2])(0[1-9]|[12][0-9]|3[01])$' and " + u +
           " ~ '^([01][0-9]|2[0-3])[0-5][0-9][0-5][0-9]$' then (case when extract(day from " +
           DayBound(day, false) + ")=substr(" + t + ",7,2)::integer then make_time(substr(" + u +
           ",1,2)::integer,substr(" + u + ",3,2)::integer,substr(" + u +
           ",5,2)::integer) end) end)";
  }
  // STAMPLO/STAMPHI on PostgreSQL's message index: from the day and time on,
  // or below them; a day or time text that names none bounds by the day alone.
  // Every row the TO_CHAR comparisons select lies within.
  std::string PgStampBound(const std::string& day, const std::string& time, bool high) {
    const std::string exact = PgExactTime(day, time);
    const std::string bound = high
                                  ? "(case when " + exact + " is null then " + DayBound(day, true) +
                                        " else " + DayBound(day, false) + " end)"
                                  : DayBound(day, false);
    // The bound a subquery: computed once per execution, also where the plan
    // checks it on every row instead of seeking by it.
    return "(" + std::string(kPgStampDay) + "," + std::string(kPgStampTime) + ")" +
           (high ? "<" : ">=") + "(select " + bound + ",coalesce(" + exact + ",'00:00:00'::time))";
  }

  // "KeyDat>=DAYLO(:bN)", "KeyDat<STAMPHI(:bN,:bM)" and the like at toks[i]:
  // which bound it is and where its parameters stand.
  struct IndexBound {
    bool ge = false, lt = false;  // >= or <
    bool day = false;             // DAYLO/DAYHI(:bN)
    bool stamp = false;           // STAMPLO/STAMPHI(:bN,:bM)
    std::size_t x = 0, y = 0;     // the day and time parameters
  };
  static IndexBound IndexBoundAt(const Walker& w, const std::vector<Token>& toks, std::size_t i) {
    IndexBound b;
    const std::size_t op = w.Skip(i + 1), op2 = w.Skip(op, 1);
    b.ge = w.At(op2) && IsPunct(toks[op], '>') && IsPunct(toks[op2], '=');
    b.lt = w.At(op) && IsPunct(toks[op], '<') && !(w.At(op2) && IsPunct(toks[op2], '='));
    const std::size_t fn = b.ge ? w.Skip(op2, 1) : w.Skip(op, 1);
    const std::size_t a = w.Skip(fn, 1), e = w.Skip(a, 2), e2 = w.Skip(e, 2);
    b.x = w.Skip(a, 1);
    b.y = w.Skip(e, 1);
    const bool open =
        (b.ge || b.lt) && w.At(b.x) && IsPunct(toks[a], '(') && toks[b.x].kind == Token::kParam;
    b.day = open && w.At(e) && Is(toks[fn], b.ge ? "DAYLO" : "DAYHI") && IsPunct(toks[e], ')');
    b.stamp = open && w.At(e2) && Is(toks[fn], b.ge ? "STAMPLO" : "STAMPHI") &&
              IsPunct(toks[e], ',') && toks[b.y].kind == Token::kParam && IsPunct(toks[e2], ')');
    return b;
  }

  std::string Emit(const std::vector<Token>& toks, bool isRange) {
    Walker w(toks);
    std::string out;
    bool inWhere = isRange;
    bool inOrderBy = false;
    for (std::size_t i = 0; i < toks.size(); ++i) {
      const Token& t = toks[i];
      if (Is(t, "where")) inWhere = true;
      if (Is(t, "order") && w.At(w.Skip(i + 1)) && Is(toks[w.Skip(i + 1)], "by")) inOrderBy = true;
      // In a range, "col>=DAYLO(:bN)" and "col<DAYHI(:bN)" of a column whose
      // day text SQLite indexes: the day text within the days from :bN, or
      // up to :bN, besides the bound on the stored value itself (which serves
      // a database made before that index).
      // STAMPLO(:bN,:bM) and STAMPHI(:bN,:bM) bound the day :bN at the time
      // :bM as well: the stamp from day and time on, or below them. A day
      // text that is not eight characters long gives no bound on the stamp.
      // On PostgreSQL STAMPLO/STAMPHI bound its message index the same way.
      if (isRange && t.kind == Token::kIdent && SameWord(t.text, kStampDay)) {
        const IndexBound b = IndexBoundAt(w, toks, i);
        if (dialect_ == Dialect::kSqlite && (b.day || b.stamp)) {
          const std::string p = Param(toks[b.x]);
          const std::string rest = b.stamp ? "||" + Param(toks[b.y]) : b.ge ? "" : "||'~'";
          out += kStamp;
          out += b.ge ? ">=" : "<";
          out += "(case when length(";
          out += p;
          out += ")=8 then ";
          out += p;
          out += rest;
          out += b.ge ? " else '' end) and " : " else '~' end) and ";
        } else if (dialect_ == Dialect::kPostgres && b.stamp) {
          const std::string day = Param(toks[b.x]);  // numbered in the order written
          out += PgStampBound(day, Param(toks[b.y]), b.lt) + " and ";
        }
      }
      if (t.kind == Token::kParam) {
        out += Param(t);
        continue;
      }
      // TO_CHAR(x,'fmt')
      if (Is(t, "TO_CHAR")) {
        std::size_t a = w.Skip(i + 1), x = w.Skip(a, 1), c = w.Skip(x, 1), f = w.Skip(c, 1),
                    e = w.Skip(f, 1);
        if (w.At(e) && IsPunct(toks[a], '(') && IsPunct(toks[c], ',') &&
            toks[f].kind == Token::kString && IsPunct(toks[e], ')')) {
          if (dialect_ == Dialect::kSqlite) {
            // A sort key as the index names it (strftime() gives what
            // pelvaro_to_char gives).
            // The day text and then the time text, both ascending or both
            // descending: the stamp.
            if (inOrderBy && SameWord(toks[x].text, kStampDay) && toks[f].text == "'yyyymmdd'") {
              std::size_t d1 = w.Skip(e, 1);
              const bool desc1 = w.At(d1) && Is(toks[d1], "desc");
              const std::size_t c2 = desc1 ? w.Skip(d1, 1) : d1;
              const std::size_t t2 = w.Skip(c2, 1), a2 = w.Skip(t2, 1), x2 = w.Skip(a2, 1),
                                k2 = w.Skip(x2, 1), f2 = w.Skip(k2, 1), e2 = w.Skip(f2, 1),
                                d2 = w.Skip(e2, 1);
              const bool desc2 = w.At(d2) && Is(toks[d2], "desc");
              if (w.At(e2) && IsPunct(toks[c2], ',') && Is(toks[t2], "TO_CHAR") &&
                  IsPunct(toks[a2], '(') && SameWord(toks[x2].text, kStampTime) &&
                  IsPunct(toks[k2], ',') && toks[f2].text == "'HH24MISS'" &&
                  IsPunct(toks[e2], ')') && desc1 == desc2) {
                out += kStamp;
                i = e2;
                continue;
              }
            }
            if (const IndexedText* it = IndexedTextOf(toks[x].text, toks[f].text);
                it && inOrderBy) {
              out += "strftime(" + std::string(it->strftime) + "," + toks[x].text + ")";
              i = e;
              continue;
            }
            // The backend's own conversion, which gives what strftime()
            // gives, in a fraction of its time.
            if (KnownFormat(toks[f].text)) {
              out += "pelvaro_to_char(" + toks[x].text + "," + toks[f].text + ")";
              i = e;
              continue;
            }
          } else {
            // A sort key as PostgreSQL's message index holds it.
            if (dialect_ == Dialect::kPostgres && inOrderBy && stampOrder_ &&
                IndexedTextOf(toks[x].text, toks[f].text)) {
              out += SameWord(toks[x].text, kStampDay) ? kPgStampDay : kPgStampTime;
              i = e;
              continue;
            }
            out += "TO_CHAR(" + toks[x].text + "," + toks[f].text + ")";
            i = e;
            continue;
          }
        }
      }
      // TO_DATE(:bN,'fmt'), optionally followed by +:bM days
      if (Is(t, "TO_DATE")) {
        std::size_t a = w.Skip(i + 1), x = w.Skip(a, 1), c = w.Skip(x, 1), f = w.Skip(c, 1),
                    e = w.Skip(f, 1);
        if (w.At(e) && IsPunct(toks[a], '(') && toks[x].kind == Token::kParam &&
            IsPunct(toks[c], ',') && toks[f].kind == Token::kString && IsPunct(toks[e], ')')) {
          std::string p = Param(toks[x]);
          std::size_t plus = w.Skip(e + 1), days = w.Skip(plus, 1);
          bool addDays = w.At(days) && IsPunct(toks[plus], '+') && toks[days].kind == Token::kParam;
          std::string dayParam = addDays ? Param(toks[days]) : "";
          if (dialect_ == Dialect::kSqlite) {
            // The backend's own conversion: an empty text is no date, a text
            // that names no instant fails the statement as it would on the
            // site's database.
            std::string date = "pelvaro_to_date(" + p + "," + toks[f].text + ")";
            if (addDays) {
              out += "datetime(" + date + ",";
              out += dayParam + "||' days')";
            } else {
              out += date;
            }
          } else if (toks[f].text == "'yyyymmddHH24MISS'") {
            // The day plus the time of day: no time zone takes part, so no
            // instant moves across a change of daylight saving time.
            out += PgToDate(p + "::text", true);
            if (addDays) out += "+" + dayParam + "::integer*interval '1 day'";
          } else if (toks[f].text == "'yyyymmdd'") {
            out += PgToDate(p + "::text", false);
            if (addDays) out += "+" + dayParam + "::integer";
          } else {
            out += "TO_DATE(" + p + "," + toks[f].text + ")";
            if (addDays) out += "+" + dayParam + "::integer";
          }
          i = addDays ? days : e;
          continue;
        }
      }
      // DAYLO(:bN) / DAYHI(:bN), or with a day offset DAYLO(:bN,:bM).
      // STAMPLO(:bN,:bM) / STAMPHI(:bN,:bM) on the stored value: the bound of the day.
      if (Is(t, "STAMPLO") || Is(t, "STAMPHI")) {
        std::size_t a = w.Skip(i + 1), x = w.Skip(a, 1), c = w.Skip(x, 1), y = w.Skip(c, 1),
                    e = w.Skip(y, 1);
        if (w.At(e) && IsPunct(toks[a], '(') && toks[x].kind == Token::kParam &&
            IsPunct(toks[c], ',') && toks[y].kind == Token::kParam && IsPunct(toks[e], ')')) {
          out += DayBound(Param(toks[x]), Is(t, "STAMPHI"));
          i = e;
          continue;
        }
      }
      if (Is(t, "DAYLO") || Is(t, "DAYHI")) {
        std::size_t a = w.Skip(i + 1), x = w.Skip(a, 1), e = w.Skip(x, 1);
        std::string days;
        if (w.At(e) && IsPunct(toks[e], ',')) {
          std::size_t n = w.Skip(e, 1);
          if (w.At(n) && toks[n].kind == Token::kParam) days = Param(toks[n]);
          e = w.Skip(n, 1);
        }
        if (w.At(e) && toks[x].kind == Token::kParam) {
          out += DayBound(Param(toks[x]), Is(t, "DAYHI"), days);
          i = e;
          continue;
        }
      }
      // trunc(sysdate) and sysdate. The embedded database's clock is the
      // program's (pelvaro_now). On PostgreSQL the time the statement
      // began, cut to whole seconds: CURRENT_DATE and LOCALTIMESTAMP would give
      // the start of the open transaction, which may be long past.
      if (Is(t, "trunc")) {
        std::size_t a = w.Skip(i + 1), x = w.Skip(a, 1), e = w.Skip(x, 1);
        if (w.At(e) && Is(toks[x], "sysdate") && IsPunct(toks[e], ')')) {
          out += dialect_ == Dialect::kSqlite ? "datetime(pelvaro_now(),'start of day')"
                                              : "statement_timestamp()::date";
          i = e;
          continue;
        }
      }
      if (Is(t, "sysdate")) {
        out += dialect_ == Dialect::kSqlite
                   ? "pelvaro_now()"
                   : "date_trunc('second',statement_timestamp()::timestamp)";
        continue;
      }
      if (Is(t, "KvSystem")) {
        std::size_t dot = w.Skip(i + 1);
        if (w.At(dot) && IsPunct(toks[dot], '.')) {
          if (dialect_ == Dialect::kPostgres) out += "KvSystem.";
          i = dot;
          continue;
        }
      }
      if (Is(t, "WORK") && dialect_ == Dialect::kSqlite) {
        // "COMMIT WORK": SQLite knows no WORK.
        if (!out.empty() && out.back() == ' ') out.pop_back();
        continue;
      }
      // A date column compared raw: SQLite holds dates as texts that may lack
      // the time, so both sides are brought to one form.
      if (dialect_ == Dialect::kSqlite && inWhere && !isRange && t.kind == Token::kIdent &&
          IsDateColumn(t.text)) {
        out += "datetime(" + t.text + ")";
        continue;
      }
      out += t.text;
    }
    return out;
  }

  Dialect dialect_;
  bool stampOrder_ = false;
  std::map<std::string, int> params_;
};

}  // namespace

void StatementKey(const Statement& st, std::string* key) {
  key->assign(st.text ? st.text : "");
  key->push_back('\0');
  if (st.range) key->append("R").append(st.range);
  if (st.narrow) key->append("N").append(std::to_string(st.narrow));
}

bool IsDateColumn(std::string_view name) {
  static constexpr std::array<std::string_view, 22> kColumns = {
      "KeyDat", "KeyUhr", "MapMdt", "MapMzt", "MrkMdt", "MrkDat", "NzaDtm", "NzaEdt",
      "NzaDat", "AemGvo", "AemGbi", "KalDtm", "BakDtm", "PmzGvo", "PmzGbi", "NzpGvn",
      "NzpGbi", "NzpAdt", "AplUdt", "MelKdt", "MelDat", "MapDat"};
  for (auto c : kColumns)
    if (c.size() == name.size() && std::equal(c.begin(), c.end(), name.begin(), [](char a, char b) {
          return std::tolower(static_cast<unsigned char>(a)) ==
                 std::tolower(static_cast<unsigned char>(b));
        }))
      return true;
  return false;
}

Translation Translate(const Statement& st, Dialect dialect) {
  if (dialect == Dialect::kOracle) {
    OdbcTranslation o = TranslateForOdbc(st, dialect);
    return {std::move(o.text), o.params};
  }
  return Translator(dialect).Run(st);
}

// ---- The forms an ODBC driver executes.

namespace {

// The text without the INTO list of a single-row select ("into :b0:b1,:b2 "
// up to "from"), as Translator::StripInto takes it out.
std::vector<Token> WithoutInto(std::vector<Token> toks) {
  for (std::size_t i = 0; i < toks.size(); ++i) {
    if (!Is(toks[i], "into")) continue;
    std::size_t k = i + 1;
    while (k < toks.size() && toks[k].kind == Token::kSpace) ++k;
    if (k == toks.size() || toks[k].kind != Token::kParam) continue;
    std::size_t j = i + 1;
    while (j < toks.size() && !Is(toks[j], "from")) ++j;
    if (j > i + 1 && toks[j - 1].kind == Token::kSpace) --j;
    const std::size_t b = (i > 0 && toks[i - 1].kind == Token::kSpace) ? i - 1 : i;
    toks.erase(Offset(toks, b), Offset(toks, j));
    break;
  }
  return toks;
}

// The statement as written: each placeholder a '?', numbered by the first
// appearance of its name.
OdbcTranslation OracleForm(const Statement& st) {
  OdbcTranslation out;
  std::map<std::string, int> numbers;
  for (const Token& t : WithoutInto(Tokenize(st.text))) {
    if (t.kind != Token::kParam) {
      out.text += t.text;
      continue;
    }
    auto it = numbers.emplace(t.text, static_cast<int>(numbers.size()) + 1).first;
    out.text += '?';
    out.binds.push_back(it->second);
  }
  out.params = static_cast<int>(numbers.size());
  return out;
}

// The PostgreSQL dialect with each $n outside a quoted text turned into '?'.
OdbcTranslation QuestionMarks(const Translation& t) {
  OdbcTranslation out;
  out.params = t.params;
  const std::string& s = t.text;
  bool quoted = false;
  for (std::size_t i = 0; i < s.size(); ++i) {
    const char c = s[i];
    if (c == '\'') quoted = !quoted;
    if (quoted || c != '$' || i + 1 >= s.size() ||
        !std::isdigit(static_cast<unsigned char>(s[i + 1]))) {
      out.text += c;
      continue;
    }
    int n = 0;
    while (i + 1 < s.size() && std::isdigit(static_cast<unsigned char>(s[i + 1])))
      n = n * 10 + (s[++i] - '0');
    out.text += '?';
    out.binds.push_back(n);
  }
  return out;
}

}  // namespace

OdbcTranslation TranslateForOdbc(const Statement& st, Dialect dialect) {
  if (dialect == Dialect::kOracle) return OracleForm(st);
  return QuestionMarks(Translator(dialect).Run(st));
}

}  // namespace pelvaro::rt
