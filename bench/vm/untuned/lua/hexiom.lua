-- hexiom, from the pyperformance suite (Laurent Vaucher's solver of the
-- Hexiom board game): level 25 solved LOOPS times with the suite's choice of
-- strategy (the first open cell) and order (descending), each time checked
-- against the known solution. The strategies the suite does not run are left
-- out; cells are numbered from 0 as in the suite, and a list of lines stands
-- for its output stream.
local LOOPS = 40
local EMPTY = 7
local DIRS = {{1, 0}, {-1, 0}, {0, 1}, {0, -1}, {1, 1}, {-1, -1}}
local OPEN, SOLVED, IMPOSSIBLE = 0, 1, -1
local ASCENDING, DESCENDING = 1, -1

local function contains(t, v)
  for i = 1, #t do if t[i] == v then return true end end
  return false
end

local function copy(t) return table.move(t, 1, #t, 1, {}) end

local Done = {}
Done.__index = Done
function Done.new(count, empty)
  local d = setmetatable({count = count}, Done)
  if not empty then
    d.cells = {}
    for i = 0, count - 1 do d.cells[i] = {0, 1, 2, 3, 4, 5, 6, EMPTY} end
  end
  return d
end
function Done:clone()
  local ret = Done.new(self.count, true)
  ret.cells = {}
  for i = 0, self.count - 1 do ret.cells[i] = copy(self.cells[i]) end
  return ret
end
function Done:set_done(i, v) self.cells[i] = {v} end
function Done:already_done(i) return #self.cells[i] == 1 end
function Done:remove(i, v)
  local cell = self.cells[i]
  for k = 1, #cell do
    if cell[k] == v then
      table.remove(cell, k)
      return true
    end
  end
  return false
end
function Done:remove_all(v)
  for i = 0, self.count - 1 do self:remove(i, v) end
end
function Done:remove_unfixed(v)
  local changed = false
  for i = 0, self.count - 1 do
    if not self:already_done(i) then
      if self:remove(i, v) then changed = true end
    end
  end
  return changed
end
function Done:filter_tiles(tiles)
  for v = 0, 7 do
    if tiles[v] == 0 then self:remove_all(v) end
  end
end
function Done:next_cell_first()
  for i = 0, self.count - 1 do
    if not self:already_done(i) then return i end
  end
  return -1
end

local Hex = {}
Hex.__index = Hex
function Hex.new(size)
  local h = setmetatable({size = size, count = 3 * size * (size - 1) + 1, nodes_by_id = {}, nodes_by_pos = {}}, Hex)
  local id = 0
  local function add(x, y)
    local node = {pos = {x, y}, id = id, links = {}}
    h.nodes_by_pos[x .. "," .. y] = node
    h.nodes_by_id[id] = node
    id = id + 1
  end
  for y = 0, size - 1 do
    for x = 0, size + y - 1 do add(x, y) end
  end
  for y = 1, size - 1 do
    for x = y, size * 2 - 2 do add(x, size + y - 1) end
  end
  return h
end
function Hex:link_nodes()
  for id = 0, self.count - 1 do
    local node = self.nodes_by_id[id]
    local x, y = node.pos[1], node.pos[2]
    for _, dir in ipairs(DIRS) do
      local other = self.nodes_by_pos[(x + dir[1]) .. "," .. (y + dir[2])]
      if other ~= nil then node.links[#node.links + 1] = other.id end
    end
  end
end
function Hex:get_by_pos(x, y) return self.nodes_by_pos[x .. "," .. y] end
function Hex:get_by_id(id) return self.nodes_by_id[id] end

local function new_pos(hex, tiles, done)
  return {hex = hex, tiles = tiles, done = done or Done.new(hex.count)}
end
local function clone_pos(pos) return new_pos(pos.hex, pos.tiles, pos.done:clone()) end

local function all_cells(count)
  local t = {}
  for i = 0, count - 1 do t[#t + 1] = i end
  return t
end

local function constraint_pass(pos, last_move)
  local changed = false
  local left = {}
  for v = 0, 7 do left[v] = pos.tiles[v] end
  local done = pos.done

  -- Remove impossible values from free cells
  local free_cells = last_move == nil and all_cells(done.count) or pos.hex:get_by_id(last_move).links
  for _, i in ipairs(free_cells) do
    if not done:already_done(i) then
      local vmax, vmin = 0, 0
      for _, nid in ipairs(pos.hex:get_by_id(i).links) do
        if done:already_done(nid) then
          if done.cells[nid][1] ~= EMPTY then
            vmin = vmin + 1
            vmax = vmax + 1
          end
        else
          vmax = vmax + 1
        end
      end
      for num = 0, 6 do
        if num < vmin or num > vmax then
          if done:remove(i, num) then changed = true end
        end
      end
    end
  end

  -- Computes how many of each value is still free
  for i = 0, done.count - 1 do
    local cell = done.cells[i]
    if #cell == 1 then left[cell[1]] = left[cell[1]] - 1 end
  end

  for v = 0, 7 do
    -- If there is none, remove the possibility from all tiles
    if pos.tiles[v] > 0 and left[v] == 0 then
      if done:remove_unfixed(v) then changed = true end
    else
      local possible = 0
      for i = 0, done.count - 1 do
        if contains(done.cells[i], v) then possible = possible + 1 end
      end
      -- As many possible cells as tiles left: a tile in each
      if pos.tiles[v] == possible then
        for i = 0, done.count - 1 do
          if not done:already_done(i) and contains(done.cells[i], v) then
            done:set_done(i, v)
            changed = true
          end
        end
      end
    end
  end

  -- Force empty or non-empty around filled cells
  local filled_cells = last_move == nil and all_cells(done.count) or {last_move}
  for _, i in ipairs(filled_cells) do
    if done:already_done(i) then
      local num = done.cells[i][1]
      local empties, filled = 0, 0
      local unknown = {}
      for _, nid in ipairs(pos.hex:get_by_id(i).links) do
        if done:already_done(nid) then
          if done.cells[nid][1] == EMPTY then empties = empties + 1 else filled = filled + 1 end
        else
          unknown[#unknown + 1] = nid
        end
      end
      if #unknown > 0 then
        if num == filled then
          for _, u in ipairs(unknown) do
            if contains(done.cells[u], EMPTY) then
              done:set_done(u, EMPTY)
              changed = true
            end
          end
        elseif num == filled + #unknown then
          for _, u in ipairs(unknown) do
            if done:remove(u, EMPTY) then changed = true end
          end
        end
      end
    end
  end
  return changed
end

local function find_moves(pos, order)
  local done = pos.done
  local cell_id = done:next_cell_first()
  if cell_id < 0 then return {} end
  local moves = {}
  if order == ASCENDING then
    for _, v in ipairs(done.cells[cell_id]) do moves[#moves + 1] = {cell_id, v} end
    return moves
  end
  -- Try higher values first and EMPTY last
  local cell = done.cells[cell_id]
  for k = #cell, 1, -1 do
    if cell[k] ~= EMPTY then moves[#moves + 1] = {cell_id, cell[k]} end
  end
  if contains(cell, EMPTY) then moves[#moves + 1] = {cell_id, EMPTY} end
  return moves
end

local function cell_text(done, id)
  if done:already_done(id) then
    if done.cells[id][1] ~= EMPTY then return tostring(done.cells[id][1]) end
    return "."
  end
  return "?"
end

local function print_pos(pos, output)
  local hex, done, size = pos.hex, pos.done, pos.hex.size
  for y = 0, size - 1 do
    local line = string.rep(" ", size - y - 1)
    for x = 0, size + y - 1 do line = line .. cell_text(done, hex:get_by_pos(x, y).id) .. " " end
    output[#output + 1] = line
  end
  for y = 1, size - 1 do
    local line = string.rep(" ", y)
    for x = y, size * 2 - 2 do line = line .. cell_text(done, hex:get_by_pos(x, size + y - 1).id) .. " " end
    output[#output + 1] = line
  end
end

local function solved(pos, output)
  local hex = pos.hex
  local tiles = {}
  for v = 0, 7 do tiles[v] = pos.tiles[v] end
  local done = pos.done
  local exact, all_done = true, true
  for i = 0, hex.count - 1 do
    if #done.cells[i] == 0 then
      return IMPOSSIBLE
    elseif done:already_done(i) then
      local num = done.cells[i][1]
      tiles[num] = tiles[num] - 1
      if tiles[num] < 0 then return IMPOSSIBLE end
      local vmax, vmin = 0, 0
      if num ~= EMPTY then
        for _, nid in ipairs(hex:get_by_id(i).links) do
          if done:already_done(nid) then
            if done.cells[nid][1] ~= EMPTY then
              vmin = vmin + 1
              vmax = vmax + 1
            end
          else
            vmax = vmax + 1
          end
        end
        if num < vmin or num > vmax then return IMPOSSIBLE end
        if num ~= vmin then exact = false end
      end
    else
      all_done = false
    end
  end
  if not all_done or not exact then return OPEN end
  print_pos(pos, output)
  return SOLVED
end

local function solve_step(prev, order, output, first)
  local pos = prev
  if first then
    pos = clone_pos(prev)
    while constraint_pass(pos) do end
  end
  local moves = find_moves(pos, order)
  if #moves == 0 then return solved(pos, output) end
  for _, move in ipairs(moves) do
    local new = clone_pos(pos)
    new.done:set_done(move[1], move[2])
    while constraint_pass(new, move[1]) do end
    local ret = solved(new, output)
    if ret == OPEN then ret = solve_step(new, order, output, false) end
    if ret == SOLVED then return SOLVED end
  end
  return IMPOSSIBLE
end

local function check_valid(pos)
  local tot = 0
  for i = 0, 7 do
    if pos.tiles[i] > 0 then tot = tot + pos.tiles[i] else pos.tiles[i] = 0 end
  end
  if tot ~= pos.hex.count then
    error(string.format("Invalid input. Expected %d tiles, got %d.", pos.hex.count, tot))
  end
end

local function read_file(file)
  local lines = {}
  for line in (file .. "\n"):gmatch("(.-)\n") do lines[#lines + 1] = line end
  local size = tonumber(lines[1])
  local hex = Hex.new(size)
  local linei = 2
  local tiles = {}
  for v = 0, 7 do tiles[v] = 0 end
  local done = Done.new(hex.count)
  local function row(line, x_from, x_to, y)
    local p = 1
    for x = x_from, x_to do
      local tile = line:sub(p, p + 1)
      p = p + 2
      local inctile = EMPTY
      if tile:sub(2, 2) ~= "." then inctile = tonumber(tile) end
      tiles[inctile] = tiles[inctile] + 1
      -- Look for locked tiles
      if tile:sub(1, 1) == "+" then done:set_done(hex:get_by_pos(x, y).id, inctile) end
    end
  end
  for y = 0, size - 1 do
    row(lines[linei]:sub(size - y), 0, size + y - 1, y)
    linei = linei + 1
  end
  for y = 1, size - 1 do
    row(lines[linei]:sub(y + 1), y, size * 2 - 2, size - 1 + y)
    linei = linei + 1
  end
  hex:link_nodes()
  done:filter_tiles(tiles)
  return new_pos(hex, tiles, done)
end

local function solve_file(file, order, output)
  local pos = read_file(file)
  check_valid(pos)
  solve_step(pos, order, output, true)
end

local BOARD = "3\n   4 . .\n  . . 2 .\n 4 3 2 . 4\n  2 2 3 .\n   4 2 4"
local SOLUTION = "  3 4 2\n 2 4 4 .\n. . . 4 2\n . 2 4 3\n  . 2 ."

local output = {}
for _ = 1, LOOPS do
  output = {}
  solve_file(BOARD, DESCENDING, output)
end
local got, flat = {}, {}
for i, line in ipairs(output) do
  got[i] = line:gsub("%s+$", "")
  flat[i] = got[i]:gsub("^%s+", "")
end
assert(table.concat(got, "\n") == SOLUTION, "hexiom: got a wrong answer")
print("hexiom", LOOPS, table.concat(flat, "|"))
