-- A team file before its first opening: empty, schema version 0.
PRAGMA user_version=0;
VACUUM;
