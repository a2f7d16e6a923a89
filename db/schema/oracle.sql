-- Tables of the evaluation, Oracle form: what `pelvaro-admin init-db odbc:...`
-- prints for an Oracle data source (it changes nothing there). A site that
-- runs the product keeps these tables already; the evaluation needs only the
-- columns its statements name. Dates and times are DATE; texts VARCHAR2 as
-- wide as the program's fields (40 where the program reads no such field);
-- numbers NUMBER. The two calendar tables belong to the schema (user)
-- KvSystem, every other table to the login of the configuration file; the
-- login needs SELECT on KvSystem's two tables, and EXECUTE on SYS.DBMS_LOCK
-- for the workplace locks.

CREATE TABLE Kvn531Apl (
  AplApl VARCHAR2(10) NOT NULL PRIMARY KEY,
  AplBez VARCHAR2(30), AplTxt VARCHAR2(10), AplApg VARCHAR2(10), AplFbe VARCHAR2(10),
  AplSts NUMBER(10), AplSis NUMBER(10), AplApr NUMBER(10), AplAaf NUMBER(10),
  AplUbg VARCHAR2(5), AplUdt DATE, AplTag NUMBER(10),
  AplVrf NUMBER, AplRsp NUMBER, AplRsi NUMBER, AplAfp NUMBER, AplAfi NUMBER, AplPau NUMBER, AplUnt NUMBER,
  AplIak NUMBER, AplAvt NUMBER(10), AplKap NUMBER, AplAvr NUMBER, AplAvp NUMBER,
  AplSt1 VARCHAR2(10), AplSt2 VARCHAR2(10), AplSt3 VARCHAR2(10), AplSf1 NUMBER, AplSf2 NUMBER, AplSf3 NUMBER,
  AplZf1 VARCHAR2(30), AplZf2 VARCHAR2(30), AplZf3 VARCHAR2(30), AplDna VARCHAR2(3), AplDwn VARCHAR2(8), AplSta NUMBER(10),
  AplDat DATE, AplErf VARCHAR2(8)
);
CREATE INDEX Kvn531Apl_Apg ON Kvn531Apl (AplApg, AplApl);

CREATE TABLE KvSystem.Kvn133Bak (
  BakDtm DATE NOT NULL PRIMARY KEY,
  BakJhr NUMBER(10), BakMon NUMBER(10), BakTag NUMBER(10), BakWch NUMBER(10), BakWtg NUMBER(10), BakJtg NUMBER(10)
);

CREATE TABLE KvSystem.Kvn133Kal (
  KalNum VARCHAR2(40) NOT NULL,
  KalDtm DATE NOT NULL,
  KalBtp VARCHAR2(3),
  PRIMARY KEY (KalNum, KalDtm)
);

CREATE TABLE Kvn532Aem (
  AemApg VARCHAR2(10) NOT NULL, AemKng NUMBER(10) NOT NULL, AemEmo VARCHAR2(10) NOT NULL, AemGvo DATE NOT NULL,
  AemGbi DATE, AemBez VARCHAR2(30), AemTxt VARCHAR2(10), AemKal VARCHAR2(5),
  AemLkz NUMBER(10), AemVzt NUMBER(10), AemEzt NUMBER(10), AemPrz NUMBER(10), AemAfz NUMBER(10),
  AemApz NUMBER(10), AemPrp NUMBER(10), AemAfp NUMBER(10), AemApp NUMBER(10), AemMaz NUMBER(10),
  PRIMARY KEY (AemApg, AemKng, AemEmo, AemGvo)
);

CREATE TABLE Kvn533Emo (
  EmoEmo VARCHAR2(10) NOT NULL, EmoTtp VARCHAR2(3) NOT NULL, EmoBeg NUMBER(10) NOT NULL,
  EmoTxt VARCHAR2(10), EmoEnd NUMBER(10), EmoArt NUMBER(10), EmoPmo VARCHAR2(40),
  PRIMARY KEY (EmoEmo, EmoTtp, EmoBeg)
);

