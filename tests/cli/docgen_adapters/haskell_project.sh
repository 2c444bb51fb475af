#!/usr/bin/env bash
# The Haskell adapter over a small library: module headers, data and newtype
# declarations, classes and type signatures wherever they stand, lines no
# pattern covers, "-- |" lines (a plain comment after one, several in a row)
# and "{-|" blocks (one-line, starred, never closed), and a literate source.
# Rerun from a CRLF copy.
set -uo pipefail
zorv=$1
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
cd "$scratch" || exit 1
source "$(dirname "${BASH_SOURCE[0]}")/lib/check_rows.sh"
mkdir -p store/src
cat >store/src/Store.hs <<'HS'
-- | A key-value store.
module Data.Store (lookup, insert) where

import qualified Data.Map.Strict as Map

{-| A store of values.
 * keyed by text
 -}
data Store k v = Store (Map.Map k v)
newtype Age = Age Int

-- | Looks up a key.
-- Returns Nothing when the key is absent.
lookup :: Ord k => k -> Store k v -> Maybe v
lookup k (Store m) = Map.lookup k m

-- | First.
-- | Second.
insert :: k -> v -> Store k v -> Store k v
insert = undefined
  where
    helper :: Int
    helper = 1

class Monad m => MonadStore m where
  fetch :: m Int
class (Eq a) => Ord' a where
{-| Summary -}
double :: Int -> Int
double x = x + x
foo, bar :: Int
(+++) :: a -> a -> a
Upper :: Int
instance Show Age where
type Name = String
--| not a doc
size :: Int
-- ^ not a doc
data Café = Café
café :: Int
x : rest
data Person = Person
  { name :: String
  , age :: Int
  }
email :: String
{-
data Hidden = Hidden
-}
-- data Foo = Foo
-- lookup :: Int
_private :: Int
{-| Never closed.

second :: Int
* point
HS
cat >store/src/Notes.lhs <<'HS'
Some prose.

> module Notes where
> greet :: String

\begin{code}
-- | Says hello.
hello :: String
hello = "hi"
\end{code}
HS
cat >want <<'ROWS'
src/Notes.lhs 8 hello Function Public 'hello :: String' parent=None docs=['Says hello.'] gaps=MissingExamples
src/Store.hs 2 Data.Store Module Public 'module Data.Store (lookup, insert) where' parent=None docs=['A key-value store.'] gaps=MissingExamples
src/Store.hs 9 Store Struct Public 'data Store k v = Store (Map.Map k v)' parent=None docs=['A store of values.', 'keyed by text'] gaps=MissingExamples
src/Store.hs 10 Age Struct Public 'newtype Age = Age Int' parent=None docs=placeholder gaps=MissingDocs,MissingSummary,MissingExamples
src/Store.hs 14 lookup Function Public 'lookup :: Ord k => k -> Store k v -> Maybe v' parent=None docs=placeholder gaps=MissingDocs,MissingSummary,MissingExamples
src/Store.hs 19 insert Function Public 'insert :: k -> v -> Store k v -> Store k v' parent=None docs=['Second.'] gaps=MissingExamples
src/Store.hs 22 helper Function Public 'helper :: Int' parent=None docs=placeholder gaps=MissingDocs,MissingSummary,MissingExamples
src/Store.hs 25 Monad Trait Public 'class Monad m => MonadStore m where' parent=None docs=placeholder gaps=MissingDocs,MissingSummary,MissingExamples
src/Store.hs 26 fetch Function Public 'fetch :: m Int' parent=None docs=placeholder gaps=MissingDocs,MissingSummary,MissingExamples
src/Store.hs 29 double Function Public 'double :: Int -> Int' parent=None docs=['Summary'] gaps=MissingExamples
src/Store.hs 37 size Function Public 'size :: Int' parent=None docs=placeholder gaps=MissingDocs,MissingSummary,MissingExamples
src/Store.hs 39 Caf Struct Public 'data Café = Café' parent=None docs=placeholder gaps=MissingDocs,MissingSummary,MissingExamples
src/Store.hs 41 x Function Public 'x : rest' parent=None docs=placeholder gaps=MissingDocs,MissingSummary,MissingExamples
src/Store.hs 42 Person Struct Public 'data Person = Person' parent=None docs=placeholder gaps=MissingDocs,MissingSummary,MissingExamples
src/Store.hs 46 email Function Public 'email :: String' parent=None docs=placeholder gaps=MissingDocs,MissingSummary,MissingExamples
src/Store.hs 48 Hidden Struct Public 'data Hidden = Hidden' parent=None docs=placeholder gaps=MissingDocs,MissingSummary,MissingExamples
src/Store.hs 52 _private Function Public '_private :: Int' parent=None docs=placeholder gaps=MissingDocs,MissingSummary,MissingExamples
src/Store.hs 55 second Function Public 'second :: Int' parent=None docs=['Never closed.', 'second :: Int', 'point'] gaps=MissingExamples
ROWS
check_rows store want
if ((failures > 0)); then exit 1; fi
