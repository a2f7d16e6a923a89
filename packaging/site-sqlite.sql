-- The master data a site needs, smallest form, for SQLite:
--   sqlite3 /srv/pelvaro/plant.db < site-sqlite.sql
-- One works calendar K1 over 2026 and 2027, one shift model TS (day shift
-- 07:00-15:30 on working days, a break 12:00-12:30), group G1 working it, two
-- workplaces, and the parameter row of kind 4 that every run stamps.
-- Times of day are minutes (07:00 = 420); days 'YYYY-MM-DD'.

-- Every day (Kvn133Bak: year, month, day, week, weekday 1=Monday, day of year).
WITH RECURSIVE d(day) AS (
  SELECT '2026-01-01' UNION ALL SELECT date(day, '+1 day') FROM d WHERE day < '2027-12-31')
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
-- Break B1 12:00-12:30 (PmsPse its minutes), in break plan P1 for a period.
INSERT INTO Kvn535Pms (PmsNum, PmsBeg, PmsEnd, PmsInt, PmsPse, PmsBzt, PmsPrz)
VALUES ('B1', 720, 750, 0, 30, 0, 0);
INSERT INTO Kvn536Pmz (PmzPmo, PmzPms, PmzGvo, PmzGbi) VALUES ('P1', 'B1', '2026-01-01', '2027-12-31');

-- Group G1 works TS from 2026 on (AemKng 1: a group; 2 with AemApg = a
-- workplace number gives one workplace a model of its own).
INSERT INTO Kvn532Aem (AemApg, AemKng, AemEmo, AemGvo, AemGbi, AemKal)
VALUES ('G1', 1, 'TS', '2026-01-01', NULL, 'K1');

-- The workplaces: number (10 characters) and group.
INSERT INTO Kvn531Apl (AplApl, AplApg, AplBez) VALUES
  ('0000001001', 'G1', 'Presse 1'),
  ('0000001002', 'G1', 'Presse 2');

-- The parameter row of kind 4, valid from before today to after today.
INSERT INTO Kvn591Nzp (NzpAkz, NzpGvn, NzpGbi, NzpAan, NzpVfh, NzpNfh)
VALUES (4, '2026-01-01', '2027-12-31', 0, 0, 0);
