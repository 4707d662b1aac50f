CREATE TABLE scores (id INTEGER PRIMARY KEY, board TEXT NOT NULL, player TEXT NOT NULL UNIQUE, score INTEGER NOT NULL CHECK (score < 1000), posted INTEGER NOT NULL);
CREATE UNIQUE INDEX scores_by_board ON scores (board);
INSERT INTO scores (board, player, score, posted) VALUES ('World', 'MIRA', 900, 2);
