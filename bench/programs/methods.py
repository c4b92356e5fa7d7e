# Five million method calls on an instance of an inner class.


class Counter:
    def __init__(self):
        self.count = 0

    def add(self, n):
        self.count += n


def run():
    c = Counter()
    for i in range(5000000):
        c.add(i & 7)
    return str(c.count)


print(run())
