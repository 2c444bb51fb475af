local function kernel(n)
    local s = 0
    local i = 0
    while i < n do
        local j = 0
        while j < n do
            s = s + i * j - (i + j)
            if s > 1000000000 then s = s - 1000000000 end
            j = j + 1
        end
        i = i + 1
    end
    return s
end
print(kernel(17000))
