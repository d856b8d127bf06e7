-- Places saved twice: finding the pairs, merging one pair, and merging everything a stored plan
-- names. Every procedure runs with the caller's rights and filters by the caller as well, so only
-- the caller's rows are read or written; a duplicate row is deleted only inside a merge.

-- The opaque version the merges compare: raised by every update, whoever sends it, so a client
-- that read a place can tell whether it changed since.
ALTER TABLE public.places ADD COLUMN version bigint NOT NULL DEFAULT 1;

CREATE FUNCTION public.orvanta_raise_place_version() RETURNS trigger
    LANGUAGE plpgsql
    AS $$
BEGIN
    NEW.version := OLD.version + 1;
    RETURN NEW;
END
$$;

CREATE TRIGGER places_version BEFORE UPDATE ON public.places
    FOR EACH ROW EXECUTE FUNCTION public.orvanta_raise_place_version();

-- The client's name folding (models/folded_name.cpp), step for step: surrounding Unicode white
-- space and U+FEFF trimmed, the language-independent lower case (ICU's root locale, as the client
-- uses), ß œ æ spelt out and the common Western accents stripped. Anything else stays.
CREATE FUNCTION public.orvanta_fold(name text) RETURNS text
    LANGUAGE sql IMMUTABLE PARALLEL SAFE
    AS $$
        SELECT translate(
                   replace(replace(replace(
                       lower(btrim(coalesce(name, ''),
                                   U&'\0009\000A\000B\000C\000D\0020\0085\00A0\1680\2000\2001\2002\2003\2004\2005\2006\2007\2008\2009\200A\2028\2029\202F\205F\3000\FEFF')
                             COLLATE "und-x-icu"),
                       U&'\00DF', 'ss'), U&'\0153', 'oe'), U&'\00E6', 'ae'),
                   U&'\00E0\00E1\00E2\00E4\00E3\00E5\00E8\00E9\00EA\00EB\00EC\00ED\00EE\00EF\00F2\00F3\00F4\00F6\00F5\00F9\00FA\00FB\00FC\00FD\00FF\00E7\00F1',
                   'aaaaaaeeeeiiiiooooouuuuyycn')
    $$;

-- Great-circle distance in metres.
CREATE FUNCTION public.orvanta_distance_m(lat1 double precision, lon1 double precision,
                                          lat2 double precision, lon2 double precision) RETURNS double precision
    LANGUAGE sql IMMUTABLE PARALLEL SAFE
    AS $$
        SELECT 2 * 6371008.8 * asin(least(1, sqrt(
                   sin(radians(lat2 - lat1) / 2) ^ 2
                   + cos(radians(lat1)) * cos(radians(lat2)) * sin(radians(lon2 - lon1) / 2) ^ 2)))
    $$;

-- The duplicate rule: the same non-manual provider with the same non-empty provider id, or equal
-- folded names no more than 50 m apart.
CREATE FUNCTION public.orvanta_places_pair(a public.places, b public.places) RETURNS boolean
    LANGUAGE sql IMMUTABLE
    AS $$
        SELECT a.id <> b.id AND a.owner_id = b.owner_id
           AND ((a.provider <> 'manual' AND a.provider = b.provider AND coalesce(a.provider_id, '') <> ''
                 AND a.provider_id = b.provider_id)
                OR (public.orvanta_fold(a.name) <> '' AND public.orvanta_fold(a.name) = public.orvanta_fold(b.name)
                    AND public.orvanta_distance_m(a.latitude, a.longitude, b.latitude, b.longitude) <= 50))
    $$;

