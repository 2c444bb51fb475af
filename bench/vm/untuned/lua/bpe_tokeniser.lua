-- bpe_tokeniser, from the pyperformance suite (after tiktoken): a byte pair
-- encoding trained on a text by counting every adjacent pair of tokens in a
-- dictionary and merging the most common one, VOCAB - 256 times, then the
-- text encoded with the merges. The text is made of a fixed word list by a
-- Park-Miller generator, and the pieces the suite's regular expression finds
-- in it (an optional space and letters, or a run of punctuation) are found by
-- one scan shared with the twins. A pair's key joins its two tokens with "|",
-- and the pairs are kept in the order first seen, as Python's dict keeps them.
local WORDS = {"the", "of", "and", "to", "a", "in", "that", "was", "his", "he", "it", "with",
  "is", "for", "as", "had", "you", "not", "be", "her", "on", "at", "by", "which",
  "have", "or", "from", "this", "him", "but", "all", "she", "they", "were", "my",
  "creature", "monster", "victor", "elizabeth", "geneva", "mountains", "misery",
  "science", "nature", "friend", "father", "journey", "ice", "ship", "letter"}
local PUNCT = {",", ".", ";", "!", "?"}
local VOCAB = 330
local seed = 42

local function next_random()
  seed = seed * 16807 % 2147483647
  return seed
end

local function make_text(n)
  local parts = {}
  for i = 1, n do
    local w = WORDS[next_random() % #WORDS + 1]
    if next_random() % 6 == 0 then w = w .. PUNCT[next_random() % #PUNCT + 1] end
    parts[i] = w
  end
  return table.concat(parts, " ")
end

local function is_letter(c) return c >= "a" and c <= "z" end

local function split_words(text)
  local words = {}
  local i, n = 1, #text
  while i <= n do
    local start = i
    if text:sub(i, i) == " " then i = i + 1 end
    if i <= n and is_letter(text:sub(i, i)) then
      while i <= n and is_letter(text:sub(i, i)) do i = i + 1 end
    else
      while i <= n and text:sub(i, i) ~= " " and not is_letter(text:sub(i, i)) do i = i + 1 end
    end
    words[#words + 1] = text:sub(start, i - 1)
  end
  return words
end

local function chars_of(word)
  local parts = {}
  for i = 1, #word do parts[i] = word:sub(i, i) end
  return parts
end

local function bpe_encode(ranks, input)
  local parts = chars_of(input)
  while true do
    local min_idx, min_rank = nil, nil
    for i = 1, #parts - 1 do
      local rank = ranks[parts[i] .. parts[i + 1]]
      if rank ~= nil and (min_rank == nil or rank < min_rank) then
        min_idx, min_rank = i, rank
      end
    end
    if min_rank == nil then break end
    local merged = {}
    for i = 1, min_idx - 1 do merged[#merged + 1] = parts[i] end
    merged[#merged + 1] = parts[min_idx] .. parts[min_idx + 1]
    for i = min_idx + 2, #parts do merged[#merged + 1] = parts[i] end
    parts = merged
  end
  local tokens = {}
  for i = 1, #parts do tokens[i] = ranks[parts[i]] end
  return tokens
end

local function bpe_train(data, vocab_size)
  local ranks = {}
  for i = 0, 255 do ranks[string.char(i)] = i end
  local size = 256
  local words = {}
  for _, word in ipairs(split_words(data)) do words[#words + 1] = chars_of(word) end
  while size < vocab_size do
    local stats, pairs, order = {}, {}, {}
    for _, piece in ipairs(words) do
      for i = 1, #piece - 1 do
        local key = piece[i] .. "|" .. piece[i + 1]
        local count = stats[key]
        if count == nil then
          count = 0
          pairs[key] = {piece[i], piece[i + 1]}
          order[#order + 1] = key
        end
        stats[key] = count + 1
      end
    end
    local best, best_count = nil, 0
    for _, key in ipairs(order) do
      if stats[key] > best_count then best, best_count = key, stats[key] end
    end
    local first, second = pairs[best][1], pairs[best][2]
    local token_bytes = first .. second
    ranks[token_bytes] = size
    size = size + 1
    local new_words = {}
    for w = 1, #words do
      local word = words[w]
      local new_word = {}
      local i = 1
      while i < #word do
        if word[i] == first and word[i + 1] == second then
          new_word[#new_word + 1] = token_bytes
          i = i + 2
        else
          new_word[#new_word + 1] = word[i]
          i = i + 1
        end
      end
      if i == #word then new_word[#new_word + 1] = word[i] end
      new_words[w] = new_word
    end
    words = new_words
  end
  return ranks, size
end

local function encode(ranks, text)
  local tokens = {}
  for _, word in ipairs(split_words(text)) do
    for _, t in ipairs(bpe_encode(ranks, word)) do tokens[#tokens + 1] = t end
  end
  return tokens
end

local function decode(decoder, tokens)
  local parts = {}
  for i = 1, #tokens do parts[i] = decoder[tokens[i]] end
  return table.concat(parts)
end

local data = make_text(6000)
local ranks, size = bpe_train(data, VOCAB)
local decoder = {}
for token_bytes, token in pairs(ranks) do decoder[token] = token_bytes end
assert(decode(decoder, encode(ranks, "hello world")) == "hello world")
local tokens = encode(ranks, data)
assert(decode(decoder, tokens) == data)
local total = 0
for i = 1, #tokens do total = total + tokens[i] end
print("bpe_tokeniser", #data, size, #tokens, total)
