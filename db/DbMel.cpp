#include "db/DbMel.h"

#include <string_view>

#include "db/Columns.h"
#include "util/Text.h"

namespace pelvaro::db {
namespace {

using columns::AsField;
using columns::Chars;
using columns::In;
using columns::Placeholders;
using columns::SelectItems;
using pelvaro::CopyText;
using pelvaro::TextOf;

// ---------------------------------------------------------------------------
// Statements, each as the site's database runs it, and the columns each
// reads or writes: in the order the statement names them, the field of the
// record each belongs to and how it travels (see db/Columns.h). `range`
// repeats the day bounds the selection implies on the raw date column, so
// that an index on the workplace and the date serves the statement;
// STAMPLO/STAMPHI add the time of day to the bound where the index has it.

// The items of the message reads that the evaluation reads: the day text, the
// time text and MelMsk (items 23, 24 and 28). Where the dialect narrows, the
// others are left empty.
constexpr std::uint64_t kMelUsed = 1ull << 23 | 1ull << 24 | 1ull << 28;

constexpr rt::Statement kMelApl{
    "Mel_Apl",
    "select KeyBnr ,KeyLfn ,ObjTyp ,KeyPnr ,KeyApl ,KeyApk ,KeyApp ,Sts00E ,Sts00R ,Sts00A "
    ",Sts00U ,Sts00S ,Sts006 ,sts007 ,Sts008 ,Sts009 ,Sts010 ,Sts011 ,Sts012 ,Sts013 ,Sts014 "
    ",Sts015 ,Sts016 ,TO_CHAR(KeyDat,'yyyymmdd') ,TO_CHAR(KeyUhr,'HH24MISS') ,KeySek ,KeyUbg "
    ",KeyAug ,MelMsk ,MelAwn ,MelFcd ,MelTrm ,MelOff ,MelFnr ,MelGum ,MelFam ,MelMam ,MelNam "
    ",MelZt1 ,MelZt2 ,MelZt3 ,MelMee ,MelAec ,MelTrc ,MelErf ,MelKsb ,MelKdt ,MelKfc ,MelKgm "
    ",MelKfm ,MelKmm ,MelKnm ,KeyTnr  "
    "from Kvn560Mel where (((KeyApl=:b0 and (ObjTyp=:b1 or ObjTyp=:b2)) and "
    "((TO_CHAR(KeyDat,'yyyymmdd')>:b3 or "
    "(TO_CHAR(KeyDat,'yyyymmdd')=:b3 and TO_CHAR(KeyUhr,'HH24MISS')>:b5)) or "
    "((TO_CHAR(KeyDat,'yyyymmdd')=:b3 and TO_CHAR(KeyUhr,'HH24MISS')=:b5) and KeySek>='00'))) and "
    "(TO_CHAR(KeyDat,'yyyymmdd')<:b8 or "
    "(TO_CHAR(KeyDat,'yyyymmdd')=:b8 and TO_CHAR(KeyUhr,'HH24MISS')<:b10))) "
    "order by Keyapl,TO_CHAR(KeyDat,'yyyymmdd'),TO_CHAR(KeyUhr,'HH24MISS'),KeySek",
    "KeyDat>=STAMPLO(:b3,:b5) and KeyDat<STAMPHI(:b8,:b10)", /*snapshot=*/false, kMelUsed};

constexpr rt::Statement kMelAplDesc{
    "Mel_AplDesc",
    "select KeyBnr ,KeyLfn ,ObjTyp ,KeyPnr ,KeyApl ,KeyApk ,KeyApp ,Sts00E ,Sts00R ,Sts00A "
    ",Sts00U ,Sts00S ,Sts006 ,sts007 ,Sts008 ,Sts009 ,Sts010 ,Sts011 ,Sts012 ,Sts013 ,Sts014 "
    ",Sts015 ,Sts016 ,TO_CHAR(KeyDat,'yyyymmdd') ,TO_CHAR(KeyUhr,'HH24MISS') ,KeySek ,KeyUbg "
    ",KeyAug ,MelMsk ,MelAwn ,MelFcd ,MelTrm ,MelOff ,MelFnr ,MelGum ,MelFam ,MelMam ,MelNam "
    ",MelZt1 ,MelZt2 ,MelZt3 ,MelMee ,MelAec ,MelTrc ,MelErf ,MelKsb ,MelKdt ,MelKfc ,MelKgm "
    ",MelKfm ,MelKmm ,MelKnm ,KeyTnr  "
    "from Kvn560Mel where (((ObjTyp=:b0 or ObjTyp=:b1) and KeyApl=:b2) and "
    "((TO_CHAR(KeyDat,'yyyymmdd')>:b3 or "
    "(TO_CHAR(KeyDat,'yyyymmdd')=:b3 and TO_CHAR(KeyUhr,'HH24MISS')>:b5)) or "
    "((TO_CHAR(KeyDat,'yyyymmdd')=:b3 and TO_CHAR(KeyUhr,'HH24MISS')=:b5) and KeySek>=:b8))) "
    "order by TO_CHAR(KeyDat,'yyyymmdd') desc ,TO_CHAR(KeyUhr,'HH24MISS') desc ,KeySek desc",
    "KeyDat>=STAMPLO(:b3,:b5)", /*snapshot=*/false, kMelUsed};

// The 53 columns of both message reads. MelFnr travels as 16 bits; KeyUbg's
// field is as wide as its transfer (6); MelDat is never selected.
// clang-format off
#define MEL_COLUMNS(X)                                                                      \
  X(KeyBnr, AsField) X(KeyLfn, AsField) X(ObjTyp, AsField) X(KeyPnr, AsField)               \
  X(KeyApl, AsField) X(KeyApk, AsField) X(KeyApp, AsField)                                  \
  X(Sts00E, AsField) X(Sts00R, AsField) X(Sts00A, AsField) X(Sts00U, AsField)               \
  X(Sts00S, AsField) X(Sts006, AsField) X(Sts007, AsField) X(Sts008, AsField)               \
  X(Sts009, AsField) X(Sts010, AsField) X(Sts011, AsField) X(Sts012, AsField)               \
  X(Sts013, AsField) X(Sts014, AsField) X(Sts015, AsField) X(Sts016, AsField)               \
  X(KeyDat, AsField) X(KeyUhr, AsField) X(KeySek, AsField) X(KeyUbg, AsField)               \
  X(KeyAug, AsField) X(MelMsk, AsField) X(MelAwn, AsField) X(MelFcd, AsField)               \
  X(MelTrm, AsField) X(MelOff, AsField) X(MelFnr, std::int16_t)                             \
  X(MelGum, AsField) X(MelFam, AsField) X(MelMam, AsField) X(MelNam, AsField)               \
  X(MelZt1, AsField) X(MelZt2, AsField) X(MelZt3, AsField)                                  \
  X(MelMee, AsField) X(MelAec, AsField) X(MelTrc, AsField) X(MelErf, AsField)               \
  X(MelKsb, AsField) X(MelKdt, AsField) X(MelKfc, AsField)                                  \
  X(MelKgm, AsField) X(MelKfm, AsField) X(MelKmm, AsField) X(MelKnm, AsField)               \
  X(KeyTnr, AsField)
// clang-format on

constexpr rt::Statement kMapApl{
    "Map_Apl",
    "select MapBnr ,MapObj ,MapPnr ,MapApl ,MapApk ,MapApp ,Map00E ,Map00R ,Map00A ,Map00U "
    ",Map00S ,Map006 ,Map007 ,Map008 ,Map009 ,Map010 ,Map011 ,Map012 ,Map013 ,Map014 ,Map015 "
    ",Map016 ,TO_CHAR(MapMdt,'yyyymmdd') ,TO_CHAR(MapMzt,'HH24MISS') ,MapErf ,MapSts ,MapUbg "
    ",MapTnr  "
    "from Kvn565Map where ((MapObj=:b0 or MapObj=:b1) and MapApl=:b2) "
    "order by MapObj,MapApl,MapApk,MapApp"};

// The 28 columns of the buffer read: first the key, which the read copies
// whatever its status, then the others. MapDat is never selected.
// clang-format off
#define MAP_KEY_COLUMNS(X)                                                                  \
  X(MapBnr, AsField) X(MapObj, AsField) X(MapPnr, AsField) X(MapApl, AsField)               \
  X(MapApk, AsField) X(MapApp, AsField)
// clang-format on
// clang-format off
#define MAP_OTHER_COLUMNS(X)                                                                \
  X(Map00E, AsField) X(Map00R, AsField) X(Map00A, AsField) X(Map00U, AsField)               \
  X(Map00S, AsField) X(Map006, AsField) X(Map007, AsField) X(Map008, AsField)               \
  X(Map009, AsField) X(Map010, AsField) X(Map011, AsField) X(Map012, AsField)               \
  X(Map013, AsField) X(Map014, AsField) X(Map015, AsField) X(Map016, AsField)               \
  X(MapMdt, AsField) X(MapMzt, AsField) X(MapErf, AsField) X(MapSts, AsField)               \
  X(MapUbg, AsField) X(MapTnr, AsField)
// clang-format on
#define MAP_COLUMNS(X) MAP_KEY_COLUMNS(X) MAP_OTHER_COLUMNS(X)

constexpr rt::WriteStatement kNzaDelSA12{
    {"Nza_Del_SA12",
     "delete  from Kvn590Nza  where (((NzaSa=:b0 and NzaApl=:b1) and "
     "TO_CHAR(NzaDtm,'yyyymmdd')>=:b2) and TO_CHAR(NzaDtm,'yyyymmdd')<=:b3)",
     "NzaDtm>=DAYLO(:b2) and NzaDtm<DAYHI(:b3)"},
    "savepoint Nza_Del_SA12_Sp",
    "rollback  to Nza_Del_SA12_Sp"};

constexpr rt::WriteStatement kNzaPKeyIns{
    {"Nza_PKeyIns",
     "insert into Kvn590Nza (NzaSa,NzaApl,NzaApk,NzaApp,NzaPnr,NzaDtm,NzaBeg,NzaBbn,NzaBln,"
     "NzaBmk,NzaEdt,NzaEnd,NzaEbn,NzaEln,NzaEmk,NzaUbg,NzaRau,NzaVar,Nza00A,Nza00U,Nza00S,"
     "NzaEmo,NzaWtg,NzaJtg,NzaTtp,NzaJwo,NzaWoc,NzaPzm,NzaMaz,NzaNzr,NzaBzr,NzaUzr,NzaPzr,"
     "NzaRbz,NzaNza,NzaBzA,NzaUza,NzaPza,NzaAbz,NzaNzu,NzaBzu,NzaPzu,NzaUbz,NzaSol,NzaIst,"
     "NzaPau,NzaRf1,NzaRf2,NzaRf3,NzaFnr,NzaDat,NzaErf,NzaGum,NzaAum,NzaTnr) "
     "values (:b0,:b1,:b2,:b3,:b4,TO_DATE(:b5,'yyyymmddHH24MISS'),:b6,:b7,:b8,:b9,"
     "TO_DATE(:b10,'yyyymmddHH24MISS'),:b11,:b12,:b13,:b14,:b15,:b16,:b17,:b18,:b19,:b20,"
     ":b21,:b22,:b23,:b24,:b25,:b26,:b27,:b28,:b29,:b30,:b31,:b32,:b33,:b34,:b35,:b36,:b37,"
     ":b38,:b39,:b40,:b41,:b42,:b43,:b44,:b45,:b46,:b47,:b48,:b49,sysdate,:b50,:b51,:b52,:b53)"},
    "savepoint Nza_PKeyIns_Sp",
    "rollback  to Nza_PKeyIns_Sp"};

// The 54 values of the insert, :b0 to :b53 in order: the record's fields and
// the begin and end timestamp texts the insert builds from its day and time
// fields. NzaDat is not sent: the database's time goes there.
// clang-format off
#define NZA_INSERT_VALUES(X, OWN)                                                           \
  X(NzaSa, AsField) X(NzaApl, AsField) X(NzaApk, AsField) X(NzaApp, AsField)                \
  X(NzaPnr, AsField) OWN(NzaDtm, Chars<15>) X(NzaBeg, AsField) X(NzaBbn, AsField)           \
  X(NzaBln, AsField) X(NzaBmk, AsField) OWN(NzaEdt, Chars<15>) X(NzaEnd, AsField)           \
  X(NzaEbn, AsField) X(NzaEln, AsField) X(NzaEmk, AsField) X(NzaUbg, AsField)               \
  X(NzaRau, AsField) X(NzaVar, AsField) X(Nza00A, AsField) X(Nza00U, AsField)               \
  X(Nza00S, AsField) X(NzaEmo, AsField) X(NzaWtg, AsField) X(NzaJtg, AsField)               \
  X(NzaTtp, AsField) X(NzaJwo, AsField) X(NzaWoc, AsField) X(NzaPzm, AsField)               \
  X(NzaMaz, AsField) X(NzaNzr, AsField) X(NzaBzr, AsField) X(NzaUzr, AsField)               \
  X(NzaPzr, AsField) X(NzaRbz, AsField) X(NzaNza, AsField) X(NzaBzA, AsField)               \
  X(NzaUza, AsField) X(NzaPza, AsField) X(NzaAbz, AsField) X(NzaNzu, AsField)               \
  X(NzaBzu, AsField) X(NzaPzu, AsField) X(NzaUbz, AsField) X(NzaSol, AsField)               \
  X(NzaIst, AsField) X(NzaPau, AsField) X(NzaRf1, AsField) X(NzaRf2, AsField)               \
  X(NzaRf3, AsField) X(NzaFnr, AsField) X(NzaErf, AsField) X(NzaGum, AsField)               \
  X(NzaAum, AsField) X(NzaTnr, AsField)
// clang-format on

// The records of a workplace whose begin day lies in a span, in time order:
// the key, the times, the day fields and the figures.
constexpr rt::Statement kNzaApl{
    "Nza_Apl",
    "select NzaSa ,NzaApl ,NzaApk ,NzaApp ,NzaPnr ,TO_CHAR(NzaDtm,'yyyymmdd') "
    ",TO_CHAR(NzaDtm,'HH24MISS') ,TO_CHAR(NzaEdt,'yyyymmdd') ,TO_CHAR(NzaEdt,'HH24MISS') ,NzaEmo "
    ",NzaWtg ,NzaJtg ,NzaTtp ,NzaWoc ,NzaNza ,NzaBzA ,NzaUza ,NzaPza ,NzaPzu ,NzaIst ,NzaSol "
    ",NzaPau ,TO_CHAR(NzaDat,'yyyymmddHH24MISS') ,NzaErf  "
    "from Kvn590Nza where (((NzaSa=:b0 and NzaApl=:b1) and TO_CHAR(NzaDtm,'yyyymmdd')>=:b2) and "
    "TO_CHAR(NzaDtm,'yyyymmdd')<=:b3) order by NzaDtm,NzaEdt",
    "NzaDtm>=DAYLO(:b2) and NzaDtm<DAYHI(:b3)", /*snapshot=*/true};

// clang-format off
#define NZA_COLUMNS(X)                                                                      \
  X(NzaSa, AsField) X(NzaApl, AsField) X(NzaApk, AsField) X(NzaApp, AsField)                \
  X(NzaPnr, AsField) X(NzaDtmDay, AsField) X(NzaDtmTime, AsField) X(NzaEdtDay, AsField)     \
  X(NzaEdtTime, AsField) X(NzaEmo, AsField) X(NzaWtg, AsField) X(NzaJtg, AsField)           \
  X(NzaTtp, AsField) X(NzaWoc, AsField) X(NzaNza, AsField) X(NzaBzA, AsField)               \
  X(NzaUza, AsField) X(NzaPza, AsField) X(NzaPzu, AsField) X(NzaIst, AsField)               \
  X(NzaSol, AsField) X(NzaPau, AsField) X(NzaDat, AsField) X(NzaErf, AsField)
// clang-format on

constexpr rt::Statement kMrkMrkKng{
    "Mrk_MrkKng",
    "select MrkKng ,MrkApl ,MrkApk ,MrkApp ,MrkPnr ,MrkBnr ,TO_CHAR(MrkMdt,'yyyymmddHH24MISS') "
    ",MrkObj ,MrkEsb  from Kvn563Mrk where MrkKng=:b0 order by MrkApl,MrkApk,MrkApp,MrkMdt",
    nullptr, /*snapshot=*/true};

// MrkDat is never selected.
// clang-format off
#define MRK_COLUMNS(X)                                                                      \
  X(MrkKng, AsField) X(MrkApl, AsField) X(MrkApk, AsField) X(MrkApp, AsField)               \
  X(MrkPnr, AsField) X(MrkBnr, AsField) X(MrkMdt, AsField) X(MrkObj, AsField)               \
  X(MrkEsb, AsField)
// clang-format on

constexpr rt::WriteStatement kMrkPKeyDel{
    {"Mrk_PKeyDel",
     "delete  from Kvn563Mrk  where (((((MrkKng=:b0 and MrkApl=:b1) and MrkApk=:b2) and "
     "MrkApp=:b3) and MrkPnr=:b4) and MrkBnr=:b5)"},
    "savepoint Mrk_PKeyDel_Sp",
    "rollback  to Mrk_PKeyDel_Sp"};

// The six key values; the point in time takes no part.
// clang-format off
#define MRK_KEY_VALUES(X, OWN)                                                              \
  X(MrkKng, AsField) X(MrkApl, AsField) X(MrkApk, AsField) X(MrkApp, AsField)               \
  X(MrkPnr, AsField) X(MrkBnr, AsField)
// clang-format on

// One marker served: its six key values and the day of its point in time, so
// that a marker of the same key for another day stays.
constexpr rt::WriteStatement kMrkPKeyDayDel{
    {"Mrk_PKeyDayDel",
     "delete  from Kvn563Mrk  where ((((((MrkKng=:b0 and MrkApl=:b1) and MrkApk=:b2) and "
     "MrkApp=:b3) and MrkPnr=:b4) and MrkBnr=:b5) and TO_CHAR(MrkMdt,'yyyymmdd')=:b6)"},
    "savepoint Mrk_PKeyDayDel_Sp",
    "rollback  to Mrk_PKeyDayDel_Sp"};

// The six key values and the day (the first eight characters of MrkMdt).
#define MRK_KEY_DAY_VALUES(X, OWN) MRK_KEY_VALUES(X, OWN) OWN(MrkDay, Chars<9>)

constexpr rt::WriteStatement kMrkDelAplLzm{
    {"Mrk_Del_AplLzm",
     "delete  from Kvn563Mrk  where ((MrkKng=:b0 and MrkApl=:b1) and "
     "TO_CHAR(MrkMdt,'yyyymmdd')>=:b2)",
     "MrkMdt>=DAYLO(:b2)"},
    "savepoint Mrk_Del_AplLzm_Sp",
    "rollback  to Mrk_Del_AplLzm_Sp"};

// ---------------------------------------------------------------------------
// The module's column buffers, shared by all operations, the host variables
// bound to them (built once) and the cursors. Each operation fills the
// buffers it binds, runs its statement and copies its results out before it
// returns.

struct MelColumns {
  PELVARO_OUTPUTS(Kvn560Mel, MEL_COLUMNS)
};
struct MapColumns {
  PELVARO_OUTPUTS(Kvn565Map, MAP_COLUMNS)
};
struct NzaInsertValues {
  PELVARO_INPUTS(Kvn590Nza, NZA_INSERT_VALUES)
};
struct NzaColumns {
  PELVARO_OUTPUTS(Kvn590Nza, NZA_COLUMNS)
};
struct MrkColumns {
  PELVARO_OUTPUTS(Kvn563Mrk, MRK_COLUMNS)
};
struct MrkKeyValues {
  PELVARO_INPUTS(Kvn563Mrk, MRK_KEY_VALUES)
};
struct MrkKeyDayValues {
  PELVARO_INPUTS(Kvn563Mrk, MRK_KEY_DAY_VALUES)
};

struct Columns {
  // Selection values.
  char apl[11];
  char objTyp1[4];
  char objTyp2[4];
  char fromDay[9];
  char fromTime[7];
  char toDay[9];
  char toTime[7];
  char sek[3];
  std::int16_t sa;

