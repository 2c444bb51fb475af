#!/usr/bin/env bash
# The TypeScript adapter over a small store module: interfaces, type
# aliases, classes whose "{" is on the line or not, access words on methods,
# control-flow heads read as methods, nested classes, lines no pattern
# covers, and "/**" blocks with a fence. Rerun from a CRLF copy.
set -uo pipefail
zorv=$1
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
cd "$scratch" || exit 1
source "$(dirname "${BASH_SOURCE[0]}")/lib/check_rows.sh"
mkdir -p shop/src
cat >shop/src/store.ts <<'TS'
/** A user record. */
export interface User {
  name: string;
}

export type Id = string;
type Local = number;
interface Plain {
}

/**
 * Keeps users.
 * ```ts
 * const s = new Store();
 * ```
 */
export class Store {
  public add(user: User): void {
  }
  protected size(): number {
    return 0;
  }
  private reset() {
    if (ready) {
    }
  }
  static make(): Item {
  }
  function (event) {
  }
  class Cursor {
    next(): Id {
    }
  }
  clear(): void {
  }
}
enum Color {
  Red,
}
namespace Api {
}
export default class Hidden {
  shown(): void {
  }
}
export function first<T>(items: T[]): T {
}
export function load(path: string): Promise<User> {
}
function helper(a, b) {
}
class Later
{
  run(): void {
  }
}
declare class Ambient
/** Outer.
 /** still inside */
class Last {}
TS

cat >want <<'ROWS'
src/store.ts 2 User Interface Public 'export interface User {' parent=None docs=['A user record. */'] gaps=MissingExamples
src/store.ts 6 Id TypeAlias Public 'export type Id = string;' parent=None docs=placeholder gaps=MissingDocs,MissingSummary,MissingExamples
src/store.ts 7 Local TypeAlias Private 'type Local = number;' parent=None docs=placeholder gaps=MissingDocs,MissingSummary,MissingExamples
src/store.ts 8 Plain Interface Private 'interface Plain {' parent=None docs=placeholder gaps=MissingDocs,MissingSummary,MissingExamples
src/store.ts 17 Store Class Public 'export class Store {' parent=None docs=['Keeps users.', '```ts', 'const s = new Store();', '```'] examples=[('ts', 'const s = new Store();')] gaps=
src/store.ts 18 Store.add Method Public 'method(user: User)' parent='Store' docs=placeholder gaps=MissingDocs,MissingSummary,MissingExamples
src/store.ts 20 Store.size Method Protected 'method()' parent='Store' docs=placeholder gaps=MissingDocs,MissingSummary,MissingExamples
src/store.ts 23 Store.reset Method Private 'method()' parent='Store' docs=placeholder gaps=MissingDocs,MissingSummary,MissingExamples
src/store.ts 24 Store.if Method Public 'method(ready)' parent='Store' docs=placeholder gaps=MissingDocs,MissingSummary,MissingExamples
src/store.ts 27 Store.make Method Public 'method()' parent='Store' docs=placeholder gaps=MissingDocs,MissingSummary,MissingExamples
src/store.ts 29 Store.function Method Public 'method(event)' parent='Store' docs=placeholder gaps=MissingDocs,MissingSummary,MissingExamples
src/store.ts 31 Cursor Class Private 'class Cursor {' parent=None docs=placeholder gaps=MissingDocs,MissingSummary,MissingExamples
src/store.ts 32 Cursor.next Method Public 'method()' parent='Cursor' docs=placeholder gaps=MissingDocs,MissingSummary,MissingExamples
src/store.ts 35 Store.clear Method Public 'method()' parent='Store' docs=placeholder gaps=MissingDocs,MissingSummary,MissingExamples
src/store.ts 49 load Function Public 'function(path: string)' parent=None docs=placeholder gaps=MissingDocs,MissingSummary,MissingExamples
src/store.ts 51 helper Function Private 'function(a, b)' parent=None docs=placeholder gaps=MissingDocs,MissingSummary,MissingExamples
src/store.ts 53 Later Class Private 'class Later' parent=None docs=placeholder gaps=MissingDocs,MissingSummary,MissingExamples
src/store.ts 61 Last Class Private 'class Last {}' parent=None docs=['Outer.', 'still inside */'] gaps=MissingExamples
ROWS
check_rows shop want
# One id in full, as the issue's example spells it.
grep -q "\"id\": \"typescript:$scratch/shop/src/store.ts:18:Store.add:Method\"" lf.out/docgen.json ||
  fail "id of Store.add"
if ((failures > 0)); then exit 1; fi
