CREATE TABLE prefs (key TEXT PRIMARY KEY NOT NULL, value INTEGER NOT NULL) WITHOUT ROWID;
INSERT INTO prefs VALUES ('TopScore', 5000.7), ('AdsRemoved', 'yes'), ('PlayCounter', X'01'), ('huge', 1e30);
