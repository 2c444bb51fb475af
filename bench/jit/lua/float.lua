-- Float, the twin of bench/jit/zorv/float.zorv: a point is a record, a
-- method a function taking it; a struct value's copy is a new record.
local POINTS = 100000
local ROUNDS = 6

-- A Float as zorv prints it: the shortest digits that read back the same.
local function shortest(x)
    for digits = 15, 17 do
        local s = string.format("%." .. digits .. "g", x)
        if tonumber(s) == x then return s end
    end
end

local function normalize(self)
    local norm = math.sqrt(self.x * self.x + self.y * self.y + self.z * self.z)
    return {x = self.x / norm, y = self.y / norm, z = self.z / norm}
end

local function maximize_point(self, other)
    local p = {x = self.x, y = self.y, z = self.z}
    if other.x > p.x then p.x = other.x end
    if other.y > p.y then p.y = other.y end
    if other.z > p.z then p.z = other.z end
    return p
end

local function new_point(i)
    local x = math.sin(i)
    return {x = x, y = math.cos(i) * 3.0, z = (x * x) / 2.0}
end

local function maximize(points)
    local next = points[1]
    local i = 2
    while i <= #points do
        next = maximize_point(next, points[i])
        i = i + 1
    end
    return next
end

local function benchmark(n)
    local points = {}
    local i = 0
    while i < n do
        points[#points + 1] = new_point(i)
        i = i + 1
    end
    i = 1
    while i <= n do
        points[i] = normalize(points[i])
        i = i + 1
    end
    return maximize(points)
end

local result = nil
local round = 0
while round < ROUNDS do
    result = benchmark(POINTS)
    round = round + 1
end
if result.x ~= 0.8944271890997864 or result.y ~= 1.0 or result.z ~= 0.4472135954456972 then
    error("float: wrong result")
end
print("float " .. shortest(result.x) .. " " .. shortest(result.z))
