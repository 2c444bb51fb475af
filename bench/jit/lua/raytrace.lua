-- Raytrace, the twin of bench/jit/zorv/raytrace.zorv: each struct is a
-- record whose metatable holds its methods (functions taking the record)
-- and its operators; a list is a table from index 1, the picture's bytes
-- a table from index 0.
local DEFAULT_WIDTH = 100
local DEFAULT_HEIGHT = 100
local EPSILON = 0.00001

-- A Float to an Int, toward zero.
local function to_int(x)
    if x >= 0 then return math.floor(x) end
    return math.ceil(x)
end

local Vector = {}
Vector.__index = Vector
local Point = {}
Point.__index = Point

local function vec(x, y, z) return setmetatable({x = x, y = y, z = z}, Vector) end
local function pt(x, y, z) return setmetatable({x = x, y = y, z = z}, Point) end

function Vector.magnitude(self) return math.sqrt(self:dot(self)) end

function Vector.__add(self, other)
    if other:is_point() then return pt(self.x + other.x, self.y + other.y, self.z + other.z) end
    return vec(self.x + other.x, self.y + other.y, self.z + other.z)
end

function Vector.__sub(self, other)
    other:must_be_vector()
    return vec(self.x - other.x, self.y - other.y, self.z - other.z)
end

function Vector.scale(self, factor) return vec(factor * self.x, factor * self.y, factor * self.z) end

function Vector.dot(self, other)
    other:must_be_vector()
    return (self.x * other.x) + (self.y * other.y) + (self.z * other.z)
end

function Vector.cross(self, other)
    other:must_be_vector()
    return vec(self.y * other.z - self.z * other.y,
               self.z * other.x - self.x * other.z,
               self.x * other.y - self.y * other.x)
end

function Vector.normalized(self) return self:scale(1.0 / self:magnitude()) end
function Vector.negated(self) return self:scale(-1) end
function Vector.is_vector(self) return true end
function Vector.is_point(self) return false end
function Vector.must_be_vector(self) return self end
function Vector.must_be_point(self) error("Vectors are not points!") end

function Vector.reflect_through(self, normal)
    local d = normal:scale(self:dot(normal))
    return self - d:scale(2)
end

-- Two struct values are equal when their kinds and fields are.
local function same_struct(a, b)
    return getmetatable(a) == getmetatable(b) and a.x == b.x and a.y == b.y and a.z == b.z
end

local VECTOR_RIGHT = vec(1, 0, 0)
local VECTOR_UP = vec(0, 1, 0)

function Point.__add(self, other)
    other:must_be_vector()
    return pt(self.x + other.x, self.y + other.y, self.z + other.z)
end

function Point.__sub(self, other)
    if other:is_point() then return vec(self.x - other.x, self.y - other.y, self.z - other.z) end
    return pt(self.x - other.x, self.y - other.y, self.z - other.z)
end

function Point.is_vector(self) return false end
function Point.is_point(self) return true end
function Point.must_be_vector(self) error("Points are not vectors!") end
function Point.must_be_point(self) return self end

local POINT_ZERO = pt(0, 0, 0)

if not same_struct(VECTOR_RIGHT:reflect_through(VECTOR_UP), VECTOR_RIGHT) then error("raytrace: reflection") end
if not same_struct(vec(-1, -1, 0):reflect_through(VECTOR_UP), vec(-1, 1, 0)) then error("raytrace: reflection") end

local Ray = {}
Ray.__index = Ray

function Ray.point_at_time(self, t) return self.point + self.vector:scale(t) end

local function new_ray(point, vector) return setmetatable({point = point, vector = vector:normalized()}, Ray) end

local Sphere = {}
Sphere.__index = Sphere

function Sphere.intersection_time(self, ray)
    local cp = self.centre - ray.point
    local v = cp:dot(ray.vector)
    local discriminant = (self.radius * self.radius) - (cp:dot(cp) - v * v)
    if discriminant < 0 then return nil end
    return v - math.sqrt(discriminant)
end

function Sphere.normal_at(self, p) return (p - self.centre):normalized() end

local function new_sphere(centre, radius)
    centre:must_be_point()
    return setmetatable({centre = centre, radius = radius}, Sphere)
end

local Halfspace = {}
Halfspace.__index = Halfspace

function Halfspace.intersection_time(self, ray)
    local v = ray.vector:dot(self.normal)
    if v ~= 0 then return 1 / -v end
    return nil
end

function Halfspace.normal_at(self, p) return self.normal end

local function new_halfspace(point, normal)
    return setmetatable({point = point, normal = normal:normalized()}, Halfspace)
end

local function first_intersection(intersections)
    local result = nil
    for _, i in ipairs(intersections) do
        local candidate_t = i[2]
        if candidate_t ~= nil and candidate_t > -EPSILON then
            if result == nil or candidate_t < result[2] then result = i end
        end
    end
    return result
end

local Scene = {}
Scene.__index = Scene

