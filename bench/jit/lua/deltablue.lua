-- DeltaBlue, the twin of bench/jit/zorv/deltablue.zorv: each struct is a
-- record whose metatable holds its methods (functions taking the record);
-- variables and constraints are records in top-level arrays from index 0,
-- referring to each other by index (NONE for none); every other list is a
-- table from index 1.
local NONE = -1

local NO_DIRECTION = 0
local FORWARD = 1
local BACKWARD = 2

-- The strength symbols, by their hash.
local ABSOLUTE_STRONGEST = 0
local REQUIRED = 1
local STRONG_PREFERRED = 2
local PREFERRED = 3
local STRONG_DEFAULT = 4
local DEFAULT = 5
local WEAK_DEFAULT = 6
local ABSOLUTE_WEAKEST = 7

-- An Int quotient, toward zero.
local function quotient(a, b)
    local q = a / b
    if q >= 0 then return math.floor(q) end
    return math.ceil(q)
end

local Strength = {}
Strength.__index = Strength
function Strength.same_as(self, s) return self.arithmetic_value == s.arithmetic_value end
function Strength.stronger(self, s) return self.arithmetic_value < s.arithmetic_value end
function Strength.weaker(self, s) return self.arithmetic_value > s.arithmetic_value end
function Strength.strongest(self, s)
    if s:stronger(self) then return s end
    return self
end
function Strength.weakest(self, s)
    if s:weaker(self) then return s end
    return self
end

local function create_strength_table()
    local table = {}
    table[ABSOLUTE_STRONGEST] = -10000
    table[REQUIRED] = -800
    table[STRONG_PREFERRED] = -600
    table[PREFERRED] = -400
    table[STRONG_DEFAULT] = -200
    table[DEFAULT] = 0
    table[WEAK_DEFAULT] = 500
    table[ABSOLUTE_WEAKEST] = 10000
    return table
end

local strength_table = create_strength_table()

local function create_strength_constants()
    local constants = {}
    for sym, value in pairs(strength_table) do
        constants[sym] = setmetatable({symbolic_value = sym, arithmetic_value = value}, Strength)
    end
    return constants
end

local strength_constant = create_strength_constants()

local function strength_of(sym) return strength_constant[sym] end

local absolute_weakest = strength_of(ABSOLUTE_WEAKEST)
local required = strength_of(REQUIRED)

-- A constrained variable: its value, the constraints that refer to it and
-- the planner's bookkeeping.
local vars, var_count = {}, 0
local constraints, constraint_count = {}, 0
local current_mark = 1

local function push_constraint(c)
    constraints[constraint_count] = c
    constraint_count = constraint_count + 1
end

local function new_variable(value)
    vars[var_count] = {
        value = value, constraints = {}, determined_by = NONE, mark = 0,
        walk_strength = absolute_weakest, stay = true
    }
    var_count = var_count + 1
    return var_count - 1
end

