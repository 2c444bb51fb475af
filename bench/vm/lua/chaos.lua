-- Chaos, from the pyperformance suite (MIT licence; after Carl Friedrich
-- Bolz, 2005): a chaos game drawing a fractal along three B-splines. A
-- small Park-Miller generator stands for Python's random module so the
-- three languages draw the same points, and the picture is checked by a
-- checksum instead of being written as a PPM file.
local sqrt = math.sqrt

local DEFAULT_THICKNESS = 0.25
local DEFAULT_WIDTH = 256
local DEFAULT_HEIGHT = 256
local DEFAULT_ITERATIONS = 5000
local DEFAULT_RNG_SEED = 1234

local random_state = 1
local function random_seed(n) random_state = n % 2147483646 + 1 end
local function random_range(n)
    random_state = random_state * 16807 % 2147483647
    return random_state % n
end

-- Python's int() of a float: towards zero.
local function trunc(x)
    if x >= 0 then return math.floor(x) end
    return math.ceil(x)
end

local GVector = {}
GVector.__index = GVector
local function gvector(x, y, z) return setmetatable({x = x, y = y, z = z}, GVector) end

function GVector:mag() return sqrt(self.x ^ 2 + self.y ^ 2 + self.z ^ 2) end
function GVector:dist(other)
    return sqrt((self.x - other.x) ^ 2 + (self.y - other.y) ^ 2 + (self.z - other.z) ^ 2)
end
function GVector.__add(a, b) return gvector(a.x + b.x, a.y + b.y, a.z + b.z) end
function GVector.__mul(a, b) return gvector(a.x * b, a.y * b, a.z * b) end
function GVector.__sub(a, b) return a + b * -1 end
function GVector:linear_combination(other, l1, l2)
    if l2 == nil then l2 = 1 - l1 end
    return gvector(self.x * l1 + other.x * l2, self.y * l1 + other.y * l2, self.z * l1 + other.z * l2)
end

-- A B-spline of any degree; `at` is the de Boor evaluation. Knots and
-- points are counted from 0 as in the original, hence the + 1s.
local Spline = {}
Spline.__index = Spline
local function new_spline(points, degree, knots)
    if #points > #knots - degree + 1 then error('too many control points') end
    if #points < #knots - degree + 1 then error('not enough control points') end
    local last = knots[1]
    for i = 2, #knots do
        if knots[i] < last then error('knots not strictly increasing') end
        last = knots[i]
    end
    return setmetatable({points = points, degree = degree, knots = knots}, Spline)
end

