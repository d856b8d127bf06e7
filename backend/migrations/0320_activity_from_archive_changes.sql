-- The journal's own entries: what the user created, changed or deleted in the archive (places,
-- collections, categories, tours), written by the tables themselves whichever procedure or table
-- request made the change. The program records what it did around those changes (pages opened,
-- searches, imports); these rows carry the name of what changed and, for an update, which of its
-- fields did.
--
-- Only a signed-in caller's own direct changes are journaled: a job without a caller, another
-- user's rows, and the rows a cascade touches on the way (a deleted tour's stops, a deleted
-- collection's memberships) write nothing. A change of a part (a tour's stops, a place's
-- collections) is an update of its whole. One transaction writes one entry per thing: a place
-- saved and then given collections is one "updated" entry naming both; a change of many rows at
-- once (an import, a repair of cities) is one entry without a subject.

ALTER TABLE public.app_activity ADD COLUMN written_in xid8 NOT NULL DEFAULT pg_current_xact_id();

-- The fields the log has words for, in the order a reader expects them.
CREATE FUNCTION public.orvanta_journal_words() RETURNS text[]
    LANGUAGE sql IMMUTABLE
    AS $$
        SELECT ARRAY['name', 'description', 'notes', 'address', 'city', 'city_unavailable', 'country', 'latitude',
                     'icon', 'visit_status', 'visited_on', 'rating', 'photos', 'collection_id', 'collection_ids',
                     'collections', 'tag_ids', 'web_info', 'duration_days', 'mode', 'day', 'position']
    $$;

-- Two field lists as one, without repeats, in the reader's order.
CREATE FUNCTION public.orvanta_journal_union(a jsonb, b jsonb) RETURNS jsonb
    LANGUAGE sql IMMUTABLE
    AS $$
        SELECT coalesce(jsonb_agg(to_jsonb(x.word)
                                  ORDER BY coalesce(array_position(public.orvanta_journal_words(), x.word), 1000), x.word),
                        '[]'::jsonb)
          FROM (SELECT DISTINCT e.value #>> '{}' AS word
                  FROM jsonb_array_elements(coalesce(a, '[]'::jsonb) || coalesce(b, '[]'::jsonb)) AS e(value)) x
    $$;

-- The changed fields the log has words for; a position is one field however many of its
-- coordinates moved.
CREATE FUNCTION public.orvanta_journal_fields(old_row jsonb, new_row jsonb) RETURNS jsonb
    LANGUAGE sql IMMUTABLE
    AS $$
        SELECT public.orvanta_journal_union('[]'::jsonb, coalesce(jsonb_agg(to_jsonb(f.word)), '[]'::jsonb))
          FROM unnest(public.orvanta_journal_words()) AS f(word)
         WHERE CASE WHEN f.word = 'latitude'
                    THEN old_row -> 'latitude' IS DISTINCT FROM new_row -> 'latitude'
                         OR old_row -> 'longitude' IS DISTINCT FROM new_row -> 'longitude'
                    ELSE new_row ? f.word AND old_row -> f.word IS DISTINCT FROM new_row -> f.word END
    $$;

-- Whether anything but the bookkeeping columns differs: an update that changes nothing is no event.
-- A stop losing its link to a deleted place is that place's deletion, not an edit of the tour.
CREATE FUNCTION public.orvanta_journal_changed(old_row jsonb, new_row jsonb) RETURNS boolean
    LANGUAGE sql IMMUTABLE
    AS $$
        SELECT EXISTS (SELECT 1 FROM jsonb_each(new_row) AS n(key, value)
                        WHERE n.key NOT IN ('id', 'owner_id', 'created_at', 'version', 'updated_at', 'place_id')
                          AND n.value IS DISTINCT FROM old_row -> n.key)
    $$;

-- More entries of one kind and verb than this in one transaction become a single entry.
CREATE FUNCTION public.orvanta_journal_batch() RETURNS integer
    LANGUAGE sql IMMUTABLE
    AS $$ SELECT 10 $$;

-- Writes one entry of this transaction, or joins the one it already wrote for the same thing.
-- A subject of null is the summary of a change of many rows.
CREATE FUNCTION public.orvanta_journal_write(p_owner uuid, p_kind text, p_verb text, p_subject uuid,
                                             p_name text, p_fields jsonb)
    RETURNS void
    LANGUAGE plpgsql SECURITY DEFINER
    SET search_path = public, pg_temp
    AS $$
DECLARE
    earlier public.app_activity;
    written integer;
    merged jsonb;