local function add_constraint_to(v, c)
    local cs = vars[v].constraints
    cs[#cs + 1] = c
end

-- Removes all traces of c from variable v.
local function remove_constraint_from(v, c)
    local kept = {}
    for _, each in ipairs(vars[v].constraints) do
        if each ~= c then kept[#kept + 1] = each end
    end
    vars[v].constraints = kept
    if vars[v].determined_by == c then vars[v].determined_by = NONE end
end

-- ------------------------ constraints ------------------------------------

local incremental_add, incremental_remove, add_propagate

-- What every constraint does, after the original's abstract constraint.

local function add_constraint(c)
    constraints[c]:add_to_graph()
    incremental_add(c)
end

-- Deactivates c, removes it from the graph, possibly letting other
-- constraints be satisfied.
local function destroy_constraint(c)
    if constraints[c]:is_satisfied() then incremental_remove(c) end
    constraints[c]:remove_from_graph()
end

-- Whether every current input of c is known: stay, marked with mark, or
-- not determined by any constraint.
local function inputs_known(c, mark)
    return not constraints[c]:inputs_has_one(function(v)
        return not (vars[v].mark == mark or vars[v].stay or vars[v].determined_by == NONE)
    end)
end

-- Tries to enforce c; answers the constraint it overrides, or NONE.
local function satisfy(c, mark)
    constraints[c]:choose_method(mark)
    if constraints[c]:is_satisfied() then
        -- Mark the inputs to allow cycle detection in add_propagate.
        constraints[c]:inputs_do(function(input) vars[input].mark = mark end)
        local out = constraints[c]:get_output()
        local overridden = vars[out].determined_by
        if overridden ~= NONE then constraints[overridden]:mark_unsatisfied() end
        vars[out].determined_by = c
        if not add_propagate(c, mark) then error("Cycle encountered") end
        vars[out].mark = mark
        return overridden
    end
    if constraints[c].strength:same_as(required) then error("Could not satisfy a required constraint") end
    return NONE
end

-- What a constraint with one possible output does, after the original's
-- unary constraint.

local function unary_add_to_graph(c)
    add_constraint_to(c.output, c.id)
    constraints[c.id].satisfied = false
end

local function unary_remove_from_graph(c)
    if c.output ~= NONE then remove_constraint_from(c.output, c.id) end
    constraints[c.id].satisfied = false
end

local function unary_choose_method(c, mark)
    constraints[c.id].satisfied = vars[c.output].mark ~= mark and c.strength:stronger(vars[c.output].walk_strength)
end

local function unary_recalculate(c)
    vars[c.output].walk_strength = c.strength
    vars[c.output].stay = not c:is_input()
    -- Stay optimization.
    if vars[c.output].stay then c:execute() end
end

local function new_unary(c)
    push_constraint(c)
    add_constraint(c.id)
    return c.id
end

-- Marks a variable that the client wishes to change.
local EditConstraint = {}
EditConstraint.__index = EditConstraint
function EditConstraint.is_input(self) return true end
function EditConstraint.is_satisfied(self) return self.satisfied end
function EditConstraint.add_to_graph(self) unary_add_to_graph(self) end
function EditConstraint.remove_from_graph(self) unary_remove_from_graph(self) end
function EditConstraint.choose_method(self, mark) unary_choose_method(self, mark) end
-- Edit constraints do nothing.
function EditConstraint.execute(self) end
function EditConstraint.inputs_do(self, fn) end
function EditConstraint.inputs_has_one(self, fn) return false end
function EditConstraint.mark_unsatisfied(self) constraints[self.id].satisfied = false end
function EditConstraint.get_output(self) return self.output end
function EditConstraint.recalculate(self) unary_recalculate(self) end

local function new_edit(v, strength)
    return new_unary(setmetatable(
        {id = constraint_count, strength = strength_of(strength), output = v, satisfied = false}, EditConstraint))
end

-- Marks a variable that should, with some preference, stay the same.
local StayConstraint = {}
StayConstraint.__index = StayConstraint
function StayConstraint.is_input(self) return false end
function StayConstraint.is_satisfied(self) return self.satisfied end
function StayConstraint.add_to_graph(self) unary_add_to_graph(self) end
function StayConstraint.remove_from_graph(self) unary_remove_from_graph(self) end
function StayConstraint.choose_method(self, mark) unary_choose_method(self, mark) end
-- Stay constraints do nothing.
function StayConstraint.execute(self) end
function StayConstraint.inputs_do(self, fn) end
function StayConstraint.inputs_has_one(self, fn) return false end
function StayConstraint.mark_unsatisfied(self) constraints[self.id].satisfied = false end
function StayConstraint.get_output(self) return self.output end
function StayConstraint.recalculate(self) unary_recalculate(self) end

local function new_stay(v, strength)
    return new_unary(setmetatable(
        {id = constraint_count, strength = strength_of(strength), output = v, satisfied = false}, StayConstraint))
end

-- What a constraint with two possible outputs does, after the original's
-- binary constraint.

local function binary_add_to_graph(c)
    add_constraint_to(c.v1, c.id)
    add_constraint_to(c.v2, c.id)
    constraints[c.id].direction = NO_DIRECTION
end

local function binary_remove_from_graph(c)
    if c.v1 ~= NONE then remove_constraint_from(c.v1, c.id) end
    if c.v2 ~= NONE then remove_constraint_from(c.v2, c.id) end
    constraints[c.id].direction = NO_DIRECTION
end

-- Decides whether c can be satisfied and which way it should flow, from
-- the relative strength of its variables.
local function binary_choose_method(c, mark)
    local direction = NO_DIRECTION
    if vars[c.v1].mark == mark then
        if vars[c.v2].mark ~= mark and c.strength:stronger(vars[c.v2].walk_strength) then direction = FORWARD end
    elseif vars[c.v2].mark == mark then
        if vars[c.v1].mark ~= mark and c.strength:stronger(vars[c.v1].walk_strength) then direction = BACKWARD end
    elseif vars[c.v1].walk_strength:weaker(vars[c.v2].walk_strength) then
        -- Neither variable is marked, so there is a choice.
        if c.strength:stronger(vars[c.v1].walk_strength) then direction = BACKWARD end
    elseif c.strength:stronger(vars[c.v2].walk_strength) then
        direction = FORWARD
    end
    constraints[c.id].direction = direction
end

local function binary_input(c)
    if c.direction == FORWARD then return c.v1 end
    return c.v2
end

local function binary_output(c)
    if c.direction == FORWARD then return c.v2 end
    return c.v1
end

local function binary_recalculate(c)
    local input = binary_input(c)
    local output = binary_output(c)
    vars[output].walk_strength = c.strength:weakest(vars[input].walk_strength)
    vars[output].stay = vars[input].stay
    if vars[output].stay then c:execute() end
end

-- Constrains two variables to have the same value: v1 = v2.
local EqualityConstraint = {}
EqualityConstraint.__index = EqualityConstraint
function EqualityConstraint.is_input(self) return false end
function EqualityConstraint.is_satisfied(self) return self.direction ~= NO_DIRECTION end
function EqualityConstraint.add_to_graph(self) binary_add_to_graph(self) end
function EqualityConstraint.remove_from_graph(self) binary_remove_from_graph(self) end
function EqualityConstraint.choose_method(self, mark) binary_choose_method(self, mark) end
function EqualityConstraint.execute(self)
    if self.direction == FORWARD then
        vars[self.v2].value = vars[self.v1].value
    else
        vars[self.v1].value = vars[self.v2].value
    end
end
function EqualityConstraint.inputs_do(self, fn) fn(binary_input(self)) end
function EqualityConstraint.inputs_has_one(self, fn) return fn(binary_input(self)) end
function EqualityConstraint.mark_unsatisfied(self) constraints[self.id].direction = NO_DIRECTION end
function EqualityConstraint.get_output(self) return binary_output(self) end
function EqualityConstraint.recalculate(self) binary_recalculate(self) end

local function new_equality(var1, var2, strength)
    local c = constraint_count
    push_constraint(setmetatable({
        id = c, strength = strength_of(strength), v1 = var1, v2 = var2, direction = NO_DIRECTION
    }, EqualityConstraint))
    add_constraint(c)
    return c
end

-- Relates two variables by the linear scaling v2 = v1 * scale + offset.
-- Either v1 or v2 may change; scale and offset are read-only inputs.
local ScaleConstraint = {}
ScaleConstraint.__index = ScaleConstraint
function ScaleConstraint.is_input(self) return false end
function ScaleConstraint.is_satisfied(self) return self.direction ~= NO_DIRECTION end
function ScaleConstraint.add_to_graph(self)
    add_constraint_to(self.v1, self.id)
    add_constraint_to(self.v2, self.id)
    add_constraint_to(self.scale, self.id)
    add_constraint_to(self.offset, self.id)
    constraints[self.id].direction = NO_DIRECTION
end
function ScaleConstraint.remove_from_graph(self)
    if self.v1 ~= NONE then remove_constraint_from(self.v1, self.id) end
    if self.v2 ~= NONE then remove_constraint_from(self.v2, self.id) end
    if self.scale ~= NONE then remove_constraint_from(self.scale, self.id) end
    if self.offset ~= NONE then remove_constraint_from(self.offset, self.id) end
    constraints[self.id].direction = NO_DIRECTION
end
function ScaleConstraint.choose_method(self, mark) binary_choose_method(self, mark) end
function ScaleConstraint.execute(self)
    if self.direction == FORWARD then
        vars[self.v2].value = vars[self.v1].value * vars[self.scale].value + vars[self.offset].value
    else
        vars[self.v1].value = quotient(vars[self.v2].value - vars[self.offset].value, vars[self.scale].value)
    end
end
function ScaleConstraint.inputs_do(self, fn)
    fn(binary_input(self))
    fn(self.scale)
    fn(self.offset)
end
function ScaleConstraint.inputs_has_one(self, fn) return fn(binary_input(self)) end
function ScaleConstraint.mark_unsatisfied(self) constraints[self.id].direction = NO_DIRECTION end
function ScaleConstraint.get_output(self) return binary_output(self) end
function ScaleConstraint.recalculate(self)
    local input = binary_input(self)
    local output = binary_output(self)
    vars[output].walk_strength = self.strength:weakest(vars[input].walk_strength)
    vars[output].stay = vars[input].stay and vars[self.scale].stay and vars[self.offset].stay
    -- Stay optimization.
    if vars[output].stay then self:execute() end
end

local function new_scale(src, scale, offset, dest, strength)
    local c = constraint_count
    push_constraint(setmetatable({
        id = c, strength = strength_of(strength), v1 = src, v2 = dest, direction = NO_DIRECTION,
        scale = scale, offset = offset
    }, ScaleConstraint))
    add_constraint(c)
    return c
end

-- ------------------------------ planner ---------------------------------

-- A new planner for each test: fresh variables, constraints and marks.
local function new_planner()
    vars, var_count = {}, 0
    constraints, constraint_count = {}, 0
    current_mark = 1
end

local function new_mark()
    current_mark = current_mark + 1
    return current_mark
end

local remove_propagate_from, add_constraints_consuming_to

-- Satisfies c and, if that works, updates the dataflow graph: the
-- constraints it overrides are resatisfied in turn, until a free variable
-- or a too weak constraint is reached. Marks stop inadvertent cycles.
function incremental_add(c)
    local mark = new_mark()
    local overridden = satisfy(c, mark)
    while overridden ~= NONE do
        overridden = satisfy(overridden, mark)
    end
end

-- Retracts c, then tries to satisfy the downstream constraints it left
-- unsatisfied, strongest first.
function incremental_remove(c)
    local out = constraints[c]:get_output()
    constraints[c]:mark_unsatisfied()
    constraints[c]:remove_from_graph()
    local unsatisfied = remove_propagate_from(out)
    for _, each in ipairs(unsatisfied) do incremental_add(each) end
end

-- A plan of the constraints downstream of the sources whose inputs are all
-- known: marked earlier in the plan, stay, or determined by none.
local function make_plan(sources)
    local mark = new_mark()
    local plan = {}
    local todo = sources
    local first = 1
    while first <= #todo do
        local c = todo[first]
        first = first + 1
        local out = constraints[c]:get_output()
        if vars[out].mark ~= mark and inputs_known(c, mark) then
            -- Not in the plan already and eligible for it.
            plan[#plan + 1] = c
            vars[out].mark = mark
            todo = add_constraints_consuming_to(out, todo)
        end
    end
    return plan
end

-- The plan to resatisfy the outputs of the satisfied input constraints
-- among cs.
local function extract_plan_from_constraints(cs)
    local sources = {}
    for _, c in ipairs(cs) do
        if constraints[c]:is_input() and constraints[c]:is_satisfied() then sources[#sources + 1] = c end
    end
    return make_plan(sources)
end

local function execute_plan(plan)
    for _, c in ipairs(plan) do constraints[c]:execute() end
end

-- Variable v has changed: propagates its new value downstream.
local function propagate_from(v)
    local todo = add_constraints_consuming_to(v, {})
    local first = 1
    while first <= #todo do
        local c = todo[first]
        first = first + 1
        constraints[c]:execute()
        todo = add_constraints_consuming_to(constraints[c]:get_output(), todo)
    end
end

function add_constraints_consuming_to(v, coll)
    local result = coll
    local determining = vars[v].determined_by
    for _, c in ipairs(vars[v].constraints) do
        if c ~= determining and constraints[c]:is_satisfied() then result[#result + 1] = c end
    end
    return result
end

-- Recomputes the walkabout strengths and stay flags downstream of c, and
-- the values of stay variables. A marked variable downstream means a
-- cycle: c is then removed and the answer is false.
function add_propagate(c, mark)
    local todo = {c}
    local first = 1
    while first <= #todo do
        local d = todo[first]
        first = first + 1
        local out = constraints[d]:get_output()
        if vars[out].mark == mark then
            incremental_remove(c)
            return false
        end
        constraints[d]:recalculate()
        todo = add_constraints_consuming_to(out, todo)
    end
    return true
end

local function change(v, new_value)
    local edit = new_edit(v, PREFERRED)
    local plan = extract_plan_from_constraints({edit})
    local i = 0
    while i < 10 do
        vars[v].value = new_value
        execute_plan(plan)
        i = i + 1
    end
    destroy_constraint(edit)
end

local sort_by_strength

-- Updates the walkabout strengths and stay flags downstream of out;
-- answers the unsatisfied constraints, strongest first.
function remove_propagate_from(out)
    local unsatisfied = {}
    vars[out].determined_by = NONE
    vars[out].walk_strength = absolute_weakest
    vars[out].stay = true
    local todo = {out}
    local first = 1
    while first <= #todo do
        local v = todo[first]
        first = first + 1
        for _, c in ipairs(vars[v].constraints) do
            if not constraints[c]:is_satisfied() then unsatisfied[#unsatisfied + 1] = c end
        end
        local determining = vars[v].determined_by
        for _, c in ipairs(vars[v].constraints) do
            if c ~= determining and constraints[c]:is_satisfied() then
                constraints[c]:recalculate()
                todo[#todo + 1] = constraints[c]:get_output()
            end
        end
    end
    return sort_by_strength(unsatisfied)
end

-- The suite's Vector sort (a quicksort with a median of three), ordering
-- constraints strongest first.
local function compare_strength(c1, c2)
    if constraints[c1].strength:stronger(constraints[c2].strength) then return -1 end
    return 1
end

local function sort_range(cs, i, j)
    local storage = cs
    local n = j + 1 - i
    if n <= 1 then return storage end
    local di = storage[i]
    local dj = storage[j]
    if compare_strength(di, dj) > 0 then
        storage[i] = dj
        storage[j] = di
        local t = di
        di = dj
        dj = t
    end
    if n > 2 then
        local ij = math.floor((i + j) / 2)
        local dij = storage[ij]
        if compare_strength(di, dij) <= 0 then
            if compare_strength(dij, dj) > 0 then
                storage[j] = dij
                storage[ij] = dj
                dij = dj
            end
        else
            storage[i] = dij
            storage[ij] = di
            dij = di
        end
        if n > 3 then
            local k = i
            local l = j - 1
            local more = true
            while more do
                while k <= l and compare_strength(dij, storage[l]) <= 0 do l = l - 1 end
                k = k + 1
                while k <= l and compare_strength(storage[k], dij) <= 0 do k = k + 1 end
                if k > l then
                    more = false
                else
                    local t = storage[k]
                    storage[k] = storage[l]
                    storage[l] = t
                end
            end
            storage = sort_range(storage, i, l)
            storage = sort_range(storage, k, j)
        end
    end
    return storage
end

function sort_by_strength(cs)
    local sorted = cs
    if #sorted > 0 then sorted = sort_range(sorted, 1, #sorted) end
    return sorted
end

-- The standard DeltaBlue test: a long chain of equality constraints with a
-- stay constraint at one end and an edit constraint added at the other, so
-- that values propagate down the whole chain.
local function chain_test(n)
    new_planner()
    local variables = {}
    local i = 0
    while i < n + 1 do
        variables[#variables + 1] = new_variable(0)
        i = i + 1
    end
    -- Build the chain of n equality constraints.
    i = 0
    while i < n do
        new_equality(variables[i + 1], variables[i + 2], REQUIRED)
        i = i + 1
    end
    new_stay(variables[n + 1], STRONG_DEFAULT)
    local edit = new_edit(variables[1], PREFERRED)
    local plan = extract_plan_from_constraints({edit})
    i = 0
    while i < 100 do
        vars[variables[1]].value = i
        execute_plan(plan)
        if vars[variables[n + 1]].value ~= i then error("Chain test failed!") end
        i = i + 1
    end
    destroy_constraint(edit)
end

-- Two sets of variables related by a linear transformation (scale and
-- offset): a variable on either side changes, then the scale and offset.
local function projection_test(n)
    new_planner()
    local dests = {}
    local scale = new_variable(10)
    local offset = new_variable(1000)
    local src = NONE
    local dst = NONE
    local i = 1
    while i <= n do
        src = new_variable(i)
        dst = new_variable(i)
        dests[#dests + 1] = dst
        new_stay(src, DEFAULT)
        new_scale(src, scale, offset, dst, REQUIRED)
        i = i + 1
    end
    change(src, 17)
    if vars[dst].value ~= 1170 then error("Projection test 1 failed!") end
    change(dst, 1050)
    if vars[src].value ~= 5 then error("Projection test 2 failed!") end
    change(scale, 5)
    i = 0
    while i < n - 1 do
        if vars[dests[i + 1]].value ~= (i + 1) * 5 + 1000 then error("Projection test 3 failed!") end
        i = i + 1
    end
    change(offset, 2000)
    i = 0
    while i < n - 1 do
        if vars[dests[i + 1]].value ~= (i + 1) * 5 + 2000 then error("Projection test 4 failed!") end
        i = i + 1
    end
end

local function inner_benchmark_loop(inner_iterations)
    chain_test(inner_iterations)
    projection_test(inner_iterations)
    return true
end

local ITERATIONS = 8
local INNER_ITERATIONS = 1000
local result = false
local iteration = 0
while iteration < ITERATIONS do
    result = inner_benchmark_loop(INNER_ITERATIONS)
    if not result then error("deltablue: wrong result") end
    iteration = iteration + 1
end
print("deltablue " .. tostring(result))
