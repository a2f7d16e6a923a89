// The columns of the table operations, each list written once.
//
// A statement's columns are listed once, next to the statement, as an X-macro
// of (field, transfer) entries in the order the statement names them. From
// the list follow the module's column buffers, the host variables bound to
// them and the bounded copies between the buffers and the caller's record,
// so that a new column is one entry in its list, beside its name in the
// statement:
//
//   #define MRK_COLUMNS(X) X(MrkKng, AsField) X(MrkApl, AsField) X(MrkBnr, AsField)
//   struct MrkColumns {
//     PELVARO_OUTPUTS(Kvn563Mrk, MRK_COLUMNS)
//   };
//
// gives MrkColumns a buffer per column, named like its field, a NULL indicator
// per column, Outputs() (the host variables in list order, each with its
// indicator; built once and kept by the module) and CopyTo(rec) (every listed
// column into its field). PELVARO_INPUTS gives the other direction:
// CopyFrom(rec) and Inputs(); its list takes a second entry kind, OWN(name,
// type), for a value the operation computes itself rather than copies.
//
// The transfer of an entry is AsField when the column travels with the type
// and width of its record field; otherwise it names the type it travels as:
// std::int16_t for a number read as 16 bits and widened with its sign into an
// int32 field, Chars<5> for a text read narrower than its field. Texts are
// always copied bounded: cut to the target's width, NUL-ended.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <type_traits>

#include "db/rt/Runtime.h"
#include "util/Text.h"

namespace pelvaro::db::columns {

// A column transferred with its record field's own type and width.
struct AsField {};

// A text column transferred through a buffer of N bytes.
template <std::size_t N>
using Chars = char[N];

template <typename Field, typename As>
struct TransferOf {
  using type = As;
};
template <typename Field>
struct TransferOf<Field, AsField> {
  using type = Field;
};
// The buffer type of a column whose record field has type Field.
template <typename Field, typename As>
using Transfer = typename TransferOf<Field, As>::type;

// A host variable over one buffer; an output with its indicator.
template <std::size_t N>
constexpr rt::HostVar Bind(char (&buf)[N], std::int16_t* ind = nullptr) {
  return {.addr = buf, .indicator = ind, .width = static_cast<int>(N), .kind = rt::HostKind::kText};
}
constexpr rt::HostVar Bind(std::int16_t& v, std::int16_t* ind = nullptr) {
  return {.addr = &v, .indicator = ind, .width = 2, .kind = rt::HostKind::kInt16};
}
constexpr rt::HostVar Bind(std::int32_t& v, std::int16_t* ind = nullptr) {
  return {.addr = &v, .indicator = ind, .width = 4, .kind = rt::HostKind::kInt32};
}
constexpr rt::HostVar Bind(double& v, std::int16_t* ind = nullptr) {
  return {.addr = &v, .indicator = ind, .width = 8, .kind = rt::HostKind::kFloat64};
}

// One value from a buffer into a field or back: texts bounded, integers
// widened with their sign (never narrowed), floating point whole.
template <std::size_t N, std::size_t M>
void Copy(char (&dst)[N], const char (&src)[M]) {
  pelvaro::CopyField(dst, src);
}
template <typename D, typename S>
requires std::is_arithmetic_v<D> && std::is_arithmetic_v<S>
void Copy(D& dst, const S& src) {
  static_assert(std::is_integral_v<D> == std::is_integral_v<S>, "a number keeps its kind");
  static_assert(sizeof(D) >= sizeof(S), "a number is never narrowed");
  dst = src;
}

// An input text of the caller into its column buffer: at most N - 1
// characters, never reading further; a null pointer as empty.
template <std::size_t N>
void In(char (&dst)[N], const char* src) {
  pelvaro::CopyText(dst, src ? std::string_view(src, strnlen(src, N)) : std::string_view());
}

// The number of items of a select list: the list runs from "select" to the
// first " into " or "  from ", its items are separated by " ,".
constexpr std::size_t SelectItems(std::string_view text) {
  const std::size_t into = text.find(" into "), from = text.find("  from ");
  const std::size_t end = into < from ? into : from;
  std::size_t items = 1;
  for (std::size_t at = text.find(" ,"); at < end; at = text.find(" ,", at + 2)) ++items;
  return items;
}

// The number of distinct placeholders (:b0, :b1, ...) of a statement without
// an INTO list: the number of its inputs.
constexpr std::size_t Placeholders(std::string_view text) {
  std::size_t seen[128] = {};
  std::size_t count = 0;
  for (std::size_t at = text.find(":b"); at != std::string_view::npos; at = text.find(":b", at)) {
    at += 2;
    std::size_t number = 0;
    while (at < text.size() && text[at] >= '0' && text[at] <= '9')
      number = number * 10 + static_cast<std::size_t>(text[at++] - '0');
    bool known = false;
    for (std::size_t i = 0; i < count; ++i) known = known || seen[i] == number;
    if (!known && count < std::size(seen)) seen[count++] = number;
  }
  return count;
}

}  // namespace pelvaro::db::columns

