local function count(n)
    local total = 0
    local i = 0
    while i < n do
        total = total + i % 7
        i = i + 1
    end
    return total
end
print(count(400000000))
