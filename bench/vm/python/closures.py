def make_counter():
    n = 0
    def step_by(step):
        nonlocal n
        n = n + step
        return n
    return step_by
def run(count):
    next_value = make_counter()
    last = 0
    i = 0
    while i < count:
        last = next_value(2)
        i += 1
    return last
print(run(1000000))
