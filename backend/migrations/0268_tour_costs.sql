-- Expense sheets of tours: one per own tour (made on first use) and one per travel group (its
-- tour's budget and category names; the group's expenses stay in its ledger). The tables carry
-- row-level security and no grants: only tour_costs_api reaches them, and it checks the caller
-- itself (the tour's owner, or an accepted member of the group).
--
-- A write names the revision it was based on; a stale one is refused with PT409 and changes
-- nothing, an accepted one moves the revision on by one.

CREATE TABLE public.tour_cost_sheets (
    id uuid PRIMARY KEY DEFAULT gen_random_uuid(),
    tour_id uuid UNIQUE REFERENCES public.tours (id) ON DELETE CASCADE,
    group_id uuid UNIQUE REFERENCES public.journey_groups (id) ON DELETE CASCADE,
    revision bigint NOT NULL DEFAULT 1,
    budget bigint CHECK (budget IS NULL OR budget BETWEEN 1 AND 999999999999),
    CHECK ((tour_id IS NULL) <> (group_id IS NULL))
);

-- Categories keep the order they were first named in, so a sheet's own categories list in the
-- order the user added them.
CREATE TABLE public.tour_cost_categories (
    sheet_id uuid NOT NULL REFERENCES public.tour_cost_sheets (id) ON DELETE CASCADE,
    id text NOT NULL CHECK (char_length(id) BETWEEN 1 AND 64),
    position bigint GENERATED ALWAYS AS IDENTITY,
    name text NOT NULL CHECK (char_length(name) BETWEEN 1 AND 50),
    PRIMARY KEY (sheet_id, id)
);

CREATE TABLE public.tour_cost_entries (
    sheet_id uuid NOT NULL REFERENCES public.tour_cost_sheets (id) ON DELETE CASCADE,
    id text NOT NULL CHECK (char_length(id) BETWEEN 1 AND 100),
    position bigint GENERATED ALWAYS AS IDENTITY,
    entry jsonb NOT NULL CHECK (jsonb_typeof(entry) = 'object'),
    PRIMARY KEY (sheet_id, id)
);

ALTER TABLE public.tour_cost_sheets ENABLE ROW LEVEL SECURITY;
ALTER TABLE public.tour_cost_categories ENABLE ROW LEVEL SECURITY;
ALTER TABLE public.tour_cost_entries ENABLE ROW LEVEL SECURITY;
REVOKE ALL ON public.tour_cost_sheets, public.tour_cost_categories, public.tour_cost_entries
    FROM PUBLIC, anon, authenticated;

-- The answer keeps the categories' and entries' order, which a jsonb object would not: it is
-- built as json.
CREATE FUNCTION public.tour_cost_sheet_json(p_sheet uuid, p_editable boolean, p_entries boolean) RETURNS json
    LANGUAGE sql STABLE SECURITY DEFINER
    SET search_path = public, pg_temp
    AS $$
        SELECT json_build_object(
                   'editable', p_editable,
                   'revision', s.revision,
                   'categories', coalesce((SELECT json_object_agg(c.id, c.name ORDER BY c.position)
                                             FROM public.tour_cost_categories c WHERE c.sheet_id = s.id),
                                          '{}'::json),
                   'budget', s.budget,
                   'entries', CASE WHEN p_entries
                                   THEN coalesce((SELECT json_agg(e.entry ORDER BY e.position)
                                                    FROM public.tour_cost_entries e WHERE e.sheet_id = s.id),
                                                 '[]'::json)
                                   ELSE '[]'::json END)
          FROM public.tour_cost_sheets s WHERE s.id = p_sheet
    $$;
REVOKE ALL ON FUNCTION public.tour_cost_sheet_json(uuid, boolean, boolean) FROM PUBLIC, anon, authenticated;

DROP FUNCTION public.tour_costs_api(jsonb, jsonb, jsonb, jsonb, jsonb);

CREATE FUNCTION public.tour_costs_api(p_id jsonb DEFAULT NULL, p_group jsonb DEFAULT NULL,
                                      p_action jsonb DEFAULT NULL, p_data jsonb DEFAULT NULL,
                                      p_expected jsonb DEFAULT NULL) RETURNS json
    LANGUAGE plpgsql SECURITY DEFINER
    SET search_path = public, pg_temp
    AS $$
DECLARE
    caller uuid := auth.uid();
    action text := public.journey_text(p_action);
    data jsonb := coalesce(nullif(p_data, 'null'::jsonb), '{}'::jsonb);
    is_group boolean;
    target uuid := public.journey_uuid(p_id);
    expected bigint;
    sheet public.tour_cost_sheets;
    editable boolean;
    expense jsonb;
    cost jsonb;
    expense_id text;
    title text;
    amount bigint;
    day bigint;
    category text;
    stop_key text;
    name text;
    new_budget bigint;
BEGIN
    IF caller IS NULL THEN
        RAISE EXCEPTION 'Sign in required' USING ERRCODE = '42501';
    END IF;
    IF action IS NULL OR action NOT IN ('get', 'save_expense', 'delete_expense', 'set_budget', 'save_category') THEN
        PERFORM public.journey_fail('22023', 'unknown_action');
    END IF;
    IF jsonb_typeof(data) <> 'object' THEN
        PERFORM public.journey_fail('22023', 'invalid_data');
    END IF;
    IF p_group IS NULL OR jsonb_typeof(p_group) <> 'boolean' THEN
        PERFORM public.journey_fail('22023', 'invalid_group_flag');
    END IF;
    is_group := (p_group #>> '{}')::boolean;
    IF target IS NULL THEN
        PERFORM public.journey_fail('22023', 'invalid_id');
    END IF;
    IF p_expected IS NOT NULL AND p_expected <> 'null'::jsonb THEN
        expected := public.journey_integer(p_expected);
        IF expected IS NULL THEN
            PERFORM public.journey_fail('22023', 'invalid_expected');
        END IF;
    END IF;

    -- Who may read and write. Another user's tour and a group the caller is no member of read as
    -- missing, so the answer tells nothing about them.
    IF is_group THEN
        SELECT (NOT g.closed AND m.role IN ('owner', 'editor')) INTO editable
          FROM public.journey_groups g
          JOIN public.journey_members m ON m.group_id = g.id AND m.id = caller AND m.status = 'accepted'
         WHERE g.id = target;
        IF NOT FOUND THEN
            PERFORM public.journey_fail('PT404', 'sheet_not_found');
        END IF;
        INSERT INTO public.tour_cost_sheets (group_id) VALUES (target) ON CONFLICT (group_id) DO NOTHING;
        SELECT * INTO sheet FROM public.tour_cost_sheets WHERE group_id = target FOR UPDATE;
    ELSE
        IF NOT EXISTS (SELECT 1 FROM public.tours t WHERE t.id = target AND t.owner_id = caller) THEN
            PERFORM public.journey_fail('PT404', 'sheet_not_found');
        END IF;
        editable := true;
        INSERT INTO public.tour_cost_sheets (tour_id) VALUES (target) ON CONFLICT (tour_id) DO NOTHING;
        SELECT * INTO sheet FROM public.tour_cost_sheets WHERE tour_id = target FOR UPDATE;
    END IF;

    IF action = 'get' THEN
        RETURN public.tour_cost_sheet_json(sheet.id, editable, NOT is_group);
    END IF;

    -- Writes.
    IF NOT editable THEN
        PERFORM public.journey_fail('42501', 'not_editable');
    END IF;
    IF expected IS NULL OR expected <> sheet.revision THEN
        PERFORM public.journey_fail('PT409', 'revision_conflict');
    END IF;

    IF action = 'save_expense' THEN
        IF is_group THEN
            PERFORM public.journey_fail('22023', 'group_expenses_are_entries');
        END IF;
        expense := data -> 'expense';
        IF expense IS NULL OR jsonb_typeof(expense) <> 'object' THEN
            PERFORM public.journey_fail('22023', 'invalid_expense');
        END IF;
        expense_id := public.journey_text(expense -> 'id');
        title := btrim(public.journey_text(expense -> 'title'));
        amount := public.journey_integer(expense -> 'amount');
        cost := expense -> 'tour_cost';
        IF expense_id IS NULL OR char_length(expense_id) NOT BETWEEN 1 AND 100
           OR title IS NULL OR char_length(title) NOT BETWEEN 1 AND 200
           OR amount IS NULL OR amount NOT BETWEEN 1 AND 999999999999
           OR cost IS NULL OR jsonb_typeof(cost) <> 'object' THEN
            PERFORM public.journey_fail('22023', 'invalid_expense');
        END IF;
        day := public.journey_integer(cost -> 'day');
        category := public.journey_text(cost -> 'category');
        IF day IS NULL OR day NOT BETWEEN 1 AND 3650
           OR category IS NULL OR char_length(category) NOT BETWEEN 1 AND 64 THEN
            PERFORM public.journey_fail('22023', 'invalid_tour_cost');
        END IF;
        IF cost ? 'stop_key' AND cost -> 'stop_key' <> 'null'::jsonb THEN
            stop_key := public.journey_text(cost -> 'stop_key');
            IF stop_key IS NULL OR char_length(stop_key) NOT BETWEEN 1 AND 200 THEN
                PERFORM public.journey_fail('22023', 'invalid_tour_cost');
            END IF;
        END IF;
        -- Only the known keys are kept, in the order the page reads them.
        cost := jsonb_build_object('day', day, 'category', category);
        IF stop_key IS NOT NULL THEN
            cost := cost || jsonb_build_object('stop_key', stop_key);
        END IF;
        expense := jsonb_build_object('id', expense_id, 'title', title, 'amount', amount, 'tour_cost', cost);
        INSERT INTO public.tour_cost_entries (sheet_id, id, entry) VALUES (sheet.id, expense_id, expense)
            ON CONFLICT (sheet_id, id) DO UPDATE SET entry = EXCLUDED.entry;
    ELSIF action = 'delete_expense' THEN
        IF is_group THEN
            PERFORM public.journey_fail('22023', 'group_expenses_are_entries');
        END IF;
        expense_id := public.journey_text(data -> 'id');
        DELETE FROM public.tour_cost_entries e WHERE e.sheet_id = sheet.id AND e.id = expense_id;
        IF NOT FOUND THEN
            PERFORM public.journey_fail('PT404', 'expense_not_found');
        END IF;
    ELSIF action = 'set_budget' THEN
        IF NOT data ? 'budget' THEN
            PERFORM public.journey_fail('22023', 'invalid_budget');
        END IF;
        IF data -> 'budget' <> 'null'::jsonb THEN
            new_budget := public.journey_integer(data -> 'budget');
            IF new_budget IS NULL OR new_budget NOT BETWEEN 1 AND 999999999999 THEN
                PERFORM public.journey_fail('22023', 'invalid_budget');
            END IF;
        END IF;
        UPDATE public.tour_cost_sheets SET budget = new_budget WHERE id = sheet.id;
    ELSIF action = 'save_category' THEN
        category := public.journey_text(data -> 'id');
        name := btrim(public.journey_text(data -> 'name'));
        IF category IS NULL OR char_length(category) NOT BETWEEN 1 AND 64
           OR name IS NULL OR char_length(name) NOT BETWEEN 1 AND 50 THEN
            PERFORM public.journey_fail('22023', 'invalid_category');
        END IF;
        INSERT INTO public.tour_cost_categories (sheet_id, id, name) VALUES (sheet.id, category, name)
            ON CONFLICT (sheet_id, id) DO UPDATE SET name = EXCLUDED.name;
    END IF;

    UPDATE public.tour_cost_sheets SET revision = revision + 1 WHERE id = sheet.id;
    RETURN public.tour_cost_sheet_json(sheet.id, editable, NOT is_group);
END
$$;
REVOKE ALL ON FUNCTION public.tour_costs_api(jsonb, jsonb, jsonb, jsonb, jsonb) FROM PUBLIC, anon;
GRANT EXECUTE ON FUNCTION public.tour_costs_api(jsonb, jsonb, jsonb, jsonb, jsonb) TO authenticated;
