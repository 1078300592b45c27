-- A team file of the first release (schema version 1). Its member table lacks the later checks
-- and unique keys, and it already holds the overview view that names the member table.
CREATE TABLE settings(id INTEGER PRIMARY KEY CHECK(id=1), revision INTEGER NOT NULL, live INTEGER NOT NULL, draft TEXT NOT NULL, demo_draft TEXT NOT NULL, selected_history TEXT, demo TEXT NOT NULL);
CREATE TABLE employees(id TEXT PRIMARY KEY NOT NULL, name TEXT NOT NULL, name_key TEXT NOT NULL, job TEXT NOT NULL, keywords TEXT NOT NULL, avatar INTEGER NOT NULL, position INTEGER NOT NULL, cached INTEGER NOT NULL, engine TEXT NOT NULL, directory TEXT, thread TEXT, source TEXT, queue TEXT NOT NULL);
CREATE TABLE employee_history(employee_id TEXT NOT NULL REFERENCES employees(id), seq INTEGER NOT NULL, message TEXT NOT NULL, PRIMARY KEY(employee_id,seq));
CREATE TABLE group_events(seq INTEGER PRIMARY KEY, id TEXT NOT NULL UNIQUE, body TEXT NOT NULL);
CREATE TABLE artifacts(seq INTEGER PRIMARY KEY, id TEXT NOT NULL UNIQUE, employee_id TEXT NOT NULL REFERENCES employees(id), filename TEXT NOT NULL, title TEXT NOT NULL, body TEXT NOT NULL);
CREATE INDEX artifacts_by_employee ON artifacts(employee_id,seq);
CREATE TABLE IF NOT EXISTS employee_leads(employee_id TEXT PRIMARY KEY NOT NULL REFERENCES employees(id), lead_id TEXT NOT NULL REFERENCES employees(id) DEFERRABLE INITIALLY DEFERRED);
CREATE VIEW IF NOT EXISTS team_overview AS SELECT lead.name AS lead, member.name AS member, member.job AS job, member.id AS member_id, lead.id AS lead_id FROM employees AS member LEFT JOIN employee_leads AS link ON link.employee_id = member.id LEFT JOIN employees AS lead ON lead.id = link.lead_id ORDER BY member.position;

INSERT INTO settings VALUES(1, 7, 1, '草稿', '', NULL, '{"roles":[],"events":[],"artifacts":[],"live":false}');
INSERT INTO employees VALUES('A1', '销售-小王', '销售-小王', '负责客户开发', '["客户"]', 3, 0, 0, 'Codex', '/tmp/shop', NULL, NULL, '{"pending":[]}');
INSERT INTO employees VALUES('B2', 'Amy', 'amy', '招聘', '[]', 11, 1, 1, 'Cursor', NULL, NULL, NULL, '{"pending":[]}');
INSERT INTO employee_history VALUES('A1', 0, '绑定项目：/tmp/shop');
INSERT INTO group_events VALUES(0, 'E0', '{"id":"E0"}');
INSERT INTO artifacts VALUES(0, 'R0', 'A1', 'report.md', '周报', '正文');
INSERT INTO employee_leads VALUES('B2', 'A1');
PRAGMA user_version=1;
