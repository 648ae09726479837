-- The three user levels of one database as group roles of its own, the functions that
-- administer its users, and what each level may do in it. Run by the database's owner (who
-- needs CREATEROLE while it runs) after the schema, and again by upgrade and restore: every
-- statement may run a second time. %PART% stands for the database's own part of its role
-- names (ServerRoles::databasePart), so a second database on the cluster gets roles of its own:
--   %PART%_level1, _level2, _level3   super administrators, administrators, ordinary users
--   %PART%_keeper                     owns the user administration functions: the only role
--                                     of the database with CREATEROLE; it cannot log in, and
--                                     no login role is a member of it
--   %PART%.name                       the login role of the user "name" (made by the functions)
-- Every role made here carries a comment naming the database, so a role the server had before
-- (another application's) is never taken for one of ours.

SET LOCAL client_min_messages = warning;

DO $$
DECLARE
    marker text := 'Pellonar: ' || current_database();
    existing record;
BEGIN
    FOR existing IN
        SELECT r.rolname, shobj_description(r.oid, 'pg_authid') AS note FROM pg_roles r
        WHERE r.rolname IN ('%PART%_keeper', '%PART%_level1', '%PART%_level2', '%PART%_level3')
    LOOP
        IF existing.note IS DISTINCT FROM marker THEN
            RAISE EXCEPTION USING ERRCODE = 'PN001',
                MESSAGE = format('数据库服务器上已经有角色“%s”,它不是本数据库建立的。请让服务器的管理员改掉它的名字,或换一个数据库名称。',
                                 existing.rolname);
        END IF;
    END LOOP;
    IF NOT EXISTS (SELECT 1 FROM pg_roles WHERE rolname = '%PART%_keeper') THEN
        CREATE ROLE "%PART%_keeper" NOLOGIN NOINHERIT CREATEROLE;
        EXECUTE format('COMMENT ON ROLE "%PART%_keeper" IS %L', marker);
    END IF;
    -- The owner is a member only while this script runs (to make the keeper's objects).
    EXECUTE format('GRANT "%PART%_keeper" TO %I', current_user);
END
$$;

-- The keeper makes the groups, so it may grant them later (PostgreSQL 16 and later ask that).
SET ROLE "%PART%_keeper";
DO $$
DECLARE
    marker text := 'Pellonar: ' || current_database();
    level int;
BEGIN
    FOREACH level IN ARRAY ARRAY[1, 2, 3] LOOP
        IF NOT EXISTS (SELECT 1 FROM pg_roles WHERE rolname = '%PART%_level' || level) THEN
            EXECUTE format('CREATE ROLE %I NOLOGIN', '%PART%_level' || level);
            EXECUTE format('COMMENT ON ROLE %I IS %L', '%PART%_level' || level, marker);
        END IF;
    END LOOP;
END
$$;
RESET ROLE;

-- The user administration functions, made anew each time in a schema the keeper owns.
DROP SCHEMA IF EXISTS pellonar_users CASCADE;
CREATE SCHEMA pellonar_users AUTHORIZATION "%PART%_keeper";
REVOKE ALL ON SCHEMA pellonar_users FROM PUBLIC;

SET ROLE "%PART%_keeper";

-- The login role of a user name, after checking the name as the program does (UserNames).
CREATE FUNCTION pellonar_users.role_of(user_name text) RETURNS text
LANGUAGE plpgsql IMMUTABLE SET search_path = pg_catalog, pg_temp AS $body$
BEGIN
    IF user_name IS NULL OR user_name = '' THEN
        RAISE EXCEPTION USING ERRCODE = 'PN001', MESSAGE = '用户名不能为空!';
    END IF;
    IF user_name ~ '[[:cntrl:]\u2028\u2029]' THEN
        RAISE EXCEPTION USING ERRCODE = 'PN001', MESSAGE = '用户名中不能有换行、制表符等控制字符,请删去它们。';
    END IF;
    IF user_name ~ '^[[:space:]\u00a0\u3000]' OR user_name ~ '[[:space:]\u00a0\u3000]$' THEN
        RAISE EXCEPTION USING ERRCODE = 'PN001', MESSAGE = '用户名的开头和结尾不能有空格,请删去它们。';
    END IF;
    IF strpos(user_name, '"') > 0 OR strpos(user_name, '''') > 0 THEN
        RAISE EXCEPTION USING ERRCODE = 'PN001', MESSAGE = '用户名中不能有引号(" 或 ''),请删去它们。';
    END IF;
    IF octet_length(user_name) > 46 THEN
        RAISE EXCEPTION USING ERRCODE = 'PN001',
            MESSAGE = '用户名太长:最多 46 个字节(一个汉字占 3 个字节,即最多 15 个汉字),请缩短它。';
    END IF;
    IF lower(user_name) IN ('postgres', 'public', 'none', 'current_user', 'session_user', 'current_role',
                            'current_catalog', 'user', 'all')
       OR lower(user_name) LIKE 'pg\_%' THEN
        RAISE EXCEPTION USING ERRCODE = 'PN001',
            MESSAGE = format('“%s”是数据库服务器保留的名字,不能作用户名,请换一个。', user_name);
    END IF;
    RETURN '%PART%.' || translate(user_name, 'ABCDEFGHIJKLMNOPQRSTUVWXYZ', 'abcdefghijklmnopqrstuvwxyz');
END
$body$;

CREATE FUNCTION pellonar_users.group_of(user_level integer) RETURNS text
LANGUAGE plpgsql IMMUTABLE SET search_path = pg_catalog, pg_temp AS $body$
BEGIN
    IF user_level IS NULL OR user_level NOT IN (1, 2, 3) THEN
        RAISE EXCEPTION USING ERRCODE = 'PN001', MESSAGE = '用户级别只能是 1、2 或 3。';
    END IF;
    RETURN '%PART%_level' || user_level;
END
$body$;

-- 'none': no role of that name; 'ours': a user role of this database; 'foreign': a role the
-- program did not make for this database.
CREATE FUNCTION pellonar_users.state_of(role_name text) RETURNS text
LANGUAGE sql STABLE SET search_path = pg_catalog, pg_temp AS $body$
    SELECT CASE
        WHEN r.oid IS NULL THEN 'none'
        WHEN NOT r.rolsuper AND shobj_description(r.oid, 'pg_authid') = 'Pellonar: ' || current_database()
             AND EXISTS (SELECT 1 FROM pg_auth_members m JOIN pg_roles g ON g.oid = m.roleid
                         WHERE m.member = r.oid
                           AND g.rolname IN ('%PART%_level1', '%PART%_level2', '%PART%_level3'))
            THEN 'ours'
        ELSE 'foreign' END
    FROM (SELECT 1) AS one LEFT JOIN pg_roles r ON r.rolname = role_name
$body$;

CREATE FUNCTION pellonar_users.refuse_foreign(role_name text) RETURNS void
LANGUAGE plpgsql SET search_path = pg_catalog, pg_temp AS $body$
BEGIN
    RAISE EXCEPTION USING ERRCODE = 'PN002',
        MESSAGE = format('数据库服务器上已经有角色“%s”,它不是本系统为这个数据库建立的(可能是其他程序的帐户):'
                         '本系统不会改动它。请给这位用户换一个用户名,或请服务器的管理员处理这个角色。', role_name);
END
$body$;

CREATE FUNCTION pellonar_users.require_verifier(verifier text) RETURNS void
LANGUAGE plpgsql SET search_path = pg_catalog, pg_temp AS $body$
BEGIN
    IF verifier IS NULL OR verifier !~ '^SCRAM-SHA-256\$[0-9]+:[A-Za-z0-9+/=]+\$[A-Za-z0-9+/=]+:[A-Za-z0-9+/=]+$' THEN
        RAISE EXCEPTION USING ERRCODE = 'PN001', MESSAGE = '密码只能以 SCRAM-SHA-256 校验值的形式交给数据库服务器。';
    END IF;
END
$body$;

-- Makes the user's login role in the group of its level, with the password's SCRAM verifier.
CREATE FUNCTION pellonar_users.create_user(user_name text, user_level integer, verifier text) RETURNS void
LANGUAGE plpgsql SECURITY DEFINER SET search_path = pg_catalog, pg_temp AS $body$
DECLARE
    login text := pellonar_users.role_of(user_name);
    grp text := pellonar_users.group_of(user_level);
    state text := pellonar_users.state_of(login);
BEGIN
    PERFORM pellonar_users.require_verifier(verifier);
    IF state = 'foreign' THEN
        PERFORM pellonar_users.refuse_foreign(login);
    ELSIF state = 'ours' THEN
        RAISE EXCEPTION USING ERRCODE = 'PN001', MESSAGE = format('用户“%s”已经有登录用的角色了。', user_name);
    END IF;
    EXECUTE format('CREATE ROLE %I LOGIN NOSUPERUSER NOCREATEDB NOCREATEROLE NOREPLICATION NOBYPASSRLS INHERIT '
                   'PASSWORD %L IN ROLE %I', login, verifier, grp);
    EXECUTE format('COMMENT ON ROLE %I IS %L', login, 'Pellonar: ' || current_database());
END
$body$;

-- Renames the user's role when the name changed, moves it to the group of `user_level` and,
-- when `verifier` is not null, gives it that password. A user without a role (a row copied
-- or imported from a file) gets one, when a password is given.
CREATE FUNCTION pellonar_users.change_user(old_name text, new_name text, user_level integer, verifier text)
RETURNS void
LANGUAGE plpgsql SECURITY DEFINER SET search_path = pg_catalog, pg_temp AS $body$
DECLARE
    old_login text := pellonar_users.role_of(old_name);
    new_login text := pellonar_users.role_of(new_name);
    grp text := pellonar_users.group_of(user_level);
    old_state text := pellonar_users.state_of(old_login);
    other text;
BEGIN
    IF old_state = 'foreign' THEN
        PERFORM pellonar_users.refuse_foreign(old_login);
    END IF;
    IF old_state = 'none' THEN
        IF verifier IS NULL THEN
            RAISE EXCEPTION USING ERRCODE = 'PN001',
                MESSAGE = format('用户“%s”在数据库服务器上还没有登录用的角色:请为其设置密码。', new_name);
        END IF;
        PERFORM pellonar_users.create_user(new_name, user_level, verifier);
        RETURN;
    END IF;
    IF new_login <> old_login THEN
        IF pellonar_users.state_of(new_login) = 'foreign' THEN
            PERFORM pellonar_users.refuse_foreign(new_login);
        END IF;
        EXECUTE format('ALTER ROLE %I RENAME TO %I', old_login, new_login);
    END IF;
    -- (SUPERUSER, REPLICATION and BYPASSRLS only a superuser may name; state_of refuses a
    -- superuser, and check reports the other two.)
    EXECUTE format('ALTER ROLE %I LOGIN NOCREATEDB NOCREATEROLE INHERIT', new_login);
    IF verifier IS NOT NULL THEN
        PERFORM pellonar_users.require_verifier(verifier);
        EXECUTE format('ALTER ROLE %I PASSWORD %L', new_login, verifier);
    END IF;
    FOR other IN SELECT g.rolname FROM pg_auth_members m JOIN pg_roles g ON g.oid = m.roleid
                 JOIN pg_roles u ON u.oid = m.member
                 WHERE u.rolname = new_login AND g.rolname <> grp
                   AND g.rolname IN ('%PART%_level1', '%PART%_level2', '%PART%_level3') LOOP
        EXECUTE format('REVOKE %I FROM %I', other, new_login);
    END LOOP;
    EXECUTE format('GRANT %I TO %I', grp, new_login);
END
$body$;

CREATE FUNCTION pellonar_users.drop_user(user_name text) RETURNS void
LANGUAGE plpgsql SECURITY DEFINER SET search_path = pg_catalog, pg_temp AS $body$
DECLARE
    login text := pellonar_users.role_of(user_name);
    state text := pellonar_users.state_of(login);
BEGIN
    IF state = 'foreign' THEN
        PERFORM pellonar_users.refuse_foreign(login);
    ELSIF state = 'ours' THEN
        EXECUTE format('DROP ROLE %I', login);
    END IF;
END
$body$;

REVOKE ALL ON ALL FUNCTIONS IN SCHEMA pellonar_users FROM PUBLIC;
-- Only super administrators administer users; the owner makes the first one (create --admin).
GRANT USAGE ON SCHEMA pellonar_users TO "%PART%_level1";
GRANT EXECUTE ON ALL FUNCTIONS IN SCHEMA pellonar_users TO "%PART%_level1";
DO $$
BEGIN
    EXECUTE format('GRANT USAGE ON SCHEMA pellonar_users TO %I', session_user);
    EXECUTE format('GRANT EXECUTE ON ALL FUNCTIONS IN SCHEMA pellonar_users TO %I', session_user);
END
$$;
RESET ROLE;

-- The history on a server: its user, day and time are the server's (the session's login role
-- and the server's clock), whatever a workstation sends, for every user of the database. The
-- owner's rows (a copy or an import bringing old history) keep what they hold.
CREATE OR REPLACE FUNCTION public.pellonar_history_by_server() RETURNS trigger
LANGUAGE plpgsql SET search_path = pg_catalog, pg_temp SET "TimeZone" FROM CURRENT AS $body$
DECLARE
    login text := session_user;
    named text;
BEGIN
    IF starts_with(login, '%PART%.') THEN
        SELECT u."UserName" INTO named FROM public."tblUser" u
        WHERE translate(u."UserName"::text, 'ABCDEFGHIJKLMNOPQRSTUVWXYZ', 'abcdefghijklmnopqrstuvwxyz')
              = substr(login, length('%PART%.') + 1)
        LIMIT 1;
        NEW."用户" := coalesce(named, substr(login, length('%PART%.') + 1));
        NEW."日期" := current_date;
        NEW."时间" := to_char(localtimestamp(0), 'YYYY-MM-DD HH24:MI:SS');
    END IF;
    RETURN NEW;
END
$body$;
REVOKE ALL ON FUNCTION public.pellonar_history_by_server() FROM PUBLIC;
DROP TRIGGER IF EXISTS pellonar_history_by_server ON "tblHistory";
CREATE TRIGGER pellonar_history_by_server BEFORE INSERT ON "tblHistory"
    FOR EACH ROW EXECUTE FUNCTION public.pellonar_history_by_server();

-- Only the users of this database connect to it, and nobody adds objects to its schema.
DO $$
BEGIN
    EXECUTE format('REVOKE ALL ON DATABASE %I FROM PUBLIC', current_database());
    EXECUTE format('GRANT CONNECT, TEMPORARY ON DATABASE %I TO "%PART%_level1", "%PART%_level2", "%PART%_level3"',
                   current_database());
END
$$;
REVOKE CREATE ON SCHEMA public FROM PUBLIC;
REVOKE ALL ON ALL TABLES IN SCHEMA public FROM PUBLIC;

-- Every level reads everything.
GRANT SELECT ON ALL TABLES IN SCHEMA public TO "%PART%_level1", "%PART%_level2", "%PART%_level3";

-- Administrators read and write the registers.
GRANT INSERT, UPDATE, DELETE ON "基本情况表", "申诉、争议表", "专家表", "安全标志办理通知签批表",
    "tblAttaachment", "tblAttachmentContent", "tblCity" TO "%PART%_level2";

-- Super administrators write everything, the users too.
GRANT INSERT, UPDATE, DELETE ON ALL TABLES IN SCHEMA public TO "%PART%_level1";

-- The history is only added to, by whoever may write: nobody changes or deletes it.
GRANT INSERT ON "tblHistory" TO "%PART%_level2";
REVOKE UPDATE, DELETE, TRUNCATE ON "tblHistory" FROM "%PART%_level1", "%PART%_level2", "%PART%_level3";

GRANT USAGE ON ALL SEQUENCES IN SCHEMA public TO "%PART%_level1", "%PART%_level2";

-- The owner leaves the keeper again: no login role is a member of it.
DO $$ BEGIN EXECUTE format('REVOKE "%PART%_keeper" FROM %I', current_user); END $$;
