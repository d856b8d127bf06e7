-- Tag names are unique per user, compared without surrounding white space and without case, so
-- that saving a second "Museums" fails (23505) and the app can say the name is taken. Names are
-- bounded in code points, the unit the app's fields count: 80 for a tag, 120 for a collection.
DO $$
DECLARE
    clash record;
BEGIN
    SELECT owner_id, lower(btrim(name)) AS name, count(*) AS copies INTO clash
    FROM public.user_tags
    GROUP BY owner_id, lower(btrim(name))
    HAVING count(*) > 1
    LIMIT 1;
    IF FOUND THEN
        RAISE EXCEPTION 'user_tags holds % tags named "%" for owner %; rename or merge them before this migration',
            clash.copies, clash.name, clash.owner_id;
    END IF;
END
$$;

CREATE UNIQUE INDEX user_tags_owner_name_key ON public.user_tags (owner_id, lower(btrim(name)));

-- char_length counts code points in a UTF-8 database.
ALTER TABLE public.user_tags
    ADD CONSTRAINT user_tags_name_length CHECK (char_length(btrim(name)) <= 80) NOT VALID;
ALTER TABLE public.collections
    ADD CONSTRAINT collections_name_length CHECK (char_length(btrim(name)) <= 120) NOT VALID;
