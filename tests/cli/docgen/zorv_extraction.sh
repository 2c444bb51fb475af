#!/usr/bin/env bash
# Zorv extraction in both modes over one project: the regex adapter's edge
# lines and doc comment forms (with an unterminated string or comment, and
# a file with a parse error, so parser-assisted mode falls back to the
# patterns for those whole files), a CRLF file, and files that parse
# cleanly, where the two modes differ. Doc comments and their examples are
# attached in both modes alike.
set -uo pipefail
zorv=$1
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
source "$here/lib.sh"
make_scratch
cd "$scratch" || exit 1
mkdir -p proj/src
write_shapes_zorv proj/src/shapes.zorv
cat >proj/src/edge.zorv <<'ZORV'
struct Plain {
    pub func norm(p) {
    }
}
func after() {
}
pub struct Open {
    pub func area(scale) {
    }
	async func grow(a, g = h(1)) {
    }
}
struct Empty {}
func loose() {
}
struct Later
{
    func detached() {
    }
}
pub enum Mode {
    Fast,
    Blue ,
    Red, Green, Blue
    Circle(radius)
    Red = 1,
    Slow
}
export enum Shape { Dot, Line }
export const MAX: int = 3
let total = 0
let pending
constant = 5
func* numbers(limit) {
}
func *stars() {
}
async pub func f() {
}
func split(a,
    b) {
}
/// Cached lookup.
@memo
func lookup(key) {
}
/** Returns the area. */
func area_of(shape) {
}
/**
 * Text.
 * ```zorv
 * area_of(1)
 * ```
 */
func documented() {
}
//// Note
//! Module notes.
func noted() {
}
const BROKEN = "open
ZORV
cat >proj/src/blocks.zorv <<'ZORV'
/**/
func slash() {
}
/***/
func empty() {
}
/// Line doc.
/** Block doc. */
func both() {
}
/// Attributed.
#[inline]
func attributed() {
}
// plain
func plain() {
}
/// Blank gap.

func gapped() {
}
/**
 * Never closed.
func swallowed() {
}
ZORV
printf 'export func ok() {\n}\nlet broken = = 1\n' >proj/src/parse_error.zorv
printf 'struct Dos {\r\n    pub func crlf(a) {\r\n    }\r\n}\r\n' >proj/src/dos.zorv
cat >proj/src/modes.zorv <<'ZORV'
/** Walks a tree. */
export async func* walk(root, depth) {
    func inner(x) {
        return x
    }
    let total = 0
    return total
}
enum Flag { On, Off }
func* numbers(limit: int) {
    yield limit
}
export struct Grid {
    cells
    func area(i) {
        return i
    }
}
ZORV

# mode flags | expected status | expected stderr | expected table file
check_mode() {
  local name=$1 flags=$2 want_status=$3 want_stderr=$4 want_table=$5
  rm -rf O
  "$zorv" docgen proj --out-dir O --no-builtins $flags >out 2>err
  local status=$?
  [[ $status == "$want_status" ]] || fail "$name: status $status, expected $want_status"
  [[ $(cat err) == "$want_stderr" ]] || fail "$name: stderr: $(cat err)"
  python3 "$here/zorv_symbols.py" O/docgen.json >"$name.table"
  diff -u "$want_table" "$name.table" >&2 || fail "$name: symbol table differs"
}

