#!/usr/bin/env bash
# The PHP adapter over a small library: classes opened on their line or
# later, methods with visibility words, class constants (always public,
# never qualified), declarations no pattern covers, a brace inside a string,
# ASCII-only names, and "/**" blocks ("/**/", "/***/", never closed).
# Rerun from a CRLF copy.
set -uo pipefail
zorv=$1
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
cd "$scratch" || exit 1
source "$(dirname "${BASH_SOURCE[0]}")/lib/check_rows.sh"
mkdir -p lib/src
cat >lib/src/Foo.php <<'PHP'
<?php
namespace Lib;

/**
 * Loads settings.
 * More text.
 */
class Foo {
    private const LIMIT = 3;
    public const int MAX = 3;
    const A = 1, B = 2;

    /** Loads options. */
    protected static function load(array $opts = []) {
        return $opts;
    }

    private function reset() {
    }

    function legacy(array $a = array()) {
    }

    abstract public function run();
    static public function make() {
    }
    public function __construct(
        $x
    ) {
    }
}
function helper() {}
abstract class Base {
}
final class Leaf
{
    public function lone() {
    }
}
interface Shape {
    public function area();
}
trait Greets {}
enum Suit {}
readonly class Point {}
class A {}
function afterA() {}
$f = function () use ($x) {
};
class Café {
    function größe() {}
    function ok() {}
}
PHP
cat >lib/src/Text.php <<'PHP'
<?php
class Text {
    public $open = "{";
    function inside() {}
}
/**/
function slash() {}
/***/
function blank() {}
/** Path a/*/b ends here
function ended() {}
/** Never closed.
function tail() {}
PHP

cat >want <<'ROWS'
src/Foo.php 8 Foo Class Public 'class Foo {' parent=None docs=['Loads settings.', 'More text.'] gaps=MissingExamples
src/Foo.php 9 LIMIT Constant Public 'private const LIMIT = 3;' parent='Foo' docs=placeholder gaps=MissingDocs,MissingSummary,MissingExamples
src/Foo.php 10 int Constant Public 'public const int MAX = 3;' parent='Foo' docs=placeholder gaps=MissingDocs,MissingSummary,MissingExamples
src/Foo.php 11 A Constant Public 'const A = 1, B = 2;' parent='Foo' docs=placeholder gaps=MissingDocs,MissingSummary,MissingExamples
src/Foo.php 14 Foo::load Method Protected 'function(array $opts = [])' parent='Foo' docs=['Loads options. */'] gaps=MissingExamples
src/Foo.php 18 Foo::reset Method Private 'function()' parent='Foo' docs=placeholder gaps=MissingDocs,MissingSummary,MissingExamples
src/Foo.php 21 Foo::legacy Method Public 'function(array $a = array()' parent='Foo' docs=placeholder gaps=MissingDocs,MissingSummary,MissingExamples
src/Foo.php 32 helper Function Public 'function()' parent=None docs=placeholder gaps=MissingDocs,MissingSummary,MissingExamples
src/Foo.php 33 Base Class Public 'abstract class Base {' parent=None docs=placeholder gaps=MissingDocs,MissingSummary,MissingExamples
src/Foo.php 35 Leaf Class Public 'final class Leaf' parent=None docs=placeholder gaps=MissingDocs,MissingSummary,MissingExamples
src/Foo.php 37 lone Function Public 'function()' parent=None docs=placeholder gaps=MissingDocs,MissingSummary,MissingExamples
src/Foo.php 41 area Function Public 'function()' parent=None docs=placeholder gaps=MissingDocs,MissingSummary,MissingExamples
src/Foo.php 46 A Class Public 'class A {}' parent=None docs=placeholder gaps=MissingDocs,MissingSummary,MissingExamples
src/Foo.php 47 afterA Function Public 'function()' parent=None docs=placeholder gaps=MissingDocs,MissingSummary,MissingExamples
src/Foo.php 50 Caf Class Public 'class Café {' parent=None docs=placeholder gaps=MissingDocs,MissingSummary,MissingExamples
src/Foo.php 52 Caf::ok Method Public 'function()' parent='Caf' docs=placeholder gaps=MissingDocs,MissingSummary,MissingExamples
src/Text.php 2 Text Class Public 'class Text {' parent=None docs=placeholder gaps=MissingDocs,MissingSummary,MissingExamples
src/Text.php 4 Text::inside Method Public 'function()' parent='Text' docs=placeholder gaps=MissingDocs,MissingSummary,MissingExamples
src/Text.php 7 Text::slash Method Public 'function()' parent='Text' docs=['/'] gaps=MissingExamples
src/Text.php 9 Text::blank Method Public 'function()' parent='Text' docs=[] gaps=MissingSummary,MissingExamples
src/Text.php 11 Text::ended Method Public 'function()' parent='Text' docs=['Path a/*/b ends here'] gaps=MissingExamples
src/Text.php 13 Text::tail Method Public 'function()' parent='Text' docs=['Never closed.', 'function tail() {}'] gaps=MissingExamples
ROWS
check_rows lib want
if ((failures > 0)); then exit 1; fi
