-- The master data a site needs, smallest form, for SQLite:
--   sqlite3 /srv/pelvaro/plant.db < site-sqlite.sql
-- One works calendar K1 from 1 January of last year to 31 December of next
-- year (the dates follow the day the file is loaded), one shift model TS (day
-- shift 07:00-15:30 on working days, a break 12:00-12:30), group G1 working
-- it, two workplaces, the parameter row of kind 4 that every run stamps, and
-- the booking messages of the last three working days, so that a first run
-- shows figures. Times of day are minutes (07:00 = 420); days 'YYYY-MM-DD'.

-- Every day (Kvn133Bak: year, month, day, week, weekday 1=Monday, day of year).
WITH RECURSIVE d(day) AS (
  SELECT date('now', 'localtime', 'start of year', '-1 year')
  UNION ALL SELECT date(day, '+1 day') FROM d
  WHERE day < date('now', 'localtime', 'start of year', '+2 years', '-1 day'))
INSERT INTO Kvn133Bak (BakDtm, BakJhr, BakMon, BakTag, BakWch, BakWtg, BakJtg)
SELECT day, CAST(strftime('%Y', day) AS INTEGER), CAST(strftime('%m', day) AS INTEGER),
       CAST(strftime('%d', day) AS INTEGER), CAST(strftime('%W', day) AS INTEGER),
       (CAST(strftime('%w', day) AS INTEGER) + 6) % 7 + 1, CAST(strftime('%j', day) AS INTEGER)
FROM d;
-- The day type of every day in calendar K1: WT working day, SA, SO.
INSERT INTO Kvn133Kal (KalNum, KalDtm, KalBtp)
SELECT 'K1', BakDtm, CASE BakWtg WHEN 6 THEN 'SA' WHEN 7 THEN 'SO' ELSE 'WT' END FROM Kvn133Bak;

-- Shift model TS: its shifts per day type (EmoBeg/EmoEnd minutes, EmoPmo its breaks).
INSERT INTO Kvn533Emo (EmoEmo, EmoTtp, EmoBeg, EmoEnd, EmoTxt, EmoArt, EmoPmo)
VALUES ('TS', 'WT', 420, 930, 'Tag', 0, 'P1');
-- Break B1 12:00-12:30 (PmsPse its minutes), in break plan P1 for a period
-- (both its first and its last day are needed).
INSERT INTO Kvn535Pms (PmsNum, PmsBeg, PmsEnd, PmsInt, PmsPse, PmsBzt, PmsPrz)
VALUES ('B1', 720, 750, 0, 30, 0, 0);
INSERT INTO Kvn536Pmz (PmzPmo, PmzPms, PmzGvo, PmzGbi)
SELECT 'P1', 'B1', min(BakDtm), max(BakDtm) FROM Kvn133Bak;

-- Group G1 works TS from the calendar's first day on (AemKng 1: a group; 2
-- with AemApg = a workplace number gives one workplace a model of its own).
INSERT INTO Kvn532Aem (AemApg, AemKng, AemEmo, AemGvo, AemGbi, AemKal)
SELECT 'G1', 1, 'TS', min(BakDtm), NULL, 'K1' FROM Kvn133Bak;

-- The workplaces: number (10 characters) and group.
INSERT INTO Kvn531Apl (AplApl, AplApg, AplBez) VALUES
  ('0000001001', 'G1', 'Presse 1'),
  ('0000001002', 'G1', 'Presse 2');

-- The parameter row of kind 4, valid from before today to after today.
INSERT INTO Kvn591Nzp (NzpAkz, NzpGvn, NzpGbi, NzpAan, NzpVfh, NzpNfh)
SELECT 4, min(BakDtm), max(BakDtm), 0, 0, 0 FROM Kvn133Bak;

-- Booking messages as the terminals write them (ObjTyp M_A), on each of the
-- last three working days before today: MelMsk AB begins work on an order
-- position (KeyApk order, KeyApp position), AU interrupts it, AW resumes it,
-- AT ends it; KeyDat the day, KeyUhr its time, KeySek orders the messages of
-- one second. Press 1 works 07:10-14:45, interrupted 09:30-09:50; press 2
-- begins before the shift, 06:55-15:40, interrupted 12:10-13:05.
WITH days(day) AS (
  SELECT KalDtm FROM Kvn133Kal
  WHERE KalNum = 'K1' AND KalBtp = 'WT' AND KalDtm < date('now', 'localtime')
  ORDER BY KalDtm DESC LIMIT 3),
messages(apl, at, code) AS (VALUES
  ('0000001001', '07:10:00', 'AB'), ('0000001001', '09:30:00', 'AU'),
  ('0000001001', '09:50:00', 'AW'), ('0000001001', '14:45:00', 'AT'),
  ('0000001002', '06:55:00', 'AB'), ('0000001002', '12:10:00', 'AU'),
  ('0000001002', '13:05:00', 'AW'), ('0000001002', '15:40:00', 'AT'))
INSERT INTO Kvn560Mel (ObjTyp, KeyApl, KeyApk, KeyApp, KeyDat, KeyUhr, KeySek, MelMsk)
SELECT 'M_A', apl, 'A4711', '0010', day, day || ' ' || at, '00', code FROM days, messages;
