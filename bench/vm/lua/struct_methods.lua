local Point = {}
Point.__index = Point
local function new_point(x, y) return setmetatable({x = x, y = y}, Point) end
function Point:dot(other) return self.x * other.x + self.y * other.y end
function Point:shifted(dx) return new_point(self.x + dx, self.y) end
local function run(n)
  local p, q = new_point(1, 2), new_point(3, 4)
  local total, i = 0, 0
  while i < n do
    total = total + p:dot(q)
    p = p:shifted(1)
    i = i + 1
  end
  return total
end
print(run(1000000))
