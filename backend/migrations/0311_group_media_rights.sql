-- Group media are the photos of the group tour's stops. A member with the tour reads the whole
-- group folder; an "expenses only" member reads what they uploaded themselves and the receipt
-- photos that the group's entries name, never the tour's.
CREATE FUNCTION public.journey_media_readable(object_name text) RETURNS boolean
    LANGUAGE sql STABLE SECURITY DEFINER
    SET search_path = public, pg_temp
    AS $$
        SELECT EXISTS (
            SELECT 1 FROM public.journey_members m
             WHERE m.group_id::text = split_part(object_name, '/', 1) AND m.id = auth.uid()
               AND m.status = 'accepted'
               AND (m.tour_access
                    OR split_part(object_name, '/', 2) = auth.uid()::text
                    OR EXISTS (SELECT 1 FROM public.journey_entries e
                                WHERE e.group_id = m.group_id
                                  AND e.entry -> 'photos' @> jsonb_build_array(jsonb_build_object('path', object_name)))))
    $$;

-- Only members who edit the group's tour add photos to its folder: not viewers, and not members
-- who see the expenses only.
CREATE FUNCTION public.journey_media_writable(object_name text) RETURNS boolean
    LANGUAGE sql STABLE SECURITY DEFINER
    SET search_path = public, pg_temp
    AS $$
        SELECT EXISTS (
            SELECT 1 FROM public.journey_members m
             WHERE m.group_id::text = split_part(object_name, '/', 1) AND m.id = auth.uid()
               AND m.status = 'accepted' AND m.role IN ('owner', 'editor') AND m.tour_access)
    $$;

COMMENT ON FUNCTION public.journey_media_readable(text) IS 'internal: storage rule of group media';
COMMENT ON FUNCTION public.journey_media_writable(text) IS 'internal: storage rule of group media';
REVOKE ALL ON FUNCTION public.journey_media_readable(text) FROM PUBLIC, anon;
REVOKE ALL ON FUNCTION public.journey_media_writable(text) FROM PUBLIC, anon;
GRANT EXECUTE ON FUNCTION public.journey_media_readable(text) TO authenticated;
GRANT EXECUTE ON FUNCTION public.journey_media_writable(text) TO authenticated;

CREATE POLICY objects_group_media_tour_read ON storage.objects AS RESTRICTIVE FOR SELECT TO authenticated
    USING (bucket_id <> 'group-media' OR public.journey_media_readable(name));
CREATE POLICY objects_group_media_upload ON storage.objects AS RESTRICTIVE FOR INSERT TO authenticated
    WITH CHECK (bucket_id <> 'group-media' OR public.journey_media_writable(name));
CREATE POLICY objects_group_media_replace ON storage.objects AS RESTRICTIVE FOR UPDATE TO authenticated
    USING (bucket_id <> 'group-media' OR public.journey_media_writable(name))
    WITH CHECK (bucket_id <> 'group-media' OR public.journey_media_writable(name));
