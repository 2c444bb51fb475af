-- Meteor contest, from the pyperformance suite (after the Computer Language
-- Benchmarks Game program by Daniel Nanz, 2008, revised BSD licence): the
-- first 60 solutions of the meteor puzzle, pieces placed by their cell sets
-- with pruning of cut-off cells. A set of the board's 50 cells is an
-- integer of one bit per cell, where the original has frozensets; cells,
-- pieces and board positions count from 0 as there.
local SOLVE_ARG = 60
local WIDTH, HEIGHT = 5, 10
local DIR_NO = 6
local S, E = WIDTH * HEIGHT, 2
local SE = S + E // 2
local SW = SE - E
local W, NW, NE = -E, -SE, -SW

local SOLUTIONS = {
    '00001222012661126155865558633348893448934747977799',
    '00001222012771127148774485464855968596835966399333',
    '00001222012771127148774485494855998596835966366333',
    '00001222012771127148774485994855948596835966366333',
    '00001222012771127166773863384653846538445584959999',
    '00001222012771127183778834833348555446554666969999',
    '00001222012771127183778834833348555446554966699996',
    '00001223012331123166423564455647456775887888979999',
    '00001555015541144177484726877268222683336689399993',
    '00001555015541144177484728677286222863338669399993',
    '00001599015591159148594482224827748276837766366333',
    '00001777017871184155845558449984669662932629322333',
    '00004222042664426774996879687759811598315583153331',
    '00004222042774427384773183331866118615586555969999',
    '00004223042334423784523785771855718566186611969999',
    '00004227042874428774528735833155831566316691169999',
    '00004333045534455384175781777812228116286662969999',
    '00004333045934459384559185991866118612286727267772',
    '00004333047734427384277182221866118615586555969999',
    '00004555045514411224172621768277368736683339899998',
    '00004555045514411224172721777299998966836688368333',
    '00004555045534413334132221177266172677886888969999',
    '00004555045534473334739967792617926192661882211888',
    '00004555045564466694699992288828811233317273177731',
    '00004555045564466694699997773172731233312881122888',
    '00004555045564496664999962288828811233317273177731',
    '00004555045564496664999967773172731233312881122888',
    '00004555045584411884171187722866792679236992369333',
    '00004555045584411884191189999832226333267372677766',
    '00004555045584411884191189999866222623336727367773',
    '13335138551389511895778697869947762446624022240000',
    '13777137271333211882888226999946669446554055540000',
    '13777137271333211882888229999649666446554055540000',
    '27776272768221681166819958195548395443954033340000',
    '33322392623926696648994485554855148117871077710000',
    '33366366773867284772842228449584195119551099510000',
    '33366366953869584955849958447784172117721022210000',
    '33366366953869589955849458447784172117721022210000',
    '33386388663866989999277712727142211441554055540000',
    '33396329963297629766822778117148811448554055540000',
    '33399366953869586955846458447784172117721022210000',
    '37776372763332622266899998119148811448554055540000',
    '39999396683336822268277682748477144114551055510000',
    '39999398663338622286277862748477144114551055510000',
    '66777627376233362223899998119148811448554055540000',
    '69999666945564455584333843887738172117721022210000',
    '88811228816629162971629776993743337443554055540000',
    '88822118821333213727137776999946669446554055540000',
    '88822118821333213727137779999649666446554055540000',
    '89999893338663786377286712627142211441554055540000',
    '99777974743984439884333685556855162116621022210000',
    '99995948554483564835648336837766172117721022210000',
    '99996119661366513855133853782547782447824072240000',
    '99996911668166581755817758732548732443324032240000',
    '99996926668261182221877718757148355443554033340000',
    '99996955568551681166812228177248372443774033340000',
    '99996955568551681166813338137748372447724022240000',
    '99996966645564455584333843887738172117721022210000',
    '99996988868877627166277112223143331443554055540000',
    '99997988878857765474655446532466132113321032210000'
}

local function map(list, fn)
    local out = {}
    for i, v in ipairs(list) do out[i] = fn(v) end
    return out
end

local RD = {[E] = NE, [NE] = NW, [NW] = W, [W] = SW, [SW] = SE, [SE] = E}
local FD = {[E] = E, [NE] = SE, [NW] = SW, [W] = W, [SW] = NW, [SE] = NE}
local function rotate(ido) return map(ido, function (o) return RD[o] end) end
local function flip(ido) return map(ido, function (o) return FD[o] end) end

local function same(a, b)
    if #a ~= #b then return false end
    for i = 1, #a do
        if a[i] ~= b[i] then return false end
    end
    return true
end