function Spline:get_domain() return self.knots[self.degree], self.knots[#self.knots - self.degree + 1] end

function Spline:at(u)
    local dom0, dom1 = self:get_domain()
    if u < dom0 or u > dom1 then error('Function value not in domain') end
    if u == dom0 then return self.points[1] end
    if u == dom1 then return self.points[#self.points] end
    local I = self:get_index(u)
    local d = {}
    for ii = 0, self.degree do d[ii + 1] = self.points[I - self.degree + 1 + ii + 1] end
    local U = self.knots
    for ik = 1, self.degree do
        for ii = I - self.degree + ik + 1, I + 1 do
            local ua = U[ii + self.degree - ik + 1]
            local ub = U[ii - 1 + 1]
            local co1 = (ua - u) / (ua - ub)
            local co2 = (u - ub) / (ua - ub)
            local index = ii - I + self.degree - ik - 1
            d[index + 1] = d[index + 1]:linear_combination(d[index + 2], co1, co2)
        end
    end
    return d[1]
end

function Spline:get_index(u)
    local _, dom1 = self:get_domain()
    for ii = self.degree - 1, #self.knots - self.degree - 1 do
        if u >= self.knots[ii + 1] and u < self.knots[ii + 2] then return ii end
    end
    return dom1 - 1
end

local Chaosgame = {}
Chaosgame.__index = Chaosgame
local function new_chaosgame(splines, thickness)
    local self = setmetatable({splines = splines, thickness = thickness}, Chaosgame)
    local minx, miny = math.huge, math.huge
    local maxx, maxy = -math.huge, -math.huge
    for _, spl in ipairs(splines) do
        for _, p in ipairs(spl.points) do
            minx = math.min(minx, p.x)
            miny = math.min(miny, p.y)
            maxx = math.max(maxx, p.x)
            maxy = math.max(maxy, p.y)
        end
    end
    self.minx, self.miny, self.maxx, self.maxy = minx, miny, maxx, maxy
    self.height = maxy - miny
    self.width = maxx - minx
    self.num_trafos = {}
    local maxlength = thickness * self.width / self.height
    for _, spl in ipairs(splines) do
        local length = 0
        local curr = spl:at(0)
        for i = 1, 999 do
            local last = curr
            local t = 1 / 999 * i
            curr = spl:at(t)
            length = length + curr:dist(last)
        end
        self.num_trafos[#self.num_trafos + 1] = math.max(1, trunc(length / maxlength * 1.5))
    end
    local total = 0
    for _, n in ipairs(self.num_trafos) do total = total + n end
    self.num_total = total
    return self
end

-- A transformation: a spline (counted from 0) and a segment of it.
function Chaosgame:get_random_trafo()
    local r = random_range(trunc(self.num_total) + 1)
    local l = 0
    for i = 1, #self.num_trafos do
        if r >= l and r < l + self.num_trafos[i] then return i - 1, random_range(self.num_trafos[i]) end
        l = l + self.num_trafos[i]
    end
    return #self.num_trafos - 1, random_range(self.num_trafos[#self.num_trafos])
end

function Chaosgame:transform_point(point)
    local x = (point.x - self.minx) / self.width
    local y = (point.y - self.miny) / self.height
    local which, segment = self:get_random_trafo()
    local spline = self.splines[which + 1]
    local start, finish = spline:get_domain()
    local length = finish - start
    local seg_length = length / self.num_trafos[which + 1]
    local t = start + seg_length * segment + seg_length * x
    local basepoint = spline:at(t)
    local derivative
    if t + 1 / 50000 > finish then
        local neighbour = spline:at(t - 1 / 50000)
        derivative = neighbour - basepoint
    else
        local neighbour = spline:at(t + 1 / 50000)
        derivative = basepoint - neighbour
    end
    if derivative:mag() ~= 0 then
        basepoint.x = basepoint.x + derivative.y / derivative:mag() * (y - 0.5) * self.thickness
        basepoint.y = basepoint.y + -derivative.x / derivative:mag() * (y - 0.5) * self.thickness
    else
        io.write('r')
    end
    self:truncate(basepoint)
    return basepoint
end

function Chaosgame:truncate(point)
    if point.x >= self.maxx then point.x = self.maxx end
    if point.y >= self.maxy then point.y = self.maxy end
    if point.x < self.minx then point.x = self.minx end
    if point.y < self.miny then point.y = self.miny end
end

function Chaosgame:create_image_chaos(w, h, iterations, rng_seed)
    random_seed(rng_seed)
    local im = {}
    for i = 1, w do
        local column = {}
        for j = 1, h do column[j] = 1 end
        im[i] = column
    end
    local point = gvector((self.maxx + self.minx) / 2, (self.maxy + self.miny) / 2, 0)
    for _ = 1, iterations do
        point = self:transform_point(point)
        local x = trunc((point.x - self.minx) / self.width * w)
        local y = trunc((point.y - self.miny) / self.height * h)
        if x == w then x = x - 1 end
        if y == h then y = y - 1 end
        im[x + 1][h - y] = 0
    end
    return im
end

local SPLINES = {
    new_spline({
        gvector(1.597350, 3.304460, 0.000000),
        gvector(1.575810, 4.123260, 0.000000),
        gvector(1.313210, 5.288350, 0.000000),
        gvector(1.618900, 5.329910, 0.000000),
        gvector(2.889940, 5.502700, 0.000000),
        gvector(2.373060, 4.381830, 0.000000),
        gvector(1.662000, 4.360280, 0.000000)},
        3, {0, 0, 0, 1, 1, 1, 2, 2, 2}),
    new_spline({
        gvector(2.804500, 4.017350, 0.000000),
        gvector(2.550500, 3.525230, 0.000000),
        gvector(1.979010, 2.620360, 0.000000),
        gvector(1.979010, 2.620360, 0.000000)},
        3, {0, 0, 0, 1, 1, 1}),
    new_spline({
        gvector(2.001670, 4.011320, 0.000000),
        gvector(2.335040, 3.312830, 0.000000),
        gvector(2.366800, 3.233460, 0.000000),
        gvector(2.366800, 3.233460, 0.000000)},
        3, {0, 0, 0, 1, 1, 1})
}

local ROUNDS = 5
local chaos = new_chaosgame(SPLINES, DEFAULT_THICKNESS)
local im
for _ = 1, ROUNDS do
    im = chaos:create_image_chaos(DEFAULT_WIDTH, DEFAULT_HEIGHT, DEFAULT_ITERATIONS, DEFAULT_RNG_SEED)
end
local checksum = 0
for i = 0, DEFAULT_WIDTH - 1 do
    for j = 0, DEFAULT_HEIGHT - 1 do
        if im[i + 1][j + 1] == 0 then checksum = (checksum * 31 + i * DEFAULT_HEIGHT + j) % 1000000007 end
    end
end
local trafos = table.concat(chaos.num_trafos, ' ')
if checksum ~= 341964950 or trafos ~= '22 17 9' then error('chaos: wrong result ' .. checksum .. ' ' .. trafos) end
print('chaos', checksum, trafos)