  MelColumns mel;
  MapColumns map;
  NzaInsertValues nzaIns;
  NzaColumns nza;
  MrkColumns mrk;
  MrkKeyValues mrkKey;
  MrkKeyDayValues mrkKeyDay;
};

constinit Columns gCols{};

constinit const auto kMelOut = gCols.mel.Outputs();
constinit const auto kMapOut = gCols.map.Outputs();
constinit const auto kNzaInsIn = gCols.nzaIns.Inputs();
constinit const auto kNzaOut = gCols.nza.Outputs();
constinit const auto kMrkOut = gCols.mrk.Outputs();
constinit const auto kMrkKeyIn = gCols.mrkKey.Inputs();
constinit const auto kMrkKeyDayIn = gCols.mrkKeyDay.Inputs();

// Each list as long as the select list or the placeholders of its statement.
static_assert(SelectItems(kMelApl.text) == MelColumns::kCount);
static_assert(SelectItems(kMelAplDesc.text) == MelColumns::kCount);
static_assert(SelectItems(kMapApl.text) == MapColumns::kCount);
static_assert(Placeholders(kNzaPKeyIns.stmt.text) == NzaInsertValues::kCount);
static_assert(SelectItems(kNzaApl.text) == NzaColumns::kCount);
static_assert(SelectItems(kMrkMrkKng.text) == MrkColumns::kCount);
static_assert(Placeholders(kMrkPKeyDel.stmt.text) == MrkKeyValues::kCount);
static_assert(Placeholders(kMrkPKeyDayDel.stmt.text) == MrkKeyDayValues::kCount);

constinit rt::Cursor melAplCursor;
constinit rt::Cursor melAplDescCursor;
constinit rt::Cursor mapAplCursor;
constinit rt::Cursor nzaAplCursor;
constinit rt::Cursor mrkMrkKngCursor;

// ---------------------------------------------------------------------------
// Booking messages.

// The copy step both message reads share.
void CopyMel(int status, Kvn560Mel* rec) {
  if (status != rt::kOk) {
    rec->KeyBnr = 0;
    rec->KeyLfn = 0;
    rec->MelGum = 0.0;
    rec->MelFam = 0.0;
    rec->MelMam = 0.0;
    rec->MelNam = 0.0;
    rec->MelKgm = 0.0;
    rec->MelKfm = 0.0;
    rec->MelKmm = 0.0;
    rec->MelKnm = 0.0;
    return;
  }
  gCols.mel.CopyTo(rec);
}

int MelRead(rt::Cursor& cursor, Kvn560Mel* rec) {
  const int status = rt::Fetch(cursor, kMelOut);
  CopyMel(status, rec);
  return status;
}

}  // namespace

int Mel_Apl_Open(const char* apl, const char* fromDay, const char* fromTime, const char* toDay,
                 const char* toTime) {
  In(gCols.apl, apl);
  In(gCols.fromDay, fromDay);
  In(gCols.fromTime, fromTime);
  In(gCols.toDay, toDay);
  In(gCols.toTime, toTime);
  CopyText(gCols.objTyp1, "M_A");
  CopyText(gCols.objTyp2, "M__");
  // :b0 :b1 :b2 :b3 :b5 :b8 :b10
  const rt::HostVar in[] = {rt::Text(gCols.apl),      rt::Text(gCols.objTyp1),
                            rt::Text(gCols.objTyp2),  rt::Text(gCols.fromDay),
                            rt::Text(gCols.fromTime), rt::Text(gCols.toDay),
                            rt::Text(gCols.toTime)};
  return rt::Open(melAplCursor, kMelApl, in);
}

int Mel_Apl_Read(Kvn560Mel* rec) { return MelRead(melAplCursor, rec); }

int Mel_Apl_Close() { return rt::Close(melAplCursor); }

int Mel_AplDesc_Open(const char* apl, const char* day) {
  In(gCols.apl, apl);
  In(gCols.fromDay, day);
  CopyText(gCols.objTyp1, "M__");
  CopyText(gCols.objTyp2, "M_A");
  CopyText(gCols.fromTime, "000000");
  CopyText(gCols.sek, "00");
  // :b0 :b1 :b2 :b3 :b5 :b8
  const rt::HostVar in[] = {rt::Text(gCols.objTyp1), rt::Text(gCols.objTyp2),  rt::Text(gCols.apl),
                            rt::Text(gCols.fromDay), rt::Text(gCols.fromTime), rt::Text(gCols.sek)};
  return rt::Open(melAplDescCursor, kMelAplDesc, in);
}

int Mel_AplDesc_Read(Kvn560Mel* rec) { return MelRead(melAplDescCursor, rec); }

int Mel_AplDesc_Close() { return rt::Close(melAplDescCursor); }

// ---------------------------------------------------------------------------
// Message buffer records.

int Map_Apl_Open(const char* apl) {
  CopyText(gCols.objTyp1, "M_A");
  CopyText(gCols.objTyp2, "M__");
  In(gCols.map.MapApl, apl);
  const rt::HostVar in[] = {rt::Text(gCols.objTyp1), rt::Text(gCols.objTyp2),
                            rt::Text(gCols.map.MapApl)};
  return rt::Open(mapAplCursor, kMapApl, in);
}

int Map_Apl_Read(Kvn565Map* rec) {
  const int status = rt::Fetch(mapAplCursor, kMapOut);
  // The key fields come from the buffers whatever the status.
  const MapColumns& buf = gCols.map;
  MAP_KEY_COLUMNS(PELVARO_COPY_OUT)
  if (status != rt::kOk) return status;
  MAP_OTHER_COLUMNS(PELVARO_COPY_OUT)
  return status;
}

int Map_Apl_Close() { return rt::Close(mapAplCursor); }

// ---------------------------------------------------------------------------
// Evaluation results.

int Nza_Del_SA12(const char* apl, const char* fromDay, const char* toDay) {
  gCols.sa = 12;
  In(gCols.apl, apl);
  In(gCols.fromDay, fromDay);
  In(gCols.toDay, toDay);
  const rt::HostVar in[] = {rt::Int16(&gCols.sa), rt::Text(gCols.apl), rt::Text(gCols.fromDay),
                            rt::Text(gCols.toDay)};
  return rt::GuardedWrite(kNzaDelSA12, in);
}

namespace {

// Writes `src` right-aligned in `width` positions at dst, blanks on the left;
// a longer text is written whole. Returns the positions written.
std::size_t RightAligned(char* dst, std::size_t room, std::string_view src, std::size_t width) {
  std::size_t pad = src.size() < width ? width - src.size() : 0;
  std::size_t n = 0;
  for (; n < pad && n < room; ++n) dst[n] = ' ';
  for (std::size_t i = 0; i < src.size() && n < room; ++i) dst[n++] = src[i];
  return n;
}

// The text of a field as a bounded copy of it holds it: at most N - 1 characters.
template <std::size_t N>
std::string_view Cut(const char (&field)[N]) {
  return TextOf(field).substr(0, N - 1);
}

}  // namespace

int Nza_PKeyIns(const Kvn590Nza* rec) {
  NzaInsertValues& v = gCols.nzaIns;
  v.CopyFrom(*rec);

  // Begin: day right-aligned in 8 positions, time in 6, blanks on the left.
  {
    const std::size_t room = sizeof v.NzaDtm - 1;
    std::size_t len = RightAligned(v.NzaDtm, room, Cut(rec->NzaDtmDay), 8);
    len += RightAligned(v.NzaDtm + len, room - len, Cut(rec->NzaDtmTime), 6);
    v.NzaDtm[len] = '\0';
  }
  // End: day and time joined as they are.
  {
    const std::string_view day = Cut(rec->NzaEdtDay);
    const std::string_view time = Cut(rec->NzaEdtTime);
    const std::size_t room = sizeof v.NzaEdt - 1;
    std::size_t len = 0;
    for (std::size_t i = 0; i < day.size() && len < room; ++i) v.NzaEdt[len++] = day[i];
    for (std::size_t i = 0; i < time.size() && len < room; ++i) v.NzaEdt[len++] = time[i];
    v.NzaEdt[len] = '\0';
  }
  return rt::GuardedWrite(kNzaPKeyIns, kNzaInsIn);
}

int Nza_Apl_Open(const char* apl, const char* fromDay, const char* toDay) {
  gCols.sa = 12;
  In(gCols.apl, apl);
  In(gCols.fromDay, fromDay);
  In(gCols.toDay, toDay);
  const rt::HostVar in[] = {rt::Int16(&gCols.sa), rt::Text(gCols.apl), rt::Text(gCols.fromDay),
                            rt::Text(gCols.toDay)};
  return rt::Open(nzaAplCursor, kNzaApl, in);
}

int Nza_Apl_Read(Kvn590Nza* rec) {
  const int status = rt::Fetch(nzaAplCursor, kNzaOut);
  if (status == rt::kOk) gCols.nza.CopyTo(rec);
  return status;
}

int Nza_Apl_Close() { return rt::Close(nzaAplCursor); }

// ---------------------------------------------------------------------------
// Recalculation markers.

int Mrk_MrkKng_Open(const char* kng) {
  In(gCols.mrk.MrkKng, kng);
  const rt::HostVar in[] = {rt::Text(gCols.mrk.MrkKng)};
  return rt::Open(mrkMrkKngCursor, kMrkMrkKng, in);
}

int Mrk_MrkKng_Read(Kvn563Mrk* rec) {
  const int status = rt::Fetch(mrkMrkKngCursor, kMrkOut);
  if (status == rt::kOk) gCols.mrk.CopyTo(rec);
  return status;
}

int Mrk_MrkKng_Close() { return rt::Close(mrkMrkKngCursor); }

int Mrk_PKeyDel(const Kvn563Mrk* rec) {
  gCols.mrkKey.CopyFrom(*rec);
  return rt::GuardedWrite(kMrkPKeyDel, kMrkKeyIn);
}

int Mrk_PKeyDayDel(const Kvn563Mrk* rec) {
  gCols.mrkKeyDay.CopyFrom(*rec);
  CopyText(gCols.mrkKeyDay.MrkDay, std::string_view(rec->MrkMdt, strnlen(rec->MrkMdt, 8)));
  return rt::GuardedWrite(kMrkPKeyDayDel, kMrkKeyDayIn);
}

int Mrk_Del_AplLzm(const char* apl, const char* day) {
  CopyText(gCols.mrk.MrkKng, "LZM");
  In(gCols.mrk.MrkApl, apl);
  In(gCols.fromDay, day);
  const rt::HostVar in[] = {rt::Text(gCols.mrk.MrkKng), rt::Text(gCols.mrk.MrkApl),
                            rt::Text(gCols.fromDay)};
  return rt::GuardedWrite(kMrkDelAplLzm, in);
}

const std::vector<const rt::Statement*>& DbMelStatements() {
  static const std::vector<const rt::Statement*> all = {
      &kMelApl,          &kMelAplDesc,         &kMapApl,
      &kNzaDelSA12.stmt, &kNzaPKeyIns.stmt,    &kMrkMrkKng,
      &kMrkPKeyDel.stmt, &kMrkPKeyDayDel.stmt, &kMrkDelAplLzm.stmt,
      &kNzaApl};
  return all;
}

}  // namespace pelvaro::db
