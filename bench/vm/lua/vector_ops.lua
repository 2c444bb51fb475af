local Vec = {}
Vec.__index = Vec
local function new(x, y) return setmetatable({x = x, y = y}, Vec) end
Vec.__add = function(a, o) return new(a.x + o.x, a.y + o.y) end
Vec.__sub = function(a, o) return new(a.x - o.x, a.y - o.y) end
Vec.__eq = function(a, o) return a.x == o.x and a.y == o.y end

local function walk(steps)
  local at = new(0, 0)
  local right = new(3, 1)
  local back = new(1, 2)
  local matches = 0
  local i = 0
  while i < steps do
    at = at + right - back
    local expected = new(2 * (i + 1), 0 - (i + 1))
    if at == expected then matches = matches + 1 end
    i = i + 1
  end
  return {at.x, at.y, matches}
end

local result = walk(300000)
print(result[1], result[2], result[3])
