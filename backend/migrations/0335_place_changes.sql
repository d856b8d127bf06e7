-- When each place last changed, so that a client holding the archive asks only for what changed
-- since its last look (`updated_at=gte.…`) instead of reading every place again. A place changes
-- with its row and with its collections: adding or removing a membership is a change of the place
-- the client reads (it reads a place with its memberships). Deletions leave no row to ask for: the
-- client learns them from the number of places (`Prefer: count=exact`) and, when that number says
-- places went away, from the list of ids.

ALTER TABLE public.places ADD COLUMN updated_at timestamptz NOT NULL DEFAULT now();
UPDATE public.places SET updated_at = created_at;
CREATE INDEX places_owner_updated ON public.places (owner_id, updated_at);

-- Whatever a writer sends, the time is the database's.
CREATE FUNCTION public.orvanta_touch_place() RETURNS trigger
    LANGUAGE plpgsql
    AS $$
BEGIN
    NEW.updated_at := now();
    RETURN NEW;
END
$$;

CREATE TRIGGER places_touched BEFORE INSERT OR UPDATE ON public.places
    FOR EACH ROW EXECUTE FUNCTION public.orvanta_touch_place();

-- The places whose memberships a statement added or removed. A place deleted with its memberships
-- is gone already and is not touched.
CREATE FUNCTION public.orvanta_touch_member_places() RETURNS trigger
    LANGUAGE plpgsql SECURITY DEFINER
    SET search_path = public, pg_temp
    AS $$
BEGIN
    IF TG_OP = 'INSERT' THEN
        UPDATE public.places p SET updated_at = now()
         WHERE p.id IN (SELECT DISTINCT n.place_id FROM new_rows n) AND p.updated_at < now();
    ELSE
        UPDATE public.places p SET updated_at = now()
         WHERE p.id IN (SELECT DISTINCT o.place_id FROM old_rows o) AND p.updated_at < now();
    END IF;
    RETURN NULL;
END
$$;

CREATE TRIGGER memberships_touch_places AFTER INSERT ON public.place_collection_memberships
    REFERENCING NEW TABLE AS new_rows
    FOR EACH STATEMENT EXECUTE FUNCTION public.orvanta_touch_member_places();
CREATE TRIGGER memberships_untouch_places AFTER DELETE ON public.place_collection_memberships
    REFERENCING OLD TABLE AS old_rows
    FOR EACH STATEMENT EXECUTE FUNCTION public.orvanta_touch_member_places();

-- Bookkeeping is not shown to another user, as the version is not.
CREATE OR REPLACE FUNCTION public.orvanta_shared_place(p public.places) RETURNS jsonb
    LANGUAGE sql STABLE
    AS $$
    SELECT to_jsonb(p) - 'owner_id' - 'collection_id' - 'import_metadata' - 'version' - 'tag_ids' - 'updated_at'
           || jsonb_build_object('notes', '', 'rating', NULL, 'photos', '[]'::jsonb, 'visit_status', NULL,
                                 'visited_on', NULL)
$$;

REVOKE ALL ON FUNCTION public.orvanta_touch_place(), public.orvanta_touch_member_places()
    FROM PUBLIC, anon, authenticated;
COMMENT ON FUNCTION public.orvanta_touch_place() IS 'internal: not a remote procedure';
COMMENT ON FUNCTION public.orvanta_touch_member_places() IS 'internal: not a remote procedure';
