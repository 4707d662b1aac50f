CREATE TABLE prefs (key TEXT, value);
INSERT INTO prefs VALUES ('TopScore', '5000'), (NULL, 3);
