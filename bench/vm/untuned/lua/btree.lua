-- btree, from the pyperformance suite: a B-tree of minimum degree 16 filled
-- with NUM_NODES records in shuffled key order, then walked in key order by
-- recursive generators (coroutines here, each node yielding from its
-- children) with every key looked up again, and a random fifth of the keys
-- looked up. The suite's random module is a Park-Miller generator here (a
-- record's random bytes are that many "x"), and its tree is not re-created in
-- part (RECREATE_FRACTION 0, which the suite allows), so `delete` is left out.
local NUM_NODES = 60000
local RANDOM_SEED = 1
local MINIMUM_DEGREE = 16

local Random = {}
Random.__index = Random
function Random.new(seed) return setmetatable({state = seed}, Random) end
function Random:next()
  self.state = self.state * 16807 % 2147483647
  return self.state
end
function Random:random() return self:next() / 2147483647.0 end
function Random:randint(a, b) return a + self:next() % (b - a + 1) end
function Random:choice(seq) return seq[self:next() % #seq + 1] end

local NONE = {}

local BNode = {}
BNode.__index = BNode
function BNode.new() return setmetatable({items = {}, nodes = nil}, BNode) end
function BNode:is_leaf() return self.nodes == nil end

function BNode:iter()
  if self:is_leaf() then
    for _, item in ipairs(self.items) do coroutine.yield(item) end
  else
    for position, item in ipairs(self.items) do
      for x in coroutine.wrap(function() self.nodes[position]:iter() end) do coroutine.yield(x) end
      coroutine.yield(item)
    end
    for x in coroutine.wrap(function() self.nodes[#self.nodes]:iter() end) do coroutine.yield(x) end
  end
end

function BNode:is_full() return #self.items == 2 * MINIMUM_DEGREE - 1 end

-- 1-based, as Lua's lists are.
function BNode:get_position(key)
  for position, item in ipairs(self.items) do
    if item[1] >= key then return position end
  end
  return #self.items + 1
end

function BNode:search(key)
  local position = self:get_position(key)
  if position <= #self.items and self.items[position][1] == key then
    return self.items[position]
  elseif self:is_leaf() then
    return nil
  end
  return self.nodes[position]:search(key)
end

function BNode:insert_item(item)
  local key = item[1]
  local position = self:get_position(key)
  if position <= #self.items and self.items[position][1] == key then
    self.items[position] = item
  elseif self:is_leaf() then
    table.insert(self.items, position, item)
  else
    local child = self.nodes[position]
    if child:is_full() then
      self:split_child(position, child)
      if key == self.items[position][1] then
        self.items[position] = item
      else
        if key > self.items[position][1] then position = position + 1 end
        self.nodes[position]:insert_item(item)
      end
    else
      child:insert_item(item)
    end
  end
end

local function slice(t, from, to)
  return table.move(t, from, to, 1, {})
end

function BNode:split_child(position, child)
  local bigger = BNode.new()
  local middle = MINIMUM_DEGREE
  local splitting_key = child.items[middle]
  bigger.items = slice(child.items, middle + 1, #child.items)
  child.items = slice(child.items, 1, middle - 1)
  if not child:is_leaf() then
    bigger.nodes = slice(child.nodes, middle + 1, #child.nodes)
    child.nodes = slice(child.nodes, 1, middle)
  end
  table.insert(self.items, position, splitting_key)
  table.insert(self.nodes, position + 1, bigger)
end

function BNode:get_count()
  local result = #self.items
  for _, node in ipairs(self.nodes or {}) do result = result + node:get_count() end
  return result
end

function BNode:get_level()
  if self:is_leaf() then return 0 end
  return 1 + self.nodes[1]:get_level()
end

local BTree = {}
BTree.__index = BTree
function BTree.new() return setmetatable({root = BNode.new()}, BTree) end
function BTree:iterkeys()
  return coroutine.wrap(function()
    for item in coroutine.wrap(function() self.root:iter() end) do coroutine.yield(item[1]) end
  end)
end
function BTree:get(key)
  local item = self.root:search(key)
  if item == nil then return nil end
  return item[2]
end
function BTree:add(key, value)
  if self.root:is_full() then
    local node = BNode.new()
    node.nodes = {self.root}
    node:split_child(1, node.nodes[1])
    self.root = node
  end
  self.root:insert_item({key, value})
end

local function make_records(num_nodes)
  return coroutine.wrap(function()
    local rnd = Random.new(RANDOM_SEED)
    for node_id = 0, num_nodes - 1 do
      local d = rnd:random()
      local e = tostring(rnd:randint(0, 30))
      local f = rnd:choice({NONE, true, false})
      coroutine.yield({a = node_id, b = "node " .. node_id, c = string.rep("x", node_id % 100), d = d, e = e, f = f})
    end
  end)
end

local function make_tree(num_nodes, records)
  local ids = {}
  for i = 1, num_nodes do ids[i] = i - 1 end
  local rnd = Random.new(RANDOM_SEED + 1)
  for i = num_nodes - 1, 1, -1 do
    local j = rnd:next() % (i + 1)
    ids[i + 1], ids[j + 1] = ids[j + 1], ids[i + 1]
  end
  local tree = BTree.new()
  for _, node_id in ipairs(ids) do tree:add(node_id, records[node_id + 1]) end
  return tree
end

local records = {}
for r in make_records(NUM_NODES) do records[#records + 1] = r end
local obj = make_tree(NUM_NODES, records)
local d_total, walked = 0.0, 0
for key in obj:iterkeys() do
  d_total = d_total + obj:get(key).d
  walked = walked + 1
end
local num_lookup = math.max(200, NUM_NODES // 20)
local d_found, found = 0.0, 0
local rnd = Random.new(RANDOM_SEED)
for _ = 1, num_lookup do
  local node = obj:get(rnd:randint(0, NUM_NODES))
  if node ~= nil then
    d_found = d_found + node.d
    found = found + 1
  end
end
print("btree", obj.root:get_count(), obj.root:get_level(), walked, math.floor(d_total * 1000), found, math.floor(d_found * 1000))
