-- Raytrace, from the pyperformance suite: a simple ray tracer of spheres
-- and a checkerboard plane (after the toy ray tracer of Callum and Tony
-- Garnock-Jones, 2008, MIT licence). The picture's bytes are folded into a
-- checksum instead of a PPM file.
local sqrt = math.sqrt

local DEFAULT_WIDTH = 100
local DEFAULT_HEIGHT = 100
local EPSILON = 0.00001

-- Python's int() of a float: towards zero.
local function trunc(x)
    if x >= 0 then return math.floor(x) end
    return math.ceil(x)
end

local Vector, Point = {}, {}
Vector.__index = Vector
Point.__index = Point

local function vec(x, y, z) return setmetatable({x = x, y = y, z = z}, Vector) end
local function pt(x, y, z) return setmetatable({x = x, y = y, z = z}, Point) end

function Vector:magnitude() return sqrt(self:dot(self)) end

function Vector.__add(self, other)
    if other:is_point() then return pt(self.x + other.x, self.y + other.y, self.z + other.z) end
    return vec(self.x + other.x, self.y + other.y, self.z + other.z)
end

function Vector.__sub(self, other)
    other:must_be_vector()
    return vec(self.x - other.x, self.y - other.y, self.z - other.z)
end

function Vector:scale(factor) return vec(factor * self.x, factor * self.y, factor * self.z) end

function Vector:dot(other)
    other:must_be_vector()
    return (self.x * other.x) + (self.y * other.y) + (self.z * other.z)
end

function Vector:cross(other)
    other:must_be_vector()
    return vec(self.y * other.z - self.z * other.y,
               self.z * other.x - self.x * other.z,
               self.x * other.y - self.y * other.x)
end

function Vector:normalized() return self:scale(1.0 / self:magnitude()) end
function Vector:negated() return self:scale(-1) end
function Vector.__eq(a, b) return a.x == b.x and a.y == b.y and a.z == b.z end
function Vector:is_vector() return true end
function Vector:is_point() return false end
function Vector:must_be_vector() return self end
function Vector:must_be_point() error('Vectors are not points!') end

function Vector:reflect_through(normal)
    local d = normal:scale(self:dot(normal))
    return self - d:scale(2)
end

local VECTOR_UP = vec(0, 1, 0)
local VECTOR_RIGHT = vec(1, 0, 0)
assert(VECTOR_RIGHT:reflect_through(VECTOR_UP) == VECTOR_RIGHT)
assert(vec(-1, -1, 0):reflect_through(VECTOR_UP) == vec(-1, 1, 0))

function Point.__add(self, other)
    other:must_be_vector()
    return pt(self.x + other.x, self.y + other.y, self.z + other.z)
end

function Point.__sub(self, other)
    if other:is_point() then return vec(self.x - other.x, self.y - other.y, self.z - other.z) end
    return pt(self.x - other.x, self.y - other.y, self.z - other.z)
end

function Point:is_vector() return false end
function Point:is_point() return true end
function Point:must_be_vector() error('Points are not vectors!') end
function Point:must_be_point() return self end

local POINT_ZERO = pt(0, 0, 0)

local Ray = {}
Ray.__index = Ray
local function new_ray(point, vector) return setmetatable({point = point, vector = vector:normalized()}, Ray) end
function Ray:point_at_time(t) return self.point + self.vector:scale(t) end

local Sphere = {}
Sphere.__index = Sphere
local function new_sphere(centre, radius)
    centre:must_be_point()
    return setmetatable({centre = centre, radius = radius}, Sphere)
end

function Sphere:intersection_time(ray)
    local cp = self.centre - ray.point
    local v = cp:dot(ray.vector)
    local discriminant = (self.radius * self.radius) - (cp:dot(cp) - v * v)
    if discriminant < 0 then return nil end
    return v - sqrt(discriminant)
end

function Sphere:normal_at(p) return (p - self.centre):normalized() end

local Halfspace = {}
Halfspace.__index = Halfspace
local function new_halfspace(point, normal)
    return setmetatable({point = point, normal = normal:normalized()}, Halfspace)
end

function Halfspace:intersection_time(ray)
    local v = ray.vector:dot(self.normal)
    if v ~= 0 then return 1 / -v end
    return nil
end

function Halfspace:normal_at(p) return self.normal end

local Canvas = {}
Canvas.__index = Canvas
local function new_canvas(width, height)
    local bytes = {}
    for i = 1, width * height * 3 do bytes[i] = 0 end
    for i = 0, width * height - 1 do bytes[i * 3 + 3] = 255 end
    return setmetatable({bytes = bytes, width = width, height = height}, Canvas)
end

local function colour_byte(c) return math.max(0, math.min(255, trunc(c * 255))) end

function Canvas:plot(x, y, r, g, b)
    local i = ((self.height - y - 1) * self.width + x) * 3
    self.bytes[i + 1] = colour_byte(r)
    self.bytes[i + 2] = colour_byte(g)
    self.bytes[i + 3] = colour_byte(b)
end

function Canvas:checksum()
    local total = 0
    for i = 1, #self.bytes do
        total = (total * 31 + self.bytes[i] + (i - 1)) % 1000000007
    end
    return total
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
local function new_scene()
    return setmetatable({objects = {}, light_points = {}, position = pt(0, 1.8, 10),
                         looking_at = POINT_ZERO, field_of_view = 45, recursion_depth = 0}, Scene)
end

