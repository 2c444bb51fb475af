# objinst, from the benchmarks game's earlier programs: a toggle and a
# toggle that flips every third call, each made NUM times, after a few of
# their activations are printed.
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


def word(b):
    return "true" if b else "false"


def main():
    NUM = 1000000
    toggle = Toggle(True)
    first = []
    for i in range(5):
        first.append(word(toggle.activate().value()))
    for i in range(NUM):
        toggle = Toggle(True)
    ntoggle = NthToggle(True, 3)
    second = []
    for i in range(8):
        second.append(word(ntoggle.activate().value()))
    for i in range(NUM):
        ntoggle = NthToggle(True, 3)
    print("objinst", " ".join(first), "|", " ".join(second), word(toggle.value()), word(ntoggle.value()))


main()
