-- Barnes-Hut, from the pyperformance suite (its quadtree_nbody; MIT
-- licence): a galaxy of 200 particles stepped 100 times, the forces summed
-- over a quadtree rebuilt each step with the Barnes-Hut approximation.
local sqrt, sin, cos, pi = math.sqrt, math.sin, math.cos, math.pi

local DEFAULT_ITERATIONS = 100
local DEFAULT_PARTICLES = 200
local DEFAULT_THETA = 0.5

local G = 6.67430e-11
local SOFTENING = 5.0
local TIME_STEP = 0.1

local function point(x, y) return {x = x, y = y} end

local Particle = {}
Particle.__index = Particle

function Particle.new(x, y, mass)
    return setmetatable({position = point(x, y), velocity = point(0, 0), acceleration = point(0, 0),
                         mass = mass or 1.0}, Particle)
end

function Particle:update(time_step)
    self.velocity.x = self.velocity.x + self.acceleration.x * time_step
    self.velocity.y = self.velocity.y + self.acceleration.y * time_step
    self.position.x = self.position.x + self.velocity.x * time_step
    self.position.y = self.position.y + self.velocity.y * time_step
    self.acceleration.x = 0
    self.acceleration.y = 0
end

function Particle:apply_force(fx, fy)
    self.acceleration.x = self.acceleration.x + fx / self.mass
    self.acceleration.y = self.acceleration.y + fy / self.mass
end

local Rectangle = {}
Rectangle.__index = Rectangle

function Rectangle.new(x, y, w, h) return setmetatable({x = x, y = y, w = w, h = h}, Rectangle) end

function Rectangle:contains(p)
    return p.x >= self.x - self.w and p.x < self.x + self.w and p.y >= self.y - self.h and p.y < self.y + self.h
end

local QuadTree = {}
QuadTree.__index = QuadTree

function QuadTree.new(boundary, capacity)
    return setmetatable({boundary = boundary, capacity = capacity or 4, particles = {}, divided = false,
                         center_of_mass = point(0, 0), total_mass = 0}, QuadTree)
end

