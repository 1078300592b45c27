-- A team file of the second release (schema version 2): current member table, some of the
-- tables made on every opening, and no secretary profile yet.
CREATE TABLE settings(id INTEGER PRIMARY KEY CHECK(id=1), revision INTEGER NOT NULL, live INTEGER NOT NULL, draft TEXT NOT NULL, demo_draft TEXT NOT NULL, selected_history TEXT, demo TEXT NOT NULL);
CREATE TABLE employees(id TEXT PRIMARY KEY NOT NULL, name TEXT NOT NULL, name_key TEXT NOT NULL UNIQUE, job TEXT NOT NULL, keywords TEXT NOT NULL, avatar INTEGER NOT NULL CHECK(avatar BETWEEN 0 AND 11), position INTEGER NOT NULL UNIQUE, cached INTEGER NOT NULL CHECK(cached IN (0,1)), engine TEXT NOT NULL CHECK(engine IN ('Codex','Cursor','Claude Code')), directory TEXT, thread TEXT, source TEXT, queue TEXT NOT NULL);
CREATE TABLE employee_history(employee_id TEXT NOT NULL REFERENCES employees(id), seq INTEGER NOT NULL, message TEXT NOT NULL, PRIMARY KEY(employee_id,seq));
CREATE TABLE group_events(seq INTEGER PRIMARY KEY, id TEXT NOT NULL UNIQUE, body TEXT NOT NULL);
CREATE TABLE artifacts(seq INTEGER PRIMARY KEY, id TEXT NOT NULL UNIQUE, employee_id TEXT NOT NULL REFERENCES employees(id), filename TEXT NOT NULL, title TEXT NOT NULL, body TEXT NOT NULL);
CREATE INDEX artifacts_by_employee ON artifacts(employee_id,seq);
CREATE TABLE IF NOT EXISTS employee_avatars(employee_id TEXT PRIMARY KEY NOT NULL REFERENCES employees(id), avatar_id INTEGER NOT NULL CHECK(avatar_id >= 12));
CREATE TABLE IF NOT EXISTS chat_files(id TEXT PRIMARY KEY NOT NULL, payload TEXT NOT NULL, sent INTEGER NOT NULL);

INSERT INTO settings VALUES(1, 3, 0, '', '演示草稿', 'H1', '{"roles":[],"events":[],"artifacts":[],"live":false}');
INSERT INTO employees VALUES('C3', '研发小李', '研发小李', '负责技术开发', '["技术"]', 0, 0, 0, 'Claude Code', NULL, NULL, NULL, '{"pending":[]}');
INSERT INTO employee_avatars VALUES('C3', 14);
INSERT INTO employee_history VALUES('C3', 0, 'Claude Code · 下次将新建会话');
INSERT INTO employee_history VALUES('C3', 1, '已解绑项目');
INSERT INTO chat_files VALUES('F1', 'aGk=', 1);
PRAGMA user_version=2;
