-- What the server itself keeps to, whoever writes (the program, pellonar-admin, psql): the
-- damage mark stops every write, and the activity record names the user the server knows.
-- Run by the database's owner after the roles (roles-postgresql.sql), and again by upgrade
-- and restore: every statement may run a second time, and none needs CREATEROLE. %PART% is the
-- database's part of its role names, as in the roles script.

SET LOCAL client_min_messages = warning;

-- While the damage mark stands (the row DamageFound of tblSystem, left by a workstation that
-- met damage), no statement writes to any table of the database; only the mark itself may be
-- written and removed (check removes it once the database is found sound).
CREATE OR REPLACE FUNCTION public.pellonar_refuse_writes_when_damaged() RETURNS trigger
LANGUAGE plpgsql SET search_path = pg_catalog, pg_temp AS $body$
DECLARE
    mark text;
BEGIN
    IF TG_LEVEL = 'ROW' THEN
        IF (TG_OP = 'DELETE' AND lower(OLD."Name"::text) = 'damagefound')
           OR (TG_OP = 'INSERT' AND lower(NEW."Name"::text) = 'damagefound')
           OR (TG_OP = 'UPDATE' AND lower(OLD."Name"::text) = 'damagefound' AND lower(NEW."Name"::text) = 'damagefound') THEN
            RETURN CASE WHEN TG_OP = 'DELETE' THEN OLD ELSE NEW END;
        END IF;
    END IF;
    SELECT s."Value"::text INTO mark FROM public."tblSystem" s WHERE lower(s."Name"::text) = 'damagefound' LIMIT 1;
    IF FOUND THEN
        RAISE EXCEPTION USING ERRCODE = 'PN003',
            MESSAGE = format('已有工作站发现数据库已损坏(%s)。为免损坏扩大,数据库从现在起不接受任何写入,这次的修改没有保存。'
                             '请通知所有工作站立即停止工作,由数据库管理员用“pellonar-admin check”检查数据库,'
                             '并恢复一份完好的备份。', coalesce(nullif(mark, ''), '没有说明'));
    END IF;
    IF TG_LEVEL = 'ROW' THEN
        RETURN CASE WHEN TG_OP = 'DELETE' THEN OLD ELSE NEW END;
    END IF;
    RETURN NULL;
END
$body$;
REVOKE ALL ON FUNCTION public.pellonar_refuse_writes_when_damaged() FROM PUBLIC;

-- Every table of the database, those of an import the schema does not know included: a
-- statement's check before it writes (tblSystem's row by row, so the mark's own row passes).
DO $$
DECLARE
    t record;
BEGIN
    FOR t IN SELECT c.relname FROM pg_class c JOIN pg_namespace n ON n.oid = c.relnamespace
             WHERE n.nspname = 'public' AND c.relkind IN ('r', 'p') LOOP
        EXECUTE format('DROP TRIGGER IF EXISTS pellonar_refuse_writes_when_damaged ON public.%I', t.relname);
        EXECUTE format('DROP TRIGGER IF EXISTS pellonar_refuse_truncate_when_damaged ON public.%I', t.relname);
        EXECUTE format('CREATE TRIGGER pellonar_refuse_writes_when_damaged BEFORE INSERT OR UPDATE OR DELETE '
                       'ON public.%I FOR EACH %s EXECUTE FUNCTION public.pellonar_refuse_writes_when_damaged()',
                       t.relname, CASE WHEN t.relname = 'tblSystem' THEN 'ROW' ELSE 'STATEMENT' END);
        EXECUTE format('CREATE TRIGGER pellonar_refuse_truncate_when_damaged BEFORE TRUNCATE ON public.%I '
                       'FOR EACH STATEMENT EXECUTE FUNCTION public.pellonar_refuse_writes_when_damaged()', t.relname);
    END LOOP;
END
$$;

-- The mark, left by a workstation of any level (an ordinary user may not write tblSystem):
-- it can only stop the writes, never change a row of the data. The mark names who left it in
-- the server's words (the session's login role, as the history does), never the caller's, so
-- that those who must check the database know which workstation stopped the office.
CREATE OR REPLACE FUNCTION public.pellonar_mark_damaged(found text) RETURNS void
LANGUAGE plpgsql SECURITY DEFINER SET search_path = pg_catalog, pg_temp AS $body$
DECLARE
    login text := session_user;
    who text := CASE WHEN starts_with(login, '%PART%.') THEN '用户“' || substr(login, length('%PART%.') + 1) || '”'
                     ELSE '登录角色“' || login || '”' END;
BEGIN
    -- $1, not its name: in PL/pgSQL "found" is the variable of the last statement's outcome.
    INSERT INTO public."tblSystem" ("Name", "Value")
    VALUES ('DamageFound', left(coalesce(nullif($1, ''), '没有说明'), 1800) || ';由' || who || '报告')
    ON CONFLICT DO NOTHING;
END
$body$;
REVOKE ALL ON FUNCTION public.pellonar_mark_damaged(text) FROM PUBLIC;
GRANT EXECUTE ON FUNCTION public.pellonar_mark_damaged(text) TO "%PART%_level1", "%PART%_level2", "%PART%_level3";

-- The record of something a user did that changes no row (a login, 重新登陆, an export, a
-- print, a backup), for users of every level (an ordinary user may not write the history):
-- one of these kinds only, under the name of the session's own login role (the history's
-- trigger puts the user's name, the server's day and time), never naming a table or a row.
CREATE OR REPLACE FUNCTION public.pellonar_record_activity(kind text, description text) RETURNS void
LANGUAGE plpgsql SECURITY DEFINER SET search_path = pg_catalog, pg_temp SET "TimeZone" FROM CURRENT AS $body$
BEGIN
    IF kind IS NULL OR kind NOT IN ('登录', '重新登陆', '导出到 Excel', '导出为 CSV', '打印', '备份数据库') THEN
        RAISE EXCEPTION USING ERRCODE = 'PN001', MESSAGE = format('“%s”不是可以这样记录的操作。', kind);
    END IF;
    INSERT INTO public."tblHistory" ("日期", "时间", "用户", "操作", "说明")
    VALUES (current_date, to_char(localtimestamp(0), 'YYYY-MM-DD HH24:MI:SS'), session_user::text, kind,
            left(description, 4000));
END
$body$;
REVOKE ALL ON FUNCTION public.pellonar_record_activity(text, text) FROM PUBLIC;
GRANT EXECUTE ON FUNCTION public.pellonar_record_activity(text, text)
    TO "%PART%_level1", "%PART%_level2", "%PART%_level3";
