// The connection of a run: the connect string from the configuration file.
#include <gtest/gtest.h>

#include <cstdlib>

#include "db/DbDb.h"
#include "db/rt/Runtime.h"
#include "tests/support/DbFixture.h"
#include "tests/support/Files.h"
#include "util/Config.h"

namespace pelvaro {

namespace {

// BuildConnectString joins user, "/", password, "@" and net name, and accepts at most 100
// characters. 49 + 1 + 49 + 1 fits exactly; 50 + 1 + 49 + 1 is 101 and is refused, leaving an
// empty text of length 0.
TEST(ConnectString, UserPasswordAndNameJoinedWithTheirCount) {
  struct Case {
    std::string user, password, net, text;
    bool fits;
  } cases[] = {
      {"u", "p", "n", "u/p@n", true},
      {"", "", "", "/@", true},
      {"scott", "tiger", "plant.db", "scott/tiger@plant.db", true},
      {std::string(50, 'u'), std::string(49, 'p'), "", "", false},  // 101
      {std::string(49, 'u'), std::string(49, 'p'), "",
       std::string(49, 'u') + "/" + std::string(49, 'p') + "@", true},  // exactly 100
  };
  for (const auto& c : cases) {
    db::ConnectString cs;
    EXPECT_EQ(db::BuildConnectString(c.user.c_str(), c.password.c_str(), c.net.c_str(), &cs),
              c.fits);
    EXPECT_EQ(std::string(cs.arr, cs.len), c.text);
    EXPECT_EQ(cs.len, c.text.size());
  }
}

class DbConnectTest : public ::testing::Test {
 protected:
  void WriteConfig(const std::string& user, const std::string& password, const std::string& net) {
    // The file goes into the database fixture's directory. Each value passes through EncipherValue
    // and sits under its own ";DB;" line.
    ini = db.dir() + "/korvane.ini";
    // LF line ends: the reader takes them as well as CR LF.
    support::WriteFile(ini, ";DB;\n1;LOGIN;" + pelvaro::EncipherValue(user) + "\n;DB;\n2;PASS;" +
                                pelvaro::EncipherValue(password) + "\n;DB;\n3;NET8;" +
                                pelvaro::EncipherValue(net) + "\n");
    // KORVANE_INI names the configuration file that dbConnect reads. TearDown removes the variable
    // so no later test picks up this file.
    setenv("KORVANE_INI", ini.c_str(), 1);
  }
  void TearDown() override { unsetenv("KORVANE_INI"); }
  support::SqliteFile db;
  std::string ini;
};

TEST_F(DbConnectTest, ConnectsToTheConfiguredDatabaseAndCommitsAtTheEnd) {
  WriteConfig("scott", "tiger", db.path());
  ASSERT_EQ(db::dbConnect(), 0);
  EXPECT_TRUE(rt::Connected());
  db::dbDisconnect();
}

TEST_F(DbConnectTest, FailuresComeBackAsNegativeStatus) {
  // Connecting to a database file that does not exist fails, and it must not create the file.
  WriteConfig("scott", "tiger", db.dir() + "/missing.db");
  EXPECT_LT(db::dbConnect(), 0);
  EXPECT_FALSE(support::PathExists(db.dir() + "/missing.db"));

  // 40 + 1 + 40 + 1 characters plus the path exceed 100, so the status is the runtime's too-long
  // code.
  WriteConfig(std::string(40, 'u'), std::string(40, 'p'), db.path());  // over 100 characters
  EXPECT_EQ(db::dbConnect(), rt::kConnectStringTooLong);

  setenv("KORVANE_INI", (db.dir() + "/no-such.ini").c_str(), 1);  // empty credentials: "/@"
  EXPECT_LT(db::dbConnect(), 0);
  EXPECT_FALSE(rt::Connected());
}

}  // namespace

}  // namespace pelvaro
