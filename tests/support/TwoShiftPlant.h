// The plant of the failure and pass-transaction tests: a day shift with a
// break and a late shift for group G1, the works calendar of March 2004, and
// four days of messages for each workplace that open and close their
// occupations (the message buffer is empty); the three run modes over it,
// and what a run leaves.
#pragma once

#include <string>
#include <vector>

#include "tests/support/E2eFixture.h"

namespace pelvaro::support {

inline constexpr int kThisYearFrom = -79,
                     kThisYearTo = 286;  // the parameter row, from the db's today

inline void TwoShiftPlant(E2eSite& s, const Texts& workplaces = {"4711", "4712"}) {
  s.Calendar("20040301", "20040331");
  s.Shift("M1", "Day", 360, 840, 0, "P1");
  s.Shift("M1", "Late", 840, 1320, 0, "P1");
  s.Break("P1", "B1", 540, 570);
  s.Assign("G1", 1, "M1");
  s.Exec("BEGIN");
  for (const std::string& apl : workplaces) {
    s.Workplace(apl, "G1");
    for (int day = 16; day <= 19; ++day) {
      const std::string d = "200403" + std::to_string(day);
      s.Message(apl, d + "070000", "AB");
      s.Message(apl, d + "091000", "AU");
      s.Message(apl, d + "094000", "AW");
      s.Message(apl, d + "130000", "AE");
      s.Message(apl, d + "150000", "RB");
      s.Message(apl, d + "210000", "RE");
    }
  }
  s.Exec("COMMIT");
  s.ParameterRow(4, s.DbDay(kThisYearFrom), s.DbDay(kThisYearTo));
}

inline const Texts kModeA = {"MEIER", "APL", "4711", "20040317", "00000000"};
inline const Texts kModeX = {"QUORVELT", "APL", "0000000000", "20040315", "00000000"};
inline const Texts kModeM = {"MEIER", "APL", "0000000000"};

// Every record, all that a run computes, in key order.
inline Texts Records(E2eSite& s) {
  return s.Rows("SELECT NzaApl, NzaPnr, " + s.Ts14("NzaDtm") + ", " + s.Ts14("NzaEdt") +
                ", NzaBzA, NzaNza, NzaUza, NzaPza, NzaPzu, NzaSol, NzaPau, NzaEmo "
                "FROM Kvn590Nza ORDER BY NzaApl, NzaDtm, NzaPnr");
}

// The stamp's user and flag: who stamped last.
inline std::string Stamp(E2eSite& s) {
  return s.One("SELECT NzpAus||'/'||NzpAan FROM Kvn591Nzp WHERE NzpAkz=4");
}

}  // namespace pelvaro::support
