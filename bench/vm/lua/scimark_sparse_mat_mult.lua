-- SciMark sparse matrix multiply, from the pyperformance suite (MIT
-- licence): a 1000 x 1000 matrix of 50,000 entries in compressed-row form
-- times a vector, repeated. The vector and the entries are filled (the
-- suite leaves them zero) so the product has a sum to check.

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

local function filled(n, v)
    local out = {}
    for i = 1, n do out[i] = v end
    return out
end

-- Arrays are indexed from 0 as in the original, hence the + 1s.
local function matmult(m, y, val, row, col, x, num_iterations)
    for _ = 1, num_iterations do
        for r = 0, m - 1 do
            local sa = 0.0
            for i = row[r + 1], row[r + 2] - 1 do
                sa = sa + x[col[i + 1] + 1] * val[i + 1]
            end
            y[r + 1] = sa
        end
    end
end

local function bench_sparse_mat_mult(cycles, n, nz)
    local x = filled(n, 0.0)
    local y = filled(n, 0.0)
    for i = 0, n - 1 do x[i + 1] = (i % 10) + 0.0 end
    local nr = nz // n
    local anz = nr * n
    local val = filled(anz, 0.0)
    local col = filled(nz, 0)
    local row = filled(n + 1, 0)
    for r = 0, n - 1 do
        local rowr = row[r + 1]
        local step = r // nr
        row[r + 2] = rowr + nr
        if step < 1 then step = 1 end
        for i = 0, nr - 1 do
            col[rowr + i + 1] = i * step
            val[rowr + i + 1] = 0.5
        end
    end
    matmult(n, y, val, row, col, x, cycles)
    return y
end

local y = bench_sparse_mat_mult(40, 1000, 50 * 1000)
local total = 0.0
for i = 1, #y do total = total + y[i] end
if total ~= 96875.0 then error('scimark_sparse_mat_mult: wrong result ' .. repr(total)) end
print('scimark_sparse_mat_mult', math.tointeger(total))
