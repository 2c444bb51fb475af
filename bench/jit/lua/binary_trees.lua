-- binary-trees, the twin of bench/jit/zorv/binary_trees.zorv: a tree is {}
-- or {left, right}.
local function bottom_up_tree(depth)
    if depth > 0 then
        local d = depth - 1
        return {bottom_up_tree(d), bottom_up_tree(d)}
    end
    return {}
end

local function item_check(tree)
    if #tree > 0 then
        return 1 + item_check(tree[1]) + item_check(tree[2])
    end
    return 1
end

local function verify(check, trees, depth)
    if check ~= trees * (bit.lshift(1, depth + 1) - 1) then error("binary_trees: wrong result") end
    return check
end

local N = 14
local mindepth = 4
local maxdepth = mindepth + 2
if maxdepth < N then maxdepth = N end

local stretchdepth = maxdepth + 1
local stretchtree = bottom_up_tree(stretchdepth)
print("stretch tree of depth " .. stretchdepth .. "\t check: " .. verify(item_check(stretchtree), 1, stretchdepth))
stretchtree = nil

local longlivedtree = bottom_up_tree(maxdepth)

local depth = mindepth
while depth <= maxdepth do
    local iterations = bit.lshift(1, maxdepth - depth + mindepth)
    local check = 0
    local i = 0
    while i < iterations do
        check = check + item_check(bottom_up_tree(depth))
        i = i + 1
    end
    print(iterations .. "\t trees of depth " .. depth .. "\t check: " .. verify(check, iterations, depth))
    depth = depth + 2
end

print("long lived tree of depth " .. maxdepth .. "\t check: " .. verify(item_check(longlivedtree), 1, maxdepth))
