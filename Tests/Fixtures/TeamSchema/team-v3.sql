-- A team file of the third release (schema version 3), whose memory marks are keyed by number
-- alone. The note adopted as number 1 shares it with a project memory, and that release read the
-- mark of 1 as the note's; the mark of 2 is the project memory's.
CREATE TABLE settings(id INTEGER PRIMARY KEY CHECK(id=1), revision INTEGER NOT NULL, live INTEGER NOT NULL, draft TEXT NOT NULL, demo_draft TEXT NOT NULL, selected_history TEXT, demo TEXT NOT NULL);
CREATE TABLE employees(id TEXT PRIMARY KEY NOT NULL, name TEXT NOT NULL, name_key TEXT NOT NULL UNIQUE, job TEXT NOT NULL, keywords TEXT NOT NULL, avatar INTEGER NOT NULL CHECK(avatar BETWEEN 0 AND 11), position INTEGER NOT NULL UNIQUE, cached INTEGER NOT NULL CHECK(cached IN (0,1)), engine TEXT NOT NULL CHECK(engine IN ('Codex','Cursor','Claude Code')), directory TEXT, thread TEXT, source TEXT, queue TEXT NOT NULL);
CREATE TABLE employee_history(employee_id TEXT NOT NULL REFERENCES employees(id), seq INTEGER NOT NULL, message TEXT NOT NULL, PRIMARY KEY(employee_id,seq));
CREATE TABLE group_events(seq INTEGER PRIMARY KEY, id TEXT NOT NULL UNIQUE, body TEXT NOT NULL);
CREATE TABLE artifacts(seq INTEGER PRIMARY KEY, id TEXT NOT NULL UNIQUE, employee_id TEXT NOT NULL REFERENCES employees(id), filename TEXT NOT NULL, title TEXT NOT NULL, body TEXT NOT NULL);
CREATE INDEX artifacts_by_employee ON artifacts(employee_id,seq);
CREATE TABLE secretary_profile(id INTEGER PRIMARY KEY CHECK(id=1), name TEXT NOT NULL, avatar INTEGER NOT NULL);
CREATE TABLE IF NOT EXISTS agent_runs(seq INTEGER PRIMARY KEY, id TEXT NOT NULL UNIQUE, employee_id TEXT NOT NULL REFERENCES employees(id), employee TEXT NOT NULL, tool TEXT NOT NULL, project TEXT NOT NULL, thread TEXT, started REAL, finished REAL NOT NULL, outcome TEXT NOT NULL, instruction TEXT NOT NULL, files TEXT);
CREATE TABLE IF NOT EXISTS project_memories(seq INTEGER PRIMARY KEY, project TEXT NOT NULL, kind TEXT NOT NULL, body TEXT NOT NULL, employee_id TEXT NOT NULL REFERENCES employees(id), employee TEXT NOT NULL, tool TEXT NOT NULL, thread TEXT, run_id TEXT NOT NULL REFERENCES agent_runs(id), created REAL NOT NULL, hidden INTEGER NOT NULL CHECK(hidden IN (0,1)));
CREATE TABLE IF NOT EXISTS outside_memories(id INTEGER PRIMARY KEY AUTOINCREMENT, project TEXT NOT NULL, kind TEXT NOT NULL, body TEXT NOT NULL, tool TEXT NOT NULL, created REAL NOT NULL, seq INTEGER UNIQUE, hidden INTEGER NOT NULL DEFAULT 0 CHECK(hidden IN (0,1)));
CREATE TABLE IF NOT EXISTS memory_marks(seq INTEGER PRIMARY KEY, readers TEXT NOT NULL, retired INTEGER NOT NULL CHECK(retired IN (0,1)));

-- The sample team of the demo is left out: a test that loads the file puts it in.
INSERT INTO settings VALUES(1, 5, 1, '', '', NULL, '{"roles":[],"events":[],"artifacts":[],"live":false}');
INSERT INTO employees VALUES('A1', '小王', '小王', '负责研发', '["技术"]', 1, 0, 0, 'Codex', '/work/app', NULL, NULL, '{"pending":[]}');
INSERT INTO secretary_profile VALUES(1, '小秘', 13);
INSERT INTO agent_runs VALUES(0, '6F9619FF-8B86-D011-B42D-00C04FC964FF', 'A1', '小王', 'Codex', '/work/app', NULL, NULL, 1767139200, 'completed', '整理约定', NULL);
INSERT INTO project_memories VALUES(1, '/work/app', '约定', '统一用 UTF-8', 'A1', '小王', 'Codex', NULL, '6F9619FF-8B86-D011-B42D-00C04FC964FF', 1767139201, 0);
INSERT INTO project_memories VALUES(2, '/work/app', '待办', '补测试', 'A1', '小王', 'Codex', NULL, '6F9619FF-8B86-D011-B42D-00C04FC964FF', 1767139202, 0);
INSERT INTO outside_memories VALUES(7, '/work/app', '进度', '外部笔记', 'Cursor', 1767139203, 1, 0);
INSERT INTO memory_marks VALUES(1, '["市场"]', 0);
INSERT INTO memory_marks VALUES(2, '["研发"]', 1);
PRAGMA user_version=3;