function Scene:look_at(p) self.looking_at = p end
function Scene:add_object(object, surface) self.objects[#self.objects + 1] = {object, surface} end
function Scene:add_light(p) self.light_points[#self.light_points + 1] = p end

function Scene:render(canvas)
    local fov_radians = math.pi * (self.field_of_view / 2.0) / 180.0
    local half_width = math.tan(fov_radians)
    local half_height = 0.75 * half_width
    local width = half_width * 2
    local height = half_height * 2
    local pixel_width = width / (canvas.width - 1)
    local pixel_height = height / (canvas.height - 1)

    local eye = new_ray(self.position, self.looking_at - self.position)
    local vp_right = eye.vector:cross(VECTOR_UP):normalized()
    local vp_up = vp_right:cross(eye.vector):normalized()

    for y = 0, canvas.height - 1 do
        for x = 0, canvas.width - 1 do
            local xcomp = vp_right:scale(x * pixel_width - half_width)
            local ycomp = vp_up:scale(y * pixel_height - half_height)
            local ray = new_ray(eye.point, eye.vector + xcomp + ycomp)
            local colour = self:ray_colour(ray)
            canvas:plot(x, y, colour[1], colour[2], colour[3])
        end
    end
end

function Scene:ray_colour(ray)
    if self.recursion_depth > 3 then return {0, 0, 0} end
    self.recursion_depth = self.recursion_depth + 1
    local intersections = {}
    for k, entry in ipairs(self.objects) do
        intersections[k] = {entry[1], entry[1]:intersection_time(ray), entry[2]}
    end
    local i = first_intersection(intersections)
    local result
    if i == nil then
        result = {0, 0, 0}
    else
        local p = ray:point_at_time(i[2])
        result = i[3]:colour_at(self, ray, p, i[1]:normal_at(p))
    end
    self.recursion_depth = self.recursion_depth - 1
    return result
end

function Scene:light_is_visible(l, p)
    for _, entry in ipairs(self.objects) do
        local t = entry[1]:intersection_time(new_ray(p, l - p))
        if t ~= nil and t > EPSILON then return false end
    end
    return true
end

function Scene:visible_lights(p)
    local result = {}
    for _, l in ipairs(self.light_points) do
        if self:light_is_visible(l, p) then result[#result + 1] = l end
    end
    return result
end

local function add_colours(a, scale, b)
    return {a[1] + scale * b[1], a[2] + scale * b[2], a[3] + scale * b[3]}
end

local SimpleSurface = {}
SimpleSurface.__index = SimpleSurface
local function init_surface(self, options)
    self.base_colour = options.base_colour or {1, 1, 1}
    self.specular_coefficient = options.specular_coefficient or 0.2
    self.lambert_coefficient = options.lambert_coefficient or 0.6
    self.ambient_coefficient = 1.0 - self.specular_coefficient - self.lambert_coefficient
    return self
end
local function simple_surface(options) return init_surface(setmetatable({}, SimpleSurface), options) end

function SimpleSurface:base_colour_at(p) return self.base_colour end

function SimpleSurface:colour_at(scene, ray, p, normal)
    local b = self:base_colour_at(p)
    local c = {0, 0, 0}
    if self.specular_coefficient > 0 then
        local reflected_ray = new_ray(p, ray.vector:reflect_through(normal))
        local reflected_colour = scene:ray_colour(reflected_ray)
        c = add_colours(c, self.specular_coefficient, reflected_colour)
    end
    if self.lambert_coefficient > 0 then
        local lambert_amount = 0
        for _, light_point in ipairs(scene:visible_lights(p)) do
            local contribution = (light_point - p):normalized():dot(normal)
            if contribution > 0 then lambert_amount = lambert_amount + contribution end
        end
        lambert_amount = math.min(1, lambert_amount)
        c = add_colours(c, self.lambert_coefficient * lambert_amount, b)
    end
    if self.ambient_coefficient > 0 then
        c = add_colours(c, self.ambient_coefficient, b)
    end
    return c
end

local CheckerboardSurface = setmetatable({}, {__index = SimpleSurface})
CheckerboardSurface.__index = CheckerboardSurface
local function checkerboard_surface(options)
    local self = init_surface(setmetatable({}, CheckerboardSurface), options)
    self.other_colour = options.other_colour or {0, 0, 0}
    self.check_size = options.check_size or 1
    return self
end

function CheckerboardSurface:base_colour_at(p)
    local v = p - POINT_ZERO
    v:scale(1.0 / self.check_size)
    if (trunc(math.abs(v.x) + 0.5) + trunc(math.abs(v.y) + 0.5) + trunc(math.abs(v.z) + 0.5)) % 2 ~= 0 then
        return self.other_colour
    end
    return self.base_colour
end

local function bench_raytrace(loops, width, height)
    local canvas
    for _ = 1, loops do
        canvas = new_canvas(width, height)
        local s = new_scene()
        s:add_light(pt(30, 30, 10))
        s:add_light(pt(-10, 100, 30))
        s:look_at(pt(0, 3, 0))
        s:add_object(new_sphere(pt(1, 3, -10), 2), simple_surface({base_colour = {1, 1, 0}}))
        for y = 0, 5 do
            s:add_object(new_sphere(pt(-3 - y * 0.4, 2.3, -5), 0.4),
                         simple_surface({base_colour = {y / 6.0, 1 - y / 6.0, 0.5}}))
        end
        s:add_object(new_halfspace(pt(0, 0, 0), VECTOR_UP), checkerboard_surface({}))
        s:render(canvas)
    end
    return canvas
end

local checksum = bench_raytrace(1, DEFAULT_WIDTH, DEFAULT_HEIGHT):checksum()
if checksum ~= 380317311 then error('raytrace: wrong result ' .. checksum) end
print('raytrace', checksum)
