-- n-body on an array of records, the twin of bench/jit/zorv/bodies.zorv.
local pi = 3.141592653589793
local solar_mass = 4.0 * pi * pi
local days = 365.24
local function body(x, y, z, vx, vy, vz, mass)
    return {x = x, y = y, z = z, vx = vx * days, vy = vy * days, vz = vz * days, mass = mass * solar_mass}
end
local function advance(bs, n, dt)
    for i = 0, n - 1 do
        local bi = bs[i]
        for j = i + 1, n - 1 do
            local bj = bs[j]
            local dx, dy, dz = bi.x - bj.x, bi.y - bj.y, bi.z - bj.z
            local d2 = dx * dx + dy * dy + dz * dz
            local mag = dt / (d2 * math.sqrt(d2))
            local mi, mj = bi.mass * mag, bj.mass * mag
            bi.vx = bi.vx - dx * mj
            bi.vy = bi.vy - dy * mj
            bi.vz = bi.vz - dz * mj
            bj.vx = bj.vx + dx * mi
            bj.vy = bj.vy + dy * mi
            bj.vz = bj.vz + dz * mi
        end
    end
    for i = 0, n - 1 do
        local bi = bs[i]
        bi.x = bi.x + dt * bi.vx
        bi.y = bi.y + dt * bi.vy
        bi.z = bi.z + dt * bi.vz
    end
    return bs
end
local function energy(bs, n)
    local e = 0.0
    for i = 0, n - 1 do
        local bi = bs[i]
        e = e + 0.5 * bi.mass * (bi.vx * bi.vx + bi.vy * bi.vy + bi.vz * bi.vz)
        for j = i + 1, n - 1 do
            local bj = bs[j]
            local dx, dy, dz = bi.x - bj.x, bi.y - bj.y, bi.z - bj.z
            e = e - bi.mass * bj.mass / math.sqrt(dx * dx + dy * dy + dz * dz)
        end
    end
    return e
end
local function nine(e) return math.floor(e * 1000000000.0 + 0.5) end
local bodies = {[0] = body(0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 1.0),
    body(4.84143144246472090, -1.16032004402742839, -0.103622044471123109, 0.00166007664274403694,
         0.00769901118419740425, -0.0000690460016972063023, 0.000954791938424326609),
    body(8.34336671824457987, 4.12479856412430479, -0.403523417114321381, -0.00276742510726862411,
         0.00499852801234917238, 0.0000230417297573763929, 0.000285885980666130812),
    body(12.8943695621391310, -15.1111514016986312, -0.223307578892655734, 0.00296460137564761618,
         0.00237847173959480950, -0.0000296589568540237556, 0.0000436624404335156298),
    body(15.3796971148509165, -25.9193146099879641, 0.179258772950371181, 0.00268067772490389322,
         0.00162824170038242295, -0.0000951592254519715870, 0.0000515138902046611451)}
local count = 5
local px, py, pz = 0.0, 0.0, 0.0
for b = 0, count - 1 do
    px = px + bodies[b].vx * bodies[b].mass
    py = py + bodies[b].vy * bodies[b].mass
    pz = pz + bodies[b].vz * bodies[b].mass
end
bodies[0].vx = 0.0 - px / solar_mass
bodies[0].vy = 0.0 - py / solar_mass
bodies[0].vz = 0.0 - pz / solar_mass
print(nine(energy(bodies, count)))
for _ = 1, 100000 do bodies = advance(bodies, count, 0.01) end
print(nine(energy(bodies, count)))
