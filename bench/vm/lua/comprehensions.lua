-- Comprehensions, from the pyperformance suite (MIT licence; by Carl
-- Meyer): filtering, mapping and dictionary building over a tray of 24
-- widgets, then a sort by a four-part key, repeated. Loops stand for the
-- comprehensions and table.sort, given the tuple order, for list.sort.
local BIG, SMALL = 1, 2

local function widget(widget_id, creator_id, derived, kind, has_knob, has_spinner)
    return {widget_id = widget_id, creator_id = creator_id, derived_widget_ids = derived,
            kind = kind, has_knob = has_knob, has_spinner = has_spinner}
end

-- The derived widgets may hold holes (nil) for widgets left out.
local function any_knobby(widgets, n)
    for i = 1, n do
        local w = widgets[i]
        if w and w.has_knob then return true end
    end
    return false
end

local function is_big_spinny(w) return w.kind == BIG and w.has_spinner end

local function rank(b) return b and 1 or 0 end

-- Whether key a sorts before key b: the parts in turn, as tuples compare.
local function before(a, b)
    for i = 1, #a do
        if a[i] ~= b[i] then return a[i] < b[i] end
    end
    return false
end

-- Mine first, then those with derived knobby widgets, by the number
-- derived; big spinny widgets are left out.
local function sorted_tray(owner_id, all_widgets)
    local widgets = {}
    for _, w in ipairs(all_widgets) do
        if not is_big_spinny(w) then widgets[#widgets + 1] = w end
    end
    local id_to_widget = {}
    for _, w in ipairs(widgets) do id_to_widget[w.widget_id] = w end
    local id_to_derived = {}
    for _, w in ipairs(widgets) do
        local derived = {}
        for i, dwid in ipairs(w.derived_widget_ids) do derived[i] = id_to_widget[dwid] end
        id_to_derived[w.widget_id] = {items = derived, n = #w.derived_widget_ids}
    end
    local sortable_widgets = {}
    for i, w in ipairs(widgets) do
        local derived = id_to_derived[w.widget_id]
        sortable_widgets[i] = {rank(w.creator_id == owner_id), rank(any_knobby(derived.items, derived.n)),
                               derived.n, w.widget_id}
    end
    table.sort(sortable_widgets, before)
    local out = {}
    for i, sw in ipairs(sortable_widgets) do out[i] = id_to_widget[sw[#sw]] end
    return out
end

local function make_some_widgets()
    local widget_id = 0
    local widgets = {}
    for creator_id = 0, 2 do
        for _, kind in ipairs({BIG, SMALL}) do
            for _, has_knob in ipairs({true, false}) do
                for _, has_spinner in ipairs({true, false}) do
                    local derived = {}
                    for k = 1, #widgets, creator_id + 1 do derived[#derived + 1] = widgets[k].widget_id end
                    widgets[#widgets + 1] = widget(widget_id, creator_id, derived, kind, has_knob, has_spinner)
                    widget_id = widget_id + 1
                end
            end
        end
    end
    assert(#widgets == 24)
    return widgets
end

local LOOPS = 10000
local widgets = make_some_widgets()
local tray
for _ = 1, LOOPS do
    tray = sorted_tray(1, widgets)
    assert(#tray == 18)
end
local order = {}
for i, w in ipairs(tray) do order[i] = w.widget_id end
local text = table.concat(order, ' ')
if text ~= '1 3 4 5 6 17 7 19 20 21 22 23 9 11 12 13 14 15' then error('comprehensions: wrong result ' .. text) end
print('comprehensions', #order, text)
