# reverse_complement, from the benchmarks game: its fasta program writes the
# three sequences for N (the Alu repeat and two random ones from a generator
# of its linear congruential numbers) as 60-column lines, and its
# reverse-complement program reads them back and writes each sequence's
# reverse complement in 60-column lines. Both work on lists of lines in
# memory instead of standard input and output; the result's line count, its
# length and some of its lines are printed.
import bisect

alu = ('GGCCGGGCGCGGTGGCTCACGCCTGTAATCCCAGCACTTTGG'
       'GAGGCCGAGGCGGGCGGATCACCTGAGGTCAGGAGTTCGAGA'
       'CCAGCCTGGCCAACATGGTGAAACCCCGTCTCTACTAAAAAT'
       'ACAAAAATTAGCCGGGCGTGGTGGCGCGCGCCTGTAATCCCA'
       'GCTACTCGGGAGGCTGAGGCAGGAGAATCGCTTGAACCCGGG'
       'AGGCGGAGGTTGCAGTGAGCCGAGATCGCGCCACTGCACTCC'
       'AGCCTGGGCGACAGAGCGAGACTCCGTCTCAAAAA')

iub = [('a', 0.27), ('c', 0.12), ('g', 0.12), ('t', 0.27), ('B', 0.02), ('D', 0.02), ('H', 0.02),
       ('K', 0.02), ('M', 0.02), ('N', 0.02), ('R', 0.02), ('S', 0.02), ('V', 0.02), ('W', 0.02),
       ('Y', 0.02)]

homosapiens = [('a', 0.3029549426680), ('c', 0.1979883004921), ('g', 0.1975473066391),
               ('t', 0.3015094502008)]

IM = 139968
IA = 3877
IC = 29573


def genRandom(lim, ia=IA, ic=IC, im=IM):
    seed = 42
    imf = float(im)
    while 1:
        seed = (seed * ia + ic) % im
        yield lim * seed / imf


Random = genRandom(1.)


def makeCumulative(table):
    P = []
    C = []
    prob = 0.
    for char, p in table:
        prob += p
        P += [prob]
        C += [char]
    return (P, C)


def repeatFasta(out, src, n):
    width = 60
    r = len(src)
    s = src + src + src[:n % r]
    for j in range(n // width):
        i = j * width % r
        out.append(s[i:i + width])
    if n % width:
        out.append(s[-(n % width):])


def randomFasta(out, table, n):
    width = 60
    r = range(width)
    gR = Random.__next__
    bb = bisect.bisect
    jn = ''.join
    probs, chars = makeCumulative(table)
    for j in range(n // width):
        out.append(jn([chars[bb(probs, gR())] for i in r]))
    if n % width:
        out.append(jn([chars[bb(probs, gR())] for i in range(n % width)]))


def fasta(n):
    out = ['>ONE Homo sapiens alu']
    repeatFasta(out, alu, n * 2)
    out.append('>TWO IUB ambiguity codes')
    randomFasta(out, iub, n * 3)
    out.append('>THREE Homo sapiens frequency')
    randomFasta(out, homosapiens, n * 5)
    return out


table = str.maketrans('ACBDGHKMNSRUTWVYacbdghkmnsrutwvy', 'TGVHCDMKNSYAAWBRTGVHCDMKNSYAAWBR')


def show(out, seq):
    seq = ''.join(seq).translate(table)[::-1]
    for i in range(0, len(seq), 60):
        out.append(seq[i:i + 60])


def reverse_complement(lines):
    out = []
    seq = []
    for line in lines:
        if line[0] in '>;':
            show(out, seq)
            out.append(line)
            seq = []
        else:
            seq.append(line)
    show(out, seq)
    return out


N = 100000
out = reverse_complement(fasta(N))
print("reverse_complement", len(out), sum(len(line) for line in out))
print(out[1])
print(out[len(out) // 2])
print(out[-1])
