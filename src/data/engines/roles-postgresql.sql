-- The three user levels as group roles of the server, and what each may do in this database.
-- Run by pellonar-admin create after the schema, as the database's owner. Each user of
-- tblUser is a login role of its own in one of these groups (made by user administration),
-- so the server itself refuses what a level may not do, whatever tool is used.
-- Role attributes are not inherited: a super administrator's own role also has CREATEROLE.
-- The roles belong to the whole cluster; a second database on it shares them.

DO $$
BEGIN
    -- A second database being set up at the same moment may make a group first.
    BEGIN
        CREATE ROLE pellonar_super_administrators NOLOGIN CREATEROLE;
    EXCEPTION WHEN duplicate_object OR unique_violation THEN NULL;
    END;
    BEGIN
        CREATE ROLE pellonar_administrators NOLOGIN;
    EXCEPTION WHEN duplicate_object OR unique_violation THEN NULL;
    END;
    BEGIN
        CREATE ROLE pellonar_ordinary_users NOLOGIN;
    EXCEPTION WHEN duplicate_object OR unique_violation THEN NULL;
    END;
    -- Only the users of the system connect to its database.
    EXECUTE format('REVOKE ALL ON DATABASE %I FROM PUBLIC', current_database());
    EXECUTE format('GRANT CONNECT, TEMPORARY ON DATABASE %I TO pellonar_super_administrators, '
                   'pellonar_administrators, pellonar_ordinary_users', current_database());
END
$$;

-- Every level reads everything.
GRANT SELECT ON ALL TABLES IN SCHEMA public
    TO pellonar_super_administrators, pellonar_administrators, pellonar_ordinary_users;

-- Administrators read and write the registers.
GRANT INSERT, UPDATE, DELETE ON "基本情况表", "申诉、争议表", "专家表", "安全标志办理通知签批表",
    "tblAttaachment", "tblAttachmentContent", "tblCity" TO pellonar_administrators;

-- Super administrators write everything, the users too.
GRANT INSERT, UPDATE, DELETE ON ALL TABLES IN SCHEMA public TO pellonar_super_administrators;

-- The history is only added to, by whoever may write: nobody changes or deletes it.
GRANT INSERT ON "tblHistory" TO pellonar_administrators;
REVOKE UPDATE, DELETE ON "tblHistory" FROM pellonar_super_administrators;

GRANT USAGE ON ALL SEQUENCES IN SCHEMA public TO pellonar_super_administrators, pellonar_administrators;
