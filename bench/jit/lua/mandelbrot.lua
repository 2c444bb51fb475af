local function mandelbrot(size, limit)
    local inside = 0
    local y = 0
    while y < size do
        local ci = 2.0 * y / size - 1.0
        local x = 0
        while x < size do
            local cr = 2.0 * x / size - 1.5
            local zr = 0.0
            local zi = 0.0
            local i = 0
            local escaped = false
            while i < limit do
                local tr = zr * zr - zi * zi + cr
                zi = 2.0 * zr * zi + ci
                zr = tr
                if zr * zr + zi * zi > 4.0 then
                    escaped = true
                    break
                end
                i = i + 1
            end
            if not escaped then inside = inside + 1 end
            x = x + 1
        end
        y = y + 1
    end
    return inside
end
print(mandelbrot(800, 200))
