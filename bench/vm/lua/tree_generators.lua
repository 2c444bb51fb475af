-- Generators, from the pyperformance suite (MIT licence; by Kumar Aditya):
-- recursive generators, here coroutines, walking a balanced binary tree of
-- 100,000 values in order, each level handing on what the level below
-- yields.
local yield = coroutine.yield

local function walk(node)
    if node.left then
        for v in coroutine.wrap(walk), node.left do yield(v) end
    end
    yield(node.value)
    if node.right then
        for v in coroutine.wrap(walk), node.right do yield(v) end
    end
end

local function values(node) return coroutine.wrap(walk), node end

-- The tree of the values first .. last - 1.
local function tree(first, last)
    local n = last - first
    if n == 0 then return nil end
    local i = first + n // 2
    return {left = tree(first, i), value = i, right = tree(i + 1, last)}
end

do
    local seen = {}
    for v in values(tree(0, 10)) do seen[#seen + 1] = v end
    assert(table.concat(seen, ' ') == '0 1 2 3 4 5 6 7 8 9')
end
local LOOPS = 5
local iterable = tree(0, 100000)
local total = 0
for _ = 1, LOOPS do
    for v in values(iterable) do total = total + v end
end
if total ~= LOOPS * 4999950000 then error('tree_generators: wrong result ' .. total) end
print('tree_generators', total)
