// A small plant on a real database of either backend: works calendar, day
// types, shift models with breaks, assignments, workplaces, booking messages
// and message buffer rows; the runtime connected to it and the clock fixed.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "tests/support/DbFixture.h"

namespace pelvaro::support {

// 'YYYY-MM-DD' of a yyyymmdd text.
inline std::string Iso(const std::string& d) {
  // For example, 20040320 gives 2004-03-20; fewer than six characters make substr throw.
  return d.substr(0, 4) + "-" + d.substr(4, 2) + "-" + d.substr(6, 2);
}
// 'YYYY-MM-DD HH:MM:SS' of a yyyymmddHHMMSS text.
inline std::string IsoTs(const std::string& t) {
  // For example, 20040320103045 gives 2004-03-20 10:30:45.
  return Iso(t) + " " + t.substr(8, 2) + ":" + t.substr(10, 2) + ":" + t.substr(12, 2);
}

// One Kvn590Nza row as Results reads it; the fields follow the order of the SELECT columns there.
struct NzaRow {
  std::string dtm, edt, pnr, emo, erf, ttp;
  double bza, nza, uza, pza, pzu, ist, sol, pau;
  int wtg, woc, jtg;
};

// Each helper puts its values into the SQL text between single quotes, unescaped, so a value must
// not contain a quote.
class Plant : public Db {
 public:
  explicit Plant(Backend backend = Backend::kSqlite) : Db(backend) {}

  // Works calendar and calendar "K1" for every day from..to, one day type.
  void Calendar(const std::string& from, const std::string& to, const std::string& dayType = "WT") {
    using namespace std::chrono;
    // std::stoi throws on text that is not a number.
    auto ymd = [](const std::string& d) {
      return year_month_day{year{std::stoi(d.substr(0, 4))},
                            month{unsigned(std::stoi(d.substr(4, 2)))},
                            day{unsigned(std::stoi(d.substr(6, 2)))}};
    };
    std::string bak, kal;
    // Stepping in sys_days crosses month and year ends. A from after to runs the loop zero times.
    for (sys_days d = ymd(from); d <= sys_days{ymd(to)}; d += days{1}) {
      const year_month_day x{d};
      // Zero-based day of the year: 2004-03-20 gives 31+29+19 = 79, stored below as yday + 1 = 80.
      const int yday = (d - sys_days{x.year() / January / 1}).count();
      const int wday = static_cast<int>(weekday{d}.c_encoding());  // 0 Sunday
      // (wday + 6) % 7 maps Monday to 0 and Sunday to 6, and days before the first Monday fall in
      // week 0. For Saturday 2004-03-20 this gives (79 + 7 - 5) / 7 = 11.
      const int week = (yday + 7 - (wday + 6) % 7) / 7;            // weeks begin on Monday
      char iso[32];
      std::snprintf(iso, sizeof iso, "%04d-%02u-%02u", int(x.year()), unsigned(x.month()),
                    unsigned(x.day()));
      // The INSERT gives no column list, so this value order (date, year, month, day, week,
      // weekday, day of year) must match the table's own column order.
      bak += std::string(bak.empty() ? "" : ",") + "('" + iso + "'," +
             std::to_string(int(x.year())) + "," + std::to_string(unsigned(x.month())) + "," +
             std::to_string(unsigned(x.day())) + "," + std::to_string(week) + "," +
             std::to_string(wday) + "," + std::to_string(yday + 1) + ")";
      kal += std::string(kal.empty() ? "" : ",") + "('K1','" + iso + "','" + dayType + "')";
    }
    // An empty VALUES list would be invalid SQL, so a range with no days runs nothing.
    if (bak.empty()) return;
    // Both upserts let a later call overwrite days already present, for example to give some days
    // another day type.
    Exec("INSERT INTO Kvn133Bak VALUES " + bak +
         " ON CONFLICT (BakDtm) DO UPDATE SET BakJhr=excluded.BakJhr, BakMon=excluded.BakMon, "
         "BakTag=excluded.BakTag, BakWch=excluded.BakWch, BakWtg=excluded.BakWtg, "
         "BakJtg=excluded.BakJtg;"
         "INSERT INTO Kvn133Kal VALUES " +
         kal + " ON CONFLICT (KalNum, KalDtm) DO UPDATE SET KalBtp=excluded.KalBtp");
  }
  void Shift(const std::string& model, const std::string& txt, int beg, int end, int art = 0,
             const std::string& breakModel = "P1", const std::string& dayType = "WT") {
    Exec("INSERT INTO Kvn533Emo (EmoEmo,EmoTtp,EmoTxt,EmoBeg,EmoEnd,EmoArt,EmoPmo) VALUES ('" +
         model + "','" + dayType + "','" + txt + "'," + std::to_string(beg) + "," +
         std::to_string(end) + "," + std::to_string(art) + ",'" + breakModel + "')");
  }
  void Break(const std::string& breakModel, const std::string& num, int beg, int end) {
    // The break is linked to its model for 2000-01-01 to 2099-12-31, so it applies on any test
    // date.
    Exec("INSERT INTO Kvn535Pms (PmsNum,PmsBeg,PmsEnd,PmsInt,PmsPse,PmsBzt,PmsPrz) VALUES ('" +
         num + "'," + std::to_string(beg) + "," + std::to_string(end) +
         ",0,0,0,0);"
         "INSERT INTO Kvn536Pmz (PmzPmo,PmzPms,PmzGvo,PmzGbi) VALUES ('" +
         breakModel + "','" + num + "','2000-01-01','2099-12-31')");
  }
  void Assign(const std::string& apg, int kng, const std::string& model,
              const std::string& from = "2000-01-01") {
    // The assignment has no end date (NULL) and uses calendar K1, which Calendar fills.
    Exec("INSERT INTO Kvn532Aem (AemApg,AemKng,AemEmo,AemGvo,AemGbi,AemKal,AemBez) VALUES ('" +
         apg + "'," + std::to_string(kng) + ",'" + model + "','" + from +
         "',NULL,'K1','assignment')");
  }
  void Workplace(const std::string& apl, const std::string& apg) {
    Exec("INSERT INTO Kvn531Apl (AplApl,AplApg,AplBez) VALUES ('" + apl + "','" + apg + "','wp')");
  }
  // A booking message at yyyymmddHHMMSS.
  void Message(const std::string& apl, const std::string& ts, const std::string& code,
               const std::string& sek = "00", const std::string& obj = "M_A",
               const std::string& apk = "A1") {
    // The timestamp goes in twice: its date as KeyDat and the full time as KeyUhr.
    Exec(
        "INSERT INTO Kvn560Mel (KeyApl,KeyApk,KeyApp,ObjTyp,KeyDat,KeyUhr,KeySek,MelMsk) VALUES "
        "('" +
        apl + "','" + apk + "','10','" + obj + "','" + Iso(ts) + "','" + IsoTs(ts) + "','" + sek +
        "','" + code + "')");
  }
  void Buffer(const std::string& apl, const std::string& apk, const std::string& obj,
              const std::string& interrupted) {
    Exec("INSERT INTO Kvn565Map (MapObj,MapApl,MapApk,MapApp,Map00U) VALUES ('" + obj + "','" +
         apl + "','" + apk + "','10','" + interrupted + "')");
  }