CREATE TABLE Kvn536Pmz (
  PmzPmo VARCHAR2(40) NOT NULL, PmzPms VARCHAR2(40) NOT NULL, PmzGvo DATE NOT NULL, PmzGbi DATE,
  PRIMARY KEY (PmzPmo, PmzPms, PmzGvo)
);

CREATE TABLE Kvn535Pms (
  PmsNum VARCHAR2(5) NOT NULL PRIMARY KEY,
  PmsBeg NUMBER(10), PmsEnd NUMBER(10), PmsInt NUMBER(10), PmsPse NUMBER(10), PmsBzt NUMBER(10), PmsPrz NUMBER(10)
);

CREATE TABLE Kvn560Mel (
  KeyBnr NUMBER(10), KeyLfn NUMBER(10), ObjTyp VARCHAR2(3), KeyPnr VARCHAR2(8), KeyApl VARCHAR2(10), KeyApk VARCHAR2(12), KeyApp VARCHAR2(5),
  Sts00E VARCHAR2(1), Sts00R VARCHAR2(1), Sts00A VARCHAR2(1), Sts00U VARCHAR2(1), Sts00S VARCHAR2(1), Sts006 VARCHAR2(1), Sts007 VARCHAR2(1),
  Sts008 VARCHAR2(1), Sts009 VARCHAR2(1), Sts010 VARCHAR2(1), Sts011 VARCHAR2(1), Sts012 VARCHAR2(1), Sts013 VARCHAR2(1), Sts014 VARCHAR2(1),
  Sts015 VARCHAR2(1), Sts016 VARCHAR2(1),
  KeyDat DATE, KeyUhr DATE, KeySek VARCHAR2(2), KeyUbg VARCHAR2(5), KeyAug VARCHAR2(4),
  MelMsk VARCHAR2(3), MelAwn VARCHAR2(8), MelFcd VARCHAR2(3), MelTrm VARCHAR2(2), MelOff VARCHAR2(1), MelFnr NUMBER(10),
  MelGum NUMBER, MelFam NUMBER, MelMam NUMBER, MelNam NUMBER, MelZt1 NUMBER, MelZt2 NUMBER, MelZt3 NUMBER,
  MelMee VARCHAR2(3), MelAec VARCHAR2(1), MelTrc VARCHAR2(1), MelErf VARCHAR2(8), MelKsb VARCHAR2(8), MelKdt DATE, MelKfc VARCHAR2(3),
  MelKgm NUMBER, MelKfm NUMBER, MelKmm NUMBER, MelKnm NUMBER, KeyTnr VARCHAR2(20), MelDat DATE
);
-- The message windows: one workplace, a range of days on both ends.
CREATE INDEX Kvn560Mel_Window ON Kvn560Mel (KeyApl, KeyDat, KeyUhr, KeySek);

CREATE TABLE Kvn565Map (
  MapBnr NUMBER(10), MapObj VARCHAR2(3) NOT NULL, MapPnr VARCHAR2(8), MapApl VARCHAR2(10) NOT NULL, MapApk VARCHAR2(12) NOT NULL,
  MapApp VARCHAR2(5) NOT NULL,
  Map00E VARCHAR2(1), Map00R VARCHAR2(1), Map00A VARCHAR2(1), Map00U VARCHAR2(1), Map00S VARCHAR2(1), Map006 VARCHAR2(1), Map007 VARCHAR2(1),
  Map008 VARCHAR2(1), Map009 VARCHAR2(1), Map010 VARCHAR2(1), Map011 VARCHAR2(1), Map012 VARCHAR2(1), Map013 VARCHAR2(1), Map014 VARCHAR2(1),
  Map015 VARCHAR2(1), Map016 VARCHAR2(1),
  MapMdt DATE, MapMzt DATE, MapDat DATE, MapErf VARCHAR2(8), MapSts VARCHAR2(1), MapUbg VARCHAR2(5), MapTnr VARCHAR2(20),
  PRIMARY KEY (MapObj, MapApl, MapApk, MapApp)
);
CREATE INDEX Kvn565Map_Apl ON Kvn565Map (MapApl);

