-- Functions of schema public are what clients may call as remote procedures. Helpers that
-- procedures and row policies use are not among them: they are marked internal, and the
-- gateway does not offer them. Procedures run as the caller and row policies are checked as
-- the caller, so signed-in callers keep EXECUTE on the helpers those need; nobody else keeps
-- any EXECUTE in schema public.
REVOKE EXECUTE ON ALL FUNCTIONS IN SCHEMA public FROM PUBLIC, anon;
GRANT EXECUTE ON ALL FUNCTIONS IN SCHEMA public TO authenticated;
-- Functions of later migrations are granted explicitly to the roles that may call them.
ALTER DEFAULT PRIVILEGES IN SCHEMA public REVOKE EXECUTE ON FUNCTIONS FROM PUBLIC;

DO $$
DECLARE
    f regprocedure;
BEGIN
    FOR f IN
        SELECT p.oid::regprocedure FROM pg_proc p JOIN pg_namespace n ON n.oid = p.pronamespace
        WHERE n.nspname = 'public' AND p.prokind = 'f'
          AND (p.proname LIKE 'orvanta\_%' OR p.prorettype = 'trigger'::regtype)
    LOOP
        EXECUTE format('COMMENT ON FUNCTION %s IS %L', f, 'internal: not a remote procedure');
    END LOOP;
END
$$;
