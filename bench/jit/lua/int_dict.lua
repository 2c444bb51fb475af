local function fill_and_sum(n)
    local d = {}
    local i = 0
    while i < n do
        d[i] = i * 3
        i = i + 1
    end
    local s = 0
    for round = 1, 10 do
        i = 0
        while i < n do
            s = s + d[i] - i
            i = i + 1
        end
    end
    return s
end
print(fill_and_sum(2000000))
