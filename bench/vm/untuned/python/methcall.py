# methcall, from the benchmarks game's earlier programs: a toggle and a
# toggle that flips every third call, each activated N times by method call.
class Toggle:
    def __init__(self, start_state):
        self.bool = start_state

    def value(self):
        return self.bool

    def activate(self):
        self.bool = not self.bool
        return self


class NthToggle(Toggle):
    def __init__(self, start_state, max_counter):
        Toggle.__init__(self, start_state)
        self.count_max = max_counter
        self.counter = 0

    def activate(self):
        self.counter += 1
        if self.counter >= self.count_max:
            self.bool = not self.bool
            self.counter = 0
        return self


def main():
    NUM = 1000000
    val = True
    toggle = Toggle(val)
    for i in range(NUM):
        val = toggle.activate().value()
    first = "true" if val else "false"
    val = True
    ntoggle = NthToggle(val, 3)
    for i in range(NUM):
        val = ntoggle.activate().value()
    print("methcall", first, "true" if val else "false")


main()
