# bpe_tokeniser, from the pyperformance suite (after tiktoken): a byte pair
# encoding trained on a text by counting every adjacent pair of tokens in a
# dictionary and merging the most common one, VOCAB - 256 times, then the
# text encoded with the merges. The text is made of a fixed word list by a
# Park-Miller generator, and the pieces the suite's regular expression finds
# in it (an optional space and letters, or a run of punctuation) are found by
# one scan shared with the twins.
WORDS = ["the", "of", "and", "to", "a", "in", "that", "was", "his", "he", "it", "with",
         "is", "for", "as", "had", "you", "not", "be", "her", "on", "at", "by", "which",
         "have", "or", "from", "this", "him", "but", "all", "she", "they", "were", "my",
         "creature", "monster", "victor", "elizabeth", "geneva", "mountains", "misery",
         "science", "nature", "friend", "father", "journey", "ice", "ship", "letter"]
PUNCT = [",", ".", ";", "!", "?"]
VOCAB = 330
seed = 42


def next_random():
    global seed
    seed = seed * 16807 % 2147483647
    return seed


def make_text(n):
    parts = []
    for i in range(n):
        w = WORDS[next_random() % len(WORDS)]
        if next_random() % 6 == 0:
            w = w + PUNCT[next_random() % len(PUNCT)]
        parts.append(w)
    return " ".join(parts)


def is_letter(c):
    return "a" <= c <= "z"


def split_words(text):
    words = []
    i = 0
    n = len(text)
    while i < n:
        start = i
        if text[i] == " ":
            i += 1
        if i < n and is_letter(text[i]):
            while i < n and is_letter(text[i]):
                i += 1
        else:
            while i < n and text[i] != " " and not is_letter(text[i]):
                i += 1
        words.append(text[start:i])
    return words


def bpe_encode(mergeable_ranks, input):
    parts = [bytes([b]) for b in input]
    while True:
        min_idx = None
        min_rank = None
        for i, pair in enumerate(zip(parts[:-1], parts[1:])):
            rank = mergeable_ranks.get(pair[0] + pair[1])
            if rank is not None and (min_rank is None or rank < min_rank):
                min_idx = i
                min_rank = rank
        if min_rank is None:
            break
        parts = parts[:min_idx] + [parts[min_idx] + parts[min_idx + 1]] + parts[min_idx + 2:]
    return [mergeable_ranks[part] for part in parts]


def bpe_train(data, vocab_size):
    ranks = {}
    for i in range(2**8):
        ranks[bytes([i])] = i
    words = [[bytes([b]) for b in word.encode("utf-8")] for word in split_words(data)]
    while len(ranks) < vocab_size:
        stats = {}
        for piece in words:
            for pair in zip(piece[:-1], piece[1:]):
                stats[pair] = stats.get(pair, 0) + 1
        most_common_pair = max(stats, key=lambda x: stats[x])
        token_bytes = most_common_pair[0] + most_common_pair[1]
        token = len(ranks)
        ranks[token_bytes] = token
        new_words = []
        for word in words:
            new_word = []
            i = 0
            while i < len(word) - 1:
                if (word[i], word[i + 1]) == most_common_pair:
                    new_word.append(token_bytes)
                    i += 2
                else:
                    new_word.append(word[i])
                    i += 1
            if i == len(word) - 1:
                new_word.append(word[i])
            new_words.append(new_word)
        words = new_words
    return ranks


def encode(ranks, text):
    tokens = []
    for word in split_words(text):
        tokens.extend(bpe_encode(ranks, word.encode("utf-8")))
    return tokens


data = make_text(6000)
ranks = bpe_train(data, VOCAB)
decoder = {token: token_bytes for token_bytes, token in ranks.items()}
hello = encode(ranks, "hello world")
assert b"".join(decoder[t] for t in hello) == b"hello world"
tokens = encode(ranks, data)
assert b"".join(decoder[t] for t in tokens).decode("utf-8") == data
print("bpe_tokeniser", len(data), len(ranks), len(tokens), sum(tokens))
