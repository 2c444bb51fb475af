-- Storage, from the are-we-fast-yet suite (Lua port: Copyright (c) 2016
-- Francois Perrad, MIT licence; derived from the SOM benchmarks).
local Random = {} do
function Random.new ()
    local obj = {seed = 74755}
    return setmetatable(obj, {__index = Random})
end
function Random:next ()
  self.seed = ((self.seed * 1309) + 13849) & 65535
  return self.seed
end
end

local storage = {}

function storage:benchmark ()
    local random = Random.new()
    self.count = 0
    self:build_tree_depth(7, random)
    return self.count
end

function storage:verify_result (result)
    return 5461 == result
end

function storage:build_tree_depth (depth, random)
    self.count = self.count + 1
    if depth == 1 then
        -- With Lua, an array cannot be pre-allocated.
        -- We just compute the size like in others languages.
        return {n = random:next() % 10 + 1}
    else
        local arr = {n = 4}
        for i = 1, 4 do
            arr[i] = self:build_tree_depth(depth - 1, random)
        end
        return arr
    end
end

local result
for _ = 1, 40 do
    result = storage:benchmark()
    if not storage:verify_result(result) then error 'storage: wrong result' end
end
print('storage', result)
