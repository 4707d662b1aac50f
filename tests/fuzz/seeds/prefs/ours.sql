CREATE TABLE prefs (key TEXT PRIMARY KEY NOT NULL, value INTEGER NOT NULL) WITHOUT ROWID;
INSERT INTO prefs VALUES ('TopScore', 460), ('AdsRemoved', 0), ('PlayCounter', 1);
