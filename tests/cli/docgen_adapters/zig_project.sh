#!/usr/bin/env bash
# The Zig adapter over a small package: functions (pub, private, inside a
# struct body, with a function-typed parameter, tab- and no-break-space
# separated), structs, enums and the constants that other container kinds
# give, declarations no pattern covers, and "///" and "//!" runs (a blank or
# plain comment line between runs, "////"). Rerun from a CRLF copy.
set -uo pipefail
zorv=$1
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
cd "$scratch" || exit 1
source "$(dirname "${BASH_SOURCE[0]}")/lib/check_rows.sh"
mkdir -p zigpkg/src
cat >zigpkg/src/point.zig <<'ZIG'
//! Points in the plane.

const std = @import("std");
const max = 10;
const limit: usize = 10;
pub var count = 0;

/// A 2D point.
pub const Point = struct {
    x: f32,
    y: f32,

    /// Makes a point.
    pub fn init(x: f32, y: f32) Point {
        return .{ .x = x, .y = y };
    }

    fn scale(a: u32) u32 {
        return a;
    }
};

const Color = enum(u32) {
    red,
};
const Node = packed struct {};
const Ext = extern struct {};
pub const Tag = union(enum) {
    a: u8,
};
const Handler = fn (u32) void;
ZIG
cat >zigpkg/src/main.zig <<'ZIG'
/// Applies f.
///
/// Wraps on overflow.
/// ```zig
/// apply(neg, 1)
/// ```
fn apply(f: fn (i32) i32, x: i32) i32 {
    return f(x);
}
pub inline fn fast() void {}
export fn add(a: i32, b: i32) i32 {
    return a + b;
}
pub extern fn abs(x: c_int) c_int;
test "parse" {
}
/// Dropped: a plain comment ends the run.
// note
/// Kept.
fn kept() void {}
//// banner
pub fn main() !void {
}
pub fn größe() void {}
const größe = 1;
	pub fn tabbed(	a: u8) void {}
pub fn spaced() void {}
ZIG
cat >want <<'ROWS'
src/main.zig 7 apply Function Private 'fn(f: fn (i32)' parent=None docs=['Applies f.', '', 'Wraps on overflow.', '```zig', 'apply(neg, 1)', '```'] examples=[('zig', 'apply(neg, 1)')] gaps=
src/main.zig 20 kept Function Private 'fn()' parent=None docs=['Kept.'] gaps=MissingExamples
src/main.zig 22 main Function Public 'fn()' parent=None docs=['/ banner'] gaps=MissingExamples
src/main.zig 26 tabbed Function Public 'fn(\ta: u8)' parent=None docs=placeholder gaps=MissingDocs,MissingSummary,MissingExamples
src/main.zig 27 spaced Function Public 'fn()' parent=None docs=placeholder gaps=MissingDocs,MissingSummary,MissingExamples
src/point.zig 3 std Constant Private 'const std = @import("std");' parent=None docs=['Points in the plane.'] gaps=MissingExamples
src/point.zig 4 max Constant Private 'const max = 10;' parent=None docs=placeholder gaps=MissingDocs,MissingSummary,MissingExamples
src/point.zig 9 Point Struct Public 'pub const Point = struct {' parent=None docs=['A 2D point.'] gaps=MissingExamples
src/point.zig 14 init Function Public 'fn(x: f32, y: f32)' parent=None docs=['Makes a point.'] gaps=MissingExamples
src/point.zig 18 scale Function Private 'fn(a: u32)' parent=None docs=placeholder gaps=MissingDocs,MissingSummary,MissingExamples
src/point.zig 23 Color Enum Private 'const Color = enum(u32) {' parent=None docs=placeholder gaps=MissingDocs,MissingSummary,MissingExamples
src/point.zig 26 Node Constant Private 'const Node = packed struct {};' parent=None docs=placeholder gaps=MissingDocs,MissingSummary,MissingExamples
src/point.zig 27 Ext Constant Private 'const Ext = extern struct {};' parent=None docs=placeholder gaps=MissingDocs,MissingSummary,MissingExamples
src/point.zig 28 Tag Constant Public 'pub const Tag = union(enum) {' parent=None docs=placeholder gaps=MissingDocs,MissingSummary,MissingExamples
src/point.zig 31 Handler Constant Private 'const Handler = fn (u32) void;' parent=None docs=placeholder gaps=MissingDocs,MissingSummary,MissingExamples
ROWS
check_rows zigpkg want
if ((failures > 0)); then exit 1; fi