local function permute(ido, r_ido)
    local ps = {ido}
    for _ = 1, DIR_NO - 1 do
        ps[#ps + 1] = rotate(ps[#ps])
        -- C2 symmetry
        if same(ido, r_ido) then
            for i = #ps, DIR_NO // 2 + 1, -1 do ps[i] = nil end
        end
    end
    local n = #ps
    for i = 1, n do ps[#ps + 1] = flip(ps[i]) end
    return ps
end

-- Incremental direction offsets to coordinate offsets.
local function convert(ido)
    local out = {0}
    for _, o in ipairs(ido) do out[#out + 1] = out[#out] + o end
    return out
end

local function cell_set(cells)
    local bits = 0
    for _, c in ipairs(cells) do bits = bits | (1 << c) end
    return bits
end

local function set_size(bits)
    local n = 0
    while bits ~= 0 do
        bits = bits & (bits - 1)
        n = n + 1
    end
    return n
end

-- The lowest cell of a set, looked for from a cell known not above it.
local function set_min(bits, start)
    local i = start
    while bits & (1 << i) == 0 do i = i + 1 end
    return i
end

local function get_footprints(board, cti, pieces)
    local fps = {}
    for ci = 1, #board do
        local row = {}
        for pi = 1, #pieces do row[pi] = {} end
        fps[ci] = row
    end
    for _, c in ipairs(board) do
        for pi, p in ipairs(pieces) do
            for _, pp in ipairs(p) do
                local cells = {}
                for _, o in ipairs(pp) do
                    local at = cti[c + o]
                    if at then cells[#cells + 1] = at end
                end
                local fp = cell_set(cells)
                if set_size(fp) == 5 then
                    local cands = fps[set_min(fp, 0) + 1][pi]
                    cands[#cands + 1] = fp
                end
            end
        end
    end
    return fps
end

-- The south-east neighbourhood of each cell.
local function get_senh(board, cti)
    local se_nh = {}
    for i, c in ipairs(board) do
        local cells = {}
        for _, o in ipairs({E, SW, SE}) do
            local at = cti[c + o]
            if at then cells[#cells + 1] = at end
        end
        se_nh[i] = cell_set(cells)
    end
    return se_nh
end

local function get_puzzle(width, height)
    local board = {}
    for y = 0, height - 1 do
        for x = 0, width - 1 do board[#board + 1] = E * x + S * y + y % 2 end
    end
    local cti = {}
    for i, c in ipairs(board) do cti[c] = i - 1 end
    local idos = {{E, E, E, SE},
                  {SE, SW, W, SW},
                  {W, W, SW, SE},
                  {E, E, SW, SE},
                  {NW, W, NW, SE, SW},
                  {E, E, NE, W},
                  {NW, NE, NE, W},
                  {NE, SE, E, NE},
                  {SE, SE, E, SE},
                  {E, NW, NW, NW}}
    -- Restrict piece 4
    local pieces = {}
    for i, p in ipairs(idos) do pieces[i] = map(permute(p, idos[4]), convert) end
    return board, cti, pieces
end

-- Where s goes in the sorted solutions, after any equal to it (1-based).
local function bisect(solutions, s)
    local lo, hi = 1, #solutions + 1
    while lo < hi do
        local mid = (lo + hi) // 2
        if s < solutions[mid] then hi = mid else lo = mid + 1 end
    end
    return lo
end

local function solve(n, i_min, free, curr_board, pieces_left, solutions, fps, se_nh)
    local fp_i_cands = fps[i_min + 1]
    for _, p in ipairs(pieces_left) do
        local fp_cands = fp_i_cands[p + 1]
        for _, fp in ipairs(fp_cands) do
            if fp & free == fp then
                local n_curr_board = {}
                for i = 1, #curr_board do n_curr_board[i] = curr_board[i] end
                local ci, cells = i_min, fp
                while cells ~= 0 do
                    if cells & (1 << ci) ~= 0 then
                        n_curr_board[ci + 1] = p
                        cells = cells ~ (1 << ci)
                    end
                    ci = ci + 1
                end
                if #pieces_left > 1 then
                    local n_free = free ~ fp
                    local n_i_min = set_min(n_free, i_min)
                    if n_free & se_nh[n_i_min + 1] ~= 0 then
                        local n_pieces_left = {}
                        for _, q in ipairs(pieces_left) do
                            if q ~= p then n_pieces_left[#n_pieces_left + 1] = q end
                        end
                        solve(n, n_i_min, n_free, n_curr_board, n_pieces_left, solutions, fps, se_nh)
                    end
                else
                    local s = table.concat(n_curr_board)
                    table.insert(solutions, bisect(solutions, s), s)
                    local rs = s:reverse()
                    table.insert(solutions, bisect(solutions, rs), rs)
                    if #solutions >= n then return end
                end
            end
        end
        if #solutions >= n then return end
    end
end

local function bench_meteor_contest(loops, board, pieces, solve_arg, fps, se_nh)
    local solutions
    for _ = 1, loops do
        local free = (1 << #board) - 1
        local curr_board = {}
        for i = 1, #board do curr_board[i] = -1 end
        local pieces_left = {}
        for i = 1, #pieces do pieces_left[i] = i - 1 end
        solutions = {}
        solve(solve_arg, 0, free, curr_board, pieces_left, solutions, fps, se_nh)
    end
    return solutions
end

local LOOPS = 4
local board, cti, pieces = get_puzzle(WIDTH, HEIGHT)
local fps = get_footprints(board, cti, pieces)
local se_nh = get_senh(board, cti)
local solutions = bench_meteor_contest(LOOPS, board, pieces, SOLVE_ARG, fps, se_nh)
if not same(solutions, SOLUTIONS) then error('meteor_contest: unexpected solutions') end
print('meteor_contest', #solutions, solutions[1], solutions[#solutions])
