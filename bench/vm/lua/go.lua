-- Go, from the pyperformance suite (MIT licence): a Monte Carlo tree search
-- player of 9 x 9 Go choosing its first move from 200 random games. A small
-- Park-Miller generator stands for Python's random module so the three
-- languages play the same games. Positions count from 0 as in the
-- original; the arrays indexed by them add 1.
local SIZE = 9
local GAMES = 200
local KOMI = 7.5
local EMPTY, WHITE, BLACK = 0, 1, 2
local PASS = -1
local MAXMOVES = SIZE * SIZE * 3
local TIMESTAMP = 0
local MOVES = 0

local random_state = 1
local function random_seed(n) random_state = n % 2147483646 + 1 end
local function random_next()
    random_state = random_state * 16807 % 2147483647
    return random_state
end
local function random_range(n) return random_next() % n end
local function random_float() return random_next() / 2147483647.0 end

-- Python's int() of a float: towards zero.
local function trunc(x)
    if x >= 0 then return math.floor(x) end
    return math.ceil(x)
end

local function to_pos(x, y) return y * SIZE + x end

local Square = {}
Square.__index = Square

function Square.new(board, pos)
    local self = setmetatable({board = board, pos = pos, timestamp = TIMESTAMP, removestamp = TIMESTAMP}, Square)
    local strings = {}
    for i = 1, 3 do strings[i] = random_range(9223372036854775807) end
    self.zobrist_strings = strings
    return self
end

