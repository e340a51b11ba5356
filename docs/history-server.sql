-- The workshop's shared update history on a PostgreSQL server: every machine's rows, forwarded
-- by its Flashmate from the machine's own history. An administrator runs this file once in the
-- database the machines' setting names; running it again changes nothing.
--
--     psql --host=db.workshop.example --username=postgres --dbname=flashmate \
--          --set=ON_ERROR_STOP=1 --file=history-server.sql
--
-- It makes the login role `flashmate` without a password; give it one, and the machines the
-- same one in their keyring:
--
--     ALTER ROLE flashmate PASSWORD '...';
--
-- A workshop that wants each bay kept from the others' rows by the server's own login gives
-- each machine a role of its own instead:
--
--     CREATE ROLE bay2 LOGIN PASSWORD '...' IN ROLE flashmate_machines;
--
-- Plain SQL only, no psql commands: the tool runs this file through its own connection.

BEGIN;

CREATE SCHEMA IF NOT EXISTS flashmate;

-- The versions this schema went through; the newest is the server's version. A tool refuses a
-- server whose version is newer than it knows.
CREATE TABLE IF NOT EXISTS flashmate.schema_version (
    version integer PRIMARY KEY,
    installed_utc timestamptz NOT NULL DEFAULT now()
);
INSERT INTO flashmate.schema_version (version) VALUES (1) ON CONFLICT (version) DO NOTHING;

-- One installation attempt, as the machine's own history keeps it (no VIN, password or part
-- number), with where it was made. `id` is made by the machine when it writes the row, so a
-- row sent again replaces itself: INSERT ... ON CONFLICT (id) DO UPDATE.
CREATE TABLE IF NOT EXISTS flashmate.installations (
    id uuid PRIMARY KEY,
    machine_id uuid NOT NULL,          -- kept in the machine's data folder
    host_name text,                    -- NULL in rows written before the machine kept it
    os_user text,                      -- who ran the program on it; NULL as host_name is
    server_user name NOT NULL DEFAULT current_user, -- the login that sent the row
    started_utc timestamptz NOT NULL,
    ended_utc timestamptz,             -- NULL while the row is `started`
    program text NOT NULL,
    program_version text NOT NULL,
    serial_number text NOT NULL,
    article_number text NOT NULL,
    old_version text,
    new_version text,
    firmware_sha256 text,
    firmware_size bigint,
    source text,
    outcome text NOT NULL,
    copy_path text,                    -- the kept copy of the old data file, on that machine
    duration_ms bigint,
    pid bigint,
    volume text
);

-- A dongle's rows, newest first.
CREATE INDEX IF NOT EXISTS installations_by_serial
    ON flashmate.installations (serial_number, started_utc);

-- The machines: they read every row, add rows and complete their own, and delete nothing.
DO $$
BEGIN
    IF NOT EXISTS (SELECT FROM pg_roles WHERE rolname = 'flashmate_machines') THEN
        CREATE ROLE flashmate_machines NOLOGIN;
    END IF;
    IF NOT EXISTS (SELECT FROM pg_roles WHERE rolname = 'flashmate') THEN
        CREATE ROLE flashmate LOGIN IN ROLE flashmate_machines;
    END IF;
END
$$;

REVOKE ALL ON SCHEMA flashmate FROM PUBLIC;
REVOKE ALL ON ALL TABLES IN SCHEMA flashmate FROM PUBLIC;
GRANT USAGE ON SCHEMA flashmate TO flashmate_machines;
GRANT SELECT ON flashmate.schema_version TO flashmate_machines;
REVOKE ALL ON flashmate.installations FROM flashmate_machines;
GRANT SELECT, INSERT, UPDATE ON flashmate.installations TO flashmate_machines;

-- A machine's own rows are those of its machine id, which its sender states for its session
--     SELECT set_config('flashmate.machine_id', '<machine id>', false);
-- and of the login it sends them with. A session that states no machine id writes nothing.
-- With one login shared by all machines this keeps a machine's sender from changing another's
-- rows; a role per machine makes the server itself keep them apart.
ALTER TABLE flashmate.installations ENABLE ROW LEVEL SECURITY;

DROP POLICY IF EXISTS machines_read_all ON flashmate.installations;
CREATE POLICY machines_read_all ON flashmate.installations
    FOR SELECT TO flashmate_machines
    USING (true);

DROP POLICY IF EXISTS machines_add_own ON flashmate.installations;
CREATE POLICY machines_add_own ON flashmate.installations
    FOR INSERT TO flashmate_machines
    WITH CHECK (server_user = current_user
                AND machine_id = nullif(current_setting('flashmate.machine_id', true), '')::uuid);

DROP POLICY IF EXISTS machines_update_own ON flashmate.installations;
CREATE POLICY machines_update_own ON flashmate.installations
    FOR UPDATE TO flashmate_machines
    USING (server_user = current_user
           AND machine_id = nullif(current_setting('flashmate.machine_id', true), '')::uuid)
    WITH CHECK (server_user = current_user
                AND machine_id = nullif(current_setting('flashmate.machine_id', true), '')::uuid);

COMMIT;