function Scene.ray_colour(self, ray, depth)
    if depth > 3 then return {0, 0, 0} end
    local intersections = {}
    for _, entry in ipairs(self.objects) do
        intersections[#intersections + 1] = {entry[1], entry[1]:intersection_time(ray), entry[2]}
    end
    local i = first_intersection(intersections)
    if i == nil then return {0, 0, 0} end
    local p = ray:point_at_time(i[2])
    return i[3]:colour_at(self, ray, p, i[1]:normal_at(p), depth + 1)
end

function Scene.light_is_visible(self, l, p)
    for _, entry in ipairs(self.objects) do
        local t = entry[1]:intersection_time(new_ray(p, l - p))
        if t ~= nil and t > EPSILON then return false end
    end
    return true
end

function Scene.visible_lights(self, p)
    local result = {}
    for _, l in ipairs(self.light_points) do
        if self:light_is_visible(l, p) then result[#result + 1] = l end
    end
    return result
end

local function add_colours(a, scale, b)
    return {a[1] + scale * b[1], a[2] + scale * b[2], a[3] + scale * b[3]}
end

-- The shading both surfaces share; each asks its own kind for the base colour.
local function surface_colour(surface, scene, ray, p, normal, depth)
    local b = surface:base_colour_at(p)
    local c = {0, 0, 0}
    if surface.specular_coefficient > 0 then
        local reflected_ray = new_ray(p, ray.vector:reflect_through(normal))
        local reflected_colour = scene:ray_colour(reflected_ray, depth)
        c = add_colours(c, surface.specular_coefficient, reflected_colour)
    end
    if surface.lambert_coefficient > 0 then
        local lambert_amount = 0
        for _, light_point in ipairs(scene:visible_lights(p)) do
            local contribution = (light_point - p):normalized():dot(normal)
            if contribution > 0 then lambert_amount = lambert_amount + contribution end
        end
        lambert_amount = math.min(1, lambert_amount)
        c = add_colours(c, surface.lambert_coefficient * lambert_amount, b)
    end
    if surface.ambient_coefficient > 0 then
        c = add_colours(c, surface.ambient_coefficient, b)
    end
    return c
end

local SimpleSurface = {}
SimpleSurface.__index = SimpleSurface

function SimpleSurface.base_colour_at(self, p) return self.base_colour end
function SimpleSurface.colour_at(self, scene, ray, p, normal, depth)
    return surface_colour(self, scene, ray, p, normal, depth)
end

local function simple_surface(base_colour)
    return setmetatable({
        base_colour = base_colour, specular_coefficient = 0.2, lambert_coefficient = 0.6,
        ambient_coefficient = 1.0 - 0.2 - 0.6
    }, SimpleSurface)
end

local CheckerboardSurface = {}
CheckerboardSurface.__index = CheckerboardSurface

function CheckerboardSurface.base_colour_at(self, p)
    local v = p - POINT_ZERO
    v:scale(1.0 / self.check_size)
    if (to_int(math.abs(v.x) + 0.5) + to_int(math.abs(v.y) + 0.5) + to_int(math.abs(v.z) + 0.5)) % 2 ~= 0 then
        return self.other_colour
    end
    return self.base_colour
end

function CheckerboardSurface.colour_at(self, scene, ray, p, normal, depth)
    return surface_colour(self, scene, ray, p, normal, depth)
end

local function checkerboard_surface()
    return setmetatable({
        base_colour = {1, 1, 1}, specular_coefficient = 0.2, lambert_coefficient = 0.6,
        ambient_coefficient = 1.0 - 0.2 - 0.6, other_colour = {0, 0, 0}, check_size = 1
    }, CheckerboardSurface)
end

local function colour_byte(c) return math.max(0, math.min(255, to_int(c * 255))) end

local function render(scene, width, height)
    local bytes, count = {}, 0
    local i = 0
    while i < width * height * 3 do
        if i % 3 == 2 then bytes[count] = 255 else bytes[count] = 0 end
        count = count + 1
        i = i + 1
    end
    local fov_radians = math.pi * (scene.field_of_view / 2.0) / 180.0
    local half_width = math.tan(fov_radians)
    local half_height = 0.75 * half_width
    local pixel_width = half_width * 2 / (width - 1)
    local pixel_height = half_height * 2 / (height - 1)

    local eye = new_ray(scene.position, scene.looking_at - scene.position)
    local vp_right = eye.vector:cross(VECTOR_UP):normalized()
    local vp_up = vp_right:cross(eye.vector):normalized()

    local y = 0
    while y < height do
        local x = 0
        while x < width do
            local xcomp = vp_right:scale(x * pixel_width - half_width)
            local ycomp = vp_up:scale(y * pixel_height - half_height)
            local ray = new_ray(eye.point, eye.vector + xcomp + ycomp)
            local colour = scene:ray_colour(ray, 0)
            local at = ((height - y - 1) * width + x) * 3
            bytes[at] = colour_byte(colour[1])
            bytes[at + 1] = colour_byte(colour[2])
            bytes[at + 2] = colour_byte(colour[3])
            x = x + 1
        end
        y = y + 1
    end
    return bytes, count
end

local function bench_raytrace(loops, width, height)
    local bytes, count = {}, 0
    local l = 0
    while l < loops do
        local objects = {{new_sphere(pt(1, 3, -10), 2), simple_surface({1, 1, 0})}}
        local y = 0
        while y < 6 do
            objects[#objects + 1] = {new_sphere(pt(-3 - y * 0.4, 2.3, -5), 0.4),
                                     simple_surface({y / 6.0, 1 - y / 6.0, 0.5})}
            y = y + 1
        end
        objects[#objects + 1] = {new_halfspace(pt(0, 0, 0), VECTOR_UP), checkerboard_surface()}
        local scene = setmetatable({
            objects = objects,
            light_points = {pt(30, 30, 10), pt(-10, 100, 30)},
            position = pt(0, 1.8, 10),
            looking_at = pt(0, 3, 0),
            field_of_view = 45
        }, Scene)
        bytes, count = render(scene, width, height)
        l = l + 1
    end
    return bytes, count
end

local function checksum(bytes, count)
    local total = 0
    local i = 0
    while i < count do
        total = (total * 31 + bytes[i] + i) % 1000000007
        i = i + 1
    end
    return total
end

local result = checksum(bench_raytrace(2, DEFAULT_WIDTH, DEFAULT_HEIGHT))
if result ~= 380317311 then error("raytrace: wrong result " .. result) end
print("raytrace " .. string.format("%d", result))
