// The tables of the evaluation as DDL for each dialect, and the creation of
// PostgreSQL's tables, the same whether libpq or ODBC reaches the server.
#pragma once

#include <string>

#include "db/rt/Door.h"

namespace pelvaro::rt {

extern const char* const kSchemaSqlite;
extern const char* const kSchemaPostgres;
// Oracle's form: printed for a site to run, never run by the program.
extern const char* const kSchemaOracle;

// A connection on which the tables are created: statements run as written,
// the database's own words for one that fails.
class DdlSession {
 public:
  virtual ~DdlSession() = default;
  // Runs one statement.
  virtual bool Run(const std::string& sql, std::string* words) = 0;
  // Runs a select of one number and reads it.
  virtual bool SelectNumber(const std::string& sql, long* value, std::string* words) = 0;
  // The transaction of the new tables.
  virtual bool Begin(std::string* words) = 0;
  virtual bool Commit(std::string* words) = 0;
  virtual void Rollback() = 0;
};

// Creates every table of PostgreSQL's form in one transaction. Refuses
// (returns false with a reason) when one of the tables exists already.
bool CreatePostgresSchema(DdlSession& session, std::string* error);

}  // namespace pelvaro::rt
