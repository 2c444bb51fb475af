# btree, from the pyperformance suite: a B-tree of minimum degree 16 filled
# with NUM_NODES records in shuffled key order, then walked in key order by
# recursive generators (each node yielding from its children) with every key
# looked up again, and a random fifth of the keys looked up. The suite's
# random module is a Park-Miller generator here (a record's random bytes are
# that many "x"), and its tree is not re-created in part (RECREATE_FRACTION
# 0, which the suite allows), so `delete` is left out.
NUM_NODES = 60000
RANDOM_SEED = 1


class Random:
    def __init__(self, seed):
        self.state = seed

    def next(self):
        self.state = self.state * 16807 % 2147483647
        return self.state

    def random(self):
        return self.next() / 2147483647.0

    def randint(self, a, b):
        return a + self.next() % (b - a + 1)

    def choice(self, seq):
        return seq[self.next() % len(seq)]


class BNode:
    __slots__ = ['items', 'nodes']

    minimum_degree = 16  # a.k.a. t

    def __init__(self):
        self.items = []
        self.nodes = None

    def is_leaf(self):
        return self.nodes is None

    def __iter__(self):
        if self.is_leaf():
            yield from self.items
        else:
            for position, item in enumerate(self.items):
                yield from self.nodes[position]
                yield item
            yield from self.nodes[-1]

    def is_full(self):
        return len(self.items) == 2 * self.minimum_degree - 1

    def get_position(self, key):
        for position, item in enumerate(self.items):
            if item[0] >= key:
                return position
        return len(self.items)

    def search(self, key):
        position = self.get_position(key)
        if position < len(self.items) and self.items[position][0] == key:
            return self.items[position]
        elif self.is_leaf():
            return None
        else:
            return self.nodes[position].search(key)

    def insert_item(self, item):
        assert not self.is_full()
        key = item[0]
        position = self.get_position(key)
        if position < len(self.items) and self.items[position][0] == key:
            self.items[position] = item
        elif self.is_leaf():
            self.items.insert(position, item)
        else:
            child = self.nodes[position]
            if child.is_full():
                self.split_child(position, child)
                if key == self.items[position][0]:
                    self.items[position] = item
                else:
                    if key > self.items[position][0]:
                        position += 1
                    self.nodes[position].insert_item(item)
            else:
                self.nodes[position].insert_item(item)

    def split_child(self, position, child):
        assert not self.is_full()
        assert not self.is_leaf()
        assert self.nodes[position] is child
        assert child.is_full()
        bigger = self.__class__()
        middle = self.minimum_degree - 1
        splitting_key = child.items[middle]
        bigger.items = child.items[middle + 1:]
        child.items = child.items[:middle]
        assert len(bigger.items) == len(child.items)
        if not child.is_leaf():
            bigger.nodes = child.nodes[middle + 1:]
            child.nodes = child.nodes[:middle + 1]
            assert len(bigger.nodes) == len(child.nodes)
        self.items.insert(position, splitting_key)
        self.nodes.insert(position + 1, bigger)

    def get_count(self):
        result = len(self.items)
        for node in self.nodes or []:
            result += node.get_count()
        return result

    def get_level(self):
        if self.is_leaf():
            return 0
        else:
            return 1 + self.nodes[0].get_level()


class BTree:
    __slots__ = ['root']

    def __init__(self):
        self.root = BNode()

    def iterkeys(self):
        for item in self.root:
            yield item[0]

    def __iter__(self):
        yield from self.iterkeys()

    def __getitem__(self, key):
        item = self.root.search(key)
        if item is None:
            raise KeyError(key)
        return item[1]

    def get(self, key, default=None):
        try:
            return self[key]
        except KeyError:
            return default

    def add(self, key, value=True):
        if self.root.is_full():
            node = self.root.__class__()
            node.nodes = [self.root]
            node.split_child(0, node.nodes[0])
            self.root = node
        self.root.insert_item((key, value))

    def __setitem__(self, key, value):
        self.add(key, value)

    def __len__(self):
        return self.root.get_count()


class Record:
    def __init__(self, a, b, c, d, e, f):
        self.a = a
        self.b = b
        self.c = c
        self.d = d
        self.e = e
        self.f = f


def make_records(num_nodes):
    rnd = Random(RANDOM_SEED)
    for node_id in range(num_nodes):
        a = node_id
        b = f'node {node_id}'
        c = 'x' * (node_id % 100)
        d = rnd.random()
        e = str(rnd.randint(0, 30))
        f = rnd.choice([None, True, False])
        yield Record(a, b, c, d, e, f)


def make_tree(num_nodes, records):
    ids = list(range(num_nodes))
    rnd = Random(RANDOM_SEED + 1)
    for i in range(num_nodes - 1, 0, -1):
        j = rnd.next() % (i + 1)
        ids[i], ids[j] = ids[j], ids[i]
    tree = BTree()
    for node_id in ids:
        tree[node_id] = records[node_id]
    return tree


records = list(make_records(NUM_NODES))
obj = make_tree(NUM_NODES, records)
d_total = 0.0
walked = 0
for key in obj:
    node = obj[key]
    d_total += node.d
    walked += 1
num_lookup = max(200, NUM_NODES // 20)
d_found = 0.0
found = 0
rnd = Random(RANDOM_SEED)
for i in range(num_lookup):
    node_id = rnd.randint(0, NUM_NODES)
    node = obj.get(node_id)
    if node is not None:
        d_found += node.d
        found += 1
print("btree", len(obj), obj.root.get_level(), walked, int(d_total * 1000), found, int(d_found * 1000))
