// Free of libpq, so that a build without libpq (Windows) has it too.
#include "db/rt/SqlState.h"

#include <cctype>
#include <cstring>

#include "db/rt/Runtime.h"

namespace pelvaro::rt {

// SQLSTATEs of a failed statement and the status codes they map to. Errors
// without an Oracle number of their own map to -(20000 + class), the class
// being the SQLSTATE's first two characters read as a number (99 when they
// are not digits).
//   23505 unique_violation                    -1      unique key violated
//   23502 not_null_violation                  -1400   NULL into a NOT NULL column
//   42P01 undefined_table                     -942    table or view does not exist
//   3F000 invalid_schema_name                 -942
//   42703 undefined_column                    -904    invalid identifier
//   42883 undefined_function                  -904
//   40001 serialization_failure               -8177   cannot serialize the transaction
//   40P01 deadlock_detected                   -54     resource busy
//   55P03 lock_not_available                  -54
//   57014 query_canceled (lock/statement timeout)  -54
//   22001 string_data_right_truncation        -12899  value too large
//   22003 numeric_value_out_of_range          -1438   value larger than precision
//   22P02 invalid_text_representation         -1722   invalid number
//   22007 invalid_datetime_format             -1861   literal does not match format
//   22008 datetime_field_overflow             -1847   day of month out of range
//   23503 foreign_key_violation               -2291   parent key not found
//   23514 check_violation                     -2290   check constraint violated
//   3B001 invalid_savepoint_specification     -1086   savepoint never established
//   42601 syntax_error                        -900    invalid SQL statement
//   42501 insufficient_privilege              -1031   insufficient privileges
//   08xxx connection_exception, or no state   -3113   end of file on communication channel
//   57P01, 57P02, 57P03 (the session ended by
//   the server's administrator or shutdown)   -3113
//   anything else                             -(20000 + class)
// A statement on a connection that is gone answers -3114 (not connected); one
// that gets no answer within the server wait limit answers -3113, the
// connection then dropped.
//
int SqlStateStatus(const char* sqlstate) {
  if (!sqlstate || std::strlen(sqlstate) != 5) return kConnectionLost;
  struct Entry {
    const char* state;
    int status;
  };
  static constexpr Entry kTable[] = {
      {"23505", kUniqueViolation}, {"23502", kNotNull},           {"42P01", kNoSuchTable},
      {"3F000", kNoSuchTable},     {"42703", kInvalidIdentifier}, {"42883", kInvalidIdentifier},
      {"40P01", kResourceBusy},    {"55P03", kResourceBusy},      {"57014", kResourceBusy},
      {"22001", kValueTooLarge},   {"22003", kNumberTooLarge},    {"22P02", kInvalidNumber},
      {"22007", kDateFormat},      {"22008", kDayOfMonth},        {"23503", kParentKey},
      {"23514", kCheckViolation},  {"3B001", kUnknownSavepoint},  {"42601", kInvalidStatement},
      {"42501", kPrivilege},       {"40001", kCannotSerialize},   {"57P01", kConnectionLost},
      {"57P02", kConnectionLost},  {"57P03", kConnectionLost},
  };
  for (const Entry& e : kTable)
    if (std::strcmp(e.state, sqlstate) == 0) return e.status;
  if (sqlstate[0] == '0' && sqlstate[1] == '8') return kConnectionLost;
  if (std::isdigit(static_cast<unsigned char>(sqlstate[0])) &&
      std::isdigit(static_cast<unsigned char>(sqlstate[1])))
    return kOtherError - ((sqlstate[0] - '0') * 10 + (sqlstate[1] - '0'));
  return kOtherError - 99;
}

namespace {

// Advisory locks of the workplaces: one key space of this program, the
// workplace number hashed (FNV-1a) into the second key.
constexpr std::int32_t kLockSpace = 0x50454C56;
std::int32_t WorkplaceKey(std::string_view apl) {
  std::uint32_t h = 2166136261u;
  for (unsigned char c : apl) {
    h ^= c;
    h *= 16777619u;
  }
  return static_cast<std::int32_t>(h);
}

}  // namespace

void WorkplaceLockKeys(std::string_view apl, std::int32_t* space, std::int32_t* key) {
  *space = kLockSpace;
  *key = WorkplaceKey(apl);
}

}  // namespace pelvaro::rt
