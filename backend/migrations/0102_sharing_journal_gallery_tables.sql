-- Tables that the data layer's generic operations read and write directly: shares of content and
-- tours, gallery checkpoints, the travel journal and the sharing profile. Each row is visible and
-- writable only by its owner; a share is also visible to its recipient. Shares are created by
-- procedures (with the owner's checks), never inserted by clients.

CREATE TABLE public.content_shares (
    id uuid PRIMARY KEY DEFAULT gen_random_uuid(),
    owner_id uuid NOT NULL DEFAULT auth.uid() REFERENCES auth.users (id) ON DELETE CASCADE,
    recipient_id uuid NOT NULL REFERENCES auth.users (id) ON DELETE CASCADE,
    recipient_label text NOT NULL DEFAULT '',
    kind text NOT NULL CHECK (kind IN ('archive', 'collection', 'tag', 'place')),
    permission text NOT NULL DEFAULT 'copy' CHECK (permission IN ('copy', 'view')),
    status text NOT NULL DEFAULT 'pending',
    archive_owner_id uuid REFERENCES auth.users (id) ON DELETE CASCADE,
    collection_id uuid REFERENCES public.collections (id) ON DELETE CASCADE,
    tag_id uuid REFERENCES public.user_tags (id) ON DELETE CASCADE,
    place_id uuid REFERENCES public.places (id) ON DELETE CASCADE,
    created_at timestamptz NOT NULL DEFAULT now(),
    updated_at timestamptz NOT NULL DEFAULT now(),
    CHECK (recipient_id <> owner_id)
);
CREATE INDEX ON public.content_shares (owner_id);
CREATE INDEX ON public.content_shares (recipient_id);

CREATE TABLE public.tour_shares (
    id uuid PRIMARY KEY DEFAULT gen_random_uuid(),
    tour_id uuid NOT NULL REFERENCES public.tours (id) ON DELETE CASCADE,
    owner_id uuid NOT NULL DEFAULT auth.uid() REFERENCES auth.users (id) ON DELETE CASCADE,
    recipient_id uuid REFERENCES auth.users (id) ON DELETE CASCADE,
    recipient_label text NOT NULL DEFAULT '',
    permission text NOT NULL DEFAULT 'copy' CHECK (permission IN ('copy', 'view')),
    status text NOT NULL DEFAULT 'pending',
    created_at timestamptz NOT NULL DEFAULT now(),
    updated_at timestamptz NOT NULL DEFAULT now()
);
CREATE INDEX ON public.tour_shares (tour_id);
CREATE INDEX ON public.tour_shares (recipient_id);

ALTER TABLE public.content_shares ENABLE ROW LEVEL SECURITY;
ALTER TABLE public.tour_shares ENABLE ROW LEVEL SECURITY;
GRANT SELECT, DELETE ON public.content_shares, public.tour_shares TO authenticated;

CREATE POLICY content_shares_read ON public.content_shares FOR SELECT TO authenticated
    USING (owner_id = auth.uid() OR recipient_id = auth.uid());
CREATE POLICY content_shares_delete ON public.content_shares FOR DELETE TO authenticated
    USING (owner_id = auth.uid());
CREATE POLICY tour_shares_read ON public.tour_shares FOR SELECT TO authenticated
    USING (owner_id = auth.uid() OR recipient_id = auth.uid());
CREATE POLICY tour_shares_delete ON public.tour_shares FOR DELETE TO authenticated
    USING (owner_id = auth.uid());

SELECT realtime.enable_changes('public.content_shares');
SELECT realtime.enable_changes('public.tour_shares');

-- One checkpoint of the gallery recognition per owner and device; archived analyses carry
-- payload kind "history".
CREATE TABLE public.gallery_checkpoints (
    owner_id uuid NOT NULL DEFAULT auth.uid() REFERENCES auth.users (id) ON DELETE CASCADE,
    device_id text NOT NULL CHECK (device_id ~* '^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$'),
    payload jsonb NOT NULL CHECK (jsonb_typeof(payload) = 'object'),
    updated_at timestamptz NOT NULL DEFAULT now(),
    PRIMARY KEY (owner_id, device_id)
);

-- The travel journal: home settings, visits, trips and their legs.
CREATE TABLE public.travel_settings (
    owner_id uuid PRIMARY KEY DEFAULT auth.uid() REFERENCES auth.users (id) ON DELETE CASCADE,
    home_name text,
    home_latitude double precision CHECK (home_latitude BETWEEN -90 AND 90),
    home_longitude double precision CHECK (home_longitude BETWEEN -180 AND 180),
    home_city text,
    home_country text,
    updated_at timestamptz NOT NULL DEFAULT now()
);

CREATE TABLE public.place_visits (
    id uuid PRIMARY KEY DEFAULT gen_random_uuid(),
    owner_id uuid NOT NULL DEFAULT auth.uid() REFERENCES auth.users (id) ON DELETE CASCADE,
    place_id uuid REFERENCES public.places (id) ON DELETE SET NULL,
    name text NOT NULL DEFAULT '',
    latitude double precision NOT NULL CHECK (latitude BETWEEN -90 AND 90),
    longitude double precision NOT NULL CHECK (longitude BETWEEN -180 AND 180),
    city text NOT NULL DEFAULT '',
    country text NOT NULL DEFAULT '',
    visited_on date,
    created_at timestamptz NOT NULL DEFAULT now()
);
CREATE INDEX ON public.place_visits (owner_id, visited_on);

CREATE TABLE public.travel_trips (
    id uuid PRIMARY KEY DEFAULT gen_random_uuid(),
    owner_id uuid NOT NULL DEFAULT auth.uid() REFERENCES auth.users (id) ON DELETE CASCADE,
    name text NOT NULL DEFAULT '',
    started_on date,
    ended_on date,
    created_at timestamptz NOT NULL DEFAULT now()
);
CREATE INDEX ON public.travel_trips (owner_id, started_on);

CREATE TABLE public.travel_legs (
    id uuid PRIMARY KEY DEFAULT gen_random_uuid(),
    owner_id uuid NOT NULL DEFAULT auth.uid() REFERENCES auth.users (id) ON DELETE CASCADE,
    trip_id uuid REFERENCES public.travel_trips (id) ON DELETE CASCADE,
    mode text,
    from_name text NOT NULL DEFAULT '',
    to_name text NOT NULL DEFAULT '',
    distance_km double precision,
    traveled_on date,
    created_at timestamptz NOT NULL DEFAULT now()
);
CREATE INDEX ON public.travel_legs (owner_id, traveled_on);

-- The user's sharing profile. Other users find discoverable profiles only through the search
-- procedure; the table itself shows each user only their own row.
CREATE TABLE public.sharing_profiles (
    user_id uuid PRIMARY KEY DEFAULT auth.uid() REFERENCES auth.users (id) ON DELETE CASCADE,
    first_name text NOT NULL DEFAULT '',
    last_name text NOT NULL DEFAULT '',
    display_name text NOT NULL DEFAULT '',
    username text UNIQUE CHECK (username IS NULL OR username ~ '^[a-z0-9_]{3,30}$'),
    discoverable boolean NOT NULL DEFAULT false,
    updated_at timestamptz NOT NULL DEFAULT now()
);

ALTER TABLE public.gallery_checkpoints ENABLE ROW LEVEL SECURITY;
ALTER TABLE public.travel_settings ENABLE ROW LEVEL SECURITY;
ALTER TABLE public.place_visits ENABLE ROW LEVEL SECURITY;
ALTER TABLE public.travel_trips ENABLE ROW LEVEL SECURITY;
ALTER TABLE public.travel_legs ENABLE ROW LEVEL SECURITY;
ALTER TABLE public.sharing_profiles ENABLE ROW LEVEL SECURITY;

GRANT SELECT, INSERT, UPDATE, DELETE ON public.gallery_checkpoints, public.travel_settings,
    public.place_visits, public.travel_trips, public.travel_legs TO authenticated;
GRANT SELECT, INSERT, UPDATE ON public.sharing_profiles TO authenticated;

CREATE POLICY gallery_checkpoints_owner ON public.gallery_checkpoints FOR ALL TO authenticated
    USING (owner_id = auth.uid()) WITH CHECK (owner_id = auth.uid());
CREATE POLICY travel_settings_owner ON public.travel_settings FOR ALL TO authenticated
    USING (owner_id = auth.uid()) WITH CHECK (owner_id = auth.uid());
CREATE POLICY place_visits_owner ON public.place_visits FOR ALL TO authenticated
    USING (owner_id = auth.uid())
    WITH CHECK (owner_id = auth.uid()
                AND (place_id IS NULL OR EXISTS (SELECT 1 FROM public.places p WHERE p.id = place_id)));
CREATE POLICY travel_trips_owner ON public.travel_trips FOR ALL TO authenticated
    USING (owner_id = auth.uid()) WITH CHECK (owner_id = auth.uid());
CREATE POLICY travel_legs_owner ON public.travel_legs FOR ALL TO authenticated
    USING (owner_id = auth.uid())
    WITH CHECK (owner_id = auth.uid()
                AND (trip_id IS NULL OR EXISTS (SELECT 1 FROM public.travel_trips t WHERE t.id = trip_id)));
CREATE POLICY sharing_profiles_owner ON public.sharing_profiles FOR ALL TO authenticated
    USING (user_id = auth.uid()) WITH CHECK (user_id = auth.uid());