-- Every pair of the caller's places, the older place (created_at, then id) first, in a stable
-- order. Candidates meet only in buckets (the provider and its id; the folded name and a band of
-- latitude about 55 m high, with the bands on either side), so the search stays near linear in
-- the number of places.
CREATE FUNCTION public.orvanta_duplicate_pairs(caller uuid)
    RETURNS TABLE (keep_id uuid, duplicate_id uuid, keep_rank bigint, duplicate_rank bigint)
    LANGUAGE sql STABLE
    AS $$
        WITH mine AS (
            SELECT p.id, p.name, p.latitude, p.longitude, p.provider, p.provider_id,
                   public.orvanta_fold(p.name) AS folded,
                   floor(p.latitude / 0.0005)::bigint AS band,
                   row_number() OVER (ORDER BY p.created_at, p.id) AS rank
            FROM public.places p
            WHERE p.owner_id = caller
        ),
        by_provider AS (
            SELECT a.id AS keep_id, b.id AS duplicate_id, a.rank AS keep_rank, b.rank AS duplicate_rank
            FROM mine a JOIN mine b ON b.provider = a.provider AND b.provider_id = a.provider_id
            WHERE a.provider <> 'manual' AND a.provider_id <> '' AND a.rank < b.rank
        ),
        probes AS (
            SELECT a.*, a.band + near.offset_band AS probe
            FROM mine a CROSS JOIN (VALUES (-1), (0), (1)) AS near(offset_band)
            WHERE a.folded <> ''
        ),
        by_name AS (
            SELECT a.id, b.id, a.rank, b.rank
            FROM probes a JOIN mine b ON b.folded = a.folded AND b.band = a.probe
            WHERE a.rank < b.rank
              AND public.orvanta_distance_m(a.latitude, a.longitude, b.latitude, b.longitude) <= 50
        )
        SELECT keep_id, duplicate_id, keep_rank, duplicate_rank
        FROM (SELECT * FROM by_provider UNION SELECT * FROM by_name) AS pairs
        ORDER BY keep_rank, duplicate_rank
    $$;

CREATE OR REPLACE FUNCTION public.find_place_duplicates() RETURNS jsonb
    LANGUAGE plpgsql STABLE
    AS $$
DECLARE
    caller uuid := auth.uid();
BEGIN
    IF caller IS NULL THEN
        RAISE EXCEPTION 'Sign in required' USING ERRCODE = '42501';
    END IF;
    RETURN coalesce((
        SELECT jsonb_agg(jsonb_build_object(
                   'keep', public.orvanta_place_json(k),
                   'duplicate', public.orvanta_place_json(d),
                   'keep_version', k.version,
                   'duplicate_version', d.version) ORDER BY pairs.keep_rank, pairs.duplicate_rank)
        FROM public.orvanta_duplicate_pairs(caller) AS pairs
        JOIN public.places k ON k.id = pairs.keep_id
        JOIN public.places d ON d.id = pairs.duplicate_id), '[]'::jsonb);
END
$$;

