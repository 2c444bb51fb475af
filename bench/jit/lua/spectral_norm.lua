local function a(i, j)
    local ij = i + j
    return 1.0 / (ij * (ij + 1) / 2 + i + 1)
end

local function av(x, n)
    local y = {}
    for i = 0, n - 1 do
        local s = 0.0
        for j = 0, n - 1 do s = s + a(i, j) * x[j] end
        y[i] = s
    end
    return y
end

local function atv(x, n)
    local y = {}
    for i = 0, n - 1 do
        local s = 0.0
        for j = 0, n - 1 do s = s + a(j, i) * x[j] end
        y[i] = s
    end
    return y
end

local function atav(x, n) return atv(av(x, n), n) end

local n = 500
local u = {}
for i = 0, n - 1 do u[i] = 1.0 end
local v
for _ = 1, 10 do
    v = atav(u, n)
    u = atav(v, n)
end
local vbv, vv = 0.0, 0.0
for i = 0, n - 1 do
    vbv = vbv + u[i] * v[i]
    vv = vv + v[i] * v[i]
end
print(math.floor(math.sqrt(vbv / vv) * 1000000000.0 + 0.5))
