local function fill_and_sum(n)
    local d = {}
    local i = 0
    while i < n do
        d[i] = i * 3
        i = i + 1
    end
    local s = 0
    for round = 1, 120 do
        i = 0
        while i < n do
            s = s + d[i] - i
            if s > 1000000000 then s = s - 1000000000 end
            i = i + 1
        end
    end
    return s
end
print(fill_and_sum(2000000))
