-- The recipient label of a share is the sender's own name for the recipient (often the address
-- the sender searched for): only the sender reads it. Recipients learn of their shares through
-- the change feed and read them through the inbox procedures, which run as their owner; so a
-- recipient may see a share row only in the change feed's visibility check, and the feed's
-- records of shares carry no label. Share events keep the label for the sender's history: the
-- rows themselves are the sender's to read.

DROP POLICY content_shares_read ON public.content_shares;
DROP POLICY tour_shares_read ON public.tour_shares;
CREATE POLICY content_shares_read ON public.content_shares FOR SELECT TO authenticated
    USING (owner_id = auth.uid()
           OR (recipient_id = auth.uid() AND current_setting('orvanta.change_feed_check', true) = 'on'));
CREATE POLICY tour_shares_read ON public.tour_shares FOR SELECT TO authenticated
    USING (owner_id = auth.uid()
           OR (recipient_id = auth.uid() AND current_setting('orvanta.change_feed_check', true) = 'on'));

DROP POLICY share_events_read ON public.share_events;
CREATE POLICY share_events_read ON public.share_events FOR SELECT TO authenticated
    USING (owner_id = auth.uid());

-- A change of a share, recorded for the feed without the sender's label.
CREATE FUNCTION realtime.capture_share_change() RETURNS trigger
    LANGUAGE plpgsql SECURITY DEFINER SET search_path = ''
    AS $$
DECLARE
    change_id bigint;
BEGIN
    INSERT INTO realtime.changes (schema_name, table_name, kind, record, old_record)
    VALUES (TG_TABLE_SCHEMA, TG_TABLE_NAME, TG_OP,
            CASE WHEN TG_OP <> 'DELETE' THEN to_jsonb(NEW) - 'recipient_label' END,
            CASE WHEN TG_OP <> 'INSERT' THEN to_jsonb(OLD) - 'recipient_label' END)
    RETURNING id INTO change_id;
    PERFORM pg_notify('orvanta_realtime', change_id::text);
    RETURN NULL;
END
$$;
REVOKE ALL ON FUNCTION realtime.capture_share_change() FROM PUBLIC;

DROP TRIGGER IF EXISTS orvanta_realtime_changes ON public.content_shares;
DROP TRIGGER IF EXISTS orvanta_realtime_changes ON public.tour_shares;
CREATE TRIGGER orvanta_realtime_changes AFTER INSERT OR UPDATE OR DELETE ON public.content_shares
    FOR EACH ROW EXECUTE FUNCTION realtime.capture_share_change();
CREATE TRIGGER orvanta_realtime_changes AFTER INSERT OR UPDATE OR DELETE ON public.tour_shares
    FOR EACH ROW EXECUTE FUNCTION realtime.capture_share_change();

-- Which of a change's subscribers may read its row, as before; the read rules may tell the
-- change feed's check from an ordinary read by `orvanta.change_feed_check`, which only this
-- function sets (clients cannot set settings).
CREATE OR REPLACE FUNCTION realtime.visible_to(p_table text, p_new jsonb, p_old jsonb, p_checks jsonb)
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
                    set_config('orvanta.change_feed_check', 'on', true),
                    set_config('role', check_item->>'role', true);
            EXECUTE format('SELECT EXISTS (SELECT 1 FROM jsonb_populate_record(NULL::public.%I, $1) AS %I WHERE %s)',
                           p_table, p_table, check_item->>'where')
                INTO seen
                USING CASE WHEN (check_item->>'old')::boolean THEN p_old ELSE p_new END, check_item->'values';
            PERFORM set_config('role', 'none', true),
                    set_config('orvanta.change_feed_check', 'off', true);
        EXCEPTION WHEN OTHERS THEN
            seen := false;
        END;
        answers := answers || coalesce(seen, false);
    END LOOP;
    PERFORM set_config('orvanta.change_feed_check', 'off', true);
    RETURN answers;
END
$$;
REVOKE ALL ON FUNCTION realtime.visible_to(text, jsonb, jsonb, jsonb) FROM PUBLIC;
