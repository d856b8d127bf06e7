-- The user's archive: places, their collections and tags. Every row belongs to its owner and
-- is read and written only by that owner.

CREATE TABLE public.collections (
    id uuid PRIMARY KEY DEFAULT gen_random_uuid(),
    owner_id uuid NOT NULL DEFAULT auth.uid() REFERENCES auth.users (id) ON DELETE CASCADE,
    created_at timestamptz NOT NULL DEFAULT now(),
    name text NOT NULL CHECK (btrim(name) <> ''),
    description text NOT NULL DEFAULT '',
    icon text NOT NULL DEFAULT '📍',
    -- ARGB colour as a 32-bit unsigned number.
    color bigint NOT NULL DEFAULT 4280574955 CHECK (color BETWEEN 0 AND 4294967295)
);
CREATE INDEX ON public.collections (owner_id);

CREATE TABLE public.user_tags (
    id uuid PRIMARY KEY DEFAULT gen_random_uuid(),
    owner_id uuid NOT NULL DEFAULT auth.uid() REFERENCES auth.users (id) ON DELETE CASCADE,
    created_at timestamptz NOT NULL DEFAULT now(),
    name text NOT NULL CHECK (btrim(name) <> ''),
    icon text NOT NULL
);
CREATE INDEX ON public.user_tags (owner_id);

CREATE TABLE public.places (
    id uuid PRIMARY KEY DEFAULT gen_random_uuid(),
    owner_id uuid NOT NULL DEFAULT auth.uid() REFERENCES auth.users (id) ON DELETE CASCADE,
    created_at timestamptz NOT NULL DEFAULT now(),
    name text NOT NULL,
    latitude double precision NOT NULL CHECK (latitude BETWEEN -90 AND 90),
    longitude double precision NOT NULL CHECK (longitude BETWEEN -180 AND 180),
    address text NOT NULL DEFAULT '',
    description text NOT NULL DEFAULT '',
    notes text NOT NULL DEFAULT '',
    collection_id uuid REFERENCES public.collections (id) ON DELETE SET NULL,
    provider text NOT NULL DEFAULT 'manual',
    provider_id text,
    photos jsonb NOT NULL DEFAULT '[]' CHECK (jsonb_typeof(photos) = 'array'),
    category text NOT NULL DEFAULT 'other',
    icon text NOT NULL DEFAULT '📍',
    visit_status text CHECK (visit_status IN ('wish', 'visited')),
    visited_on date,
    rating integer,
    city text NOT NULL DEFAULT '',
    city_unavailable boolean NOT NULL DEFAULT false,
    country text NOT NULL DEFAULT '',
    web_info jsonb NOT NULL DEFAULT '{}' CHECK (jsonb_typeof(web_info) = 'object'),
    import_metadata jsonb NOT NULL DEFAULT '{}' CHECK (jsonb_typeof(import_metadata) = 'object'),
    tag_ids uuid[] NOT NULL DEFAULT '{}'
);
CREATE INDEX ON public.places (owner_id, created_at);

CREATE TABLE public.place_collection_memberships (
    owner_id uuid NOT NULL DEFAULT auth.uid() REFERENCES auth.users (id) ON DELETE CASCADE,
    place_id uuid NOT NULL REFERENCES public.places (id) ON DELETE CASCADE,
    collection_id uuid NOT NULL REFERENCES public.collections (id) ON DELETE CASCADE,
    created_at timestamptz NOT NULL DEFAULT now(),
    PRIMARY KEY (place_id, collection_id)
);
CREATE INDEX ON public.place_collection_memberships (collection_id);

ALTER TABLE public.collections ENABLE ROW LEVEL SECURITY;
ALTER TABLE public.user_tags ENABLE ROW LEVEL SECURITY;
ALTER TABLE public.places ENABLE ROW LEVEL SECURITY;
ALTER TABLE public.place_collection_memberships ENABLE ROW LEVEL SECURITY;

GRANT SELECT, INSERT, UPDATE, DELETE ON public.collections, public.user_tags, public.places,
    public.place_collection_memberships TO authenticated;

CREATE POLICY collections_owner ON public.collections FOR ALL TO authenticated
    USING (owner_id = auth.uid())
    WITH CHECK (owner_id = auth.uid());

CREATE POLICY user_tags_owner ON public.user_tags FOR ALL TO authenticated
    USING (owner_id = auth.uid())
    WITH CHECK (owner_id = auth.uid());

-- A place may name only a collection of its own owner (the subquery sees the caller's rows only).
CREATE POLICY places_owner ON public.places FOR ALL TO authenticated
    USING (owner_id = auth.uid())
    WITH CHECK (owner_id = auth.uid()
                AND (collection_id IS NULL
                     OR EXISTS (SELECT 1 FROM public.collections c WHERE c.id = collection_id)));

CREATE POLICY memberships_owner ON public.place_collection_memberships FOR ALL TO authenticated
    USING (owner_id = auth.uid())
    WITH CHECK (owner_id = auth.uid()
                AND EXISTS (SELECT 1 FROM public.places p WHERE p.id = place_id)
                AND EXISTS (SELECT 1 FROM public.collections c WHERE c.id = collection_id));
