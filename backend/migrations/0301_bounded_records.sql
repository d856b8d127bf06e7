-- What the writers of places, tour stops and tour planning keep: only the keys their records
-- have, each text and each list within a bound, numbers where a field has a range within it, and
-- free maps (web information, import metadata) within a size as stored. A number such as 1e308
-- would otherwise be written back as 309 digits, so that one record could swell every read of it;
-- free maps therefore take numbers only within ±1e15 and no closer to 0 than 1e-12 (0 itself is
-- fine). The limits are listed in the README. A refused record answers 400 with a plain message
-- naming the field.

-- Refuses the record: `message` names what is wrong.
CREATE FUNCTION public.orvanta_refuse(p_message text) RETURNS void
    LANGUAGE plpgsql IMMUTABLE
    AS $$
BEGIN
    RAISE EXCEPTION '%', p_message USING ERRCODE = 'PT400';
END
$$;

-- A text field: null when absent or null; a number or boolean as its text; at most p_max
-- characters. Lists and maps are refused.
CREATE FUNCTION public.orvanta_record_text(p_value jsonb, p_max integer, p_field text) RETURNS text
    LANGUAGE plpgsql IMMUTABLE
    AS $$
BEGIN
    IF p_value IS NULL OR jsonb_typeof(p_value) = 'null' THEN
        RETURN NULL;
    END IF;
    IF jsonb_typeof(p_value) NOT IN ('string', 'number', 'boolean') THEN
        PERFORM public.orvanta_refuse('Invalid ' || p_field);
    END IF;
    IF char_length(p_value #>> '{}') > p_max THEN
        PERFORM public.orvanta_refuse('Too long: ' || p_field);
    END IF;
    RETURN p_value #>> '{}';
END
$$;

-- A number field within [p_low, p_high]: null when absent or null; refused when it is no JSON
-- number or lies outside (JSON has no NaN or infinity, so a number is finite). The value keeps
-- the digits it came with.
CREATE FUNCTION public.orvanta_record_number(p_value jsonb, p_low numeric, p_high numeric, p_field text)
    RETURNS jsonb
    LANGUAGE plpgsql IMMUTABLE
    AS $$
BEGIN
    IF p_value IS NULL OR jsonb_typeof(p_value) = 'null' THEN
        RETURN NULL;
    END IF;
    IF jsonb_typeof(p_value) <> 'number' OR (p_value #>> '{}')::numeric NOT BETWEEN p_low AND p_high THEN
        PERFORM public.orvanta_refuse('Invalid ' || p_field);
    END IF;
    RETURN p_value;
END
$$;

-- A whole number field within [p_low, p_high] (10 and 10.0 alike): null when absent or null.
CREATE FUNCTION public.orvanta_record_integer(p_value jsonb, p_low bigint, p_high bigint, p_field text)
    RETURNS bigint
    LANGUAGE plpgsql IMMUTABLE
    AS $$
DECLARE
    n numeric;
BEGIN
    IF p_value IS NULL OR jsonb_typeof(p_value) = 'null' THEN
        RETURN NULL;
    END IF;
    IF jsonb_typeof(p_value) <> 'number' THEN
        PERFORM public.orvanta_refuse('Invalid ' || p_field);
    END IF;
    n := (p_value #>> '{}')::numeric;
    IF n <> trunc(n) OR n NOT BETWEEN p_low AND p_high THEN
        PERFORM public.orvanta_refuse('Invalid ' || p_field);
    END IF;
    RETURN n::bigint;
END
$$;

-- A true/false field: null when absent or null.
CREATE FUNCTION public.orvanta_record_boolean(p_value jsonb, p_field text) RETURNS boolean
    LANGUAGE plpgsql IMMUTABLE
    AS $$
BEGIN
    IF p_value IS NULL OR jsonb_typeof(p_value) = 'null' THEN
        RETURN NULL;
    END IF;
    IF jsonb_typeof(p_value) <> 'boolean' THEN
        PERFORM public.orvanta_refuse('Invalid ' || p_field);
    END IF;
    RETURN (p_value #>> '{}')::boolean;
END
$$;

-- A calendar date written year-month-day: null when absent or null; refused when it names no day.
CREATE FUNCTION public.orvanta_record_date(p_value jsonb, p_field text) RETURNS date
    LANGUAGE plpgsql IMMUTABLE
    AS $$
DECLARE
    day date;
BEGIN
    IF p_value IS NULL OR jsonb_typeof(p_value) = 'null' THEN
        RETURN NULL;
    END IF;
    IF jsonb_typeof(p_value) <> 'string' OR (p_value #>> '{}') !~ '^\d{4}-\d{2}-\d{2}$' THEN
        PERFORM public.orvanta_refuse('Invalid ' || p_field);
    END IF;
    BEGIN
        day := (p_value #>> '{}')::date;
    EXCEPTION WHEN OTHERS THEN
        PERFORM public.orvanta_refuse('Invalid ' || p_field);
    END;
    IF to_char(day, 'YYYY-MM-DD') <> p_value #>> '{}' THEN
        PERFORM public.orvanta_refuse('Invalid ' || p_field);
    END IF;
    RETURN day;
END
$$;

-- A list of ids (uuids as texts), at most p_max of them: empty when absent or null.
CREATE FUNCTION public.orvanta_record_ids(p_value jsonb, p_max integer, p_field text) RETURNS uuid[]
    LANGUAGE plpgsql IMMUTABLE
    AS $$
DECLARE
    ids uuid[];
BEGIN
    IF p_value IS NULL OR jsonb_typeof(p_value) = 'null' THEN
        RETURN '{}';
    END IF;
    IF jsonb_typeof(p_value) <> 'array' OR jsonb_array_length(p_value) > p_max THEN
        PERFORM public.orvanta_refuse('Invalid ' || p_field);
    END IF;
    ids := ARRAY(SELECT public.orvanta_json_uuid(e) FROM jsonb_array_elements(p_value) AS e);
    IF array_position(ids, NULL) IS NOT NULL THEN
        PERFORM public.orvanta_refuse('Invalid ' || p_field);
    END IF;
    RETURN ids;
END
$$;

-- Whether a free-form value (a map the program fills and reads back whole) keeps its size as
-- stored: every number within ±1e15 and not closer to 0 than 1e-12, and its stored text at most
-- p_bytes. The numbers are looked at first, so that measuring the text never expands them.
CREATE FUNCTION public.orvanta_json_fits(p_value jsonb, p_bytes integer) RETURNS boolean
    LANGUAGE sql IMMUTABLE
    AS $$
        SELECT p_value IS NULL
            OR (NOT jsonb_path_exists(p_value,
                    'strict $.** ? (@.type() == "number" && (@ >= 1e15 || @ <= -1e15 || (@ != 0 && @ < 1e-12 && @ > -1e-12)))')
                AND octet_length(p_value::text) <= p_bytes)
    $$;

-- A free map field: an empty map when absent or null; refused when it is no map or does not fit.
CREATE FUNCTION public.orvanta_record_map(p_value jsonb, p_bytes integer, p_field text) RETURNS jsonb
    LANGUAGE plpgsql IMMUTABLE
    AS $$
BEGIN
    IF p_value IS NULL OR jsonb_typeof(p_value) = 'null' THEN
        RETURN '{}'::jsonb;
    END IF;
    IF jsonb_typeof(p_value) <> 'object' THEN
        PERFORM public.orvanta_refuse('Invalid ' || p_field);
    END IF;
    IF NOT public.orvanta_json_fits(p_value, p_bytes) THEN
        PERFORM public.orvanta_refuse('Too large: ' || p_field);
    END IF;
    RETURN p_value;
END
$$;

-- The photo records of a place or stop: at most 100 maps, each keeping only `path` (required),
-- `latitude`, `longitude`, `captured_at`, `list_icon` and `sha256`.
CREATE FUNCTION public.orvanta_photo_records(p_value jsonb) RETURNS jsonb
    LANGUAGE plpgsql IMMUTABLE
    AS $$
DECLARE
    photo jsonb;
    kept jsonb := '[]'::jsonb;
    record jsonb;
BEGIN
    IF p_value IS NULL OR jsonb_typeof(p_value) = 'null' THEN
        RETURN kept;
    END IF;
    IF jsonb_typeof(p_value) <> 'array' OR jsonb_array_length(p_value) > 100 THEN
        PERFORM public.orvanta_refuse('Invalid photos');
    END IF;
    FOR photo IN SELECT e FROM jsonb_array_elements(p_value) AS e LOOP
        IF jsonb_typeof(photo) <> 'object' OR jsonb_typeof(photo -> 'path') IS DISTINCT FROM 'string' THEN
            PERFORM public.orvanta_refuse('Invalid photos');
        END IF;
        record := jsonb_build_object('path', public.orvanta_record_text(photo -> 'path', 500, 'photo path'));
        IF photo ? 'latitude' THEN
            record := record || jsonb_build_object('latitude',
                public.orvanta_record_number(photo -> 'latitude', -90, 90, 'photo latitude'));
        END IF;
        IF photo ? 'longitude' THEN
            record := record || jsonb_build_object('longitude',
                public.orvanta_record_number(photo -> 'longitude', -180, 180, 'photo longitude'));
        END IF;
        IF photo ? 'captured_at' THEN
            record := record || jsonb_build_object('captured_at',
                public.orvanta_record_text(photo -> 'captured_at', 100, 'photo capture time'));
        END IF;
        IF photo ? 'list_icon' THEN
            record := record || jsonb_build_object('list_icon',
                public.orvanta_record_boolean(photo -> 'list_icon', 'photo list icon'));
        END IF;
        IF photo ? 'sha256' THEN
            record := record || jsonb_build_object('sha256',
                public.orvanta_record_text(photo -> 'sha256', 128, 'photo digest'));
        END IF;
        kept := kept || jsonb_build_array(record);
    END LOOP;
    RETURN kept;
END
$$;

-- A place as its writers store it, from the object a client sends: the 22 keys of a place, each
-- checked and given its default, and nothing else. Texts: name 1,000 characters, address 2,000,
-- description and notes 20,000, city 500, country 100, the short ones (provider, provider id,
-- category, icon) 500. Web information and import metadata are maps of at most 64 KiB each.
-- Numbers keep the digits they came with. Refused with a plain message naming the field.
CREATE FUNCTION public.orvanta_place_record(p_place jsonb) RETURNS jsonb
    LANGUAGE plpgsql IMMUTABLE
    AS $$
DECLARE
    name text;
    visit text;
    collection uuid;
BEGIN
    IF p_place IS NULL OR jsonb_typeof(p_place) <> 'object' THEN
        PERFORM public.orvanta_refuse('A place object is required');
    END IF;
    name := btrim(coalesce(public.orvanta_record_text(p_place -> 'name', 1000, 'name'), ''));
    IF name = '' THEN
        PERFORM public.orvanta_refuse('A name is required');
    END IF;
    IF jsonb_typeof(p_place -> 'latitude') IS DISTINCT FROM 'number'
       OR jsonb_typeof(p_place -> 'longitude') IS DISTINCT FROM 'number' THEN
        PERFORM public.orvanta_refuse('Invalid coordinates');
    END IF;
    visit := public.orvanta_record_text(p_place -> 'visit_status', 20, 'visit status');
    IF visit NOT IN ('wish', 'visited') THEN
        PERFORM public.orvanta_refuse('Invalid visit status');
    END IF;
    IF coalesce(jsonb_typeof(p_place -> 'collection_id'), 'null') <> 'null' THEN
        collection := public.orvanta_json_uuid(p_place -> 'collection_id');
        IF collection IS NULL THEN
            PERFORM public.orvanta_refuse('Invalid collection');
        END IF;
    END IF;
    RETURN jsonb_build_object(
        'name', p_place -> 'name',
        'latitude', public.orvanta_record_number(p_place -> 'latitude', -90, 90, 'coordinates'),
        'longitude', public.orvanta_record_number(p_place -> 'longitude', -180, 180, 'coordinates'),
        'address', coalesce(public.orvanta_record_text(p_place -> 'address', 2000, 'address'), ''),
        'description', coalesce(public.orvanta_record_text(p_place -> 'description', 20000, 'description'), ''),
        'notes', coalesce(public.orvanta_record_text(p_place -> 'notes', 20000, 'notes'), ''),
        'collection_id', collection,
        'provider', coalesce(public.orvanta_record_text(p_place -> 'provider', 500, 'provider'), 'manual'),
        'provider_id', public.orvanta_record_text(p_place -> 'provider_id', 500, 'provider id'),
        'photos', public.orvanta_photo_records(p_place -> 'photos'),
        'category', coalesce(public.orvanta_record_text(p_place -> 'category', 500, 'category'), 'other'),
        'icon', coalesce(public.orvanta_record_text(p_place -> 'icon', 500, 'icon'), '📍'),
        'visit_status', visit,
        'visited_on', public.orvanta_record_date(p_place -> 'visited_on', 'visit date'),
        'rating', public.orvanta_record_integer(p_place -> 'rating', 1, 5, 'rating'),
        'city', coalesce(public.orvanta_record_text(p_place -> 'city', 500, 'city'), ''),
        'city_unavailable', coalesce(public.orvanta_record_boolean(p_place -> 'city_unavailable', 'city flag'), false),
        'country', coalesce(public.orvanta_record_text(p_place -> 'country', 100, 'country'), ''),
        'web_info', public.orvanta_record_map(p_place -> 'web_info', 65536, 'web information'),
        'import_metadata', public.orvanta_record_map(p_place -> 'import_metadata', 65536, 'import metadata'),
        'collection_ids', to_jsonb(public.orvanta_record_ids(p_place -> 'collection_ids', 1000, 'collections')),
        'tag_ids', to_jsonb(public.orvanta_record_ids(p_place -> 'tag_ids', 1000, 'tags')));
END
$$;

-- The transfer from a stop to the next: null when absent or null; otherwise `mode` (one of the
-- five), the target point, and only for boats the two port codes and the speed (1 to 60 knots),
-- and the departure day.
CREATE FUNCTION public.orvanta_connection_record(p_value jsonb) RETURNS jsonb
    LANGUAGE plpgsql IMMUTABLE
    AS $$
DECLARE
    kept jsonb;
    port text;
BEGIN
    IF p_value IS NULL OR jsonb_typeof(p_value) = 'null' THEN
        RETURN NULL;
    END IF;
    IF jsonb_typeof(p_value) <> 'object'
       OR coalesce(public.orvanta_record_text(p_value -> 'mode', 20, 'connection'), '')
          NOT IN ('driving', 'walking', 'boat', 'transit', 'flight')
       OR jsonb_typeof(p_value -> 'target_latitude') IS DISTINCT FROM 'number'
       OR jsonb_typeof(p_value -> 'target_longitude') IS DISTINCT FROM 'number' THEN
        PERFORM public.orvanta_refuse('Invalid connection');
    END IF;
    kept := jsonb_build_object(
        'mode', p_value -> 'mode',
        'target_latitude', public.orvanta_record_number(p_value -> 'target_latitude', -90, 90, 'connection'),
        'target_longitude', public.orvanta_record_number(p_value -> 'target_longitude', -180, 180, 'connection'));
    FOREACH port IN ARRAY ARRAY['from_port', 'to_port'] LOOP
        IF coalesce(jsonb_typeof(p_value -> port), 'null') <> 'null' THEN
            IF coalesce(public.orvanta_record_text(p_value -> port, 5, 'connection'), '') !~ '^[A-Z]{2}[A-Z0-9]{3}$' THEN
                PERFORM public.orvanta_refuse('Invalid connection');
            END IF;
            kept := kept || jsonb_build_object(port, p_value -> port);
        END IF;
    END LOOP;
    IF coalesce(jsonb_typeof(p_value -> 'speed_knots'), 'null') <> 'null' THEN
        kept := kept || jsonb_build_object('speed_knots',
            public.orvanta_record_number(p_value -> 'speed_knots', 1, 60, 'connection'));
    END IF;
    IF coalesce(jsonb_typeof(p_value -> 'departure_date'), 'null') <> 'null' THEN
        PERFORM public.orvanta_record_date(p_value -> 'departure_date', 'connection');
        kept := kept || jsonb_build_object('departure_date', p_value -> 'departure_date');
    END IF;
    RETURN kept;
END
$$;

-- The planning of a tour: an empty map when absent or null; otherwise its own keys only
-- (destination, source, pace, interests, preferences, notes, inline notes, the two dates, the
-- start place), at most 256 KiB as stored. Free texts: 20,000 characters; an inline note 4,000.
CREATE FUNCTION public.orvanta_planning_record(p_value jsonb) RETURNS jsonb
    LANGUAGE plpgsql IMMUTABLE
    AS $$
DECLARE
    kept jsonb := '{}'::jsonb;
    key text;
    note jsonb;
    notes jsonb := '[]'::jsonb;
    start jsonb;
BEGIN
    IF p_value IS NULL OR jsonb_typeof(p_value) = 'null' THEN
        RETURN kept;
    END IF;
    IF jsonb_typeof(p_value) <> 'object' THEN
        PERFORM public.orvanta_refuse('Invalid planning');
    END IF;
    FOREACH key IN ARRAY ARRAY['destination', 'preferences', 'notes'] LOOP
        IF p_value ? key THEN
            kept := kept || jsonb_build_object(key, public.orvanta_record_text(p_value -> key, 20000, 'planning ' || key));
        END IF;
    END LOOP;
    FOREACH key IN ARRAY ARRAY['source', 'pace'] LOOP
        IF p_value ? key THEN
            kept := kept || jsonb_build_object(key, public.orvanta_record_text(p_value -> key, 50, 'planning ' || key));
        END IF;
    END LOOP;
    FOREACH key IN ARRAY ARRAY['first_stop_on', 'starts_on'] LOOP
        IF p_value ? key THEN
            kept := kept || jsonb_build_object(key, public.orvanta_record_text(p_value -> key, 40, 'planning ' || key));
        END IF;
    END LOOP;
    IF p_value ? 'interests' AND jsonb_typeof(p_value -> 'interests') <> 'null' THEN
        IF jsonb_typeof(p_value -> 'interests') <> 'array' OR jsonb_array_length(p_value -> 'interests') > 100
           OR EXISTS (SELECT 1 FROM jsonb_array_elements(p_value -> 'interests') AS i
                       WHERE jsonb_typeof(i) <> 'string' OR char_length(i #>> '{}') > 100) THEN
            PERFORM public.orvanta_refuse('Invalid planning interests');
        END IF;
        kept := kept || jsonb_build_object('interests', p_value -> 'interests');
    END IF;
    IF p_value ? 'inline_notes' AND jsonb_typeof(p_value -> 'inline_notes') <> 'null' THEN
        IF jsonb_typeof(p_value -> 'inline_notes') <> 'array' OR jsonb_array_length(p_value -> 'inline_notes') > 2000 THEN
            PERFORM public.orvanta_refuse('Invalid inline notes');
        END IF;
        FOR note IN SELECT e FROM jsonb_array_elements(p_value -> 'inline_notes') AS e LOOP
            IF jsonb_typeof(note) <> 'object' THEN
                PERFORM public.orvanta_refuse('Invalid inline notes');
            END IF;
            notes := notes || jsonb_build_array(jsonb_strip_nulls(jsonb_build_object(
                'id', public.orvanta_record_text(note -> 'id', 100, 'inline note'),
                'text', public.orvanta_record_text(note -> 'text', 4000, 'inline note'),
                'red', public.orvanta_record_boolean(note -> 'red', 'inline note'),
                'position', public.orvanta_record_integer(note -> 'position', 0, 1000000, 'inline note'))));
        END LOOP;
        kept := kept || jsonb_build_object('inline_notes', notes);
    END IF;
    IF p_value ? 'start' AND jsonb_typeof(p_value -> 'start') <> 'null' THEN
        start := p_value -> 'start';
        IF jsonb_typeof(start) <> 'object' THEN
            PERFORM public.orvanta_refuse('Invalid planning start');
        END IF;
        kept := kept || jsonb_build_object('start', jsonb_strip_nulls(jsonb_build_object(
            'name', public.orvanta_record_text(start -> 'name', 1000, 'planning start'),
            'latitude', public.orvanta_record_number(start -> 'latitude', -90, 90, 'planning start'),
            'longitude', public.orvanta_record_number(start -> 'longitude', -180, 180, 'planning start'),
            'address', public.orvanta_record_text(start -> 'address', 2000, 'planning start'))));
    END IF;
    IF octet_length(kept::text) > 262144 THEN
        PERFORM public.orvanta_refuse('Too large: planning');
    END IF;
    RETURN kept;
END
$$;

-- A stop of a tour as its writers store it: the place keys as for a place (without its
-- collection), then `place_id` (a key of the caller's place, or null), `day` (1 to 3,650),
-- `position` (0 or more), `connection`, `tour_notes` (20,000 characters) and `stop_key` (200).
CREATE FUNCTION public.orvanta_stop_record(p_stop jsonb) RETURNS jsonb
    LANGUAGE plpgsql IMMUTABLE
    AS $$
DECLARE
    place jsonb;
BEGIN
    IF p_stop IS NULL OR jsonb_typeof(p_stop) <> 'object' THEN
        PERFORM public.orvanta_refuse('Invalid stop');
    END IF;
    place := public.orvanta_place_record(p_stop - 'collection_id');
    RETURN place - 'collection_id' || jsonb_build_object(
        'place_id', public.orvanta_json_uuid(p_stop -> 'place_id'),
        'day', greatest(coalesce(public.orvanta_record_integer(p_stop -> 'day', -2147483648, 3650, 'stop day'), 1), 1),
        'position', public.orvanta_record_integer(p_stop -> 'position', 0, 2147483647, 'stop position'),
        'connection', public.orvanta_connection_record(p_stop -> 'connection'),
        'tour_notes', coalesce(public.orvanta_record_text(p_stop -> 'tour_notes', 20000, 'stop notes'), ''),
        'stop_key', public.orvanta_record_text(p_stop -> 'stop_key', 200, 'stop key'));
END
$$;

DO $$
DECLARE
    f text;
BEGIN
    FOREACH f IN ARRAY ARRAY['public.orvanta_refuse(text)', 'public.orvanta_record_text(jsonb, integer, text)',
            'public.orvanta_record_number(jsonb, numeric, numeric, text)',
            'public.orvanta_record_integer(jsonb, bigint, bigint, text)', 'public.orvanta_record_boolean(jsonb, text)',
            'public.orvanta_record_date(jsonb, text)', 'public.orvanta_record_ids(jsonb, integer, text)',
            'public.orvanta_json_fits(jsonb, integer)', 'public.orvanta_record_map(jsonb, integer, text)',
            'public.orvanta_photo_records(jsonb)', 'public.orvanta_place_record(jsonb)',
            'public.orvanta_connection_record(jsonb)', 'public.orvanta_planning_record(jsonb)',
            'public.orvanta_stop_record(jsonb)'] LOOP
        EXECUTE format('COMMENT ON FUNCTION %s IS %L', f, 'internal: not a remote procedure');
        EXECUTE format('REVOKE ALL ON FUNCTION %s FROM PUBLIC', f);
        EXECUTE format('GRANT EXECUTE ON FUNCTION %s TO authenticated', f);
    END LOOP;
END
$$;

-- A whole place record as stored, at most 512 KiB.
CREATE FUNCTION public.orvanta_bounded_place(p_place jsonb) RETURNS jsonb
    LANGUAGE plpgsql IMMUTABLE
    AS $$
DECLARE
    kept jsonb := public.orvanta_place_record(p_place);
BEGIN
    IF octet_length(kept::text) > 524288 THEN
        PERFORM public.orvanta_refuse('Too large: place');
    END IF;
    RETURN kept;
END
$$;
COMMENT ON FUNCTION public.orvanta_bounded_place(jsonb) IS 'internal: not a remote procedure';
REVOKE ALL ON FUNCTION public.orvanta_bounded_place(jsonb) FROM PUBLIC;
GRANT EXECUTE ON FUNCTION public.orvanta_bounded_place(jsonb) TO authenticated;

-- Stores a place of the caller, as before, keeping only what a place has.
CREATE OR REPLACE FUNCTION public.save_place(p_place jsonb, p_id uuid DEFAULT NULL) RETURNS jsonb
    LANGUAGE plpgsql
    AS $$
DECLARE
    caller uuid := auth.uid();
    stored public.places;
    collections uuid[];
    r jsonb;
BEGIN
    IF caller IS NULL THEN
        RAISE EXCEPTION 'Sign in required' USING ERRCODE = '42501';
    END IF;
    r := public.orvanta_bounded_place(p_place);
    collections := ARRAY(SELECT jsonb_array_elements_text(r -> 'collection_ids'))::uuid[];
    IF NOT public.orvanta_photos_in_own_folder(r -> 'photos', caller) THEN
        RAISE EXCEPTION 'Photo outside your folder' USING ERRCODE = 'PT400';
    END IF;

    IF p_id IS NULL THEN
        INSERT INTO public.places (owner_id, name, latitude, longitude, address, description, notes,
                                   collection_id, provider, provider_id, photos, category, icon,
                                   visit_status, visited_on, rating, city, city_unavailable, country,
                                   web_info, import_metadata, tag_ids)
        VALUES (caller, r ->> 'name', (r ->> 'latitude')::double precision, (r ->> 'longitude')::double precision,
                r ->> 'address', r ->> 'description', r ->> 'notes', (r ->> 'collection_id')::uuid,
                r ->> 'provider', r ->> 'provider_id', r -> 'photos', r ->> 'category', r ->> 'icon',
                r ->> 'visit_status', (r ->> 'visited_on')::date, (r ->> 'rating')::integer, r ->> 'city',
                (r ->> 'city_unavailable')::boolean, r ->> 'country', r -> 'web_info', r -> 'import_metadata',
                ARRAY(SELECT jsonb_array_elements_text(r -> 'tag_ids'))::uuid[])
        RETURNING * INTO stored;
    ELSE
        UPDATE public.places SET
            name = r ->> 'name',
            latitude = (r ->> 'latitude')::double precision,
            longitude = (r ->> 'longitude')::double precision,
            address = r ->> 'address',
            description = r ->> 'description',
            notes = r ->> 'notes',
            collection_id = (r ->> 'collection_id')::uuid,
            provider = r ->> 'provider',
            provider_id = r ->> 'provider_id',
            photos = r -> 'photos',
            category = r ->> 'category',
            icon = r ->> 'icon',
            visit_status = r ->> 'visit_status',
            visited_on = (r ->> 'visited_on')::date,
            rating = (r ->> 'rating')::integer,
            city = r ->> 'city',
            city_unavailable = (r ->> 'city_unavailable')::boolean,
            country = r ->> 'country',
            web_info = r -> 'web_info',
            import_metadata = r -> 'import_metadata',
            tag_ids = ARRAY(SELECT jsonb_array_elements_text(r -> 'tag_ids'))::uuid[]
        WHERE id = p_id AND owner_id = caller
        RETURNING * INTO stored;
        IF NOT FOUND THEN
            RAISE EXCEPTION 'Place not found' USING ERRCODE = 'PT404';
        END IF;
    END IF;

    DELETE FROM public.place_collection_memberships
        WHERE place_id = stored.id AND collection_id <> ALL (collections);
    INSERT INTO public.place_collection_memberships (owner_id, place_id, collection_id)
        SELECT caller, stored.id, c FROM unnest(collections) AS c
        ON CONFLICT (place_id, collection_id) DO NOTHING;

    RETURN public.orvanta_place_json(stored);
END
$$;

-- Creates or replaces a tour of the caller, as before, keeping only what stops and planning
-- have: a name of at most 1,000 characters, 1 to 3,650 days, at most 2,000 stops of 16 MiB
-- together as stored.
CREATE OR REPLACE FUNCTION public.save_tour_with_planning(p_name text, p_days integer, p_mode text, p_icon text,
                                               p_stops jsonb, p_id uuid DEFAULT NULL,
                                               p_planning jsonb DEFAULT '{}'::jsonb) RETURNS void
    LANGUAGE plpgsql
    AS $$
DECLARE
    caller uuid := auth.uid();
    tour uuid;
    stops jsonb;
    planning jsonb;
BEGIN
    IF caller IS NULL THEN
        RAISE EXCEPTION 'Sign in required' USING ERRCODE = '42501';
    END IF;
    IF btrim(coalesce(p_name, '')) = '' THEN
        RAISE EXCEPTION 'A name is required' USING ERRCODE = 'PT400';
    END IF;
    IF char_length(p_name) > 1000 THEN
        PERFORM public.orvanta_refuse('Too long: name');
    END IF;
    IF p_days > 3650 THEN
        PERFORM public.orvanta_refuse('Invalid duration');
    END IF;
    IF char_length(p_mode) > 50 OR char_length(p_icon) > 500 THEN
        PERFORM public.orvanta_refuse('Invalid mode or icon');
    END IF;
    IF p_stops IS NULL OR jsonb_typeof(p_stops) <> 'array' THEN
        RAISE EXCEPTION 'Stops must be a list' USING ERRCODE = 'PT400';
    END IF;
    IF jsonb_array_length(p_stops) > 2000 THEN
        PERFORM public.orvanta_refuse('Too many stops');
    END IF;
    stops := (SELECT coalesce(jsonb_agg(public.orvanta_stop_record(s) ORDER BY n), '[]'::jsonb)
                FROM jsonb_array_elements(p_stops) WITH ORDINALITY AS e(s, n));
    IF octet_length(stops::text) > 16777216 THEN
        PERFORM public.orvanta_refuse('Too large: stops');
    END IF;
    planning := public.orvanta_planning_record(p_planning);

    IF p_id IS NULL THEN
        INSERT INTO public.tours (owner_id, name, duration_days, mode, icon)
        VALUES (caller, p_name, greatest(coalesce(p_days, 1), 1), coalesce(p_mode, 'walking'), p_icon)
        RETURNING id INTO tour;
    ELSE
        UPDATE public.tours SET name = p_name, duration_days = greatest(coalesce(p_days, 1), 1),
                                mode = coalesce(p_mode, 'walking'), icon = p_icon
        WHERE id = p_id AND owner_id = caller
        RETURNING id INTO tour;
        IF NOT FOUND THEN
            RAISE EXCEPTION 'Tour not found' USING ERRCODE = 'PT404';
        END IF;
        DELETE FROM public.tour_stops WHERE tour_id = tour;
    END IF;

    -- A stop keeps its link to a saved place only while that place is one of the caller's.
    INSERT INTO public.tour_stops (tour_id, owner_id, name, latitude, longitude, address, description,
                                   notes, provider, provider_id, photos, category, icon, visit_status,
                                   visited_on, rating, city, city_unavailable, country, web_info,
                                   import_metadata, collection_ids, tag_ids, place_id, day, position,
                                   connection, tour_notes, stop_key)
    SELECT tour, caller, r ->> 'name', (r ->> 'latitude')::double precision, (r ->> 'longitude')::double precision,
           r ->> 'address', r ->> 'description', r ->> 'notes', r ->> 'provider', r ->> 'provider_id',
           r -> 'photos', r ->> 'category', r ->> 'icon', r ->> 'visit_status', (r ->> 'visited_on')::date,
           (r ->> 'rating')::integer, r ->> 'city', (r ->> 'city_unavailable')::boolean, r ->> 'country',
           r -> 'web_info', r -> 'import_metadata',
           ARRAY(SELECT jsonb_array_elements_text(r -> 'collection_ids'))::uuid[],
           ARRAY(SELECT jsonb_array_elements_text(r -> 'tag_ids'))::uuid[],
           (SELECT p.id FROM public.places p WHERE p.id = (r ->> 'place_id')::uuid AND p.owner_id = caller),
           (r ->> 'day')::integer,
           coalesce((r ->> 'position')::integer, (n - 1)::integer),
           nullif(r -> 'connection', 'null'::jsonb),
           r ->> 'tour_notes',
           r ->> 'stop_key'
    FROM jsonb_array_elements(stops) WITH ORDINALITY AS e(r, n);

    -- One planning row per tour. Saves of one tour do not interleave: the tour row above is
    -- locked by its insert or update until this transaction ends.
    UPDATE public.tour_planning SET options = planning, updated_at = now() WHERE tour_id = tour;
    IF NOT FOUND THEN
        INSERT INTO public.tour_planning (tour_id, owner_id, options, updated_at)
        VALUES (tour, caller, planning, now());
    END IF;
END
$$;

-- Sets the connection to the next stop, as before, keeping only what a connection has.
CREATE OR REPLACE FUNCTION public.set_tour_connection(p_tour uuid, p_stop text, p_connection jsonb,
                                                      p_expected jsonb DEFAULT NULL)
    RETURNS jsonb
    LANGUAGE plpgsql
    AS $$
DECLARE
    stop public.tour_stops;
    kept jsonb;
BEGIN
    IF auth.uid() IS NULL THEN
        RAISE EXCEPTION 'Sign in required' USING ERRCODE = '42501';
    END IF;
    IF p_connection IS NOT NULL AND jsonb_typeof(p_connection) NOT IN ('object', 'null') THEN
        RAISE EXCEPTION 'Invalid connection' USING ERRCODE = 'PT400';
    END IF;
    kept := public.orvanta_connection_record(p_connection);
    stop := public.orvanta_tour_stop(p_tour, p_stop);
    IF stop.id IS NULL THEN
        RAISE EXCEPTION 'Stop not found' USING ERRCODE = 'PT404';
    END IF;
    IF nullif(stop.connection, 'null'::jsonb) IS DISTINCT FROM nullif(p_expected, 'null'::jsonb) THEN
        RAISE EXCEPTION 'Connection changed' USING ERRCODE = 'PT409';
    END IF;
    UPDATE public.tour_stops SET connection = kept WHERE id = stop.id
    RETURNING * INTO stop;
    RETURN jsonb_build_object('tour_id', stop.tour_id, 'stop_key', coalesce(stop.stop_key, stop.id::text),
                              'connection', stop.connection);
END
$$;

-- The file import, as before, keeping of each row only what a place has, within the same bounds
-- as a saved place. Optional values an outside file may give in another form are dropped rather
-- than refused: a visit status, visit date or rating that is no valid one (a rating outside 1 to
-- 5 among them), web information or metadata that is no map, photo entries outside the caller's
-- own folder (a path climbing out of it with ".." too). A row that still does not fit fails the
-- import with IMPORT_ROWS, its number and the reason in the error's details.
CREATE OR REPLACE FUNCTION public.import_places(p_rows jsonb DEFAULT NULL) RETURNS jsonb
    LANGUAGE plpgsql
    AS $$
DECLARE
    v_owner uuid := auth.uid();
    v_row jsonb;
    v_at integer;
    v_group jsonb;
    v_skips integer[];
    v_place uuid;
    v_collection uuid;
    v_collections uuid[];
    v_day date;
    r jsonb;
    v_added integer := 0;
    v_skipped integer := 0;
BEGIN
    IF v_owner IS NULL THEN
        RAISE EXCEPTION 'Sign in required' USING ERRCODE = '42501';
    END IF;
    IF p_rows IS NULL OR jsonb_typeof(p_rows) <> 'array' THEN
        RAISE EXCEPTION 'IMPORT_ROWS' USING ERRCODE = 'P0001';
    END IF;
    IF jsonb_array_length(p_rows) > 2000 THEN
        RAISE EXCEPTION 'IMPORT_ROWS' USING ERRCODE = 'P0001';
    END IF;

    v_skips := public.orvanta_import_skips(p_rows);

    FOR v_row, v_at IN SELECT value, n FROM jsonb_array_elements(p_rows) WITH ORDINALITY AS e(value, n) LOOP
        IF jsonb_typeof(v_row) <> 'object' OR jsonb_typeof(v_row -> 'latitude') IS DISTINCT FROM 'number'
            OR jsonb_typeof(v_row -> 'longitude') IS DISTINCT FROM 'number' OR coalesce(btrim(v_row ->> 'name'), '') = '' THEN
            RAISE EXCEPTION 'IMPORT_ROWS' USING ERRCODE = 'P0001', DETAIL = format('Row %s: not a place', v_at);
        END IF;
        IF v_at = ANY (v_skips) THEN
            v_skipped := v_skipped + 1;
            CONTINUE;
        END IF;

        v_day := NULL;
        IF (v_row ->> 'visited_on') ~ '^\d{4}-\d{2}-\d{2}$' THEN
            BEGIN
                v_day := public.orvanta_record_date(v_row -> 'visited_on', 'visit date');
            EXCEPTION WHEN OTHERS THEN
                v_day := NULL;
            END;
        END IF;
        BEGIN
            r := public.orvanta_bounded_place(
                v_row - 'collection_id' - 'collection_ids' - 'tag_ids' || jsonb_build_object(
                    'name', btrim(v_row ->> 'name'),
                    'icon', coalesce(nullif(v_row ->> 'icon', ''), '📍'),
                    'visit_status', CASE WHEN v_row ->> 'visit_status' IN ('wish', 'visited') THEN v_row -> 'visit_status' END,
                    'visited_on', v_day,
                    'rating', CASE WHEN jsonb_typeof(v_row -> 'rating') = 'number'
                                        AND (v_row ->> 'rating')::numeric IN (1, 2, 3, 4, 5)
                                   THEN (v_row ->> 'rating')::numeric::integer END,
                    'city_unavailable', jsonb_typeof(v_row -> 'city_unavailable') = 'boolean'
                                        AND (v_row ->> 'city_unavailable')::boolean,
                    'web_info', CASE WHEN jsonb_typeof(v_row -> 'web_info') = 'object' THEN v_row -> 'web_info' END,
                    'import_metadata', CASE WHEN jsonb_typeof(v_row -> 'import_metadata') = 'object'
                                            THEN v_row -> 'import_metadata' END,
                    'photos', (SELECT coalesce(jsonb_agg(entry), '[]'::jsonb)
                                 FROM jsonb_array_elements(CASE WHEN jsonb_typeof(v_row -> 'photos') = 'array'
                                                                THEN v_row -> 'photos' ELSE '[]' END) AS entry
                                WHERE jsonb_typeof(entry) = 'object' AND jsonb_typeof(entry -> 'path') = 'string'
                                  AND public.orvanta_photos_in_own_folder(jsonb_build_array(entry), v_owner))));
        EXCEPTION WHEN SQLSTATE 'PT400' THEN
            RAISE EXCEPTION 'IMPORT_ROWS' USING ERRCODE = 'P0001', DETAIL = format('Row %s: %s', v_at, SQLERRM);
        END;

        v_collections := '{}';
        IF coalesce(jsonb_typeof(v_row -> 'collection_id'), 'null') <> 'null' THEN
            SELECT id INTO v_collection FROM public.collections
                WHERE id = public.orvanta_json_uuid(v_row -> 'collection_id') AND owner_id = v_owner;
            IF v_collection IS NULL THEN
                RAISE EXCEPTION 'Collection not found' USING ERRCODE = 'P0001';
            END IF;
            v_collections := v_collections || v_collection;
        END IF;
        IF jsonb_typeof(v_row -> 'groups') = 'array' THEN
            IF jsonb_array_length(v_row -> 'groups') > 100 THEN
                RAISE EXCEPTION 'IMPORT_ROWS' USING ERRCODE = 'P0001', DETAIL = format('Row %s: too many groups', v_at);
            END IF;
            FOR v_group IN SELECT value FROM jsonb_array_elements(v_row -> 'groups') LOOP
                CONTINUE WHEN jsonb_typeof(v_group) IS DISTINCT FROM 'object' OR coalesce(btrim(v_group ->> 'name'), '') = '';
                IF char_length(btrim(v_group ->> 'name')) > 200 THEN
                    RAISE EXCEPTION 'IMPORT_ROWS' USING ERRCODE = 'P0001', DETAIL = format('Row %s: Too long: group', v_at);
                END IF;
                SELECT id INTO v_collection FROM public.collections
                    WHERE owner_id = v_owner AND lower(name) = lower(btrim(v_group ->> 'name'))
                    ORDER BY created_at, id LIMIT 1;
                IF v_collection IS NULL THEN
                    INSERT INTO public.collections (owner_id, name, color)
                        VALUES (v_owner, btrim(v_group ->> 'name'),
                            CASE WHEN jsonb_typeof(v_group -> 'color') = 'number'
                                AND (v_group ->> 'color')::numeric BETWEEN 0 AND 4294967295
                                AND (v_group ->> 'color')::numeric = trunc((v_group ->> 'color')::numeric)
                                THEN (v_group ->> 'color')::numeric::bigint ELSE 4280574955 END)
                        RETURNING id INTO v_collection;
                END IF;
                IF NOT v_collection = ANY (v_collections) THEN
                    v_collections := v_collections || v_collection;
                END IF;
            END LOOP;
        END IF;

        INSERT INTO public.places (owner_id, name, latitude, longitude, address, description, notes, provider,
                provider_id, photos, category, icon, visit_status, visited_on, rating, city, city_unavailable,
                country, web_info, import_metadata)
            VALUES (v_owner, r ->> 'name', (r ->> 'latitude')::double precision, (r ->> 'longitude')::double precision,
                r ->> 'address', r ->> 'description', r ->> 'notes', r ->> 'provider', r ->> 'provider_id',
                r -> 'photos', r ->> 'category', r ->> 'icon', r ->> 'visit_status', (r ->> 'visited_on')::date,
                (r ->> 'rating')::integer, r ->> 'city', (r ->> 'city_unavailable')::boolean, r ->> 'country',
                r -> 'web_info', r -> 'import_metadata')
            RETURNING id INTO v_place;
        INSERT INTO public.place_collection_memberships (owner_id, place_id, collection_id)
            SELECT v_owner, v_place, unnest(v_collections);
        v_added := v_added + 1;
    END LOOP;
    RETURN jsonb_build_object('added', v_added, 'skipped', v_skipped);
END
$$;

-- The places chosen from a gallery analysis, as before, keeping of each row only what a place has,
-- within the bounds of a saved place.
CREATE OR REPLACE FUNCTION public.import_gallery_places(p_rows jsonb DEFAULT NULL) RETURNS jsonb
    LANGUAGE plpgsql
    AS $$
DECLARE
    caller uuid := auth.uid();
    place jsonb;
    row_at integer := 0;
    added integer := 0;
    skipped integer := 0;
    ids jsonb := '[]'::jsonb;
    kept jsonb;
    photo jsonb;
    stored_id uuid;
    r_name text;
    r_latitude double precision;
    r_longitude double precision;
    r_provider text;
    r_provider_id text;
    r_folded text;
    r jsonb;
BEGIN
    IF caller IS NULL THEN
        RAISE EXCEPTION 'Sign in required' USING ERRCODE = '42501';
    END IF;
    IF p_rows IS NULL OR jsonb_typeof(p_rows) <> 'array' THEN
        RAISE EXCEPTION 'Gallery rows must be a list' USING ERRCODE = 'P0001';
    END IF;
    IF jsonb_array_length(p_rows) > 50 THEN
        RAISE EXCEPTION 'At most 50 gallery rows at a time' USING ERRCODE = 'P0001';
    END IF;
    IF public.orvanta_compact_json_size(p_rows) > 3800000 THEN
        RAISE EXCEPTION 'Gallery rows too large' USING ERRCODE = 'P0001';
    END IF;

    FOR place IN SELECT value FROM jsonb_array_elements(p_rows) LOOP
        row_at := row_at + 1;
        IF jsonb_typeof(place) <> 'object'
           OR jsonb_typeof(place -> 'name') IS DISTINCT FROM 'string' OR btrim(place ->> 'name') = ''
           OR jsonb_typeof(place -> 'latitude') IS DISTINCT FROM 'number'
           OR jsonb_typeof(place -> 'longitude') IS DISTINCT FROM 'number'
           OR (place ? 'photos' AND jsonb_typeof(place -> 'photos') NOT IN ('array', 'null'))
           OR (place ? 'provider' AND jsonb_typeof(place -> 'provider') NOT IN ('string', 'null'))
           OR (place ? 'provider_id' AND jsonb_typeof(place -> 'provider_id') NOT IN ('string', 'null')) THEN
            RAISE EXCEPTION 'Invalid gallery row %', row_at USING ERRCODE = 'P0001';
        END IF;
        r_name := place ->> 'name';
        IF abs((place ->> 'latitude')::numeric) > 90 OR abs((place ->> 'longitude')::numeric) > 180 THEN
            RAISE EXCEPTION 'Invalid gallery row %', row_at USING ERRCODE = 'P0001';
        END IF;
        r_latitude := (place ->> 'latitude')::double precision;
        r_longitude := (place ->> 'longitude')::double precision;
        IF r_latitude NOT BETWEEN -90 AND 90 OR r_longitude NOT BETWEEN -180 AND 180 THEN
            RAISE EXCEPTION 'Invalid gallery row %', row_at USING ERRCODE = 'P0001';
        END IF;
        r_provider := coalesce(place ->> 'provider', 'manual');
        r_provider_id := place ->> 'provider_id';
        r_folded := public.orvanta_fold(r_name);

        -- Earlier rows of this batch are already places of the caller, so they count as well.
        IF EXISTS (
            SELECT 1 FROM public.places p
             WHERE p.owner_id = caller
               AND ((r_provider <> 'manual' AND coalesce(r_provider_id, '') <> ''
                     AND p.provider = r_provider AND p.provider_id = r_provider_id)
                    OR (r_folded <> '' AND public.orvanta_fold(p.name) = r_folded
                        AND public.orvanta_distance_m(p.latitude, p.longitude, r_latitude, r_longitude) <= 50))) THEN
            skipped := skipped + 1;
            CONTINUE;
        END IF;

        kept := '[]'::jsonb;
        FOR photo IN SELECT value FROM jsonb_array_elements(coalesce(nullif(place -> 'photos', 'null'::jsonb), '[]'::jsonb)) LOOP
            IF jsonb_typeof(photo) = 'object' AND jsonb_typeof(photo -> 'path') = 'string'
               AND public.orvanta_photos_in_own_folder(jsonb_build_array(photo), caller)
               AND EXISTS (SELECT 1 FROM storage.objects o
                            WHERE o.bucket_id = 'place-photos' AND o.name = photo ->> 'path'
                              AND storage.user_folder(o.bucket_id, o.name) = caller::text) THEN
                kept := kept || jsonb_build_array(photo);
            END IF;
        END LOOP;

        BEGIN
            r := public.orvanta_bounded_place(place - 'collection_ids' - 'tag_ids' || jsonb_build_object(
                'photos', kept,
                'visit_status', CASE WHEN coalesce(jsonb_typeof(place -> 'visit_status'), 'null') = 'null'
                                     THEN '"wish"'::jsonb ELSE place -> 'visit_status' END,
                'collection_id', (SELECT c.id FROM public.collections c
                                   WHERE c.owner_id = caller AND c.id = public.orvanta_json_uuid(place -> 'collection_id')),
                'tag_ids', coalesce(place -> 'tag_ids', '[]'::jsonb)));
            INSERT INTO public.places (owner_id, name, latitude, longitude, address, description, notes,
                                       collection_id, provider, provider_id, photos, category, icon,
                                       visit_status, visited_on, rating, city, city_unavailable, country,
                                       web_info, import_metadata, tag_ids)
            VALUES (caller, r ->> 'name', r_latitude, r_longitude, r ->> 'address', r ->> 'description', r ->> 'notes',
                    (r ->> 'collection_id')::uuid, r ->> 'provider', r ->> 'provider_id', r -> 'photos',
                    r ->> 'category', r ->> 'icon', r ->> 'visit_status', (r ->> 'visited_on')::date,
                    (r ->> 'rating')::integer, r ->> 'city', (r ->> 'city_unavailable')::boolean, r ->> 'country',
                    r -> 'web_info', r -> 'import_metadata',
                    ARRAY(SELECT jsonb_array_elements_text(r -> 'tag_ids'))::uuid[])
            RETURNING id INTO stored_id;
        EXCEPTION WHEN OTHERS THEN
            RAISE EXCEPTION 'Invalid gallery row %', row_at USING ERRCODE = 'P0001';
        END;
        added := added + 1;
        ids := ids || jsonb_build_array(stored_id::text);
    END LOOP;

    RETURN jsonb_build_object('added', added, 'skipped', skipped, 'ids', ids);
END
$$;

-- Ratings outside 1 to 5 came in through imports before they were checked; a place holding one
-- could not be saved again now, so they are cleared.
UPDATE public.places SET rating = NULL WHERE rating NOT BETWEEN 1 AND 5;
UPDATE public.tour_stops SET rating = NULL WHERE rating NOT BETWEEN 1 AND 5;