BEGIN
    -- Entries of this transaction are no older than its start, which the index finds.
    IF p_subject IS NOT NULL THEN
        SELECT * INTO earlier FROM public.app_activity a
         WHERE a.owner_id = p_owner AND a.occurred_at >= now() AND a.written_in = pg_current_xact_id()
           AND a.kind = p_kind AND a.subject = p_subject AND a.verb IN ('created', 'updated')
         ORDER BY a.occurred_at DESC LIMIT 1;
        IF FOUND AND p_verb = 'updated' THEN
            -- A later step of the same save: a new thing stays "created", an update gains fields.
            UPDATE public.app_activity
               SET fields = CASE WHEN earlier.verb = 'updated' THEN public.orvanta_journal_union(fields, p_fields)
                                 ELSE fields END,
                   subject_name = coalesce(p_name, subject_name)
             WHERE id = earlier.id;
            RETURN;
        END IF;
        IF FOUND AND p_verb = 'deleted' AND earlier.verb = 'created' THEN
            -- Made and removed in one go: nothing the user would look for.
            DELETE FROM public.app_activity WHERE id = earlier.id;
            RETURN;
        END IF;
        -- The parts of many new things (an import's collections) belong to their summary.
        IF p_verb = 'updated' AND EXISTS (
               SELECT 1 FROM public.app_activity a
                WHERE a.owner_id = p_owner AND a.occurred_at >= now() AND a.written_in = pg_current_xact_id()
                  AND a.kind = p_kind AND a.verb = 'created' AND a.subject IS NULL) THEN
            RETURN;
        END IF;
    END IF;

    SELECT * INTO earlier FROM public.app_activity a
     WHERE a.owner_id = p_owner AND a.occurred_at >= now() AND a.written_in = pg_current_xact_id()
       AND a.kind = p_kind AND a.verb = p_verb AND a.subject IS NULL;
    IF FOUND THEN
        UPDATE public.app_activity SET fields = public.orvanta_journal_union(fields, p_fields) WHERE id = earlier.id;
        RETURN;
    END IF;
    IF p_subject IS NOT NULL THEN
        SELECT count(*) INTO written FROM public.app_activity a
         WHERE a.owner_id = p_owner AND a.occurred_at >= now() AND a.written_in = pg_current_xact_id()
           AND a.kind = p_kind AND a.verb = p_verb;
        IF written < public.orvanta_journal_batch() THEN
            INSERT INTO public.app_activity (owner_id, kind, verb, subject, subject_name, fields)
            VALUES (p_owner, p_kind, p_verb, p_subject, p_name, coalesce(p_fields, '[]'::jsonb));
            RETURN;
        END IF;
    END IF;
    -- One too many: the entries of the batch so far become its summary.
    WITH batch AS (
        DELETE FROM public.app_activity a
         WHERE a.owner_id = p_owner AND a.occurred_at >= now() AND a.written_in = pg_current_xact_id()
           AND a.kind = p_kind AND a.verb = p_verb
        RETURNING a.fields)
    SELECT jsonb_agg(w.word) INTO merged FROM batch, jsonb_array_elements(batch.fields) AS w(word);
    INSERT INTO public.app_activity (owner_id, kind, verb, fields)
    VALUES (p_owner, p_kind, p_verb, public.orvanta_journal_union(merged, p_fields));
END
$$;

-- The statement-level trigger of a journaled table: TG_ARGV[0] is the kind. The changed rows come
-- as transition tables, so a change of many rows costs one pass, not one call per row. The journal
-- never stands in the way of the change it describes: a failure of its own is only logged.
CREATE FUNCTION public.orvanta_journal_rows() RETURNS trigger
    LANGUAGE plpgsql SECURITY DEFINER
    SET search_path = public, pg_temp
    AS $$
DECLARE
    caller uuid := auth.uid();
    kind text := TG_ARGV[0];
    verb text := CASE TG_OP WHEN 'INSERT' THEN 'created' WHEN 'UPDATE' THEN 'updated' ELSE 'deleted' END;
    changes jsonb;
    change jsonb;
BEGIN
    IF caller IS NULL OR pg_trigger_depth() > 1 THEN
        RETURN NULL;
    END IF;
    BEGIN
        IF TG_OP = 'INSERT' THEN
            SELECT jsonb_agg(jsonb_build_object('id', r.row ->> 'id', 'name', r.row ->> 'name', 'fields', '[]'::jsonb))
              INTO changes
              FROM (SELECT to_jsonb(n) AS row FROM new_rows n) r
             WHERE (r.row ->> 'owner_id')::uuid = caller;
        ELSIF TG_OP = 'DELETE' THEN
            SELECT jsonb_agg(jsonb_build_object('id', r.row ->> 'id', 'name', r.row ->> 'name', 'fields', '[]'::jsonb))
              INTO changes
              FROM (SELECT to_jsonb(o) AS row FROM old_rows o) r
             WHERE (r.row ->> 'owner_id')::uuid = caller;
        ELSE
            SELECT jsonb_agg(jsonb_build_object('id', r.after ->> 'id', 'name', r.after ->> 'name',
                                                'fields', public.orvanta_journal_fields(r.before, r.after)))
              INTO changes
              FROM (SELECT to_jsonb(o) AS before, to_jsonb(n) AS after
                      FROM old_rows o JOIN new_rows n ON n.id = o.id) r
             WHERE (r.after ->> 'owner_id')::uuid = caller AND public.orvanta_journal_changed(r.before, r.after);
        END IF;
        IF changes IS NULL THEN
            RETURN NULL;
        END IF;
        IF jsonb_array_length(changes) > public.orvanta_journal_batch() THEN
            PERFORM public.orvanta_journal_write(caller, kind, verb, NULL, NULL,
                (SELECT jsonb_agg(w.word)
                   FROM jsonb_array_elements(changes) AS c(change), jsonb_array_elements(c.change -> 'fields') AS w(word)));
            RETURN NULL;
        END IF;
        FOR change IN SELECT value FROM jsonb_array_elements(changes) LOOP
            PERFORM public.orvanta_journal_write(caller, kind, verb, (change ->> 'id')::uuid, change ->> 'name',
                                                 change -> 'fields');
        END LOOP;
    EXCEPTION WHEN OTHERS THEN
        RAISE WARNING 'activity journal: % % on %: %', kind, verb, TG_TABLE_NAME, SQLERRM;
    END;
    RETURN NULL;
END
$$;

-- The statement-level trigger of a table of parts: TG_ARGV[0] is the kind of the whole,
-- TG_ARGV[1] the table of the wholes, TG_ARGV[2] the part's column naming its whole, TG_ARGV[3]
-- the field an added or removed part changes ('' for none). A whole that no longer exists gains
-- no entry.
CREATE FUNCTION public.orvanta_journal_parts() RETURNS trigger
    LANGUAGE plpgsql SECURITY DEFINER
    SET search_path = public, pg_temp
    AS $$
DECLARE
    caller uuid := auth.uid();
    kind text := TG_ARGV[0];
    field jsonb := CASE WHEN TG_ARGV[3] = '' THEN '[]'::jsonb ELSE jsonb_build_array(TG_ARGV[3]) END;
    parts jsonb;
    whole record;
    name text;
BEGIN
    IF caller IS NULL OR pg_trigger_depth() > 1 THEN
        RETURN NULL;
    END IF;
    BEGIN
        IF TG_OP = 'INSERT' THEN
            SELECT jsonb_agg(jsonb_build_object('whole', r.row ->> TG_ARGV[2], 'fields', field)) INTO parts
              FROM (SELECT to_jsonb(n) AS row FROM new_rows n) r WHERE (r.row ->> 'owner_id')::uuid = caller;
        ELSIF TG_OP = 'DELETE' THEN
            -- The memberships of a deleted collection go with it: that is the collection's entry.
            SELECT jsonb_agg(jsonb_build_object('whole', r.row ->> TG_ARGV[2], 'fields', field)) INTO parts
              FROM (SELECT to_jsonb(o) AS row FROM old_rows o) r
             WHERE (r.row ->> 'owner_id')::uuid = caller
               AND (NOT r.row ? 'collection_id' OR TG_TABLE_NAME <> 'place_collection_memberships'
                    OR EXISTS (SELECT 1 FROM public.collections c WHERE c.id = (r.row ->> 'collection_id')::uuid));
        ELSE
            SELECT jsonb_agg(jsonb_build_object('whole', r.after ->> TG_ARGV[2],
                                                'fields', public.orvanta_journal_fields(r.before, r.after))) INTO parts
              FROM (SELECT to_jsonb(o) AS before, to_jsonb(n) AS after FROM old_rows o JOIN new_rows n ON n.id = o.id) r
             WHERE (r.after ->> 'owner_id')::uuid = caller AND public.orvanta_journal_changed(r.before, r.after);
        END IF;
        IF parts IS NULL THEN
            RETURN NULL;
        END IF;
        FOR whole IN
            SELECT (p.value ->> 'whole')::uuid AS id, jsonb_agg(w.word) FILTER (WHERE w.word IS NOT NULL) AS fields
              FROM jsonb_array_elements(parts) AS p(value)
              LEFT JOIN LATERAL jsonb_array_elements(p.value -> 'fields') AS w(word) ON true
             WHERE p.value ->> 'whole' IS NOT NULL
             GROUP BY 1
        LOOP
            name := NULL;
            EXECUTE format('SELECT name FROM public.%I WHERE id = $1 AND owner_id = $2', TG_ARGV[1])
               INTO name USING whole.id, caller;
            IF name IS NOT NULL THEN
                PERFORM public.orvanta_journal_write(caller, kind, 'updated', whole.id, name,
                                                     public.orvanta_journal_union('[]'::jsonb, whole.fields));
            END IF;
        END LOOP;
    EXCEPTION WHEN OTHERS THEN
        RAISE WARNING 'activity journal: parts of % on %: %', kind, TG_TABLE_NAME, SQLERRM;
    END;
    RETURN NULL;
END
$$;

DO $$
DECLARE
    journaled text[][] := ARRAY[['places', 'place'], ['collections', 'collection'], ['user_tags', 'tag'],
                                ['tours', 'tour']];
    i integer;
BEGIN
    FOR i IN 1 .. array_length(journaled, 1) LOOP
        EXECUTE format('CREATE TRIGGER journal_created AFTER INSERT ON public.%I REFERENCING NEW TABLE AS new_rows '
                       'FOR EACH STATEMENT EXECUTE FUNCTION public.orvanta_journal_rows(%L)', journaled[i][1], journaled[i][2]);
        EXECUTE format('CREATE TRIGGER journal_updated AFTER UPDATE ON public.%I REFERENCING OLD TABLE AS old_rows '
                       'NEW TABLE AS new_rows FOR EACH STATEMENT EXECUTE FUNCTION public.orvanta_journal_rows(%L)',
                       journaled[i][1], journaled[i][2]);
        EXECUTE format('CREATE TRIGGER journal_deleted AFTER DELETE ON public.%I REFERENCING OLD TABLE AS old_rows '
                       'FOR EACH STATEMENT EXECUTE FUNCTION public.orvanta_journal_rows(%L)', journaled[i][1], journaled[i][2]);
    END LOOP;
END
$$;

-- A tour's stops are the tour; a place's collections are the place's.
CREATE TRIGGER journal_created AFTER INSERT ON public.tour_stops REFERENCING NEW TABLE AS new_rows
    FOR EACH STATEMENT EXECUTE FUNCTION public.orvanta_journal_parts('tour', 'tours', 'tour_id', '');
CREATE TRIGGER journal_updated AFTER UPDATE ON public.tour_stops REFERENCING OLD TABLE AS old_rows NEW TABLE AS new_rows
    FOR EACH STATEMENT EXECUTE FUNCTION public.orvanta_journal_parts('tour', 'tours', 'tour_id', '');
CREATE TRIGGER journal_deleted AFTER DELETE ON public.tour_stops REFERENCING OLD TABLE AS old_rows
    FOR EACH STATEMENT EXECUTE FUNCTION public.orvanta_journal_parts('tour', 'tours', 'tour_id', '');
CREATE TRIGGER journal_created AFTER INSERT ON public.place_collection_memberships REFERENCING NEW TABLE AS new_rows
    FOR EACH STATEMENT EXECUTE FUNCTION public.orvanta_journal_parts('place', 'places', 'place_id', 'collections');
CREATE TRIGGER journal_deleted AFTER DELETE ON public.place_collection_memberships REFERENCING OLD TABLE AS old_rows
    FOR EACH STATEMENT EXECUTE FUNCTION public.orvanta_journal_parts('place', 'places', 'place_id', 'collections');

REVOKE ALL ON FUNCTION public.orvanta_journal_words(), public.orvanta_journal_fields(jsonb, jsonb),
    public.orvanta_journal_changed(jsonb, jsonb),
    public.orvanta_journal_union(jsonb, jsonb), public.orvanta_journal_batch(),
    public.orvanta_journal_write(uuid, text, text, uuid, text, jsonb), public.orvanta_journal_rows(),
    public.orvanta_journal_parts() FROM PUBLIC, anon, authenticated;
COMMENT ON FUNCTION public.orvanta_journal_words() IS 'internal: not a remote procedure';
COMMENT ON FUNCTION public.orvanta_journal_fields(jsonb, jsonb) IS 'internal: not a remote procedure';
COMMENT ON FUNCTION public.orvanta_journal_changed(jsonb, jsonb) IS 'internal: not a remote procedure';
COMMENT ON FUNCTION public.orvanta_journal_union(jsonb, jsonb) IS 'internal: not a remote procedure';
COMMENT ON FUNCTION public.orvanta_journal_batch() IS 'internal: not a remote procedure';
COMMENT ON FUNCTION public.orvanta_journal_write(uuid, text, text, uuid, text, jsonb) IS 'internal: not a remote procedure';
COMMENT ON FUNCTION public.orvanta_journal_rows() IS 'internal: not a remote procedure';
COMMENT ON FUNCTION public.orvanta_journal_parts() IS 'internal: not a remote procedure';