-- A uuid sent as JSON text, or null for anything else.
CREATE FUNCTION public.orvanta_json_uuid(value jsonb) RETURNS uuid
    LANGUAGE sql IMMUTABLE
    AS $$
        SELECT CASE WHEN jsonb_typeof(value) = 'string'
                         AND (value #>> '{}') ~* '^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$'
                    THEN (value #>> '{}')::uuid END
    $$;

-- Carries everything of `duplicate` over to `keep` and deletes `duplicate`; both rows are the
-- caller's and locked. Answers false, changing nothing, when the photos would not fit one place.
CREATE FUNCTION public.orvanta_merge_place_pair(keep public.places, duplicate public.places) RETURNS boolean
    LANGUAGE plpgsql
    AS $$
DECLARE
    merged_photos jsonb;
    merged_links jsonb;
    visited boolean := keep.visit_status = 'visited' OR duplicate.visit_status = 'visited';
BEGIN
    -- A photo is the same photo when it names the same stored object.
    SELECT coalesce(jsonb_agg(e ORDER BY n), '[]'::jsonb) INTO merged_photos
    FROM (SELECT DISTINCT ON (coalesce(e ->> 'path', e::text)) e, n
          FROM (SELECT e, n FROM jsonb_array_elements(keep.photos) WITH ORDINALITY AS x(e, n)
                UNION ALL
                SELECT e, n + 1000000 FROM jsonb_array_elements(duplicate.photos) WITH ORDINALITY AS y(e, n)) AS both_lists
          ORDER BY coalesce(e ->> 'path', e::text), n) AS kept;
    IF jsonb_array_length(merged_photos) > 10 THEN
        RETURN false;
    END IF;

    SELECT coalesce(jsonb_agg(e ORDER BY n), '[]'::jsonb) INTO merged_links
    FROM (SELECT DISTINCT ON (e) e, n
          FROM (SELECT e, n FROM jsonb_array_elements(CASE WHEN jsonb_typeof(keep.import_metadata -> 'photo_links') = 'array'
                                                           THEN keep.import_metadata -> 'photo_links' ELSE '[]' END)
                                 WITH ORDINALITY AS x(e, n)
                UNION ALL
                SELECT e, n + 1000000 FROM jsonb_array_elements(CASE WHEN jsonb_typeof(duplicate.import_metadata -> 'photo_links') = 'array'
                                                                     THEN duplicate.import_metadata -> 'photo_links' ELSE '[]' END)
                                           WITH ORDINALITY AS y(e, n)) AS both_lists
          ORDER BY e, n) AS kept;

    UPDATE public.places SET
        photos = merged_photos,
        import_metadata = CASE WHEN jsonb_array_length(merged_links) > 0
                               THEN keep.import_metadata || jsonb_build_object('photo_links', merged_links)
                               ELSE keep.import_metadata END,
        address = CASE WHEN btrim(keep.address) = '' THEN duplicate.address ELSE keep.address END,
        description = CASE WHEN btrim(keep.description) = '' THEN duplicate.description ELSE keep.description END,
        notes = CASE WHEN btrim(duplicate.notes) = '' OR duplicate.notes = keep.notes THEN keep.notes
                     WHEN btrim(keep.notes) = '' THEN duplicate.notes
                     ELSE keep.notes || E'\n\n' || duplicate.notes END,
        tag_ids = ARRAY(SELECT t FROM (SELECT DISTINCT ON (t) t, n
                                       FROM unnest(keep.tag_ids || duplicate.tag_ids) WITH ORDINALITY AS u(t, n)
                                       ORDER BY t, n) AS united ORDER BY n),
        collection_id = coalesce(keep.collection_id, duplicate.collection_id),
        visit_status = CASE WHEN visited THEN 'visited' ELSE coalesce(keep.visit_status, duplicate.visit_status) END,
        visited_on = CASE WHEN visited
                          THEN least(CASE WHEN keep.visit_status = 'visited' THEN keep.visited_on END,
                                     CASE WHEN duplicate.visit_status = 'visited' THEN duplicate.visited_on END)
                          ELSE keep.visited_on END,
        rating = coalesce(keep.rating, duplicate.rating),
        city = CASE WHEN btrim(keep.city) = '' THEN duplicate.city ELSE keep.city END,
        city_unavailable = CASE WHEN btrim(keep.city) = '' THEN duplicate.city_unavailable ELSE keep.city_unavailable END,
        country = CASE WHEN btrim(keep.country) = '' THEN duplicate.country ELSE keep.country END,
        web_info = CASE WHEN keep.web_info = '{}'::jsonb THEN duplicate.web_info ELSE keep.web_info END
    WHERE id = keep.id AND owner_id = keep.owner_id;

    INSERT INTO public.place_collection_memberships (owner_id, place_id, collection_id, created_at)
        SELECT m.owner_id, keep.id, m.collection_id, m.created_at
        FROM public.place_collection_memberships m
        WHERE m.place_id = duplicate.id AND m.owner_id = keep.owner_id
        ON CONFLICT (place_id, collection_id) DO NOTHING;
    UPDATE public.tour_stops SET place_id = keep.id
     WHERE place_id = duplicate.id AND owner_id = keep.owner_id;
    -- The photos now belong to `keep`: no stored object goes with the row.
    DELETE FROM public.places WHERE id = duplicate.id AND owner_id = keep.owner_id;
    RETURN true;
END
$$;

CREATE OR REPLACE FUNCTION public.merge_place_duplicates(p_keep jsonb DEFAULT NULL, p_duplicate jsonb DEFAULT NULL,
                                                         p_keep_version jsonb DEFAULT NULL,
                                                         p_duplicate_version jsonb DEFAULT NULL) RETURNS jsonb
    LANGUAGE plpgsql
    AS $$
DECLARE
    caller uuid := auth.uid();
    keep public.places;
    duplicate public.places;
BEGIN
    IF caller IS NULL THEN
        RAISE EXCEPTION 'Sign in required' USING ERRCODE = '42501';
    END IF;
    SELECT * INTO keep FROM public.places
     WHERE id = public.orvanta_json_uuid(p_keep) AND owner_id = caller FOR UPDATE;
    SELECT * INTO duplicate FROM public.places
     WHERE id = public.orvanta_json_uuid(p_duplicate) AND owner_id = caller FOR UPDATE;
    IF keep.id IS NULL OR duplicate.id IS NULL
       OR p_keep_version IS DISTINCT FROM to_jsonb(keep.version)
       OR p_duplicate_version IS DISTINCT FROM to_jsonb(duplicate.version)
       OR NOT public.orvanta_places_pair(keep, duplicate) THEN
        RAISE EXCEPTION 'Duplicate changed';
    END IF;
    IF NOT public.orvanta_merge_place_pair(keep, duplicate) THEN
        RAISE EXCEPTION 'Too many photos';
    END IF;
    SELECT * INTO keep FROM public.places WHERE id = keep.id;
    RETURN public.orvanta_place_json(keep);
END
$$;

-- Stored merge plans: the pairs a caller was shown, with their versions, for ten minutes and one use.
CREATE TABLE public.place_duplicate_plans (
    token uuid PRIMARY KEY DEFAULT gen_random_uuid(),
    owner_id uuid NOT NULL DEFAULT auth.uid() REFERENCES auth.users (id) ON DELETE CASCADE,
    created_at timestamptz NOT NULL DEFAULT now(),
    used boolean NOT NULL DEFAULT false,
    pairs jsonb NOT NULL CHECK (jsonb_typeof(pairs) = 'array')
);
CREATE INDEX ON public.place_duplicate_plans (owner_id, created_at);
ALTER TABLE public.place_duplicate_plans ENABLE ROW LEVEL SECURITY;
GRANT SELECT, INSERT, UPDATE, DELETE ON public.place_duplicate_plans TO authenticated;
CREATE POLICY place_duplicate_plans_owner ON public.place_duplicate_plans FOR ALL TO authenticated
    USING (owner_id = auth.uid())
    WITH CHECK (owner_id = auth.uid());

-- Groups are the connected parts of the pair graph; each keeps its oldest place and merges every
-- other member into it.
CREATE OR REPLACE FUNCTION public.place_duplicate_merge_plan() RETURNS jsonb
    LANGUAGE plpgsql
    AS $$
DECLARE
    caller uuid := auth.uid();
    planned jsonb;
    group_count integer;
    stored uuid;
BEGIN
    IF caller IS NULL THEN
        RAISE EXCEPTION 'Sign in required' USING ERRCODE = '42501';
    END IF;
    -- Plans nobody can use any more.
    DELETE FROM public.place_duplicate_plans
     WHERE owner_id = caller AND (used OR created_at < now() - interval '10 minutes');

    WITH RECURSIVE edges AS (
        SELECT keep_id AS a, duplicate_id AS b, keep_rank AS a_rank, duplicate_rank AS b_rank
        FROM public.orvanta_duplicate_pairs(caller)
    ),
    links AS (
        SELECT a, b FROM edges UNION SELECT b, a FROM edges
    ),
    ranks AS (
        SELECT a AS id, a_rank AS rank FROM edges UNION SELECT b, b_rank FROM edges
    ),
    reach (start, node) AS (
        SELECT id, id FROM ranks
        UNION
        SELECT r.start, l.b FROM reach r JOIN links l ON l.a = r.node
    ),
    roots AS (
        SELECT r.node AS id, (array_agg(r.start ORDER BY s.rank))[1] AS root
        FROM reach r JOIN ranks s ON s.id = r.start
        GROUP BY r.node
    )
    SELECT coalesce(jsonb_agg(jsonb_build_object('keep', k.id, 'duplicate', d.id,
                                                 'keep_version', k.version, 'duplicate_version', d.version)
                              ORDER BY kr.rank, dr.rank), '[]'::jsonb),
           count(DISTINCT roots.root)
      INTO planned, group_count
      FROM roots
      JOIN public.places k ON k.id = roots.root AND k.owner_id = caller
      JOIN public.places d ON d.id = roots.id AND d.owner_id = caller
      JOIN ranks kr ON kr.id = roots.root
      JOIN ranks dr ON dr.id = roots.id
     WHERE roots.id <> roots.root;

    IF jsonb_array_length(planned) = 0 THEN
        RETURN jsonb_build_object('groups', 0, 'duplicates', 0, 'token', NULL);
    END IF;
    INSERT INTO public.place_duplicate_plans (owner_id, pairs) VALUES (caller, planned) RETURNING token INTO stored;
    RETURN jsonb_build_object('groups', group_count, 'duplicates', jsonb_array_length(planned), 'token', stored);
END
$$;

-- Merges every pair of the caller's plan whose two versions are still the planned ones, in one
-- transaction; a pair whose photos would not fit one place is left as it is. The plan is used up.
CREATE OR REPLACE FUNCTION public.merge_all_place_duplicates(p_token jsonb DEFAULT NULL) RETURNS jsonb
    LANGUAGE plpgsql
    AS $$
DECLARE
    caller uuid := auth.uid();
    plan public.place_duplicate_plans;
    pair record;
    keep public.places;
    duplicate public.places;
    chosen jsonb;
    merged integer := 0;
BEGIN
    IF caller IS NULL THEN
        RAISE EXCEPTION 'Sign in required' USING ERRCODE = '42501';
    END IF;
    UPDATE public.place_duplicate_plans SET used = true
     WHERE token = public.orvanta_json_uuid(p_token) AND owner_id = caller
       AND NOT used AND created_at >= now() - interval '10 minutes'
    RETURNING * INTO plan;
    IF plan.token IS NULL THEN
        RAISE EXCEPTION 'Merge plan not valid';
    END IF;

    -- Versions are compared before any merge: merging raises the version of the place that stays.
    SELECT coalesce(jsonb_agg(jsonb_build_object('keep', k.id, 'duplicate', d.id) ORDER BY n), '[]'::jsonb)
      INTO chosen
      FROM jsonb_array_elements(plan.pairs) WITH ORDINALITY AS x(e, n)
      JOIN public.places k ON k.id = public.orvanta_json_uuid(e -> 'keep') AND k.owner_id = caller
      JOIN public.places d ON d.id = public.orvanta_json_uuid(e -> 'duplicate') AND d.owner_id = caller
     WHERE to_jsonb(k.version) = e -> 'keep_version' AND to_jsonb(d.version) = e -> 'duplicate_version';
    FOR pair IN SELECT (e ->> 'keep')::uuid AS keep_id, (e ->> 'duplicate')::uuid AS duplicate_id
                FROM jsonb_array_elements(chosen) WITH ORDINALITY AS x(e, n) ORDER BY n
    LOOP
        SELECT * INTO keep FROM public.places WHERE id = pair.keep_id AND owner_id = caller FOR UPDATE;
        SELECT * INTO duplicate FROM public.places WHERE id = pair.duplicate_id AND owner_id = caller FOR UPDATE;
        IF keep.id IS NOT NULL AND duplicate.id IS NOT NULL
           AND public.orvanta_merge_place_pair(keep, duplicate) THEN
            merged := merged + 1;
        END IF;
    END LOOP;
    RETURN jsonb_build_object('duplicates', merged);
END
$$;

-- Helpers are not remote procedures; signed-in callers need them inside the procedures.
COMMENT ON FUNCTION public.orvanta_raise_place_version() IS 'internal: not a remote procedure';
COMMENT ON FUNCTION public.orvanta_fold(text) IS 'internal: not a remote procedure';
COMMENT ON FUNCTION public.orvanta_distance_m(double precision, double precision, double precision, double precision)
    IS 'internal: not a remote procedure';
COMMENT ON FUNCTION public.orvanta_places_pair(public.places, public.places) IS 'internal: not a remote procedure';
COMMENT ON FUNCTION public.orvanta_duplicate_pairs(uuid) IS 'internal: not a remote procedure';
COMMENT ON FUNCTION public.orvanta_json_uuid(jsonb) IS 'internal: not a remote procedure';
COMMENT ON FUNCTION public.orvanta_merge_place_pair(public.places, public.places) IS 'internal: not a remote procedure';
GRANT EXECUTE ON FUNCTION public.orvanta_fold(text),
    public.orvanta_distance_m(double precision, double precision, double precision, double precision),
    public.orvanta_places_pair(public.places, public.places),
    public.orvanta_duplicate_pairs(uuid),
    public.orvanta_json_uuid(jsonb),
    public.orvanta_merge_place_pair(public.places, public.places),
    public.orvanta_raise_place_version() TO authenticated;