cat >regex.want <<'TABLE'
src/blocks.zorv 2 slash Function Private 'func()' parent=None docs='/' gaps=MissingExamples
src/blocks.zorv 5 empty Function Private 'func()' parent=None docs=None gaps=MissingSummary,MissingExamples
src/blocks.zorv 9 both Function Private 'func()' parent=None docs='Block doc. */' gaps=MissingExamples
src/blocks.zorv 13 attributed Function Private 'func()' parent=None docs='Attributed.' gaps=MissingExamples
src/blocks.zorv 16 plain Function Private 'func()' parent=None docs=placeholder gaps=MissingDocs,MissingSummary,MissingExamples
src/blocks.zorv 20 gapped Function Private 'func()' parent=None docs='Blank gap.' gaps=MissingExamples
src/blocks.zorv 24 swallowed Function Private 'func()' parent=None docs=placeholder gaps=MissingDocs,MissingSummary,MissingExamples
src/dos.zorv 1 Dos Struct Private 'struct Dos {' parent=None docs=placeholder gaps=MissingDocs,MissingSummary,MissingExamples
src/dos.zorv 2 Dos::crlf Method Private 'func(a)' parent=Dos docs=placeholder gaps=MissingDocs,MissingSummary,MissingExamples
src/edge.zorv 1 Plain Struct Private 'struct Plain {' parent=None docs=placeholder gaps=MissingDocs,MissingSummary,MissingExamples
src/edge.zorv 2 Plain::norm Method Private 'func(p)' parent=Plain docs=placeholder gaps=MissingDocs,MissingSummary,MissingExamples
src/edge.zorv 5 after Function Private 'func()' parent=None docs=placeholder gaps=MissingDocs,MissingSummary,MissingExamples
src/edge.zorv 7 Open Struct Public 'pub struct Open {' parent=None docs=placeholder gaps=MissingDocs,MissingSummary,MissingExamples
src/edge.zorv 8 Open::area Method Public 'func(scale)' parent=Open docs=placeholder gaps=MissingDocs,MissingSummary,MissingExamples
src/edge.zorv 10 Open::grow Method Private 'async func(a, g = h(1)' parent=Open docs=placeholder gaps=MissingDocs,MissingSummary,MissingExamples
src/edge.zorv 13 Empty Struct Private 'struct Empty {}' parent=None docs=placeholder gaps=MissingDocs,MissingSummary,MissingExamples
src/edge.zorv 14 loose Function Private 'func()' parent=None docs=placeholder gaps=MissingDocs,MissingSummary,MissingExamples
src/edge.zorv 16 Later Struct Private 'struct Later' parent=None docs=placeholder gaps=MissingDocs,MissingSummary,MissingExamples
src/edge.zorv 18 detached Function Private 'func()' parent=None docs=placeholder gaps=MissingDocs,MissingSummary,MissingExamples
src/edge.zorv 21 Mode Enum Public 'pub enum Mode {' parent=None docs=placeholder gaps=MissingDocs,MissingSummary,MissingExamples
src/edge.zorv 22 Mode::Fast EnumVariant Public 'Fast,' parent=Mode docs=placeholder gaps=MissingDocs,MissingSummary,MissingExamples
src/edge.zorv 23 Mode::Blue EnumVariant Public 'Blue ,' parent=Mode docs=placeholder gaps=MissingDocs,MissingSummary,MissingExamples
src/edge.zorv 27 Mode::Slow EnumVariant Public 'Slow' parent=Mode docs=placeholder gaps=MissingDocs,MissingSummary,MissingExamples
src/edge.zorv 29 Shape Enum Public 'export enum Shape { Dot, Line }' parent=None docs=placeholder gaps=MissingDocs,MissingSummary,MissingExamples
src/edge.zorv 30 MAX Constant Public 'export const MAX: int = 3' parent=None docs=placeholder gaps=MissingDocs,MissingSummary,MissingExamples
src/edge.zorv 31 total Constant Private 'let total = 0' parent=None docs=placeholder gaps=MissingDocs,MissingSummary,MissingExamples
src/edge.zorv 34 numbers Function Private 'func(limit)' parent=None docs=placeholder gaps=MissingDocs,MissingSummary,MissingExamples
src/edge.zorv 45 lookup Function Private 'func(key)' parent=None docs='Cached lookup.' gaps=MissingExamples
src/edge.zorv 48 area_of Function Private 'func(shape)' parent=None docs='Returns the area. */' gaps=MissingExamples
src/edge.zorv 56 documented Function Private 'func()' parent=None docs='Text.' examples=[('zorv', 'area_of(1)')] gaps=
src/edge.zorv 60 noted Function Private 'func()' parent=None docs='/ Note' gaps=MissingExamples
src/edge.zorv 62 BROKEN Constant Private 'const BROKEN = "open' parent=None docs=placeholder gaps=MissingDocs,MissingSummary,MissingExamples
src/modes.zorv 2 walk Function Public 'async func(root, depth)' parent=None docs='Walks a tree. */' gaps=MissingExamples
src/modes.zorv 3 inner Function Private 'func(x)' parent=None docs=placeholder gaps=MissingDocs,MissingSummary,MissingExamples
src/modes.zorv 6 total Constant Private 'let total = 0' parent=None docs=placeholder gaps=MissingDocs,MissingSummary,MissingExamples
src/modes.zorv 9 Flag Enum Private 'enum Flag { On, Off }' parent=None docs=placeholder gaps=MissingDocs,MissingSummary,MissingExamples
src/modes.zorv 10 numbers Function Private 'func(limit: int)' parent=None docs=placeholder gaps=MissingDocs,MissingSummary,MissingExamples
src/modes.zorv 13 Grid Struct Public 'export struct Grid {' parent=None docs=placeholder gaps=MissingDocs,MissingSummary,MissingExamples
src/modes.zorv 15 Grid::area Method Private 'func(i)' parent=Grid docs=placeholder gaps=MissingDocs,MissingSummary,MissingExamples
src/parse_error.zorv 1 ok Function Public 'func()' parent=None docs=placeholder gaps=MissingDocs,MissingSummary,MissingExamples
src/parse_error.zorv 3 broken Constant Private 'let broken = = 1' parent=None docs=placeholder gaps=MissingDocs,MissingSummary,MissingExamples
src/shapes.zorv 2 Point Struct Public 'export struct Point {' parent=None docs='A 2D point.' gaps=MissingExamples
src/shapes.zorv 5 Point::norm Method Private 'func(scale)' parent=Point docs=placeholder gaps=MissingDocs,MissingSummary,MissingExamples
src/shapes.zorv 11 Color Enum Private 'enum Color {' parent=None docs='Colors.' gaps=MissingExamples
src/shapes.zorv 12 Color::Red EnumVariant Private 'Red,' parent=Color docs=placeholder gaps=MissingDocs,MissingSummary,MissingExamples
src/shapes.zorv 13 Color::Green EnumVariant Private 'Green,' parent=Color docs=placeholder gaps=MissingDocs,MissingSummary,MissingExamples
src/shapes.zorv 16 LIMIT Constant Private 'const LIMIT = 3' parent=None docs=placeholder gaps=MissingDocs,MissingSummary,MissingExamples
src/shapes.zorv 18 run Function Public 'func()' parent=None docs=placeholder gaps=MissingDocs,MissingSummary,MissingExamples
TABLE
cat >parser.want <<'TABLE'
src/blocks.zorv 2 slash Function Private 'func()' parent=None docs='/' gaps=MissingExamples
src/blocks.zorv 5 empty Function Private 'func()' parent=None docs=None gaps=MissingSummary,MissingExamples
src/blocks.zorv 9 both Function Private 'func()' parent=None docs='Block doc. */' gaps=MissingExamples
src/blocks.zorv 13 attributed Function Private 'func()' parent=None docs='Attributed.' gaps=MissingExamples
src/blocks.zorv 16 plain Function Private 'func()' parent=None docs=placeholder gaps=MissingDocs,MissingSummary,MissingExamples
src/blocks.zorv 20 gapped Function Private 'func()' parent=None docs='Blank gap.' gaps=MissingExamples
src/blocks.zorv 24 swallowed Function Private 'func()' parent=None docs=placeholder gaps=MissingDocs,MissingSummary,MissingExamples
src/dos.zorv 1 Dos Struct Private 'struct Dos {' parent=None docs=placeholder gaps=MissingDocs,MissingSummary,MissingExamples
src/dos.zorv 1 Dos::crlf Method Private 'func(a)' parent=Dos docs=placeholder gaps=MissingDocs,MissingSummary,MissingExamples
src/edge.zorv 1 Plain Struct Private 'struct Plain {' parent=None docs=placeholder gaps=MissingDocs,MissingSummary,MissingExamples
src/edge.zorv 2 Plain::norm Method Private 'func(p)' parent=Plain docs=placeholder gaps=MissingDocs,MissingSummary,MissingExamples
src/edge.zorv 5 after Function Private 'func()' parent=None docs=placeholder gaps=MissingDocs,MissingSummary,MissingExamples
src/edge.zorv 7 Open Struct Public 'pub struct Open {' parent=None docs=placeholder gaps=MissingDocs,MissingSummary,MissingExamples
src/edge.zorv 8 Open::area Method Public 'func(scale)' parent=Open docs=placeholder gaps=MissingDocs,MissingSummary,MissingExamples
src/edge.zorv 10 Open::grow Method Private 'async func(a, g = h(1)' parent=Open docs=placeholder gaps=MissingDocs,MissingSummary,MissingExamples
src/edge.zorv 13 Empty Struct Private 'struct Empty {}' parent=None docs=placeholder gaps=MissingDocs,MissingSummary,MissingExamples
src/edge.zorv 14 loose Function Private 'func()' parent=None docs=placeholder gaps=MissingDocs,MissingSummary,MissingExamples
src/edge.zorv 16 Later Struct Private 'struct Later' parent=None docs=placeholder gaps=MissingDocs,MissingSummary,MissingExamples
src/edge.zorv 18 detached Function Private 'func()' parent=None docs=placeholder gaps=MissingDocs,MissingSummary,MissingExamples
src/edge.zorv 21 Mode Enum Public 'pub enum Mode {' parent=None docs=placeholder gaps=MissingDocs,MissingSummary,MissingExamples
src/edge.zorv 22 Mode::Fast EnumVariant Public 'Fast,' parent=Mode docs=placeholder gaps=MissingDocs,MissingSummary,MissingExamples
src/edge.zorv 23 Mode::Blue EnumVariant Public 'Blue ,' parent=Mode docs=placeholder gaps=MissingDocs,MissingSummary,MissingExamples
src/edge.zorv 27 Mode::Slow EnumVariant Public 'Slow' parent=Mode docs=placeholder gaps=MissingDocs,MissingSummary,MissingExamples
src/edge.zorv 29 Shape Enum Public 'export enum Shape { Dot, Line }' parent=None docs=placeholder gaps=MissingDocs,MissingSummary,MissingExamples
src/edge.zorv 30 MAX Constant Public 'export const MAX: int = 3' parent=None docs=placeholder gaps=MissingDocs,MissingSummary,MissingExamples
src/edge.zorv 31 total Constant Private 'let total = 0' parent=None docs=placeholder gaps=MissingDocs,MissingSummary,MissingExamples
src/edge.zorv 34 numbers Function Private 'func(limit)' parent=None docs=placeholder gaps=MissingDocs,MissingSummary,MissingExamples
src/edge.zorv 45 lookup Function Private 'func(key)' parent=None docs='Cached lookup.' gaps=MissingExamples
src/edge.zorv 48 area_of Function Private 'func(shape)' parent=None docs='Returns the area. */' gaps=MissingExamples
src/edge.zorv 56 documented Function Private 'func()' parent=None docs='Text.' examples=[('zorv', 'area_of(1)')] gaps=
src/edge.zorv 60 noted Function Private 'func()' parent=None docs='/ Note' gaps=MissingExamples
src/edge.zorv 62 BROKEN Constant Private 'const BROKEN = "open' parent=None docs=placeholder gaps=MissingDocs,MissingSummary,MissingExamples
src/modes.zorv 2 walk Function Public 'async func*(root, depth)' parent=None docs='Walks a tree. */' gaps=MissingExamples
src/modes.zorv 9 Flag Enum Private 'enum Flag { On, Off }' parent=None docs=placeholder gaps=MissingDocs,MissingSummary,MissingExamples
src/modes.zorv 9 Flag::Off EnumVariant Private 'Off' parent=Flag docs=placeholder gaps=MissingDocs,MissingSummary,MissingExamples
src/modes.zorv 9 Flag::On EnumVariant Private 'On' parent=Flag docs=placeholder gaps=MissingDocs,MissingSummary,MissingExamples
src/modes.zorv 10 numbers Function Private 'func*(limit)' parent=None docs=placeholder gaps=MissingDocs,MissingSummary,MissingExamples
src/modes.zorv 13 Grid Struct Public 'export struct Grid {' parent=None docs=placeholder gaps=MissingDocs,MissingSummary,MissingExamples
src/modes.zorv 15 Grid::area Method Public 'func(i)' parent=Grid docs=placeholder gaps=MissingDocs,MissingSummary,MissingExamples
src/parse_error.zorv 1 ok Function Public 'func()' parent=None docs=placeholder gaps=MissingDocs,MissingSummary,MissingExamples
src/parse_error.zorv 3 broken Constant Private 'let broken = = 1' parent=None docs=placeholder gaps=MissingDocs,MissingSummary,MissingExamples
src/shapes.zorv 2 Point Struct Public 'export struct Point {' parent=None docs='A 2D point.' gaps=MissingExamples
src/shapes.zorv 5 Point::norm Method Public 'func(scale)' parent=Point docs=placeholder gaps=MissingDocs,MissingSummary,MissingExamples
src/shapes.zorv 11 Color Enum Private 'enum Color {' parent=None docs='Colors.' gaps=MissingExamples
src/shapes.zorv 12 Color::Red EnumVariant Private 'Red' parent=Color docs=placeholder gaps=MissingDocs,MissingSummary,MissingExamples
src/shapes.zorv 13 Color::Green EnumVariant Private 'Green' parent=Color docs=placeholder gaps=MissingDocs,MissingSummary,MissingExamples
src/shapes.zorv 16 LIMIT Constant Private 'const LIMIT = 3' parent=None docs=placeholder gaps=MissingDocs,MissingSummary,MissingExamples
src/shapes.zorv 18 run Function Public 'func()' parent=None docs=placeholder gaps=MissingDocs,MissingSummary,MissingExamples
TABLE

check_mode regex '' 0 '' regex.want
check_mode parser '--zorv-parser-assisted --fail-on-undocumented' 1 \
  'docgen gate failed: 13 undocumented public symbols detected' parser.want
# Files with a lexical or parse error read the same in both modes.
fallbacks='^src/(blocks|edge|parse_error).zorv '
diff <(grep -E "$fallbacks" regex.table) <(grep -E "$fallbacks" parser.table) >&2 ||
  fail "a file with an error differs between the modes"

finish