function QuadTree:insert(particle)
    if not self.boundary:contains(particle.position) then return false end
    if #self.particles < self.capacity and not self.divided then
        self.particles[#self.particles + 1] = particle
        self:update_mass_distribution(particle)
        return true
    end
    if not self.divided then self:subdivide() end
    if self.northeast:insert(particle) then return true end
    if self.northwest:insert(particle) then return true end
    if self.southeast:insert(particle) then return true end
    if self.southwest:insert(particle) then return true end
    return false
end

function QuadTree:update_mass_distribution(particle)
    local total_mass_new = self.total_mass + particle.mass
    if total_mass_new > 0 then
        self.center_of_mass.x = (self.center_of_mass.x * self.total_mass
                                 + particle.position.x * particle.mass) / total_mass_new
        self.center_of_mass.y = (self.center_of_mass.y * self.total_mass
                                 + particle.position.y * particle.mass) / total_mass_new
    end
    self.total_mass = total_mass_new
end

function QuadTree:subdivide()
    local x, y = self.boundary.x, self.boundary.y
    local w, h = self.boundary.w / 2, self.boundary.h / 2
    self.northeast = QuadTree.new(Rectangle.new(x + w, y - h, w, h), self.capacity)
    self.northwest = QuadTree.new(Rectangle.new(x - w, y - h, w, h), self.capacity)
    self.southeast = QuadTree.new(Rectangle.new(x + w, y + h, w, h), self.capacity)
    self.southwest = QuadTree.new(Rectangle.new(x - w, y + h, w, h), self.capacity)
    self.divided = true
    for _, particle in ipairs(self.particles) do
        self.northeast:insert(particle)
        self.northwest:insert(particle)
        self.southeast:insert(particle)
        self.southwest:insert(particle)
    end
    self.particles = {}
end

function QuadTree:calculate_force(particle, theta)
    if self.total_mass == 0 then return 0, 0 end
    if #self.particles == 1 and self.particles[1] == particle then return 0, 0 end
    local dx = self.center_of_mass.x - particle.position.x
    local dy = self.center_of_mass.y - particle.position.y
    local distance = sqrt(dx * dx + dy * dy)
    if not self.divided or (self.boundary.w * 2) / distance < theta then
        if distance < SOFTENING then distance = SOFTENING end
        local f = G * particle.mass * self.total_mass / (distance * distance)
        return f * dx / distance, f * dy / distance
    end
    local fx, fy = 0, 0
    for _, child in ipairs({self.northeast, self.northwest, self.southeast, self.southwest}) do
        local cfx, cfy = child:calculate_force(particle, theta)
        fx = fx + cfx
        fy = fy + cfy
    end
    return fx, fy
end

local function create_deterministic_galaxy(num_particles, center_x, center_y, radius, spiral_factor)
    radius = radius or 300
    spiral_factor = spiral_factor or 0.1
    local particles = {}
    local bulge_count = math.floor(num_particles * 0.3)
    for i = 0, bulge_count - 1 do
        local distance_factor = i / bulge_count
        local r = radius / 5 * distance_factor
        local angle = 2 * pi * i / bulge_count * 7
        local mass = 50 + (50 * (1 - distance_factor))
        particles[#particles + 1] = Particle.new(center_x + r * cos(angle), center_y + r * sin(angle), mass)
    end
    local spiral_count = num_particles - bulge_count
    local arms = 2
    local particles_per_arm = spiral_count // arms
    for arm = 0, arms - 1 do
        local base_angle = 2 * pi * arm / arms
        for i = 0, particles_per_arm - 1 do
            local distance_factor = i / particles_per_arm
            local distance = radius * (0.2 + 0.8 * distance_factor)
            local angle = base_angle + spiral_factor * distance
            local variation = 0.2 * sin(i * 0.1)
            angle = angle + variation
            local mass = 1 + 9 * (1 - distance_factor)
            particles[#particles + 1] = Particle.new(center_x + distance * cos(angle),
                                                     center_y + distance * sin(angle), mass)
        end
    end
    local remaining = spiral_count - particles_per_arm * arms
    for i = 0, remaining - 1 do
        local angle = 2 * pi * i / remaining
        local distance = radius * 0.5
        particles[#particles + 1] = Particle.new(center_x + distance * cos(angle),
                                                 center_y + distance * sin(angle), 5.0)
    end
    for _, p in ipairs(particles) do
        local dx = p.position.x - center_x
        local dy = p.position.y - center_y
        local distance = sqrt(dx * dx + dy * dy)
        if distance > 0 then
            local perp_x = -dy / distance
            local perp_y = dx / distance
            local orbital_velocity = sqrt(0.1 * (distance + 100)) * 0.3
            p.velocity.x = perp_x * orbital_velocity
            p.velocity.y = perp_y * orbital_velocity
        end
    end
    return particles
end

local function calculate_system_energy(particles)
    local energy = 0.0
    for i = 1, #particles do
        for j = i + 1, #particles do
            local p1, p2 = particles[i], particles[j]
            local dx = p1.position.x - p2.position.x
            local dy = p1.position.y - p2.position.y
            local distance = sqrt(dx * dx + dy * dy)
            if distance < SOFTENING then distance = SOFTENING end
            energy = energy - G * p1.mass * p2.mass / distance
        end
    end
    for _, p in ipairs(particles) do
        local v_squared = p.velocity.x * p.velocity.x + p.velocity.y * p.velocity.y
        energy = energy + 0.5 * p.mass * v_squared
    end
    return energy
end

local function advance_system(particles, theta, time_step, width, height)
    local quadtree = QuadTree.new(Rectangle.new(width / 2, height / 2, width / 2, height / 2))
    for _, particle in ipairs(particles) do quadtree:insert(particle) end
    for _, particle in ipairs(particles) do
        particle:apply_force(quadtree:calculate_force(particle, theta))
    end
    for _, particle in ipairs(particles) do particle:update(time_step) end
end

local function bench_quadtree_nbody(num_particles, iterations, theta)
    local width, height = 1000, 800
    local particles = create_deterministic_galaxy(num_particles, width / 2, height / 2)
    local initial_energy = calculate_system_energy(particles)
    for _ = 1, iterations do advance_system(particles, theta, TIME_STEP, width, height) end
    return initial_energy, calculate_system_energy(particles)
end

-- The shortest text that reads back as the same float, as Python prints it.
local function repr(x)
    for digits = 15, 17 do
        local s = string.format('%.' .. digits .. 'g', x)
        if tonumber(s) == x then return s end
    end
end

local initial, final = bench_quadtree_nbody(DEFAULT_PARTICLES, DEFAULT_ITERATIONS, DEFAULT_THETA)
if initial ~= 3386.6161866997422 or final ~= 3386.616186065438 then
    error('barnes_hut: wrong result ' .. repr(initial) .. ' ' .. repr(final))
end
print('barnes_hut', repr(initial), repr(final))
