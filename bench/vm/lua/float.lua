-- Float, from the pyperformance suite (MIT licence): an artificial
-- floating-point benchmark first used by Factor. Points are made from sin
-- and cos, normalised, and folded into their componentwise maximum.
local sin, cos, sqrt = math.sin, math.cos, math.sqrt

local POINTS = 100000
local ROUNDS = 3

-- The shortest text that reads back as the same float, as Python prints it.
local function repr(x)
    for digits = 15, 17 do
        local s = string.format('%.' .. digits .. 'g', x)
        if tonumber(s) == x then
            if not s:find('[%.eEn]') then s = s .. '.0' end
            return s
        end
    end
end

local Point = {}
Point.__index = Point

function Point.new(i)
    local x = sin(i)
    return setmetatable({x = x, y = cos(i) * 3, z = (x * x) / 2}, Point)
end

function Point:normalize()
    local x, y, z = self.x, self.y, self.z
    local norm = sqrt(x * x + y * y + z * z)
    self.x = self.x / norm
    self.y = self.y / norm
    self.z = self.z / norm
end

function Point:maximize(other)
    self.x = self.x > other.x and self.x or other.x
    self.y = self.y > other.y and self.y or other.y
    self.z = self.z > other.z and self.z or other.z
    return self
end

local function maximize(points)
    local next = points[1]
    for i = 2, #points do
        next = next:maximize(points[i])
    end
    return next
end

local function benchmark(n)
    local points = {}
    for i = 0, n - 1 do
        points[i + 1] = Point.new(i)
    end
    for i = 1, n do
        points[i]:normalize()
    end
    return maximize(points)
end

local result
for _ = 1, ROUNDS do
    result = benchmark(POINTS)
end
if result.x ~= 0.8944271890997864 or result.y ~= 1.0 or result.z ~= 0.4472135954456972 then
    error('float: wrong result')
end
print('float', repr(result.x), repr(result.z))
