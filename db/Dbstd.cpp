/*
 * Carries this module's table operations to the runtime. Each operation copies its keys from the
 * caller's record or arguments into the file-wide buffer gCols and binds them as host variables.
 * It then runs one of the fixed statements above through rt::SelectOne, rt::Open/Fetch/Close or
 * rt::GuardedWrite, and on success copies the bound output buffers back into the record. The
 * output lists are bound to gCols once, at static initialisation, and compile-time checks keep
 * each list as long as its statement's select list or placeholders. Cursor operations run Open,
 * then Read until kNoData, then Close, on single shared cursor instances.
 */
#include "db/Dbstd.h"

#include <cstring>

#include "db/Columns.h"
#include "util/Text.h"

namespace pelvaro::db {
namespace {

using columns::AsField;
using columns::Chars;
using columns::In;
using columns::Placeholders;
using columns::SelectItems;
using pelvaro::CopyField;

// ---------------------------------------------------------------------------
// Statements, each as the site's database runs it, and the columns each
// reads: its select list in order, the field of the record each goes to and
// how it travels (see db/Columns.h).

constexpr rt::Statement kAplPKeySel{
    "Apl_PKeySel",
    "select AplApl ,AplBez ,AplTxt ,AplApg ,AplFbe ,AplSts ,AplSis ,AplApr ,AplAaf ,AplUbg "
    ",TO_CHAR(AplUdt,'yyyymmddHH24MISS') ,AplTag ,AplVrf ,AplRsp ,AplRsi ,AplAfp ,AplAfi ,AplPau "
    ",AplUnt ,AplIak ,AplAvt ,AplKap ,AplAvr ,AplAvp ,AplSt1 ,AplSt2 ,AplSt3 ,AplSf1 ,AplSf2 "
    ",AplSf3 ,AplZf1 ,AplZf2 ,AplZf3 ,AplDna ,AplDwn ,AplSta ,AplErf into "
    ":b0:b1,:b2:b3,:b4:b5,:b6:b7,:b8:b9,:b10:b11,:b12:b13,:b14:b15,:b16:b17,:b18:b19,:b20:b21,"
    ":b22:b23,:b24:b25,:b26:b27,:b28:b29,:b30:b31,:b32:b33,:b34:b35,:b36:b37,:b38:b39,:b40:b41,"
    ":b42:b43,:b44:b45,:b46:b47,:b48:b49,:b50:b51,:b52:b53,:b54:b55,:b56:b57,:b58:b59,:b60:b61,"
    ":b62:b63,:b64:b65,:b66:b67,:b68:b69,:b70:b71,:b72:b73  from Kvn531Apl where AplApl=:b0"};

// Both bounds are exclusive, so a row whose number equals lower or upper is not returned; numbers
// are compared as text in the database's ordering.
constexpr rt::Statement kAplPKeyCursor{
    "Apl_PKeyOpen",
    "select AplApl ,AplBez ,AplTxt ,AplApg ,AplFbe ,AplSts ,AplSis ,AplApr ,AplAaf ,AplUbg "
    ",TO_CHAR(AplUdt,'yyyymmddHH24MISS') ,AplTag ,AplVrf ,AplRsp ,AplRsi ,AplAfp ,AplAfi ,AplPau "
    ",AplUnt ,AplIak ,AplAvt ,AplKap ,AplAvr ,AplAvp ,AplSt1 ,AplSt2 ,AplSt3 ,AplSf1 ,AplSf2 "
    ",AplSf3 ,AplZf1 ,AplZf2 ,AplZf3 ,AplDna ,AplDwn ,AplSta ,AplErf  from Kvn531Apl where "
    "(AplApl>:b0 and AplApl<:b1) order by AplApl",
    nullptr, /*snapshot=*/true};

// Every workplace of one group, in number order; the group is the only input.
constexpr rt::Statement kAplApgCursor{
    "Apl_Apg_Open",
    "select AplApl ,AplBez ,AplTxt ,AplApg ,AplFbe ,AplSts ,AplSis ,AplApr ,AplAaf ,AplUbg "
    ",TO_CHAR(AplUdt,'yyyymmddHH24MISS') ,AplTag ,AplVrf ,AplRsp ,AplRsi ,AplAfp ,AplAfi ,AplPau "
    ",AplUnt ,AplIak ,AplAvt ,AplKap ,AplAvr ,AplAvp ,AplSt1 ,AplSt2 ,AplSt3 ,AplSf1 ,AplSf2 "
    ",AplSf3 ,AplZf1 ,AplZf2 ,AplZf3 ,AplDna ,AplDwn ,AplSta ,AplErf  from Kvn531Apl where "
    "AplApg=:b0 order by AplApl",
    nullptr, /*snapshot=*/true};

// The 37 columns of every workplace read. AplSts, AplSis and AplSta travel as
// 16 bits, AplUbg as text 5; AplDat is not read.
// clang-format off
#define APL_COLUMNS(X)                                                                      \
  X(AplApl, AsField) X(AplBez, AsField) X(AplTxt, AsField) X(AplApg, AsField)               \
  X(AplFbe, AsField) X(AplSts, std::int16_t) X(AplSis, std::int16_t) X(AplApr, AsField)     \
  X(AplAaf, AsField) X(AplUbg, Chars<5>) X(AplUdt, AsField) X(AplTag, AsField)              \
  X(AplVrf, AsField) X(AplRsp, AsField) X(AplRsi, AsField) X(AplAfp, AsField)               \
  X(AplAfi, AsField) X(AplPau, AsField) X(AplUnt, AsField) X(AplIak, AsField)               \
  X(AplAvt, AsField) X(AplKap, AsField) X(AplAvr, AsField) X(AplAvp, AsField)               \
  X(AplSt1, AsField) X(AplSt2, AsField) X(AplSt3, AsField) X(AplSf1, AsField)               \
  X(AplSf2, AsField) X(AplSf3, AsField) X(AplZf1, AsField) X(AplZf2, AsField)               \
  X(AplZf3, AsField) X(AplDna, AsField) X(AplDwn, AsField) X(AplSta, std::int16_t)         \
  X(AplErf, AsField)
// clang-format on

constexpr rt::Statement kBakDayAdd{
    "Bak_DayAdd",
    "select TO_CHAR(BakDtm,'yyyymmdd') ,BakJhr ,BakMon ,BakTag ,BakWch ,BakWtg ,BakJtg into "
    ":b0:b1,:b2:b3,:b4:b5,:b6:b7,:b8:b9,:b10:b11,:b12:b13  from KvSystem.Kvn133Bak where "
    "BakDtm=(TO_DATE(:b14,'yyyymmdd')+:b15)",
    // The target day on the raw column, so that the key serves the lookup.
    "BakDtm>=DAYLO(:b14,:b15) and BakDtm<DAYHI(:b14,:b15)"};

// The found day and its calendar numbers.
// clang-format off
#define BAK_COLUMNS(X)                                                                      \
  X(BakDtm, AsField) X(BakJhr, AsField) X(BakMon, AsField) X(BakTag, AsField)               \
  X(BakWch, AsField) X(BakWtg, AsField) X(BakJtg, AsField)
// clang-format on

constexpr rt::Statement kBakDayCount{
    "Bak_DayCount",
    "select count(*)  into :b0  from Kvn133Bak where (BakDtm>TO_DATE(:b1,'yyyymmdd') and "
    "BakDtm<=TO_DATE(:b2,'yyyymmdd'))"};

// The three inputs are bound in order as :b0 AemApg, :b1 AemKng and :b2 KalDtm. The one :b2 value
// is compared as yyyymmdd text against the validity range, the calendar day and the works-calendar
// day, so a row appears only when all three name the same day.
constexpr rt::Statement kAemApgCursor{
    "Aem_Apg_Open",
    "select AemApg ,AemEmo ,TO_CHAR(AemGvo,'yyyymmdd') ,AemBez ,AemTxt ,AemKal ,AemLkz ,AemVzt "
    ",AemEzt ,AemPrz ,AemAfz ,AemApz ,AemPrp ,AemAfp ,AemApp ,KalBtp ,TO_CHAR(KalDtm,'yyyymmdd') "
    ",BakJhr ,BakMon ,BakWch ,BakWtg ,BakJtg ,AemMaz  from Kvn532Aem ,KvSystem.Kvn133Kal "
    ",KvSystem.Kvn133Bak ,Kvn533Emo where ((((((((AemApg=:b0 and AemKng=:b1) and "
    "TO_CHAR(AemGvo,'yyyymmdd')<=:b2) and (TO_CHAR(AemGbi,'yyyymmdd')>=:b2 or AemGbi is null )) "
    "and AemKal=KalNum) and TO_CHAR(KalDtm,'yyyymmdd')=:b2) and TO_CHAR(BakDtm,'yyyymmdd')=:b2) "
    "and AemEmo=EmoEmo) and EmoTtp=KalBtp) order by EmoBeg",
    // The day on the raw calendar columns, so that their keys serve the join.
    "KalDtm>=DAYLO(:b2) and KalDtm<DAYHI(:b2) and BakDtm>=DAYLO(:b2) and BakDtm<DAYHI(:b2)",
    /*snapshot=*/true};

// One row of the day's shift-model cursor; AemKng is input only.
// clang-format off
#define AEM_COLUMNS(X)                                                                      \
  X(AemApg, AsField) X(AemEmo, AsField) X(AemGvo, AsField) X(AemBez, AsField)               \
  X(AemTxt, AsField) X(AemKal, AsField) X(AemLkz, AsField) X(AemVzt, AsField)               \
  X(AemEzt, AsField) X(AemPrz, AsField) X(AemAfz, AsField) X(AemApz, AsField)               \
  X(AemPrp, AsField) X(AemAfp, AsField) X(AemApp, AsField) X(KalBtp, AsField)               \
  X(KalDtm, AsField) X(BakJhr, AsField) X(BakMon, AsField) X(BakWch, AsField)               \
  X(BakWtg, AsField) X(BakJtg, AsField) X(AemMaz, AsField)
// clang-format on

constexpr rt::Statement kAemCount{
    "Aem_Count", "select count(*)  into :b0  from Kvn532Aem where (AemApg=:b1 and AemKng=2)"};

// The assignments of a group (AemKng 1) or a workplace's own (2) valid on a
// day, whatever their calendar and shift model hold for it: a pass that
// finds no shift model for a day tells with it whether none is assigned.
constexpr rt::Statement kAemDayCount{
    "Aem_DayCount",
    "select count(*)  into :b0  from Kvn532Aem where (((AemApg=:b1 and AemKng=:b2) and "
    "TO_CHAR(AemGvo,'yyyymmdd')<=:b3) and (TO_CHAR(AemGbi,'yyyymmdd')>=:b3 or AemGbi is null ))"};

// The shifts of one model for one day type, in start-minute order.
constexpr rt::Statement kEmoPKeyCursor{
    "Emo_PKeyOpen",
    "select EmoEmo ,EmoTtp ,EmoTxt ,EmoBeg ,EmoEnd ,EmoArt  from Kvn533Emo where (EmoEmo=:b0 and "
    "EmoTtp=:b1) order by EmoBeg",
    nullptr, /*snapshot=*/true};

// clang-format off
#define EMO_COLUMNS(X)                                                                      \
  X(EmoEmo, AsField) X(EmoTtp, AsField) X(EmoTxt, AsField) X(EmoBeg, AsField)               \
  X(EmoEnd, AsField) X(EmoArt, AsField)
// clang-format on

constexpr rt::Statement kPmsEmoCursor{
    "Pms_Emo_Open",
    "select EmoEmo ,EmoTtp ,EmoTxt ,EmoBeg ,EmoEnd ,PmsNum ,PmsBeg ,PmsEnd ,PmsInt ,PmsPse ,PmsBzt "
    ",PmsPrz  from Kvn533Emo ,Kvn536Pmz ,Kvn535Pms where (((((EmoEmo=:b0 and EmoTtp=:b1) and "
    "EmoPmo=PmzPmo) and PmzPms=PmsNum) and TO_CHAR(PmzGvo,'yyyymmdd')<=:b2) and "
    "TO_CHAR(PmzGbi,'yyyymmdd')>=:b2) order by EmoBeg"};

// One break of a shift: every field but EmoArt.
// clang-format off
#define PMS_COLUMNS(X)                                                                      \
  X(EmoEmo, AsField) X(EmoTtp, AsField) X(EmoTxt, AsField) X(EmoBeg, AsField)               \
  X(EmoEnd, AsField) X(PmsNum, AsField) X(PmsBeg, AsField) X(PmsEnd, AsField)               \
  X(PmsInt, AsField) X(PmsPse, AsField) X(PmsBzt, AsField) X(PmsPrz, AsField)
// clang-format on

constexpr rt::Statement kPmsSumSameDay{
    "Pms_SumPause",
    "select sum((PmsEnd-PmsBeg)) into :b0:b1  from Kvn533Emo ,Kvn536Pmz ,Kvn535Pms where "
    "((((((EmoEmo=:b2 and EmoTtp=:b3) and EmoPmo=PmzPmo) and PmzPms=PmsNum) and "
    "TO_CHAR(PmzGvo,'yyyymmdd')<=:b4) and TO_CHAR(PmzGbi,'yyyymmdd')>=:b4) and PmsEnd>=PmsBeg)"};

// Breaks whose end lies before their start run over midnight, so a day's 1440 minutes are added to
// the end. For example, a break from 1430 to 10 counts 10+1440-1430 = 20 minutes.
constexpr rt::Statement kPmsSumOverMidnight{
    "Pms_SumPause",
    "select sum(((PmsEnd+1440)-PmsBeg)) into :b0:b1  from Kvn533Emo ,Kvn536Pmz ,Kvn535Pms where "
    "((((((EmoEmo=:b2 and EmoTtp=:b3) and EmoPmo=PmzPmo) and PmzPms=PmsNum) and "
    "TO_CHAR(PmzGvo,'yyyymmdd')<=:b4) and TO_CHAR(PmzGbi,'yyyymmdd')>=:b4) and PmsEnd<PmsBeg)"};

// The row of a kind whose validity start lies strictly before today and whose end lies strictly
// after it, so a row starting or ending today is not found.
constexpr rt::Statement kNzpPKeyRead{
    "Nzp_PKeyRead",
    "select NzpAkz ,TO_CHAR(NzpGvn,'yyyymmdd') ,TO_CHAR(NzpGbi,'yyyymmdd') ,NzpAak ,NzpAwt ,NzpKjh "
    ",NzpKmn ,NzpKwo ,NzpKtg ,NzpAan ,NzpVfh ,NzpNfh ,NzpAus ,NzpMrk into "
    ":b0:b1,:b2:b3,:b4:b5,:b6:b7,:b8:b9,:b10:b11,:b12:b13,:b14:b15,:b16:b17,:b18:b19,:b20:b21,"
    ":b22:b23,:b24:b25,:b26:b27  from Kvn591Nzp where ((NzpAkz=:b0 and NzpGvn<trunc(sysdate)) and "
    "NzpGbi>trunc(sysdate))"};

// Every field but NzpAdt.
// clang-format off
#define NZP_COLUMNS(X)                                                                      \
  X(NzpAkz, AsField) X(NzpGvn, AsField) X(NzpGbi, AsField) X(NzpAak, AsField)               \
  X(NzpAwt, AsField) X(NzpKjh, AsField) X(NzpKmn, AsField) X(NzpKwo, AsField)               \
  X(NzpKtg, AsField) X(NzpAan, AsField) X(NzpVfh, AsField) X(NzpNfh, AsField)               \
  X(NzpAus, AsField) X(NzpMrk, AsField)
// clang-format on

// The stamp of the row of a kind valid today: when and by whom.
constexpr rt::Statement kNzpPKeyAdt{
    "Nzp_PKeyAdt",
    "select TO_CHAR(NzpAdt,'yyyymmddHH24MISS') ,NzpAus into :b0:b1,:b2:b3  from Kvn591Nzp where "
    "((NzpAkz=:b4 and NzpGvn<trunc(sysdate)) and NzpGbi>trunc(sysdate))"};

// The stamp's time and author, in the order of kNzpPKeyAdt's select list.
#define NZP_ADT_COLUMNS(X) X(NzpAdt, AsField) X(NzpAus, AsField)

// Sets NzpAdt to the database time and four values on the row matched by kind and its exact
// validity dates. The savepoint and rollback texts are used by rt::GuardedWrite, which takes the
// savepoint name from their last word, here Nzp_PKeyUpd_Sp.
constexpr rt::WriteStatement kNzpPKeyUpd{
    {"Nzp_PKeyUpd",
     "update KVN591Nzp  set NzpAdt=sysdate,NzpAan=:b0,NzpVfh=:b1,NzpNfh=:b2,NzpAus=:b3 where "
     "((NzpAkz=:b4 and NzpGvn=TO_DATE(:b5,'yyyymmdd')) and NzpGbi=TO_DATE(:b6,'yyyymmdd'))"},
    "savepoint Nzp_PKeyUpd_Sp",
    "rollback  to Nzp_PKeyUpd_Sp"};

// The values of the stamp, in placeholder order.
// clang-format off
#define NZP_UPD_VALUES(X, OWN)                                                              \
  X(NzpAan, AsField) X(NzpVfh, AsField) X(NzpNfh, AsField) X(NzpAus, AsField)               \
  X(NzpAkz, AsField) X(NzpGvn, AsField) X(NzpGbi, AsField)
// clang-format on

// ---------------------------------------------------------------------------
// The module's column buffers, shared by all operations, the outputs bound to
// them (built once) and the cursors.

struct AplColumns {
  // Buffers named after the columns of APL_COLUMNS, with the kCount, Outputs() and CopyTo used
  // below; AplSts, AplSis and AplSta arrive as 16 bits and are copied into the record's 32-bit
  // fields.
  PELVARO_OUTPUTS(Kvn531Apl, APL_COLUMNS)
};
struct BakColumns {
  PELVARO_OUTPUTS(Kvn133Bak, BAK_COLUMNS)
};
struct AemColumns {
  // AemKng is not in this list, so it is bound from aemKng and never copied back into a row.
  PELVARO_OUTPUTS(AemDayRow, AEM_COLUMNS)
};
struct EmoColumns {
  PELVARO_OUTPUTS(Kvn533Emo, EMO_COLUMNS)
};
struct PmsColumns {
  PELVARO_OUTPUTS(EmoPmsRow, PMS_COLUMNS)
};
struct NzpColumns {
  PELVARO_OUTPUTS(Kvn591Nzp, NZP_COLUMNS)
};
struct NzpAdtColumns {
  PELVARO_OUTPUTS(Kvn591Nzp, NZP_ADT_COLUMNS)
};
struct NzpUpdValues {
  // An input list: CopyFrom fills these buffers from a record, and Inputs() binds them in the
  // update's placeholder order.
  PELVARO_INPUTS(Kvn591Nzp, NZP_UPD_VALUES)
};

// Holds every buffer the statements bind. The loose fields hold inputs that belong to no record
// list, and count is shared by all three count statements.
struct Columns {
  AplColumns apl;
  char aplLow[11];  // bounds of the number cursor
  char aplHigh[11];
  BakColumns bak;
  // The upper, inclusive date of Bak_DayCount.
  char bakDtm2[9];
  // The signed day offset of Bak_DayAdd, bound as :b15.
  std::int32_t bakDays;
  std::int32_t count;  // count(*), read without an indicator
  AemColumns aem;
  // The assignment kind bound as :b1 of the shift-model cursor and of Aem_DayCount.
  std::int32_t aemKng;
  EmoColumns emo;
  PmsColumns pms;
  char date[9];      // the date of the break cursor and the break sums
  std::int32_t sum;  // a break sum; its indicator tells a NULL sum
  std::int16_t sumInd;
  NzpColumns nzp;
  NzpAdtColumns nzpAdt;
  NzpUpdValues nzpUpd;
};

// A single zero-initialised instance with static storage. Its addresses are therefore constants,
// which lets the output lists below be built at compile time.
constinit Columns gCols{};

// Each list binds the addresses in gCols once, so every call reads into the same buffers and never
// rebinds.
constinit const auto kAplOut = gCols.apl.Outputs();
constinit const auto kBakOut = gCols.bak.Outputs();
constinit const auto kAemOut = gCols.aem.Outputs();
constinit const auto kEmoOut = gCols.emo.Outputs();
constinit const auto kPmsOut = gCols.pms.Outputs();
constinit const auto kNzpOut = gCols.nzp.Outputs();
constinit const auto kNzpAdtOut = gCols.nzpAdt.Outputs();
constinit const auto kNzpUpdIn = gCols.nzpUpd.Inputs();

// Each list as long as the select list or the inputs of its statements.
static_assert(SelectItems(kAplPKeySel.text) == AplColumns::kCount);
static_assert(SelectItems(kAplPKeyCursor.text) == AplColumns::kCount);
static_assert(SelectItems(kAplApgCursor.text) == AplColumns::kCount);
static_assert(SelectItems(kBakDayAdd.text) == BakColumns::kCount);
static_assert(SelectItems(kAemApgCursor.text) == AemColumns::kCount);
static_assert(SelectItems(kEmoPKeyCursor.text) == EmoColumns::kCount);
static_assert(SelectItems(kPmsEmoCursor.text) == PmsColumns::kCount);
static_assert(SelectItems(kNzpPKeyRead.text) == NzpColumns::kCount);
static_assert(SelectItems(kNzpPKeyAdt.text) == NzpAdtColumns::kCount);
// The update holds seven placeholders, :b0 to :b6, matching the seven inputs of NZP_UPD_VALUES.
static_assert(Placeholders(kNzpPKeyUpd.stmt.text) == NzpUpdValues::kCount);

// One cursor per cursor statement. rt::Open clears a cursor's rows and position, so reopening one
// abandons any pass still reading from it.
constinit rt::Cursor aplPKeyCursor;
constinit rt::Cursor aplApgCursor;
constinit rt::Cursor aemApgCursor;
constinit rt::Cursor emoPKeyCursor;
constinit rt::Cursor pmsEmoCursor;

}  // namespace

// ---------------------------------------------------------------------------
// Workplaces

int Apl_PKeySel(Kvn531Apl* rec) {
  // The key buffer is also the first output buffer, so a successful read overwrites it with the
  // stored number.
  CopyField(gCols.apl.AplApl, rec->AplApl);
  const rt::HostVar in[] = {rt::Text(gCols.apl.AplApl)};
  int status = rt::SelectOne(kAplPKeySel, in, kAplOut);
  // Every status other than kOk, including kNoData and kTooManyRows, takes the else branch.
  if (status == rt::kOk) {
    gCols.apl.CopyTo(rec);
  } else {
    // The record keeps its number; everything else reads as empty.
    char apl[sizeof rec->AplApl];
    // The number is saved first because the memset clears the whole record, AplApl included.
    std::memcpy(apl, rec->AplApl, sizeof apl);
    std::memset(rec, 0, sizeof *rec);
    std::memcpy(rec->AplApl, apl, sizeof apl);
  }
  return status;
}

// Both bounds are copied into 11-byte buffers and bound as :b0 and :b1 of the exclusive range.
int Apl_PKeyOpen(const char* lower, const char* upper) {
  In(gCols.aplLow, lower);
  In(gCols.aplHigh, upper);
  const rt::HostVar in[] = {rt::Text(gCols.aplLow), rt::Text(gCols.aplHigh)};
  return rt::Open(aplPKeyCursor, kAplPKeyCursor, in);
}

// Valid only after Apl_PKeyOpen. Without it rt::Fetch answers kInvalidCursor, and past the last
// row kNoData; in both cases rec is left untouched.
int Apl_PKeyRead(Kvn531Apl* rec) {
  int status = rt::Fetch(aplPKeyCursor, kAplOut);
  if (status == rt::kOk) gCols.apl.CopyTo(rec);
  return status;
}

// Answers kInvalidCursor when the cursor was not open, yet still clears it.
int Apl_PKeyClose() { return rt::Close(aplPKeyCursor); }

int Apl_Apg_Open(const char* apg) {
  // The group goes into the row's own AplApg buffer, which each fetched row then overwrites; the
  // bound rows are already fixed by Open.
  In(gCols.apl.AplApg, apg);
  const rt::HostVar in[] = {rt::Text(gCols.apl.AplApg)};
  return rt::Open(aplApgCursor, kAplApgCursor, in);
}

int Apl_Apg_Read(Kvn531Apl* rec) {
  int status = rt::Fetch(aplApgCursor, kAplOut);
  if (status == rt::kOk) gCols.apl.CopyTo(rec);
  return status;
}

int Apl_Apg_Close() { return rt::Close(aplApgCursor); }

// ---------------------------------------------------------------------------
// Works calendar

int Bak_DayAdd(Kvn133Bak* rec) {
  // The start day as yyyymmdd text and the signed offset in BakDays. For example, an offset of 3
  // finds the calendar row three days later, and a negative offset goes back.
  CopyField(gCols.bak.BakDtm, rec->BakDtm);
  gCols.bakDays = rec->BakDays;
  const rt::HostVar in[] = {rt::Text(gCols.bak.BakDtm), rt::Int32(&gCols.bakDays)};
  int status = rt::SelectOne(kBakDayAdd, in, kBakOut);
  // On success BakDtm is overwritten with the found day and the calendar numbers are filled;
  // BakDays keeps the offset.
  if (status == rt::kOk) gCols.bak.CopyTo(rec);
  return status;
}

// Counts calendar rows after BakDtm up to and including BakDtm2. For example, a start day followed
// by its next day counts 1 when both rows exist.
int Bak_DayCount(Kvn133Bak* rec) {
  CopyField(gCols.bak.BakDtm, rec->BakDtm);
  CopyField(gCols.bakDtm2, rec->BakDtm2);
  const rt::HostVar in[] = {rt::Text(gCols.bak.BakDtm), rt::Text(gCols.bakDtm2)};
  const rt::HostVar out[] = {rt::Int32(&gCols.count)};
  int status = rt::SelectOne(kBakDayCount, in, out);
  // BakDays is replaced by the count only on success.
  if (status == rt::kOk) rec->BakDays = gCols.count;
  return status;
}

// ---------------------------------------------------------------------------
// Shift models

int Aem_Apg_Open(const AemDayRow* rec) {
  // AemKng and KalDtm come from the record as inputs; each fetched row later overwrites the KalDtm
  // buffer with the same day.
  CopyField(gCols.aem.AemApg, rec->AemApg);
  gCols.aemKng = rec->AemKng;
  CopyField(gCols.aem.KalDtm, rec->KalDtm);
  const rt::HostVar in[] = {rt::Text(gCols.aem.AemApg), rt::Int32(&gCols.aemKng),
                            rt::Text(gCols.aem.KalDtm)};
  return rt::Open(aemApgCursor, kAemApgCursor, in);
}

int Aem_Apg_Read(AemDayRow* rec) {
  int status = rt::Fetch(aemApgCursor, kAemOut);
  if (status == rt::kOk) gCols.aem.CopyTo(rec);
  return status;
}

int Aem_Apg_Close() { return rt::Close(aemApgCursor); }

// Counts a workplace's own assignments (kind 2) over all dates. A null count pointer still runs
// the query and returns its status.
int Aem_Count(const char* apl, std::int32_t* count) {
  In(gCols.aem.AemApg, apl);
  const rt::HostVar in[] = {rt::Text(gCols.aem.AemApg)};
  const rt::HostVar out[] = {rt::Int32(&gCols.count)};
  int status = rt::SelectOne(kAemCount, in, out);
  if (status == rt::kOk && count) *count = gCols.count;
  return status;
}

// Binds the same three inputs as Aem_Apg_Open, but counts without joining the calendar or shift
// model.
int Aem_DayCount(const AemDayRow* rec, std::int32_t* count) {
  CopyField(gCols.aem.AemApg, rec->AemApg);
  gCols.aemKng = rec->AemKng;
  CopyField(gCols.aem.KalDtm, rec->KalDtm);
  const rt::HostVar in[] = {rt::Text(gCols.aem.AemApg), rt::Int32(&gCols.aemKng),
                            rt::Text(gCols.aem.KalDtm)};
  const rt::HostVar out[] = {rt::Int32(&gCols.count)};
  int status = rt::SelectOne(kAemDayCount, in, out);
  if (status == rt::kOk && count) *count = gCols.count;
  return status;
}

// Binds model and day type as :b0 and :b1; Emo_PKeyRead then walks the shifts in start order.
int Emo_PKeyOpen(const char* emo, const char* ttp) {
  In(gCols.emo.EmoEmo, emo);
  In(gCols.emo.EmoTtp, ttp);
  const rt::HostVar in[] = {rt::Text(gCols.emo.EmoEmo), rt::Text(gCols.emo.EmoTtp)};
  return rt::Open(emoPKeyCursor, kEmoPKeyCursor, in);
}

int Emo_PKeyRead(Kvn533Emo* rec) {
  int status = rt::Fetch(emoPKeyCursor, kEmoOut);
  if (status == rt::kOk) gCols.emo.CopyTo(rec);
  return status;
}

int Emo_PKeyClose() { return rt::Close(emoPKeyCursor); }

// The date, as yyyymmdd text, picks the break plan whose validity range includes it, both ends
// inclusive.
int Pms_Emo_Open(const char* emo, const char* ttp, const char* date) {
  In(gCols.pms.EmoEmo, emo);
  In(gCols.pms.EmoTtp, ttp);
  In(gCols.date, date);
  const rt::HostVar in[] = {rt::Text(gCols.pms.EmoEmo), rt::Text(gCols.pms.EmoTtp),
                            rt::Text(gCols.date)};
  return rt::Open(pmsEmoCursor, kPmsEmoCursor, in);
}

int Pms_Emo_Read(EmoPmsRow* rec) {
  int status = rt::Fetch(pmsEmoCursor, kPmsOut);
  if (status == rt::kOk) gCols.pms.CopyTo(rec);
  return status;
}

int Pms_Emo_Close() { return rt::Close(pmsEmoCursor); }

// Totals a shift's breaks into PmsPse, keyed by the record's EmoEmo and EmoTtp and by date.
int Pms_SumPause(EmoPmsRow* rec, const char* date) {
  CopyField(gCols.pms.EmoEmo, rec->EmoEmo);
  CopyField(gCols.pms.EmoTtp, rec->EmoTtp);
  In(gCols.date, date);
  const rt::HostVar in[] = {rt::Text(gCols.pms.EmoEmo), rt::Text(gCols.pms.EmoTtp),
                            rt::Text(gCols.date)};
  const rt::HostVar out[] = {columns::Bind(gCols.sum, &gCols.sumInd)};

  // Breaks within one day.
  int status = rt::SelectOne(kPmsSumSameDay, in, out);
  if (status != rt::kOk && status != rt::kNoData) return status;
  // A sum over no rows is NULL, marked -1 in sumInd, and counts as 0. For example, breaks 600-615
  // and 720-750 give 15+30 = 45.
  rec->PmsPse = (status == rt::kNoData || gCols.sumInd == -1) ? 0 : gCols.sum;

  // Breaks that pass midnight.
  status = rt::SelectOne(kPmsSumOverMidnight, in, out);
  // Adds the over-midnight part, so the 45 above plus a break from 1430 to 10 gives 65. The
  // returned status is this second query's; on an error PmsPse keeps the same-day part.
  if (status == rt::kOk && gCols.sumInd != -1) rec->PmsPse += gCols.sum;
  return status;
}

// ---------------------------------------------------------------------------
// Evaluation parameters

int Nzp_PKeyRead(Kvn591Nzp* rec) {
  // The kind is the only key and is bound as a 32-bit integer.
  gCols.nzp.NzpAkz = rec->NzpAkz;
  const rt::HostVar in[] = {rt::Int32(&gCols.nzp.NzpAkz)};
  int status = rt::SelectOne(kNzpPKeyRead, in, kNzpOut);
  if (status == rt::kOk) gCols.nzp.CopyTo(rec);
  return status;
}

// Shares the NzpAkz buffer with Nzp_PKeyRead and fills only NzpAdt and NzpAus in rec.
int Nzp_PKeyAdt(Kvn591Nzp* rec) {
  gCols.nzp.NzpAkz = rec->NzpAkz;
  const rt::HostVar in[] = {rt::Int32(&gCols.nzp.NzpAkz)};
  int status = rt::SelectOne(kNzpPKeyAdt, in, kNzpAdtOut);
  if (status == rt::kOk) gCols.nzpAdt.CopyTo(rec);
  return status;
}

int Nzp_PKeyUpd(const Kvn591Nzp* rec) {
  // Fills the seven inputs from the record in placeholder order. GuardedWrite then sets the
  // savepoint, runs the update, and commits on success or rolls back to the savepoint otherwise.
  gCols.nzpUpd.CopyFrom(*rec);
  // A stamp that reaches no row is not a success: it answers 1403.
  return rt::GuardedWrite(kNzpPKeyUpd, kNzpUpdIn, /*zeroRowsIsNoData=*/true);
}

// Built once, on the first call, and holds 15 statements. The guarded update contributes only its
// statement, not its savepoint texts.
const std::vector<const rt::Statement*>& DbstdStatements() {
  static const std::vector<const rt::Statement*> all = {
      &kAplPKeySel,    &kAplPKeyCursor,      &kAplApgCursor, &kBakDayAdd,       &kBakDayCount,
      &kAemApgCursor,  &kAemCount,           &kAemDayCount,  &kEmoPKeyCursor,   &kPmsEmoCursor,
      &kPmsSumSameDay, &kPmsSumOverMidnight, &kNzpPKeyRead,  &kNzpPKeyUpd.stmt, &kNzpPKeyAdt};
  return all;
}

}  // namespace pelvaro::db