// Entry expansions, used where AsField and Chars are in scope; `buf` and `rec`
// name the column buffers and the record.
// Parentheses would break these: `as` is a template's type argument, and each
// +1 follows the one before it in a sum.
// NOLINTBEGIN(bugprone-macro-parentheses)
#define PELVARO_COLUMN_BUFFER(field, as) \
  ::pelvaro::db::columns::Transfer<decltype(Record::field), as> field;
#define PELVARO_OWN_BUFFER(name, type) type name;
#define PELVARO_COLUMN_COUNT(field, as) +1
// NOLINTEND(bugprone-macro-parentheses)
#define PELVARO_COLUMN_OUTPUT(field, as)                 \
  out[i] = ::pelvaro::db::columns::Bind(field, &ind[i]); \
  ++i;
#define PELVARO_COLUMN_INPUT(field, as) ::pelvaro::db::columns::Bind(field),
#define PELVARO_COLUMN_NOTHING(field, as)
// Copies one listed column from `buf` into the record `rec` points to.
#define PELVARO_COPY_OUT(field, as) ::pelvaro::db::columns::Copy(rec->field, buf.field);
#define PELVARO_COPY_IN(field, as) ::pelvaro::db::columns::Copy(buf.field, rec.field);

// The members of a struct of output columns (see above).
#define PELVARO_OUTPUTS(RecordType, LIST)                             \
  using Record = RecordType;                                          \
  LIST(PELVARO_COLUMN_BUFFER)                                         \
  static constexpr std::size_t kCount = 0 LIST(PELVARO_COLUMN_COUNT); \
  std::int16_t ind[kCount];                                           \
  constexpr std::array<rt::HostVar, kCount> Outputs() {               \
    std::array<rt::HostVar, kCount> out{};                            \
    std::size_t i = 0;                                                \
    LIST(PELVARO_COLUMN_OUTPUT)                                       \
    return out;                                                       \
  }                                                                   \
  void CopyTo(Record* rec) const {                                    \
    const auto& buf = *this;                                          \
    LIST(PELVARO_COPY_OUT)                                            \
  }

// The members of a struct of input columns (see above).
#define PELVARO_INPUTS(RecordType, LIST)                                                    \
  using Record = RecordType;                                                                \
  LIST(PELVARO_COLUMN_BUFFER, PELVARO_OWN_BUFFER)                                           \
  static constexpr std::size_t kCount = 0 LIST(PELVARO_COLUMN_COUNT, PELVARO_COLUMN_COUNT); \
  constexpr std::array<rt::HostVar, kCount> Inputs() {                                      \
    return {LIST(PELVARO_COLUMN_INPUT, PELVARO_COLUMN_INPUT)};                              \
  }                                                                                         \
  void CopyFrom(const Record& rec) {                                                        \
    auto& buf = *this;                                                                      \
    LIST(PELVARO_COPY_IN, PELVARO_COLUMN_NOTHING)                                           \
  }
