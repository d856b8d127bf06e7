-- Which of a change's subscribers may read its row: one call per change, each check in the
-- role and with the claims of its caller, as the caller's own transaction would see it. The
-- gateway passes the read condition (the table's policies, with an optional filter reading its
-- values from $2) and the record to check (the new row or, with "old", the earlier one).
-- Answers one boolean per check; a check that fails counts as not visible.
CREATE FUNCTION realtime.visible_to(p_table text, p_new jsonb, p_old jsonb, p_checks jsonb)
    RETURNS boolean[]
    LANGUAGE plpgsql
    AS $$
DECLARE
    answers boolean[] := '{}';
    check_item jsonb;
    seen boolean;
BEGIN
    FOR check_item IN SELECT value FROM jsonb_array_elements(p_checks) LOOP
        seen := false;
        BEGIN
            PERFORM set_config('request.jwt.claims', check_item->>'claims', true),
                    set_config('request.jwt.claim.sub', coalesce(check_item->>'sub', ''), true),
                    set_config('request.jwt.claim.role', check_item->>'role', true),
                    set_config('role', check_item->>'role', true);
            EXECUTE format('SELECT EXISTS (SELECT 1 FROM jsonb_populate_record(NULL::public.%I, $1) AS %I WHERE %s)',
                           p_table, p_table, check_item->>'where')
                INTO seen
                USING CASE WHEN (check_item->>'old')::boolean THEN p_old ELSE p_new END, check_item->'values';
            PERFORM set_config('role', 'none', true);
        EXCEPTION WHEN OTHERS THEN
            seen := false;
        END;
        answers := answers || coalesce(seen, false);
    END LOOP;
    RETURN answers;
END
$$;
REVOKE ALL ON FUNCTION realtime.visible_to(text, jsonb, jsonb, jsonb) FROM PUBLIC;
