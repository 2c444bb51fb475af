-- NQueens, from the pyperformance suite (MIT licence; by Collin Winter): a
-- brute-force solver that walks every permutation of the columns, made by a
-- coroutine after the pure permutations recipe, and keeps those whose
-- diagonals are all distinct.
local function pick(pool, indices, r)
    local out = {}
    for k = 1, r do out[k] = pool[indices[k] + 1] end
    return out
end

local function permutations(pool, r)
    return coroutine.wrap(function ()
        local n = #pool
        local indices, cycles = {}, {}
        for i = 1, n do indices[i] = i - 1 end
        for i = 1, r do cycles[i] = n - i + 1 end
        coroutine.yield(pick(pool, indices, r))
        if n == 0 then return end
        while true do
            local advanced = false
            for i = r, 1, -1 do
                cycles[i] = cycles[i] - 1
                if cycles[i] == 0 then
                    -- Rotate indices[i:] left by one.
                    local first = indices[i]
                    for k = i, n - 1 do indices[k] = indices[k + 1] end
                    indices[n] = first
                    cycles[i] = n - i + 1
                else
                    local j = n - cycles[i] + 1
                    indices[i], indices[j] = indices[j], indices[i]
                    coroutine.yield(pick(pool, indices, r))
                    advanced = true
                    break
                end
            end
            if not advanced then return end
        end
    end)
end

local function distinct_count(vec, sign)
    local seen, count = {}, 0
    for i = 1, #vec do
        local key = vec[i] + sign * (i - 1)
        if not seen[key] then
            seen[key] = true
            count = count + 1
        end
    end
    return count
end

local function n_queens(queen_count)
    return coroutine.wrap(function ()
        local cols = {}
        for i = 1, queen_count do cols[i] = i - 1 end
        for vec in permutations(cols, queen_count) do
            if queen_count == distinct_count(vec, 1) and queen_count == distinct_count(vec, -1) then
                coroutine.yield(vec)
            end
        end
    end)
end

local QUEEN_COUNT = 8
local ROUNDS = 2
local solutions
for _ = 1, ROUNDS do
    solutions = {}
    for vec in n_queens(QUEEN_COUNT) do solutions[#solutions + 1] = vec end
end
if #solutions ~= 92 or table.concat(solutions[1], ' ') ~= '0 4 7 5 2 6 1 3' then
    error('nqueens: wrong result')
end
print('nqueens', #solutions, table.concat(solutions[#solutions], ' '))
