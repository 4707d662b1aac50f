CREATE TABLE notes (who TEXT, what TEXT); INSERT INTO notes VALUES ('a', 'b');
CREATE VIEW player AS SELECT who AS slot, what AS name FROM notes;
