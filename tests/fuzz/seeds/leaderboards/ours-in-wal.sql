PRAGMA journal_mode = WAL;
CREATE TABLE scores (id INTEGER PRIMARY KEY, board TEXT NOT NULL, player TEXT NOT NULL, score INTEGER NOT NULL, posted INTEGER NOT NULL);
CREATE INDEX scores_by_board ON scores (board, score DESC, posted, id);
CREATE TABLE player (slot INTEGER PRIMARY KEY CHECK (slot = 1), name TEXT NOT NULL);
INSERT INTO scores (board, player, score, posted) VALUES ('World', 'MIRA', 900, 2);
