-- Tours with their stops and planning. A stop row carries a copy of the place it visits
-- (the place's backend form without collection_id) plus its own keys.

CREATE TABLE public.tours (
    id uuid PRIMARY KEY DEFAULT gen_random_uuid(),
    owner_id uuid NOT NULL DEFAULT auth.uid() REFERENCES auth.users (id) ON DELETE CASCADE,
    created_at timestamptz NOT NULL DEFAULT now(),
    name text NOT NULL,
    duration_days integer NOT NULL DEFAULT 1 CHECK (duration_days >= 1),
    mode text NOT NULL DEFAULT 'walking',
    icon text
);
CREATE INDEX ON public.tours (owner_id, created_at);

CREATE TABLE public.tour_stops (
    id uuid PRIMARY KEY DEFAULT gen_random_uuid(),
    tour_id uuid NOT NULL REFERENCES public.tours (id) ON DELETE CASCADE,
    owner_id uuid NOT NULL DEFAULT auth.uid() REFERENCES auth.users (id) ON DELETE CASCADE,
    created_at timestamptz NOT NULL DEFAULT now(),
    name text NOT NULL,
    latitude double precision NOT NULL CHECK (latitude BETWEEN -90 AND 90),
    longitude double precision NOT NULL CHECK (longitude BETWEEN -180 AND 180),
    address text NOT NULL DEFAULT '',
    description text NOT NULL DEFAULT '',
    notes text NOT NULL DEFAULT '',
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
    collection_ids uuid[] NOT NULL DEFAULT '{}',
    tag_ids uuid[] NOT NULL DEFAULT '{}',
    place_id uuid REFERENCES public.places (id) ON DELETE SET NULL,
    day integer NOT NULL DEFAULT 1 CHECK (day >= 1),
    position integer NOT NULL CHECK (position >= 0),
    connection jsonb CHECK (connection IS NULL OR jsonb_typeof(connection) IN ('object', 'null')),
    tour_notes text NOT NULL DEFAULT '',
    stop_key text
);
CREATE INDEX ON public.tour_stops (tour_id, position);

-- Planning preferences of a tour; embedded in tour reads as a list whose first element holds
-- the planning object under `options`.
CREATE TABLE public.tour_planning (
    tour_id uuid PRIMARY KEY REFERENCES public.tours (id) ON DELETE CASCADE,
    owner_id uuid NOT NULL DEFAULT auth.uid() REFERENCES auth.users (id) ON DELETE CASCADE,
    options jsonb NOT NULL DEFAULT '{}' CHECK (jsonb_typeof(options) = 'object'),
    updated_at timestamptz NOT NULL DEFAULT now()
);

ALTER TABLE public.tours ENABLE ROW LEVEL SECURITY;
ALTER TABLE public.tour_stops ENABLE ROW LEVEL SECURITY;
ALTER TABLE public.tour_planning ENABLE ROW LEVEL SECURITY;

GRANT SELECT, INSERT, UPDATE, DELETE ON public.tours, public.tour_stops, public.tour_planning
    TO authenticated;

CREATE POLICY tours_owner ON public.tours FOR ALL TO authenticated
    USING (owner_id = auth.uid())
    WITH CHECK (owner_id = auth.uid());

-- Stops and planning hang off a tour of the same owner.
CREATE POLICY tour_stops_owner ON public.tour_stops FOR ALL TO authenticated
    USING (owner_id = auth.uid())
    WITH CHECK (owner_id = auth.uid()
                AND EXISTS (SELECT 1 FROM public.tours t WHERE t.id = tour_id)
                AND (place_id IS NULL OR EXISTS (SELECT 1 FROM public.places p WHERE p.id = place_id)));

CREATE POLICY tour_planning_owner ON public.tour_planning FOR ALL TO authenticated
    USING (owner_id = auth.uid())
    WITH CHECK (owner_id = auth.uid() AND EXISTS (SELECT 1 FROM public.tours t WHERE t.id = tour_id));