CREATE TABLE Kvn590Nza (
  NzaSa NUMBER(10) NOT NULL, NzaApl VARCHAR2(10) NOT NULL, NzaApk VARCHAR2(12) NOT NULL, NzaApp VARCHAR2(5) NOT NULL,
  NzaPnr VARCHAR2(10) NOT NULL, NzaDtm DATE NOT NULL,
  NzaBeg NUMBER(10), NzaBbn NUMBER(10), NzaBln NUMBER(10), NzaBmk VARCHAR2(3), NzaEdt DATE,
  NzaEnd NUMBER(10), NzaEbn NUMBER(10), NzaEln NUMBER(10), NzaEmk VARCHAR2(3), NzaUbg VARCHAR2(5),
  NzaRau NUMBER(10), NzaVar NUMBER(10), Nza00A NUMBER(10), Nza00U NUMBER(10), Nza00S NUMBER(10),
  NzaEmo VARCHAR2(10), NzaWtg NUMBER(10), NzaJtg NUMBER(10), NzaTtp VARCHAR2(3), NzaJwo VARCHAR2(4),
  NzaWoc NUMBER(10), NzaPzm NUMBER(10), NzaMaz NUMBER(10),
  NzaNzr NUMBER, NzaBzr NUMBER, NzaUzr NUMBER, NzaPzr NUMBER, NzaRbz NUMBER,
  NzaNza NUMBER, NzaBzA NUMBER, NzaUza NUMBER, NzaPza NUMBER, NzaAbz NUMBER,
  NzaNzu NUMBER, NzaBzu NUMBER, NzaPzu NUMBER, NzaUbz NUMBER, NzaSol NUMBER, NzaIst NUMBER, NzaPau NUMBER,
  NzaRf1 NUMBER, NzaRf2 NUMBER, NzaRf3 NUMBER, NzaFnr NUMBER(10), NzaDat DATE, NzaErf VARCHAR2(8),
  NzaGum NUMBER, NzaAum NUMBER, NzaTnr VARCHAR2(20),
  PRIMARY KEY (NzaSa, NzaApl, NzaApk, NzaApp, NzaPnr, NzaDtm)
);
-- The deletion of a workplace's span.
CREATE INDEX Kvn590Nza_Span ON Kvn590Nza (NzaApl, NzaSa, NzaDtm);

CREATE TABLE Kvn563Mrk (
  MrkKng VARCHAR2(3) NOT NULL, MrkApl VARCHAR2(10) NOT NULL, MrkApk VARCHAR2(12) NOT NULL, MrkApp VARCHAR2(5) NOT NULL,
  MrkPnr VARCHAR2(8) NOT NULL, MrkBnr NUMBER(10) NOT NULL, MrkMdt DATE NOT NULL,
  MrkObj VARCHAR2(3), MrkDat DATE, MrkEsb VARCHAR2(8),
  PRIMARY KEY (MrkKng, MrkApl, MrkApk, MrkApp, MrkPnr, MrkBnr, MrkMdt)
);

CREATE TABLE Kvn591Nzp (
  NzpAkz NUMBER(10) NOT NULL, NzpGvn DATE NOT NULL, NzpGbi DATE,
  NzpAak NUMBER(10), NzpAwt NUMBER(10), NzpKjh NUMBER(10), NzpKmn NUMBER(10), NzpKwo NUMBER(10), NzpKtg NUMBER(10),
  NzpAan NUMBER(10), NzpVfh NUMBER(10), NzpNfh NUMBER(10), NzpMrk NUMBER(10), NzpAdt DATE, NzpAus VARCHAR2(8),
  PRIMARY KEY (NzpAkz, NzpGvn)
);