  // Rows of one workplace, ordered by the two timestamps, are split on '|' into NzaRow fields.
  std::vector<NzaRow> Results(const std::string& apl) {
    std::vector<NzaRow> out;
    for (const std::string& line :
         Rows("SELECT " + Ts14("NzaDtm") + ", " + Ts14("NzaEdt") +
                  ", NzaPnr, NzaEmo, NzaErf, NzaTtp, NzaBzA, NzaNza, NzaUza, NzaPza, NzaPzu, "
                  "NzaIst, NzaSol, NzaPau, NzaWtg, NzaWoc, NzaJtg FROM Kvn590Nza "
                  "WHERE NzaApl='" +
                  apl + "' ORDER BY NzaDtm, NzaEdt",
              /*exact=*/true)) {
      std::vector<std::string> f;
      // n bars give n+1 fields, so empty fields, including a trailing one, are kept in place.
      for (std::size_t pos = 0;;) {
        std::size_t bar = line.find('|', pos);
        f.push_back(line.substr(pos, bar == std::string::npos ? bar : bar - pos));
        if (bar == std::string::npos) break;
        pos = bar + 1;
      }
      // A row with the wrong field count is reported and skipped, so the other rows still reach
      // the test.
      if (f.size() != 17) {
        ADD_FAILURE() << "result row " << line;
        continue;
      }
      // An empty or NULL number reads as 0, as the program reads it.
      auto none = [](const std::string& t) { return t.empty() || t == kNull; };
      // std::stod and std::stoi throw on any other text that is not a number.
      auto real = [&](const std::string& t) { return none(t) ? 0.0 : std::stod(t); };
      auto integer = [&](const std::string& t) { return none(t) ? 0 : std::stoi(t); };
      NzaRow r;
      r.dtm = f[0];
      r.edt = f[1];
      r.pnr = f[2];
      r.emo = f[3];
      r.erf = f[4];
      r.ttp = f[5];
      r.bza = real(f[6]);
      r.nza = real(f[7]);
      r.uza = real(f[8]);
      r.pza = real(f[9]);
      r.pzu = real(f[10]);
      r.ist = real(f[11]);
      r.sol = real(f[12]);
      r.pau = real(f[13]);
      r.wtg = integer(f[14]);
      r.woc = integer(f[15]);
      r.jtg = integer(f[16]);
      out.push_back(r);
    }
    return out;
  }
};

}  // namespace pelvaro::support
