#!/usr/bin/env bash
# The JavaScript adapter over a small app: exported and plain classes and
# functions, methods of nested classes, the control-flow heads a class body
# holds, lines no pattern covers, and "/**" blocks (one-line, empty,
# separated by blank lines, never closed). Rerun from a CRLF copy.
set -uo pipefail
zorv=$1
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
cd "$scratch" || exit 1
source "$(dirname "${BASH_SOURCE[0]}")/lib/check_rows.sh"
mkdir -p app/src
cat >app/src/server.js <<'JS'
import { Router } from "./router.js";

/**
 * Serves requests.
 * ```js
 * new Server().start(8080);
 * ```
 */
export class Server extends Base {
  constructor(options) {
    this.options = options;
  }

  /** Starts listening. */

  start(port) {
    if (port) {
      return port;
    }
    for (const r of this.routes) {
    }
    while (false) {
    }
    switch (port) {
    }
    try {
    } catch (err) {
    }
    catch (err) {
    }
    function (event) {
    }
    run(cb = f()) {
    }
    const handler = () => {};
    async load() {
    }
    static make() {
    }
    get size() {
    }
  }

  class Inner {
    stop() {
    }
  }
  after() {
  }
}
function outside() {
  return "{";
}
JS
cat >app/src/util.mjs <<'JS'
/** Adds two numbers. */
export function add(a, b) {
  return a + b;
}
export default class Hidden {
  ignored() {
  }
}
export abstract class Base {
export async function load() {
}
declare class Foo
class Late
{
  lost() {
  }
}
class One { run() {} }
plain() {
}
/**/
function slash() {}
/** Never closed.
function tail(x) {
}
JS

cat >want <<'ROWS'
src/server.js 9 Server Class Public 'export class Server extends Base {' parent=None docs=['Serves requests.', '```js', 'new Server().start(8080);', '```'] examples=[('js', 'new Server().start(8080);')] gaps=
src/server.js 10 Server.constructor Method Public 'method(options)' parent='Server' docs=placeholder gaps=MissingDocs,MissingSummary,MissingExamples
src/server.js 16 Server.start Method Public 'method(port)' parent='Server' docs=['Starts listening. */'] gaps=MissingExamples
src/server.js 29 Server.catch Method Public 'method(err)' parent='Server' docs=placeholder gaps=MissingDocs,MissingSummary,MissingExamples
src/server.js 31 Server.function Method Public 'method(event)' parent='Server' docs=placeholder gaps=MissingDocs,MissingSummary,MissingExamples
src/server.js 44 Inner Class Private 'class Inner {' parent=None docs=placeholder gaps=MissingDocs,MissingSummary,MissingExamples
src/server.js 45 Inner.stop Method Public 'method()' parent='Inner' docs=placeholder gaps=MissingDocs,MissingSummary,MissingExamples
src/server.js 48 Server.after Method Public 'method()' parent='Server' docs=placeholder gaps=MissingDocs,MissingSummary,MissingExamples
src/server.js 51 outside Function Private 'function()' parent=None docs=placeholder gaps=MissingDocs,MissingSummary,MissingExamples
src/util.mjs 2 add Function Public 'function(a, b)' parent=None docs=['Adds two numbers. */'] gaps=MissingExamples
src/util.mjs 13 Late Class Private 'class Late' parent=None docs=placeholder gaps=MissingDocs,MissingSummary,MissingExamples
src/util.mjs 18 One Class Private 'class One { run() {} }' parent=None docs=placeholder gaps=MissingDocs,MissingSummary,MissingExamples
src/util.mjs 22 slash Function Private 'function()' parent=None docs=['/'] gaps=MissingExamples
src/util.mjs 24 tail Function Private 'function(x)' parent=None docs=['Never closed.', 'function tail(x) {', '}'] gaps=MissingExamples
ROWS
check_rows app want
if ((failures > 0)); then exit 1; fi
