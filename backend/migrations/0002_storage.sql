CREATE SCHEMA storage;
GRANT USAGE ON SCHEMA storage TO authenticated;

CREATE TABLE storage.buckets (
    id text PRIMARY KEY,
    public boolean NOT NULL DEFAULT false,
    created_at timestamptz NOT NULL DEFAULT now()
);

INSERT INTO storage.buckets (id) VALUES
    ('place-photos'), ('profile-photos'), ('group-media'), ('gallery-analysis');

-- Object bytes live on disk under the storage folder, named by file_id; the row says where.
CREATE TABLE storage.objects (
    id uuid PRIMARY KEY DEFAULT gen_random_uuid(),
    bucket_id text NOT NULL REFERENCES storage.buckets (id),
    name text NOT NULL,
    owner uuid DEFAULT auth.uid(),
    file_id uuid NOT NULL,
    content_type text NOT NULL DEFAULT 'application/octet-stream',
    cache_control text,
    size bigint NOT NULL,
    created_at timestamptz NOT NULL DEFAULT now(),
    updated_at timestamptz NOT NULL DEFAULT now(),
    UNIQUE (bucket_id, name)
);

-- The user folder of an object: its first path segment, or the second for group media,
-- whose paths begin with the group.
CREATE FUNCTION storage.user_folder(bucket text, object_name text) RETURNS text
    LANGUAGE sql IMMUTABLE
    AS $$
        SELECT (string_to_array(object_name, '/'))[CASE WHEN bucket = 'group-media' THEN 2 ELSE 1 END]
    $$;

ALTER TABLE storage.objects ENABLE ROW LEVEL SECURITY;
GRANT SELECT, INSERT, UPDATE, DELETE ON storage.objects TO authenticated;
GRANT SELECT ON storage.buckets TO authenticated;

CREATE POLICY objects_own_read ON storage.objects FOR SELECT TO authenticated
    USING (storage.user_folder(bucket_id, name) = auth.uid()::text);
CREATE POLICY objects_own_insert ON storage.objects FOR INSERT TO authenticated
    WITH CHECK (storage.user_folder(bucket_id, name) = auth.uid()::text AND owner = auth.uid());
CREATE POLICY objects_own_update ON storage.objects FOR UPDATE TO authenticated
    USING (storage.user_folder(bucket_id, name) = auth.uid()::text)
    WITH CHECK (storage.user_folder(bucket_id, name) = auth.uid()::text);
CREATE POLICY objects_own_delete ON storage.objects FOR DELETE TO authenticated
    USING (storage.user_folder(bucket_id, name) = auth.uid()::text);