function Square:set_neighbours()
    local x, y = self.pos % SIZE, self.pos // SIZE
    self.neighbours = {}
    for _, d in ipairs({{-1, 0}, {1, 0}, {0, -1}, {0, 1}}) do
        local newx, newy = x + d[1], y + d[2]
        if 0 <= newx and newx < SIZE and 0 <= newy and newy < SIZE then
            self.neighbours[#self.neighbours + 1] = self.board.squares[to_pos(newx, newy) + 1]
        end
    end
end

function Square:move(color)
    TIMESTAMP = TIMESTAMP + 1
    MOVES = MOVES + 1
    self.board.zobrist:update(self, color)
    self.color = color
    self.reference = self
    self.ledges = 0
    self.used = true
    for _, neighbour in ipairs(self.neighbours) do
        local neighcolor = neighbour.color
        if neighcolor == EMPTY then
            self.ledges = self.ledges + 1
        else
            local neighbour_ref = neighbour:find(true)
            if neighcolor == color then
                if neighbour_ref.reference.pos ~= self.pos then
                    self.ledges = self.ledges + neighbour_ref.ledges
                    neighbour_ref.reference = self
                end
                self.ledges = self.ledges - 1
            else
                neighbour_ref.ledges = neighbour_ref.ledges - 1
                if neighbour_ref.ledges == 0 then neighbour:remove(neighbour_ref, true) end
            end
        end
    end
    self.board.zobrist:add()
end

function Square:remove(reference, update)
    self.board.zobrist:update(self, EMPTY)
    self.removestamp = TIMESTAMP
    if update then
        self.color = EMPTY
        self.board.emptyset:add(self.pos)
    end
    for _, neighbour in ipairs(self.neighbours) do
        if neighbour.color ~= EMPTY and neighbour.removestamp ~= TIMESTAMP then
            local neighbour_ref = neighbour:find(update)
            if neighbour_ref.pos == reference.pos then
                neighbour:remove(reference, update)
            elseif update then
                neighbour_ref.ledges = neighbour_ref.ledges + 1
            end
        end
    end
end

function Square:find(update)
    local reference = self.reference
    if reference.pos ~= self.pos then
        reference = reference:find(update)
        if update then self.reference = reference end
    end
    return reference
end

local EmptySet = {}
EmptySet.__index = EmptySet

function EmptySet.new(board)
    local empties, empty_pos = {}, {}
    for i = 1, SIZE * SIZE do
        empties[i] = i - 1
        empty_pos[i] = i - 1
    end
    return setmetatable({board = board, empties = empties, empty_pos = empty_pos}, EmptySet)
end

function EmptySet:random_choice()
    local choices = #self.empties
    while choices > 0 do
        local i = trunc(random_float() * choices)
        local pos = self.empties[i + 1]
        if self.board:useful(pos) then return pos end
        choices = choices - 1
        self:set(i, self.empties[choices + 1])
        self:set(choices, pos)
    end
    return PASS
end

function EmptySet:add(pos)
    self.empty_pos[pos + 1] = #self.empties
    self.empties[#self.empties + 1] = pos
end

function EmptySet:remove(pos)
    self:set(self.empty_pos[pos + 1], self.empties[#self.empties])
    self.empties[#self.empties] = nil
end

function EmptySet:set(i, pos)
    self.empties[i + 1] = pos
    self.empty_pos[pos + 1] = i
end

local ZobristHash = {}
ZobristHash.__index = ZobristHash

function ZobristHash.new(board)
    local self = setmetatable({board = board, hash_set = {}, hash = 0}, ZobristHash)
    for _, square in ipairs(board.squares) do
        self.hash = self.hash ~ square.zobrist_strings[EMPTY + 1]
    end
    self.hash_set[self.hash] = true
    return self
end

function ZobristHash:update(square, color)
    self.hash = self.hash ~ square.zobrist_strings[square.color + 1]
    self.hash = self.hash ~ square.zobrist_strings[color + 1]
end

function ZobristHash:add() self.hash_set[self.hash] = true end
function ZobristHash:dupe() return self.hash_set[self.hash] == true end

local Board = {}
Board.__index = Board

function Board.new()
    local self = setmetatable({}, Board)
    self.squares = {}
    for pos = 0, SIZE * SIZE - 1 do self.squares[pos + 1] = Square.new(self, pos) end
    for _, square in ipairs(self.squares) do square:set_neighbours() end
    self:reset()
    return self
end

function Board:reset()
    for _, square in ipairs(self.squares) do
        square.color = EMPTY
        square.used = false
    end
    self.emptyset = EmptySet.new(self)
    self.zobrist = ZobristHash.new(self)
    self.color = BLACK
    self.finished = false
    self.lastmove = -2
    self.history = {}
    self.white_dead = 0
    self.black_dead = 0
end

function Board:move(pos)
    if pos ~= PASS then
        local square = self.squares[pos + 1]
        square:move(self.color)
        self.emptyset:remove(square.pos)
    elseif self.lastmove == PASS then
        self.finished = true
    end
    if self.color == BLACK then self.color = WHITE else self.color = BLACK end
    self.lastmove = pos
    self.history[#self.history + 1] = pos
end

function Board:random_move() return self.emptyset:random_choice() end

function Board:useful_fast(square)
    if not square.used then
        for _, neighbour in ipairs(square.neighbours) do
            if neighbour.color == EMPTY then return true end
        end
    end
    return false
end

function Board:useful(pos)
    TIMESTAMP = TIMESTAMP + 1
    local square = self.squares[pos + 1]
    if self:useful_fast(square) then return true end
    local old_hash = self.zobrist.hash
    self.zobrist:update(square, self.color)
    local empties, opps, weak_opps, neighs, weak_neighs = 0, 0, 0, 0, 0
    for _, neighbour in ipairs(square.neighbours) do
        local neighcolor = neighbour.color
        if neighcolor == EMPTY then
            empties = empties + 1
        else
            local neighbour_ref = neighbour:find(false)
            if neighbour_ref.timestamp ~= TIMESTAMP then
                if neighcolor == self.color then neighs = neighs + 1 else opps = opps + 1 end
                neighbour_ref.timestamp = TIMESTAMP
                neighbour_ref.temp_ledges = neighbour_ref.ledges
            end
            neighbour_ref.temp_ledges = neighbour_ref.temp_ledges - 1
            if neighbour_ref.temp_ledges == 0 then
                if neighcolor == self.color then
                    weak_neighs = weak_neighs + 1
                else
                    weak_opps = weak_opps + 1
                    neighbour_ref:remove(neighbour_ref, false)
                end
            end
        end
    end
    local dupe = self.zobrist:dupe()
    self.zobrist.hash = old_hash
    local strong_neighs = neighs - weak_neighs
    local strong_opps = opps - weak_opps
    return not dupe and (empties ~= 0 or weak_opps ~= 0 or (strong_neighs ~= 0 and (strong_opps ~= 0 or weak_neighs ~= 0)))
end

function Board:useful_moves()
    local out = {}
    for _, pos in ipairs(self.emptyset.empties) do
        if self:useful(pos) then out[#out + 1] = pos end
    end
    return out
end

function Board:replay(history)
    for _, pos in ipairs(history) do self:move(pos) end
end

function Board:score(color)
    local count
    if color == WHITE then count = KOMI + self.black_dead else count = self.white_dead end
    for _, square in ipairs(self.squares) do
        local squarecolor = square.color
        if squarecolor == color then
            count = count + 1
        elseif squarecolor == EMPTY then
            local surround = 0
            for _, neighbour in ipairs(square.neighbours) do
                if neighbour.color == color then surround = surround + 1 end
            end
            if surround == #square.neighbours then count = count + 1 end
        end
    end
    return count
end

local UCTNode = {}
UCTNode.__index = UCTNode

function UCTNode.new()
    local pos_child = {}
    for i = 1, SIZE * SIZE do pos_child[i] = false end
    return setmetatable({bestchild = nil, pos = -1, wins = 0, losses = 0, pos_child = pos_child, parent = nil}, UCTNode)
end

function UCTNode:play(board)
    local color = board.color
    local node = self
    local path = {node}
    while true do
        local pos = node:select(board)
        if pos == PASS then break end
        board:move(pos)
        local child = node.pos_child[pos + 1]
        if not child then
            child = UCTNode.new()
            node.pos_child[pos + 1] = child
            child.unexplored = board:useful_moves()
            child.pos = pos
            child.parent = node
            path[#path + 1] = child
            break
        end
        path[#path + 1] = child
        node = child
    end
    self:random_playout(board)
    self:update_path(board, color, path)
end

function UCTNode:select(board)
    local unexplored = self.unexplored
    if #unexplored > 0 then
        local i = random_range(#unexplored)
        local pos = unexplored[i + 1]
        unexplored[i + 1] = unexplored[#unexplored]
        unexplored[#unexplored] = nil
        return pos
    elseif self.bestchild then
        return self.bestchild.pos
    end
    return PASS
end

function UCTNode:random_playout(board)
    for _ = 1, MAXMOVES do
        if board.finished then break end
        board:move(board:random_move())
    end
end

function UCTNode:update_path(board, color, path)
    local wins = board:score(BLACK) >= board:score(WHITE)
    for _, node in ipairs(path) do
        if color == BLACK then color = WHITE else color = BLACK end
        if wins == (color == BLACK) then node.wins = node.wins + 1 else node.losses = node.losses + 1 end
        if node.parent then node.parent.bestchild = node.parent:best_child() end
    end
end

function UCTNode:score()
    local winrate = self.wins / (self.wins + self.losses)
    local parentvisits = self.parent.wins + self.parent.losses
    if parentvisits == 0 then return winrate end
    local nodevisits = self.wins + self.losses
    return winrate + math.sqrt(math.log(parentvisits) / (5 * nodevisits))
end

function UCTNode:best_child()
    local maxscore, maxchild = -1, nil
    for _, child in ipairs(self.pos_child) do
        if child and child:score() > maxscore then
            maxchild = child
            maxscore = child:score()
        end
    end
    return maxchild
end

function UCTNode:best_visited()
    local maxvisits, maxchild = -1, nil
    for _, child in ipairs(self.pos_child) do
        if child and (child.wins + child.losses) > maxvisits then
            maxvisits, maxchild = child.wins + child.losses, child
        end
    end
    return maxchild
end

local function computer_move(board)
    local pos = board:random_move()
    if pos == PASS then return PASS end
    local tree = UCTNode.new()
    tree.unexplored = board:useful_moves()
    local nboard = Board.new()
    for _ = 1, GAMES do
        nboard:reset()
        nboard:replay(board.history)
        tree:play(nboard)
    end
    return tree:best_visited().pos
end

local function versus_cpu()
    random_seed(1)
    local board = Board.new()
    return computer_move(board)
end

local ROUNDS = 2
local pos
for _ = 1, ROUNDS do
    MOVES = 0
    pos = versus_cpu()
end
if pos ~= 5 or MOVES ~= 21170 then error('go: wrong result ' .. pos .. ' ' .. MOVES) end
print('go', pos, MOVES)
